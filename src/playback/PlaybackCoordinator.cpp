/*
 * Implements the coordinator by asking the three players' services for their state on every call
 * instead of keeping copies; it stores only the player started last, a start counter and the
 * podcast getter, all under one mutex. playerStarts records the start, then silences the radio,
 * the podcast and the clip in that order. heldPlayer reads the recorded start back and falls back
 * to whichever clip or episode still exists. The public isPlaying and hasPlayer check for the main
 * thread, while plays and exists do not, so heldPlayer and the Playback interface can use them
 * from other threads.
 */
#include "playback/PlaybackCoordinator.h"

#include <utility>

#include "app/Installed.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"

namespace vemora {

std::shared_ptr<PlaybackCoordinator> PlaybackCoordinator::make() {
    // The constructor is private, so make_shared cannot reach it; the plain new keeps construction
    // inside the class.
    return std::shared_ptr<PlaybackCoordinator>(new PlaybackCoordinator);
}

void PlaybackCoordinator::install(std::shared_ptr<PlaybackCoordinator> coordinator) {
    Installed<PlaybackCoordinator>::slot().install(std::move(coordinator));
}

std::shared_ptr<PlaybackCoordinator> PlaybackCoordinator::installed() {
    return Installed<PlaybackCoordinator>::slot().get();
}

void PlaybackCoordinator::setPodcastPlayer(std::function<PodcastPlayback*()> podcast) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    podcast_ = std::move(podcast);
}

PodcastPlayback* PlaybackCoordinator::podcastPlayer() const {
    // The getter is copied under the lock and called outside it, so the lock is not held while the
    // podcast side runs.
    std::function<PodcastPlayback*()> podcast;
    {
        std::lock_guard lock(mutex_);
        podcast = podcast_;
    }
    return podcast ? podcast() : nullptr;
}

std::shared_ptr<platform::MediaPlayer> PlaybackCoordinator::clipPlayer() const {
    return AudioClipService::shared().audioClipPlayer();
}

std::shared_ptr<platform::MediaPlayerItem> PlaybackCoordinator::clipPlayerItem() const {
    return AudioClipService::shared().audioClipPlayerItem();
}

bool PlaybackCoordinator::isPlaying(Player player) const { MAIN_THREAD_ONLY(); return plays(player); }

bool PlaybackCoordinator::plays(Player player) const {
    switch (player) {
        case Player::radio:
            return AudioService::shared().isPlaying();
        case Player::podcast: {
            const auto* episode = podcastPlayer();
            return episode && episode->isPlaying();
        }
        case Player::clip:
            return AudioClipService::shared().isPlaying();
    }
    return false;
}

std::optional<std::int64_t> PlaybackCoordinator::radioChannelId() const {
    const auto channel = AudioService::shared().playingChannel();
    return channel ? std::optional<std::int64_t>(channel->id) : std::nullopt;
}

bool PlaybackCoordinator::hasPlayer(Player player) const {
    MAIN_THREAD_ONLY();
    return exists(player);
}

bool PlaybackCoordinator::exists(Player player) const {
    switch (player) {
        case Player::radio:
            return AudioService::shared().player() != nullptr;
        case Player::podcast: {
            const auto* episode = podcastPlayer();
            return episode && episode->player();
        }
        case Player::clip:
            return AudioClipService::shared().audioClipPlayer() != nullptr;
    }
    return false;
}

bool PlaybackCoordinator::isAnythingPlaying() const {
    MAIN_THREAD_ONLY();
    return isPlaying(Player::radio) || isPlaying(Player::podcast) || isPlaying(Player::clip);
}

// Example: with no current channel yet, canPlay(radio) is true; with a current channel whose
// stream the app cannot play and the radio stopped, it is false.
bool PlaybackCoordinator::canPlay(Player player) const {
    MAIN_THREAD_ONLY();
    if (player != Player::radio) return exists(player);
    if (isPlaying(Player::radio)) return true;
    // Before a channel is current its stream is not known yet: a play then is kept for the channel that comes.
    const auto channel = ChannelManager::shared().currentChannel();
    return !channel || channel->hasPlayableStream();
}

void PlaybackCoordinator::play(Player player) {
    MAIN_THREAD_ONLY();
    switch (player) {
        case Player::radio:
            AudioService::shared().play();
            break;
        case Player::podcast:
            if (auto* episode = podcastPlayer()) episode->play();
            break;
        case Player::clip:
            AudioClipService::shared().play();
            break;
    }
}

void PlaybackCoordinator::pause(Player player) {
    MAIN_THREAD_ONLY();
    switch (player) {
        case Player::radio:
            AudioService::shared().stop();
            break;
        case Player::podcast:
            if (auto* episode = podcastPlayer()) episode->pause();
            break;
        case Player::clip:
            if (const auto clip = AudioClipService::shared().audioClipPlayer()) clip->pause();
            // The paused state is posted as queued work, so it reaches the buttons on a later pass
            // of the main queue, after pause has returned.
            platform::DispatchQueue::main().async([] { AudioClipService::shared().postPausedState(); });
            break;
    }
}

void PlaybackCoordinator::playerStarts(Player starting) {
    MAIN_THREAD_ONLY();
    {
        std::lock_guard lock(mutex_);
        // The start is recorded and counted before any other player is silenced, so a heldPlayer
        // or starts call made while they stop already sees the new player.
        lastStarted_ = starting;
        ++starts_;
    }
    // Only a playing radio hands over and only a playing episode is stopped; a stopped radio or a
    // paused episode is left as it is.
    if (starting != Player::radio && plays(Player::radio)) AudioService::shared().handOver();
    if (auto* episode = podcastPlayer(); starting != Player::podcast && episode && episode->isPlaying()) {
        episode->stop();
    }
    // A clip is held from its start until its release, also while paused or at its end (the mini player shows
    // its hint meanwhile): the radio or a podcast that starts takes over from it, playing or not.
    if (starting != Player::clip && holdsClip()) AudioClipService::shared().releasePlayer();
}

std::optional<PlaybackCoordinator::Player> PlaybackCoordinator::heldPlayer() const {
    std::optional<Player> last;
    {
        std::lock_guard lock(mutex_);
        last = lastStarted_;
    }
    // The radio has no player to lose: stopped, it is still what a press starts again.
    if (last == Player::radio || (last && exists(*last))) return last;
    // When both a clip and an episode still exist, the clip wins.
    for (const auto player : {Player::clip, Player::podcast}) {
        if (exists(player)) return player;
    }
    return std::nullopt;
}

std::uint64_t PlaybackCoordinator::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

bool PlaybackCoordinator::holdsClip() const {
    const auto& clip = AudioClipService::shared();
    // Either condition counts, so a clip that is paused or has reached its end but still has a
    // player is held too.
    return clip.audioClipIsPlaying() || clip.audioClipPlayer();
}

void PlaybackCoordinator::pauseEveryPlayer() {
    MAIN_THREAD_ONLY();
    // The radio is touched only when it plays, since pause stops it fully; the podcast and the
    // clip are paused whenever their player exists, playing or not.
    if (isPlaying(Player::radio)) pause(Player::radio);
    if (hasPlayer(Player::podcast)) pause(Player::podcast);
    if (hasPlayer(Player::clip)) pause(Player::clip);
}

void PlaybackCoordinator::releaseEveryPlayer() {
    MAIN_THREAD_ONLY();
    // Most listening ends with the app: it is closed as a stop closes it, while the usage log and analytics still
    // take its records.
    AudioService::shared().handOver();
    if (auto* episode = podcastPlayer()) episode->stop();
    AudioClipService::shared().releasePlayer();
}

}  // namespace vemora
