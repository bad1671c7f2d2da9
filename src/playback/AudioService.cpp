#include "playback/AudioService.h"

#include <utility>

#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "app/Notifications.h"
#include "app/Installed.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "playback/CastSender.h"
#include "playback/MetaDataService.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/GoogleAnalyticsManager.h"

namespace vemora {

namespace {

using platform::Dictionary;

auto enabled(bool value) { return postOf(notes::TogglePlaybackButtonEnabled{.enabled = value}); }

// What every play button is told when the radio stops.
std::vector<std::pair<std::string, Dictionary>> stoppedButtonPosts() {
    return {
        enabled(true),
        postOf(notes::TogglePlaybackButton{.newButtonState = wordOf(ButtonState::play)}),
        postOf(notes::ToggleCarmodePlaybackButton{.newButtonState = wordOf(ButtonState::play)}),
        postOf(notes::ToggleAudioClipPlaybackButton{.newButtonState = wordOf(ButtonState::play)}),
        postOf(notes::SetOverlayLabelText{.neverStarted = false}),
    };
}

// A "stream" analytics event for `channel` (name as label, id as value); none without one.
void sendStreamEvent(const std::string& action, const std::optional<Channel>& channel) {
    if (!channel) return;
    GoogleAnalyticsManager::shared().sendEvent("stream", action, channel->name, channel->id);
}

}  // namespace

std::shared_ptr<AudioService> AudioService::make(std::shared_ptr<Playback> playback) {
    // Held by a shared_ptr so that the players can hold the service weakly as their delegate.
    return std::shared_ptr<AudioService>(new AudioService(std::move(playback)));
}


void AudioService::install(std::shared_ptr<AudioService> service) {
    Installed<AudioService>::slot().install(std::move(service));
}

std::shared_ptr<AudioService> AudioService::sharedPointer() { return Installed<AudioService>::slot().get(); }

AudioService::~AudioService() {
    if (player_) player_->dispose();
}

AudioService& AudioService::shared() { return *sharedPointer(); }

std::shared_ptr<platform::StreamPlayer> AudioService::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

std::optional<StreamPlayerState> AudioService::playerState() const {
    const auto current = player();
    if (!current) return std::nullopt;
    return current->state();
}

bool AudioService::isPlaying() const { return playerState() == StreamPlayerState::playing; }

std::string AudioService::url() const {
    std::lock_guard lock(mutex_);
    return url_.value_or("");
}

void AudioService::setUrl(std::optional<std::string> url) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

std::int64_t AudioService::retryCount() const {
    std::lock_guard lock(mutex_);
    return retryCount_;
}

void AudioService::setRetryCount(std::int64_t count) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    retryCount_ = count;
}

std::int64_t AudioService::maxRetryCount() const {
    std::lock_guard lock(mutex_);
    return maxRetryCount_;
}

bool AudioService::replayPending() const {
    std::lock_guard lock(mutex_);
    return replayTimer_ != nullptr;
}

void AudioService::cancelReplay() {
    MAIN_THREAD_ONLY();
    std::shared_ptr<platform::Timer> pending;
    {
        std::lock_guard lock(mutex_);
        pending = std::move(replayTimer_);
        replayTimer_.reset();
    }
    if (pending) pending->invalidate();
}

void AudioService::play() {
    MAIN_THREAD_ONLY();
    cancelReplay();
    const auto sender = CastSender::shared();
    const bool casting = sender && sender->isCasting();
    // No stream chosen: an empty address (or the metadata suffix alone) is no stream of any channel. (A cast
    // session plays what its receiver was given.)
    if (!casting && url().empty()) return;
    // Asked before the start makes the radio the held player.
    const bool othersNamed = namesAnotherPlayer();
    stopOtherPlayers();

    // A cast session plays the channel; here only the on-air element is shown.
    if (casting) {
        MetaDataService::installed()->loadOnairElement();
        queuePosts({postOf<notes::ShowOnairOverlay>()});
        return;
    }

    // The episode's or the clip's element is not what the radio plays: the strip and the panel name nothing until
    // the radio's own element comes (its stream's, or its name for a channel without on-air metadata), and no
    // record of the radio takes it.
    if (othersNamed) {
        clearOnairElements();
        MetaDataService::installed()->clearNowPlaying();
    }

    // A start while a stream plays is a switch of channel, or, on the channel that plays (another quality), the
    // same listening going on; anything else starts a listening session.
    const auto channel = ChannelManager::shared().currentChannel();
    const bool wasPlaying = isPlaying();
    const auto playing = wasPlaying ? playingChannel() : std::nullopt;
    const bool switched = wasPlaying && !(channel && playing && playing->id == channel->id);
    if (wasPlaying) {
        // From the channel whose stream played, whichever pages showed meanwhile.
        if (switched) AmazonLogManager::logSwitchRadio(LogMode::main, playing);
    } else {
        setElementStartTime(platform::Clock::current().monotonicNow());
        MetaDataService::installed()->setHasPublishedElement(false);
        AmazonLogManager::logPlayRadio(LogMode::main);
        sendStreamEvent("play-started", channel);
    }

    releasePlayer();
    post(notes::TogglePlaybackButtonEnabled{.enabled = false});

    const auto address = prepareUrlForLogging();
    if (!address) {
        releasePlayer();
        // Nothing plays: the buttons must not stay disabled.
        queuePosts({enabled(true)});
        return;
    }
    debugLog("stream url: " + *address);

    auto made = platform::StreamPlayer::make();
    made->setDelegate(std::weak_ptr<platform::StreamPlayerDelegate>(sharedPointer()));
    {
        std::lock_guard lock(mutex_);
        player_ = made;
        channel_ = channel;
    }
    made->play(*address);

    // A channel without on-air metadata shows its name; so does a channel with it that the listener switched to,
    // until its stream's first element comes (the page shows the new channel at once).
    if (channel && (!channel->metaContentEnabled || switched)) MetaDataService::installed()->setChannelElement();

    {
        std::lock_guard lock(mutex_);
        sessionActive_ = true;
    }
    if (channel) GoogleAnalyticsManager::shared().startTimedEvent("played-total", channel->id);
}

void AudioService::stop() {
    MAIN_THREAD_ONLY();
    cancelReplay();
    const auto current = player();
    if (!current) return;
    current->stop();
    current->clearQueue();

    // What stops is the stream of the channel it was started for, whichever channel's pages show now.
    const auto stopped = streamChannel();
    sendStreamEvent("play-stopped", stopped);

    bool endsSession = false;
    {
        std::lock_guard lock(mutex_);
        endsSession = sessionActive_;
        sessionActive_ = false;
    }
    if (endsSession) endSession(stopped);

    queuePosts(stoppedButtonPosts());
}

void AudioService::endSession(const std::optional<Channel>& channel) {
    MAIN_THREAD_ONLY();
    if (channel) GoogleAnalyticsManager::shared().stopTimedEvent("stream", "played-total", channel->id);
    // The stop record carries the element on air, so it goes before the elements are forgotten.
    if (channel) AmazonLogManager::logStopRadio(LogMode::main, *channel);
    clearOnairElements();
}

void AudioService::handOver() {
    MAIN_THREAD_ONLY();
    const auto stopped = streamChannel();
    const auto listening = releasePlayer();
    if (!listening || !*listening) return;
    sendStreamEvent("play-stopped", stopped);
    endSession(stopped);
    // What the other player publishes while it plays is not radio heard: the next element heard is counted
    // from the radio's next start.
    setElementStartTime(std::nullopt);
}

void AudioService::clear() {
    MAIN_THREAD_ONLY();
    bool listening = false;
    {
        std::lock_guard lock(mutex_);
        listening = sessionActive_;
    }
    // A stopped stream was recorded as stopped when it stopped: only a listening still open is stopped here.
    if (listening) stop();
    releasePlayer();
    setUrl(std::nullopt);
}

std::optional<bool> AudioService::releasePlayer() {
    MAIN_THREAD_ONLY();
    cancelReplay();
    std::shared_ptr<platform::StreamPlayer> released;
    bool endsSession = false;
    {
        std::lock_guard lock(mutex_);
        endsSession = sessionActive_;
        sessionActive_ = false;
        released = std::move(player_);
        player_.reset();
        channel_.reset();
    }
    if (!released) return std::nullopt;
    released->stop();
    released->dispose();
    return endsSession;
}

bool AudioService::namesAnotherPlayer() const {
    const auto held = playback_ ? playback_->heldPlayer() : std::nullopt;
    const auto current = currentOnairElement();
    return (held && *held != Playback::Player::radio) || (current && current->episodeId);
}

void AudioService::stopOtherPlayers() {
    MAIN_THREAD_ONLY();
    if (playback_) playback_->playerStarts(Playback::Player::radio);
}

std::optional<std::string> AudioService::prepareUrlForLogging() const {
    const auto channel = ChannelManager::shared().currentChannel();
    if (!channel) return std::nullopt;
    const std::string stored = url();
    if (stored.empty()) return std::nullopt;
    if (!channel->metaContentEnabled) return stored;
    // Without a suffix in the bundle the stored address is still a stream that plays.
    const auto suffix = Configuration::streamQueryStringVariables();
    return suffix ? stored + *suffix : stored;
}

bool AudioService::isCurrent(const platform::StreamPlayer& reporter) const {
    std::lock_guard lock(mutex_);
    return player_.get() == &reporter;
}

void AudioService::streamPlayerStateChanged(platform::StreamPlayer& reporter, StreamPlayerState state,
                                            StreamPlayerState previous) {
    MAIN_THREAD_ONLY();
    // A replaced or released player's late reports say nothing about the stream now playing.
    if (!isCurrent(reporter)) return;

    switch (state) {
        case StreamPlayerState::playing: {
            {
                std::lock_guard lock(mutex_);
                retryCount_ = 0;
                replaysSincePlaying_ = 0;
            }
            queuePosts({
                enabled(true),
                postOf(notes::TogglePlaybackButton{.newButtonState = wordOf(ButtonState::stop)}),
                postOf(notes::ToggleCarmodePlaybackButton{.newButtonState = wordOf(ButtonState::stop)}),
                postOf(notes::ToggleAudioClipPlaybackButton{.newButtonState = wordOf(ButtonState::play)}),
            });
            break;
        }
        case StreamPlayerState::error: {
            queuePosts({enabled(true)});
            bool gaveUp = false;
            {
                std::lock_guard lock(mutex_);
                gaveUp = retryCount_ > maxRetryCount_;
                if (!gaveUp) ++retryCount_;
            }
            if (gaveUp) {
                AmazonLogManager::logStreamError(LogMode::main);
                sendStreamEvent("play-failed", streamChannel());
                // Nothing replays it any more: every play button shows that the radio is stopped, so the next
                // tap starts it again.
                queuePosts(stoppedButtonPosts());
            }
            break;
        }
        case StreamPlayerState::buffering:
            if (previous == StreamPlayerState::playing) AmazonLogManager::logStreamBuffering(LogMode::main);
            break;
        default:
            break;
    }
}

void AudioService::streamPlayerUnexpectedError(platform::StreamPlayer& reporter, int code) {
    MAIN_THREAD_ONLY();
    if (!isCurrent(reporter)) return;
    debugLog("audioPlayer encountered an unexpected error with code: " + std::to_string(code));

    bool replay = false;
    double delay = 0;
    {
        std::lock_guard lock(mutex_);
        replay = retryCount_ <= maxRetryCount_;
        if (replay) {
            ++retryCount_;
            delay = replaysSincePlaying_ == 0 ? kFirstReplayDelay : kLaterReplayDelay;
            ++replaysSincePlaying_;
        }
    }
    if (!replay) return;
    AmazonLogManager::logStreamError(LogMode::main);
    sendStreamEvent("play-failed", streamChannel());

    // The failed player stays the service's until the replay replaces it.
    std::weak_ptr<AudioService> weak = sharedPointer();
    auto timer = std::make_shared<platform::Timer>(delay, false, [weak](platform::Timer& fired) {
        const auto service = weak.lock();
        if (!service) return;
        {
            std::lock_guard lock(service->mutex_);
            // Cancelled meanwhile, or replaced by a newer replay.
            if (service->replayTimer_.get() != &fired) return;
            service->replayTimer_.reset();
        }
        service->play();
    });
    std::shared_ptr<platform::Timer> earlier;
    {
        std::lock_guard lock(mutex_);
        earlier = std::exchange(replayTimer_, timer);
    }
    if (earlier) earlier->invalidate();
    timer->schedule(platform::RunLoop::main());
}

void AudioService::streamPlayerDidReadMetadata(platform::StreamPlayer& reporter,
                                               const platform::StreamMetadata& metadata) {
    std::optional<Channel> channel;
    {
        std::lock_guard lock(mutex_);
        if (player_.get() != &reporter) return;
        channel = channel_;
    }
    MetaDataService::installed()->handleStreamMetadata(metadata, channel);
}

std::optional<Channel> AudioService::playingChannel() const {
    std::lock_guard lock(mutex_);
    return player_ ? channel_ : std::nullopt;
}

std::optional<Channel> AudioService::streamChannel() const {
    if (auto channel = playingChannel()) return channel;
    return ChannelManager::shared().currentChannel();
}

void AudioService::setPlayerForTesting(std::shared_ptr<platform::StreamPlayer> player) {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
}

}  // namespace vemora
