#pragma once
// Which player silences which. The app has three players: the live radio (AudioService), the podcast episode
// (PodcastService) and the news clip (AudioClipService). None of them knows the others; what one does to the
// others is written here, once:
//
// - A player that starts silences the others that play, in the order radio, podcast, clip: the radio hands over
//   (its stream player is destroyed and its listening ends with its stop record, "play-stopped" and its timing,
//   while its buttons are left to the starting player), a playing podcast is stopped (its position saved), a
//   playing clip is released. A paused or finished podcast or clip is kept.
// - A lost connection and the start of live video pause every player: a playing radio is stopped, a podcast
//   player that exists is paused, a clip player that exists is paused and its buttons are told on the main queue.
// - At termination every player is released, whether it plays or not.
//
// The podcast player lives in podcasts/, above this folder: the composition installs it at start. Without it the
// coordinator sees no podcast player. Main thread, like the players; podcast() also on the on-air publisher's.

#include <functional>
#include <memory>

#include "platform/media/MediaPlayer.h"

namespace vemora {

// The podcast player as the other players see it.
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
};

class PlaybackCoordinator {
public:
    PlaybackCoordinator() = delete;

    enum class Player { radio, podcast, clip };

    // Installed by the composition at start: the podcast player, or null when there is none.
    static void setPodcastPlayer(std::function<PodcastPlayback*()> podcast);
    static PodcastPlayback* podcast();

    // The player plays: the radio's state is playing; a podcast or clip player has an item and a rate.
    static bool isPlaying(Player player);
    // The player exists, playing or paused (the radio: its stream player exists).
    static bool hasPlayer(Player player);
    // The live stream, the podcast or a clip plays (asked in that order).
    static bool isAnythingPlaying();

    // Starts the player (for the clip, its address and element as set; for the radio, its address as set).
    static void play(Player player);
    // The radio is stopped (a full stop: its session ends and the buttons show "play"), the podcast paused (its
    // position saved), the clip paused with its clip and car-mode buttons told on the main queue.
    static void pause(Player player);

    // The first step of each player's start: every other player that plays is silenced.
    static void silenceOthers(Player starting);
    // Connection lost, live video started: every player stopped or paused.
    static void pauseEveryPlayer();
    // Termination: the stream destroyed, the podcast stopped, the clip released.
    static void releaseEveryPlayer();
};

}  // namespace vemora
