#pragma once
// Which player silences which. The app has three players: the live radio (AudioService), the podcast episode
// (PodcastService) and the news clip (AudioClipService). None of them knows the others; what one does to the
// others is written here, once:
//
// - A player that starts silences the others, in the order radio, podcast, clip: a playing radio hands over (its
//   stream player is destroyed and its listening ends with its stop record, "play-stopped" and its timing, while
//   its buttons are left to the starting player), a playing podcast is stopped (its position saved). The radio or
//   a podcast that starts releases the clip, playing, paused or at its end alike: the clip's hint must not stay
//   in the mini player while they play. A paused or finished podcast is kept.
// - A lost connection and the start of live video pause every player: a playing radio is stopped, a podcast
//   player that exists is paused, a clip player that exists is paused and its buttons are told on the main queue.
// - At termination every player is released, whether it plays or not; a listening to the radio going on then
//   ends with its stop's records, as at a hand-over.
// - What the listener's controls act on (the mini player's button, the media panel's Play and PlayPause, what the
//   panel names) is the held player: the one started last while it is still there, so a paused episode stays
//   what a press resumes until another player starts, and the radio stays it once stopped.
// - Whether such a press can act at all (canPlay): a held episode or clip always can, and so can the radio, except
//   for a current channel without a stream the app plays while the radio does not play: its controls then look
//   and act disabled, and the panel says it cannot play.
//
// The podcast player lives in podcasts/, above this folder: the composition installs it at start. Without it the
// coordinator sees no podcast player. Main thread, like the players; podcast() also on the on-air publisher's.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "playback/Playback.h"

namespace vemora {

// The coordinator: one instance, made by the composition and handed to the players, which report their starts
// to it (see Playback.h). The screens reach it through their services; other code through installed().
class PlaybackCoordinator final : public Playback {
public:
    using Player = Playback::Player;

    // A coordinator without a podcast player.
    static std::shared_ptr<PlaybackCoordinator> make();
    // The coordinator the composition installed (see composition/AppServices.h).
    static void install(std::shared_ptr<PlaybackCoordinator> coordinator);
    static std::shared_ptr<PlaybackCoordinator> installed();

    PlaybackCoordinator(const PlaybackCoordinator&) = delete;
    PlaybackCoordinator& operator=(const PlaybackCoordinator&) = delete;

    // Set by the composition at start: the podcast player, or null when there is none.
    void setPodcastPlayer(std::function<PodcastPlayback*()> podcast);

    // The player plays: the radio's state is playing; a podcast or clip player has an item and a rate.
    bool isPlaying(Player player) const;
    // The player exists, playing or paused (the radio: its stream player exists).
    bool hasPlayer(Player player) const;
    // The live stream, the podcast or a clip plays (asked in that order).
    bool isAnythingPlaying() const;
    // A play of the player can start or go on: the podcast or a clip while its player is there; the radio unless
    // the current channel has no stream the app plays (and the radio does not play on: offline another channel's
    // stream may).
    bool canPlay(Player player) const;

    // Starts the player (for the clip, its address and element as set; for the radio, its address as set).
    void play(Player player);
    // The radio is stopped (a full stop: its session ends and the buttons show "play"), the podcast paused (its
    // position saved), the clip paused with its clip and car-mode buttons told on the main queue.
    void pause(Player player);

    // Connection lost, live video started: every player stopped or paused.
    void pauseEveryPlayer();
    // Termination: the stream released with its listening closed (as handed over), the podcast stopped (its
    // position saved), the clip released.
    void releaseEveryPlayer();

    // What the players and the on-air publisher ask (Playback.h). A player's start: the other players are
    // silenced first, as above.
    void playerStarts(Player starting) override;
    bool plays(Player player) const override;
    // Safe from any thread, like plays().
    std::optional<Player> heldPlayer() const override;
    // How many starts the players have reported so far: a change tells that some player started in between
    // (another channel, episode or clip, or the same one again).
    std::uint64_t starts() const;
    std::optional<std::int64_t> radioChannelId() const override;
    PodcastPlayback* podcastPlayer() const override;
    std::shared_ptr<platform::MediaPlayer> clipPlayer() const override;
    std::shared_ptr<platform::MediaPlayerItem> clipPlayerItem() const override;

private:
    PlaybackCoordinator() = default;
    // A clip was started and not released since: playing, paused or at its end.
    bool holdsClip() const;
    // hasPlayer() from any thread.
    bool exists(Player player) const;

    mutable std::mutex mutex_;
    std::function<PodcastPlayback*()> podcast_;
    // The player that started last; missing before any start.
    std::optional<Player> lastStarted_;
    std::uint64_t starts_ = 0;
};

}  // namespace vemora
