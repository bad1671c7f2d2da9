#include "playback/AudioManager.h"

#include <vector>

#include "app/DebugLog.h"
#include "app/Notifications.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/DispatchQueue.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/MetaDataService.h"
#include "podcasts/PodcastService.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

namespace {

using platform::AudioSession;

const char* const kOutputVolume = "outputVolume";

// The manager's observations of the session, as one list.
std::vector<Notification> sessionNotifications(AudioManager* manager) {
    return {{platform::audioSessionInterruptionNotification,
             [manager](const platform::PostedNotification& posted) { manager->audioSessionInterrupted(posted); },
             &AudioSession::shared()}};
}

// Pauses the clip player and lets the clip and car-mode buttons show "play".
void pauseAudioClip() {
    if (const auto player = audioClipPlayer()) player->pause();
    platform::DispatchQueue::main().async([] { AudioClipService::postPausedState(); });
}

// Starts the radio from a remote control. Before any channel was started there is no stream address yet: the
// current channel then starts the way the radio page's play button starts it.
void playRadio() {
    auto& radio = AudioService::shared();
    if (!radio.url().empty()) {
        radio.play();
        return;
    }
    notificationCenter().post("updateAutostartRadioFlag", nullptr, {{"autostart", true}});
    notificationCenter().post("playRadio");
}

// Every player tells its buttons when it starts, pauses or stops; the desktop's panels follow the same changes.
std::vector<Notification> playerNotifications(AudioManager* manager) {
    std::vector<Notification> list;
    for (const char* name : {"togglePlaybackButton", "toggleCarmodePlaybackButton", "toggleAudioClipPlaybackButton"}) {
        list.push_back({name, [manager](const platform::PostedNotification&) { manager->updatePlaybackState(); }});
    }
    return list;
}

std::string describe(const platform::PostedNotification& notification) {
    return "name = " + notification.name + "; userInfo = " + platform::Value(notification.userInfo).description();
}

}  // namespace

std::shared_ptr<AudioManager> AudioManager::sharedPointer() {
    static std::shared_ptr<AudioManager>* instance = [] {
        auto* made = new std::shared_ptr<AudioManager>(new AudioManager);
        (*made)->setUpSession();
        registerNotifications(playerNotifications(made->get()), *made);
        return made;
    }();
    return *instance;
}

AudioManager& AudioManager::shared() { return *sharedPointer(); }

void AudioManager::setUpSession() {
    auto& session = AudioSession::shared();
    // The volume is watched even when the session cannot be set up.
    session.addObserver(std::weak_ptr<platform::KeyValueObserver>(shared_from_this()), kOutputVolume);
    if (const auto error = session.setCategory(AudioSession::Category::playback)) {
        Logger::error(*error, "Could not set audio session category");
        return;
    }
    if (const auto error = session.setActive(true)) {
        Logger::error(*error, "Could not set audio session active");
        return;
    }
    registerNotifications(sessionNotifications(this), weak_from_this());
}

void AudioManager::observeValue(const std::string& keyPath, const void*, const platform::Dictionary* change) {
    if (keyPath != kOutputVolume || !change) return;
    const auto to = platform::numberValue(*change, "new");
    const auto from = platform::numberValue(*change, "old");
    if (!to || !from) return;
    AmazonLogManager::logVolumeChange(LogMode::main, static_cast<float>(*from), static_cast<float>(*to));
}

void AudioManager::audioSessionInterrupted(const platform::PostedNotification& notification) {
    const auto type = platform::intValue(notification.userInfo, platform::audioSessionInterruptionTypeKey);
    if (type == static_cast<int>(platform::AudioSessionInterruptionType::began)) {
        // Each player is looked at, whatever the others were doing.
        auto& radio = AudioService::shared();
        if (radio.isPlaying()) {
            restartStream_ = true;
            radio.stop();
        }
        auto& podcast = PodcastService::shared();
        if (podcast.isPlaying()) {
            resumePodcast_ = true;
            podcast.pause();
        }
        if (AudioClipService::isPlaying()) {
            resumeAudioClip_ = true;
            pauseAudioClip();
        }
    } else if (type == static_cast<int>(platform::AudioSessionInterruptionType::ended)) {
        // What was stopped is started again, whether or not the system suggests it.
        if (restartStream_.exchange(false)) AudioService::shared().play();
        if (resumePodcast_.exchange(false)) PodcastService::shared().play();
        if (resumeAudioClip_.exchange(false)) AudioClipService::play();
        notificationCenter().post("activateCarmode");
    }
    debugLog("Interruption received: " + describe(notification));
}

void AudioManager::remoteControlReceivedWithEvent(const platform::Event& event) {
    if (event.type != platform::EventType::remoteControl) return;
    auto& radio = AudioService::shared();
    auto& podcast = PodcastService::shared();
    switch (event.subtype) {
        case platform::EventSubtype::remoteControlPlay:
            // A loaded clip or episode (playing or paused) goes before the radio.
            if (audioClipPlayer()) {
                AudioClipService::play();
            } else if (podcast.player()) {
                podcast.play();
            } else {
                playRadio();
            }
            break;
        case platform::EventSubtype::remoteControlPause:
            if (podcast.isPlaying()) {
                podcast.pause();
            } else if (AudioClipService::isPlaying()) {
                pauseAudioClip();
            } else if (radio.isPlaying()) {
                radio.stop();
            }
            break;
        case platform::EventSubtype::remoteControlTogglePlayPause:
            // Only the radio is toggled: starting it silences a podcast or clip.
            if (radio.isPlaying()) {
                radio.stop();
            } else {
                playRadio();
            }
            break;
        default:
            break;
    }
}

void AudioManager::resetMediaState() {
    AudioService::shared().destroy();
    PodcastService::shared().stop();
    AudioClipService::releasePlayer();
    platform::DispatchQueue::main().async([] { MetaDataService::clearNowPlaying(); });
}

void AudioManager::resetElementState() {
    debugLog(std::string("audioPlaying: ") + (isAnythingPlaying() ? "true" : "false"));
    if (!isAnythingPlaying()) clearOnairElements();
}

void AudioManager::updatePlaybackState() {
    using State = platform::NowPlayingPlaybackState;
    State state = State::stopped;
    if (isAnythingPlaying()) {
        state = State::playing;
    } else if (PodcastService::shared().player() || audioClipPlayer()) {
        state = State::paused;
    }
    platform::NowPlayingInfoCenter::defaultCenter().setPlaybackState(state);
}

bool AudioManager::isAnythingPlaying() const {
    return AudioService::shared().isPlaying() || PodcastService::shared().isPlaying() || AudioClipService::isPlaying();
}

void AudioManager::resetForTesting() {
    restartStream_ = false;
    resumePodcast_ = false;
    resumeAudioClip_ = false;
    removeNotifications(sessionNotifications(this), weak_from_this());
    setUpSession();
}

}  // namespace vemora
