#include "playback/PlaybackCoordinator.h"

#include <mutex>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"

namespace vemora {

namespace {

struct Installed {
    std::mutex mutex;
    std::function<PodcastPlayback*()> podcast;
};

Installed& installed() {
    static Installed* values = new Installed;
    return *values;
}

}  // namespace

void PlaybackCoordinator::setPodcastPlayer(std::function<PodcastPlayback*()> podcast) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(installed().mutex);
    installed().podcast = std::move(podcast);
}

PodcastPlayback* PlaybackCoordinator::podcast() {
    std::function<PodcastPlayback*()> podcast;
    {
        std::lock_guard lock(installed().mutex);
        podcast = installed().podcast;
    }
    return podcast ? podcast() : nullptr;
}

bool PlaybackCoordinator::isPlaying(Player player) {
    MAIN_THREAD_ONLY();
    switch (player) {
        case Player::radio:
            return AudioService::shared().isPlaying();
        case Player::podcast: {
            const auto* episode = podcast();
            return episode && episode->isPlaying();
        }
        case Player::clip:
            return AudioClipService::isPlaying();
    }
    return false;
}

bool PlaybackCoordinator::hasPlayer(Player player) {
    MAIN_THREAD_ONLY();
    switch (player) {
        case Player::radio:
            return AudioService::shared().player() != nullptr;
        case Player::podcast: {
            const auto* episode = podcast();
            return episode && episode->player();
        }
        case Player::clip:
            return audioClipPlayer() != nullptr;
    }
    return false;
}

bool PlaybackCoordinator::isAnythingPlaying() {
    MAIN_THREAD_ONLY();
    return isPlaying(Player::radio) || isPlaying(Player::podcast) || isPlaying(Player::clip);
}

void PlaybackCoordinator::play(Player player) {
    MAIN_THREAD_ONLY();
    switch (player) {
        case Player::radio:
            AudioService::shared().play();
            break;
        case Player::podcast:
            if (auto* episode = podcast()) episode->play();
            break;
        case Player::clip:
            AudioClipService::play();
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
            if (auto* episode = podcast()) episode->pause();
            break;
        case Player::clip:
            if (const auto clip = audioClipPlayer()) clip->pause();
            platform::DispatchQueue::main().async([] { AudioClipService::postPausedState(); });
            break;
    }
}

void PlaybackCoordinator::silenceOthers(Player starting) {
    MAIN_THREAD_ONLY();
    if (starting != Player::radio && isPlaying(Player::radio)) AudioService::shared().handOver();
    if (auto* episode = podcast(); starting != Player::podcast && episode && episode->isPlaying()) episode->stop();
    if (starting != Player::clip && isPlaying(Player::clip)) AudioClipService::releasePlayer();
}

void PlaybackCoordinator::pauseEveryPlayer() {
    MAIN_THREAD_ONLY();
    if (isPlaying(Player::radio)) pause(Player::radio);
    if (hasPlayer(Player::podcast)) pause(Player::podcast);
    if (hasPlayer(Player::clip)) pause(Player::clip);
}

void PlaybackCoordinator::releaseEveryPlayer() {
    MAIN_THREAD_ONLY();
    AudioService::shared().destroy();
    if (auto* episode = podcast()) episode->stop();
    AudioClipService::releasePlayer();
}

}  // namespace vemora
