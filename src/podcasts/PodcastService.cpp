#include "podcasts/PodcastService.h"

#include <cmath>
#include <utility>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/DispatchQueue.h"
#include "playback/MetaDataService.h"
#include "podcasts/PodcastManager.h"

namespace vemora {

namespace {

using platform::Dictionary;

// How close to the end a saved position may lie and still be resumed, in seconds.
constexpr double kResumeMargin = 5.0;

void postButtonStates(const char* state) {
    for (const char* name : {"togglePlaybackButton", "toggleCarmodePlaybackButton", "toggleAudioClipPlaybackButton"}) {
        notificationCenter().post(name, nullptr, Dictionary{{"newButtonState", state}});
    }
}

// The player's time in its current item, in milliseconds; 0 without a player, an item or a known time.
double positionMilliseconds(const std::shared_ptr<platform::MediaPlayer>& player) {
    if (!player || !player->currentItem()) return 0;
    const double seconds = player->currentTime();
    return std::isfinite(seconds) ? seconds * 1000.0 : 0;
}

// Keeps the position for the episode chosen for playing (nothing without one).
void savePosition(double milliseconds) {
    auto& catalogue = PodcastManager::shared();
    if (const auto item = catalogue.currentPodcastItem()) catalogue.savePlaybackPosition(milliseconds, item->id);
}

}  // namespace

std::shared_ptr<PodcastService> PodcastService::make() { return std::shared_ptr<PodcastService>(new PodcastService); }

void PodcastService::install(std::shared_ptr<PodcastService> service) {
    Installed<PodcastService>::slot().install(std::move(service));
}

PodcastService& PodcastService::shared() { return *Installed<PodcastService>::slot().get(); }

std::shared_ptr<platform::MediaPlayer> PodcastService::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

std::shared_ptr<platform::MediaPlayerItem> PodcastService::currentItem() const {
    std::lock_guard lock(mutex_);
    return currentItem_;
}

std::optional<platform::URL> PodcastService::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

void PodcastService::setUrl(std::optional<platform::URL> url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

std::optional<bool> PodcastService::didScrub() const {
    std::lock_guard lock(mutex_);
    return didScrub_;
}

void PodcastService::setDidScrub(std::optional<bool> value) {
    std::lock_guard lock(mutex_);
    didScrub_ = value;
}

bool PodcastService::isPlaying() const {
    const auto current = player();
    return current && current->currentItem() && current->rate() != 0;
}

void PodcastService::play() {
    stopOtherPlayers();
    platform::DispatchQueue::main().async([] { MetaDataService::clearNowPlaying(); });
    clearOnairElements();

    const auto address = url();
    if (!address) return;

    // A paused episode keeps its player, item and position.
    auto current = player();
    if (!current) {
        current = platform::MediaPlayer::make(*address);
        std::lock_guard lock(mutex_);
        player_ = current;
        currentItem_ = current->currentItem();
    }
    debugLog(address->absoluteString());
    current->play();
    AppState::setPodcastPlaybackStarted(true);

    // Resume where the episode was left, unless the listener moved the time slider or the position lies within
    // the last seconds of the episode.
    const auto episode = PodcastManager::shared().currentPodcastItem();
    if (didScrub() != true && episode) {
        const double position = PodcastManager::shared().playbackPosition(episode->id);
        if (position > 0 && position <= episode->duration - kResumeMargin) {
            current->seek(position);
            debugLog("\nelapsed:", position);
        }
    }
    setDidScrub(false);

    platform::DispatchQueue::main().async([] {
        notificationCenter().post("togglePlaybackButtonEnabled", nullptr, Dictionary{{"enabled", true}});
        postButtonStates("pause");
    });
    if (episode) MetaDataService::setPodcastElement(*episode);
}

void PodcastService::pause() {
    const auto current = player();
    if (current) current->pause();
    savePosition(positionMilliseconds(current));
    platform::DispatchQueue::main().async([] { postButtonStates("play"); });
}

void PodcastService::stop() {
    std::shared_ptr<platform::MediaPlayer> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(player_);
        player_.reset();
    }
    savePosition(positionMilliseconds(released));
    if (released) released->pause();
    AppState::setPodcastPlaybackStarted(false);
}

void PodcastService::stopOtherPlayers() { PlaybackCoordinator::silenceOthers(PlaybackCoordinator::Player::podcast); }

void PodcastService::resetForTesting() {
    std::lock_guard lock(mutex_);
    player_.reset();
    currentItem_.reset();
    url_.reset();
    didScrub_.reset();
}

}  // namespace vemora
