#include "playback/AudioManager.h"

#include <algorithm>
#include <vector>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/media/AudioSink.h"
#include "playback/AudioService.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

namespace {

using platform::AudioSession;
using Player = PlaybackCoordinator::Player;

const char* const kOutputVolume = "outputVolume";

// The manager's observations of the session, as one list.
std::vector<Notification> sessionNotifications(AudioManager* manager) {
    return {Notification::of<notes::AudioSessionInterruption>(
        [manager](const notes::AudioSessionInterruption& interruption, const platform::PostedNotification& posted) {
            manager->audioSessionInterrupted(interruption, posted);
        },
        &AudioSession::shared())};
}

// Starts the radio from a remote control. The stream set last is started again while it is one of the current
// channel's; before any channel was started, or once another channel is shown (its item is what the panel names
// then), the current channel starts the way the radio page's play button starts it.
void playRadio() {
    auto& radio = AudioService::shared();
    const auto url = radio.url();
    const auto channel = ChannelManager::shared().currentChannel();
    const bool currentChannels = !url.empty() && channel && channel->streams &&
                                 std::any_of(channel->streams->begin(), channel->streams->end(),
                                             [&](const Stream& stream) { return stream.url == url; });
    if (currentChannels) {
        radio.play();
        return;
    }
    post(notes::UpdateAutostartRadioFlag{.autostart = true});
    post<notes::PlayRadio>();
}

// The media panel's and the media keys' Play: the held player goes on (a clip or an episode from where it is),
// else the radio starts. A player that plays already is left as it is: the radio's stream is not opened anew.
// One that cannot play (the radio of a channel without a stream it plays) is not asked to.
void playHeld() {
    const auto coordinator = PlaybackCoordinator::installed();
    const auto held = coordinator->heldPlayer().value_or(Player::radio);
    if (coordinator->isPlaying(held) || !coordinator->canPlay(held)) return;
    if (held == Player::radio) {
        playRadio();
    } else {
        coordinator->play(held);
    }
}

// Pause: what plays is paused (the radio stopped); returns whether anything played.
bool pausePlaying() {
    const auto coordinator = PlaybackCoordinator::installed();
    for (const auto player : {Player::podcast, Player::clip, Player::radio}) {
        if (coordinator->isPlaying(player)) {
            coordinator->pause(player);
            return true;
        }
    }
    return false;
}

// Every player tells its buttons when it starts, pauses or stops; the desktop's panels follow the same changes.
// An episode or a clip also stops by itself, at its item's end or when the item cannot be played, and tells no
// buttons then (its page may be gone): the panels follow those reports of the media players too. The time of a
// loaded episode or clip is read again at each of these and whenever its item's time jumps (it has loaded, a
// seek or a new speed took effect, the network's buffer held it up): the panels move it on from there. Whether
// the radio can play depends on the channel: a channel set changes it.
std::vector<Notification> playerNotifications(AudioManager* manager) {
    const auto update = [manager] { manager->updatePanels(); };
    return {Notification::of<notes::TogglePlaybackButton>(update),
            Notification::of<notes::ChannelIsSet>([manager] { manager->updatePlaybackState(); }),
            Notification::of<notes::ToggleCarmodePlaybackButton>(update),
            Notification::of<notes::ToggleAudioClipPlaybackButton>(update),
            Notification::of<notes::MediaPlayerItemDidPlayToEndTime>(update),
            Notification::of<notes::MediaPlayerItemFailedToPlay>(update),
            Notification::of<notes::MediaPlayerItemTimeJumped>([manager](const platform::PostedNotification& posted) {
                if (manager->showsTimeOf(posted.object)) manager->updatePanels();
            })};
}

std::string describe(const platform::PostedNotification& notification) {
    return "name = " + notification.name + "; userInfo = " + platform::Value(notification.userInfo).description();
}

}  // namespace

std::shared_ptr<AudioManager> AudioManager::make() { return std::shared_ptr<AudioManager>(new AudioManager); }

void AudioManager::install(std::shared_ptr<AudioManager> manager) {
    Installed<AudioManager>::slot().install(std::move(manager));
}

AudioManager& AudioManager::shared() { return *Installed<AudioManager>::slot().get(); }

void AudioManager::start() {
    if (started_.exchange(true)) return;
    setUpSession();
    registerNotifications(playerNotifications(this), shared_from_this());
}

void AudioManager::setUpSession() {
    auto& session = AudioSession::shared();
    // The volume is watched even when the session cannot be set up.
    session.addObserver(std::weak_ptr<platform::KeyValueObserver>(shared_from_this()), kOutputVolume);
    if (const auto error = session.setCategory(AudioSession::Category::playback)) {
        Logger::error(*error, "Could not set audio session category");
        return;
    }
    if (const auto error = session.setActive(true)) {
        // A desktop without a sound server is a setup like any other: said once, with what happens instead.
        if (error->domain == platform::audioSessionErrorDomain && error->code == platform::audioSessionNoSoundServer) {
            platform::writeLine(platform::noSoundServerNotice(error->description));
        } else {
            Logger::error(*error, "Could not set audio session active");
        }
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

void AudioManager::audioSessionInterrupted(const notes::AudioSessionInterruption& interruption,
                                           const platform::PostedNotification& notification) {
    const auto type = interruption.type;
    const auto coordinator = PlaybackCoordinator::installed();
    if (type == static_cast<int>(platform::AudioSessionInterruptionType::began)) {
        // What an earlier report took is no longer to be given back once the listener started a player since:
        // that player is what this report takes, if it still plays.
        if (startsWhenTaken_ && *startsWhenTaken_ != coordinator->starts()) forgetTaken();
        // Each player is looked at, whatever the others were doing.
        bool took = false;
        if (coordinator->isPlaying(Player::radio)) {
            restartStream_ = true;
            took = true;
            coordinator->pause(Player::radio);
        }
        bool held = false;
        if (coordinator->isPlaying(Player::podcast)) {
            resumePodcast_ = true;
            held = true;
            coordinator->pause(Player::podcast);
        }
        if (coordinator->isPlaying(Player::clip)) {
            resumeAudioClip_ = true;
            held = true;
            coordinator->pause(Player::clip);
        }
        if (took || held) startsWhenTaken_ = coordinator->starts();
        // A held episode or clip is shown held while the call lasts: its time stops where it was paused. (The
        // stopped radio has cleared what it showed; a resumed player publishes itself again.)
        if (held) MetaDataService::installed()->updateNowPlayingInfo();
    } else if (type == static_cast<int>(platform::AudioSessionInterruptionType::ended)) {
        // What the call took is given back, whether or not the system suggests it, unless the listener started a
        // player meanwhile (that one plays on, or stands as the listener left it) or let go of what was taken
        // (an episode stopped, a clip released: nothing of it is left to resume).
        const bool choseMeanwhile = startsWhenTaken_ && *startsWhenTaken_ != coordinator->starts();
        const bool radio = restartStream_.exchange(false);
        const bool podcast = resumePodcast_.exchange(false);
        const bool clip = resumeAudioClip_.exchange(false);
        startsWhenTaken_.reset();
        if (!choseMeanwhile) {
            if (radio) coordinator->play(Player::radio);
            if (podcast && coordinator->hasPlayer(Player::podcast)) coordinator->play(Player::podcast);
            if (clip && coordinator->hasPlayer(Player::clip)) coordinator->play(Player::clip);
        }
        post<notes::ActivateCarmode>();
    }
    debugLog("Interruption received: " + describe(notification));
}

void AudioManager::forgetTaken() {
    restartStream_ = false;
    resumePodcast_ = false;
    resumeAudioClip_ = false;
    startsWhenTaken_.reset();
}

void AudioManager::remoteControlReceivedWithEvent(const platform::Event& event) {
    if (event.type != platform::EventType::remoteControl) return;
    switch (event.subtype) {
        case platform::EventSubtype::remoteControlPlay:
            playHeld();
            break;
        case platform::EventSubtype::remoteControlPause:
            // Nothing plays during a call: a Pause then is the listener's word that what the call took stays
            // held when it ends.
            if (!pausePlaying()) forgetTaken();
            break;
        case platform::EventSubtype::remoteControlTogglePlayPause:
            // The panels' play/pause button and the keyboard's play key: what plays pauses, else Play.
            if (!pausePlaying()) playHeld();
            break;
        default:
            break;
    }
}

void AudioManager::resetMediaState() {
    PlaybackCoordinator::installed()->releaseEveryPlayer();
    platform::DispatchQueue::main().async([] { MetaDataService::installed()->clearNowPlaying(); });
}

void AudioManager::resetElementState() {
    debugLog(std::string("audioPlaying: ") + (isAnythingPlaying() ? "true" : "false"));
    if (!isAnythingPlaying()) clearOnairElements();
}

void AudioManager::returnToForeground() {
    if (PlaybackCoordinator::installed()->isPlaying(Player::radio)) {
        MetaDataService::installed()->publishCurrentElement();
    } else {
        post<notes::ShowOnairOverlay>();
    }
    resetElementState();
}

void AudioManager::updatePlaybackState() {
    using State = platform::NowPlayingPlaybackState;
    // The state of what the panels name and their Play acts on: a held clip or episode is paused while it does
    // not play; the radio, stopped.
    State state = State::stopped;
    const auto coordinator = PlaybackCoordinator::installed();
    const auto held = coordinator->heldPlayer();
    if (held) {
        if (coordinator->isPlaying(*held)) {
            state = State::playing;
        } else if (*held != Player::radio) {
            state = State::paused;
        }
    }
    auto& center = platform::NowPlayingInfoCenter::defaultCenter();
    center.setPlaybackState(state);
    // What their Play would act on: the held player, else the radio.
    center.setCanPlay(coordinator->canPlay(held.value_or(Player::radio)));
}

void AudioManager::updatePanels() {
    updatePlaybackState();
    const auto coordinator = PlaybackCoordinator::installed();
    if (coordinator->hasPlayer(Player::podcast) || coordinator->hasPlayer(Player::clip)) {
        MetaDataService::installed()->updateNowPlayingInfo();
    }
}

bool AudioManager::showsTimeOf(const void* item) const {
    if (!item) return false;
    const auto coordinator = PlaybackCoordinator::installed();
    const auto* podcast = coordinator->podcastPlayer();
    if (const auto episode = podcast ? podcast->currentItem() : nullptr; episode.get() == item) return true;
    const auto clip = coordinator->clipPlayerItem();
    return clip.get() == item;
}

bool AudioManager::isAnythingPlaying() const {
    return PlaybackCoordinator::installed()->isAnythingPlaying();
}

}  // namespace vemora
