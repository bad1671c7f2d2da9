#pragma once
// What a player or the on-air publisher needs of the other players, without knowing them: the coordinator
// (PlaybackCoordinator) implements it, and the composition hands it to the live radio, the news clip and the
// on-air publisher when it makes them. It lies below every file of this folder, so the players, the publisher and
// the coordinator never include each other.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/media/MediaPlayer.h"

namespace vemora {

// The podcast player as the other players see it (it lives in podcasts/, above this folder).
class PodcastPlayback {
public:
    virtual ~PodcastPlayback() = default;

    // The episode player; missing before the first play and after a stop.
    virtual std::shared_ptr<platform::MediaPlayer> player() const = 0;
    // The item of the episode player as it was made.
    virtual std::shared_ptr<platform::MediaPlayerItem> currentItem() const = 0;
    // A player exists, has a current item and its rate is not 0.
    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // The speed the listener chose, which every play of an episode uses (also while paused); any thread.
    virtual float playbackRate() const = 0;
};

class Playback {
public:
    enum class Player { radio, podcast, clip };

    virtual ~Playback() = default;

    // A player starts: the others are silenced first (a playing radio or podcast; a clip that is held).
    virtual void playerStarts(Player starting) = 0;
    // The player plays: the radio's state is playing; a podcast or clip player has an item and a rate.
    virtual bool plays(Player player) const = 0;
    // The player the listener's controls name and act on: the one started last while it is still held (the radio
    // also once stopped), else a held clip, else a held episode; missing when none was started or is held.
    virtual std::optional<Player> heldPlayer() const = 0;
    // The channel the radio's stream player was started for (playing or not); missing without one.
    virtual std::optional<std::int64_t> radioChannelId() const = 0;
    // The podcast player, or null when there is none.
    virtual PodcastPlayback* podcastPlayer() const = 0;
    // The clip's player and the item it was made with; null without one.
    virtual std::shared_ptr<platform::MediaPlayer> clipPlayer() const = 0;
    virtual std::shared_ptr<platform::MediaPlayerItem> clipPlayerItem() const = 0;
};

}  // namespace vemora
