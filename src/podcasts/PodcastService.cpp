#include "podcasts/PodcastService.h"

#include <cmath>
#include <utility>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "playback/MetaDataService.h"
#include "podcasts/PodcastManager.h"

namespace vemora {

namespace {

using platform::Dictionary;

// How close to the end a saved position may lie and still be resumed, in seconds.
constexpr double kResumeMargin = 5.0;

void postButtonStates(ButtonState state) {
    post(notes::TogglePlaybackButton{.newButtonState = wordOf(state)});
    post(notes::ToggleCarmodePlaybackButton{.newButtonState = wordOf(state)});
    post(notes::ToggleAudioClipPlaybackButton{.newButtonState = wordOf(state)});
}

// The player's time in its current item, in milliseconds; nothing without a player, an item or a known time.
std::optional<double> positionMilliseconds(const std::shared_ptr<platform::MediaPlayer>& player) {
    if (!player || !player->currentItem()) return std::nullopt;
    const double seconds = player->currentTime();
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds * 1000.0;
}

// Keeps the position for the episode chosen for playing. Nothing is saved without an episode or without a
// position: a stop after a stop, or a pause with no player, must not write 0 over the place the listener left.
void savePosition(std::optional<double> milliseconds) {
    if (!milliseconds) return;
    auto& catalogue = PodcastManager::shared();
    if (const auto item = catalogue.currentPodcastItem()) catalogue.savePlaybackPosition(*milliseconds, item->id);
}

// Runs `work` on the main queue when called elsewhere; true when it was handed over.
template <class Work>
bool handedToMain(Work work) {
    if (platform::DispatchQueue::main().isCurrent()) return false;
    platform::DispatchQueue::main().async(std::move(work));
    return true;
}

}  // namespace

std::shared_ptr<PodcastService> PodcastService::make() {
    auto made = std::shared_ptr<PodcastService>(new PodcastService);
    PodcastService* self = made.get();
    registerNotifications({Notification::of<notes::MediaPlayerItemFailedToPlay>(
                              [self](const notes::MediaPlayerItemFailedToPlay& failure, const PostedNotification& note) {
                                  self->itemFailed(failure, note);
                              })},
                          made);
    return made;
}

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
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    return url_;
}

void PodcastService::setUrl(std::optional<platform::URL> url) {
    MAIN_THREAD_ONLY();
    // Feed addresses come from outside: a local file or another scheme must never reach the media player.
    if (url && !platform::isWebAddress(url->absoluteString())) {
        Logger::error(platform::Error{"PodcastService", 0,
                                      "refused the episode address " + url->stringWithoutQuery() +
                                          ": only http and https addresses are played"});
        url.reset();
    }
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

float PodcastService::playbackRate() const {
    std::lock_guard lock(mutex_);
    return playbackRate_;
}

void PodcastService::setPlaybackRate(float rate) {
    MAIN_THREAD_ONLY();
    if (!std::isfinite(rate) || rate <= 0) return;
    {
        std::lock_guard lock(mutex_);
        playbackRate_ = rate;
    }
    // A media player set to a rate plays at it, also from paused: only a playing episode takes it now (its
    // item's time jump tells the panels). A held episode's panels show the speed it will play at.
    if (isPlaying()) {
        player()->setRate(rate);
    } else if (player()) {
        MetaDataService::installed()->updateNowPlayingInfo();
    }
}

std::optional<bool> PodcastService::didScrub() const {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    return didScrub_;
}

void PodcastService::setDidScrub(std::optional<bool> value) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    didScrub_ = value;
}

double PodcastService::remaining() const {
    MAIN_THREAD_ONLY();
    const auto current = player();
    const auto episode = PodcastManager::shared().currentPodcastItem();
    if (!current || !current->currentItem() || !episode) return 0;
    return episode->duration - current->currentTime();
}

double PodcastService::progress() const {
    MAIN_THREAD_ONLY();
    const auto current = player();
    const auto episode = PodcastManager::shared().currentPodcastItem();
    if (!current || !current->currentItem() || !episode || episode->duration == 0) return 0;
    const double time = current->currentTime();
    if (!std::isfinite(time) || !std::isfinite(episode->duration)) return 0;
    return time / episode->duration;
}

bool PodcastService::isPlaying() const {
    MAIN_THREAD_ONLY();
    const auto current = player();
    return current && current->currentItem() && current->rate() != 0;
}

void PodcastService::play() {
    if (handedToMain([] { PodcastService::shared().play(); })) return;
    stopOtherPlayers();
    platform::DispatchQueue::main().async([] { MetaDataService::installed()->clearNowPlaying(); });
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
    // The speed the listener chose holds across pauses and episodes.
    if (const float rate = playbackRate(); rate != 1) {
        current->setRate(rate);
    } else {
        current->play();
    }
    AppState::shared().setPodcastPlaybackStarted(true);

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
        post(notes::TogglePlaybackButtonEnabled{.enabled = true});
        postButtonStates(ButtonState::pause);
    });
    if (episode) MetaDataService::installed()->setPodcastElement(*episode);
}

void PodcastService::pause() {
    // Off the main thread (the connection-loss handler), the pause is made on the main queue, and only when a
    // player is still there then.
    if (handedToMain([] {
            if (PodcastService::shared().player()) PodcastService::shared().pause();
        })) {
        return;
    }
    pauseKeeping(std::nullopt);
}

void PodcastService::seek(double seconds) {
    MAIN_THREAD_ONLY();
    const auto current = player();
    if (!current || !std::isfinite(seconds)) return;
    current->seek(seconds);
    // The listener put a held episode somewhere else: playing it goes on from there.
    if (!isPlaying()) setDidScrub(true);
}

void PodcastService::finish() {
    MAIN_THREAD_ONLY();
    if (handedToMain([] { PodcastService::shared().finish(); })) return;
    pauseKeeping(0.0);
}

void PodcastService::pauseKeeping(std::optional<double> position) {
    const auto current = player();
    if (current) current->pause();
    savePosition(position && current ? position : positionMilliseconds(current));
    platform::DispatchQueue::main().async([] { postButtonStates(ButtonState::play); });
}

void PodcastService::stop() {
    if (handedToMain([] { PodcastService::shared().stop(); })) return;
    std::shared_ptr<platform::MediaPlayer> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(player_);
        player_.reset();
    }
    savePosition(positionMilliseconds(released));
    if (released) released->pause();
    // The place a move kept was saved with the player; the next episode (or this one again) resumes as saved.
    setDidScrub(false);
    AppState::shared().setPodcastPlaybackStarted(false);
}

void PodcastService::itemFailed(const notes::MediaPlayerItemFailedToPlay& failure, const PostedNotification& note) {
    const auto current = player();
    if (!current || !note.object || note.object != current->currentItem().get()) return;
    platform::Error error;
    error.domain = "MediaPlayer";
    if (failure.error) error.description = *failure.error;
    Logger::error(error);
    pause();
}

void PodcastService::stopOtherPlayers() {
    MAIN_THREAD_ONLY();
    PlaybackCoordinator::installed()->playerStarts(PlaybackCoordinator::Player::podcast);
}

}  // namespace vemora
