#pragma once
// The episode player: one podcast episode at a time on a media player, resumed at its saved position, with the
// position saved at every pause and stop. Starting it silences the live stream and a playing news clip and
// hands the episode to the now-playing information.
//
// Only web addresses (http and https) are played: another address is refused and printed, and the player then
// holds none, so play() plays nothing. Every play() starts the episode at the speed the listener chose.
//
// The player and the fields are used on the main thread (player() and currentItem() are read from any thread):
// play(), pause() and stop() called on another thread (the connection-loss handler) go to the main queue. An
// item the player cannot play is printed and paused, so the buttons show "play" again.

#include <memory>
#include <mutex>
#include <optional>

#include "app/NotificationCatalogue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/media/MediaPlayer.h"
#include "playback/PlaybackCoordinator.h"

namespace vemora {

class PodcastService : public PodcastPlayback {
public:
    // The player the composition installed (see composition/AppServices.h); a use before one is installed stops the program.
    static PodcastService& shared();
    static void install(std::shared_ptr<PodcastService> service);
    // A player without an episode, an item or an address.
    static std::shared_ptr<PodcastService> make();

    PodcastService(const PodcastService&) = delete;
    PodcastService& operator=(const PodcastService&) = delete;

    // The episode player; made by play(), kept by pause(), released by stop().
    std::shared_ptr<platform::MediaPlayer> player() const override;
    // The player's item as it was when the player was made (kept after stop()).
    std::shared_ptr<platform::MediaPlayerItem> currentItem() const override;
    // The episode's address, set by the episode lists before play(). An address that is not http or https
    // (or none) leaves the player without one.
    std::optional<platform::URL> url() const;
    void setUrl(std::optional<platform::URL> url);
    // The speed chosen on the player page (1 until one is chosen); play() starts every episode at it. A speed
    // chosen while the episode plays applies at once; chosen while it is paused, it waits for the next play()
    // and the episode stays paused (the now-playing information is written again: it names the speed). Read
    // from any thread.
    float playbackRate() const override;
    void setPlaybackRate(float rate);
    // Set by the player page's time slider and by a seek while the episode does not play; the next play() then
    // does not seek to the saved position. stop() clears it: the place it kept went with the player, saved.
    std::optional<bool> didScrub() const;
    void setDidScrub(std::optional<bool> value);

    // A player exists, has a current item and its rate is not 0.
    bool isPlaying() const override;
    // The episode's feed duration less the player's time, in seconds (negative when the audio runs longer); 0
    // without a player, its item or a chosen episode.
    double remaining() const;
    // The player's time as a share of the feed duration; 0 in the same cases, and when the duration is 0 or
    // the time is not known.
    double progress() const;

    void play() override;
    void pause() override;
    // Moves the episode to `seconds` (the player holds it within the episode); nothing without a player or for a
    // time that is no finite number. A move while the episode does not play is where the next play() goes on
    // from, not the position saved at the pause; the pause or stop after it saves the new place.
    void seek(double seconds);
    // The episode has played to its end: paused as by pause(), but its position is kept as 0, so the next play
    // starts it from the beginning.
    void finish();
    void stop() override;
    void stopOtherPlayers();

private:
    PodcastService() = default;
    void itemFailed(const notes::MediaPlayerItemFailedToPlay& failure, const platform::PostedNotification& note);
    // Pauses the player and keeps `position` (milliseconds; the player's time when not given) for the episode.
    void pauseKeeping(std::optional<double> position);

    mutable std::mutex mutex_;
    std::shared_ptr<platform::MediaPlayer> player_;
    std::shared_ptr<platform::MediaPlayerItem> currentItem_;
    std::optional<platform::URL> url_;
    std::optional<bool> didScrub_;
    float playbackRate_ = 1;
};

}  // namespace vemora
