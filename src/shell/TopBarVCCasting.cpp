// The top bar's hand-over of live radio to a cast receiver and back.

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "playback/AudioService.h"
#include "shell/TopBarVC.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

// The playback buttons listen for this post: false goes out half a second after a hand-over stops
// the stream, true on each hand-back.
void postButtonsEnabled(bool enabled) {
    post(notes::TogglePlaybackButtonEnabled{.enabled = enabled});
}

// Tells the screens where the radio plays: on `device`, or here again. The sender keeps it.
void announceRemotePlayback(CastSender* sender, std::optional<std::string> device) {
    // Without a sender the stored device counts as none, so announcing none posts nothing, while
    // announcing a device posts it without storing it anywhere.
    const auto playsOn = sender ? sender->remotePlaybackDevice() : std::nullopt;
    // An equal value posts nothing, so repeated starts, resumes or hand-backs to the same place
    // notify the radio pages once.
    if (playsOn == device) return;
    if (sender) sender->setRemotePlaybackDevice(device);
    post(notes::RemotePlaybackDidChange{.device = device});
}

}  // namespace

void TopBarVC::setupCasting() {
    MAIN_THREAD_ONLY();
    // Runs from viewDidLoad and on every channel switch made while not casting; each run fetches
    // the sender again and makes a text channel on kCastNamespace, or none when there is no
    // sender.
    sessionManager_ = services_->castSender();
    if (sessionManager_) {
        sessionManager_->addSessionListener(std::shared_ptr<CastSessionListener>(self(), static_cast<CastSessionListener*>(this)));
    }
    castChannel_ = sessionManager_ ? sessionManager_->makeTextChannel(kCastNamespace) : nullptr;
}

void TopBarVC::castDeviceDidChange() {
    MAIN_THREAD_ONLY();
    const auto sender = services_->castSender();
    // isCasting is true only for the Connected state at the time of the post; every other state
    // makes it false.
    if (sender) sender->setIsCasting(sender->castState() == CastState::Connected);
    debugLog("isCasting:", sender && sender->isCasting());
}

void TopBarVC::channelIsSet() {
    MAIN_THREAD_ONLY();
    setChannelLogo();
    // While casting, a channel switch stops any local stream, reloads the media and sends the new
    // channel's text to the receiver; otherwise the casting objects are set up again.
    if (const auto sender = services_->castSender(); sender && sender->isCasting()) {
        stopAudioPlayback();
        loadMedia();
        sendTextMessageToCastReceiver();
    } else {
        setupCasting();
    }
    setupCastStyles();
}

void TopBarVC::sessionDidStart(const std::string& session) {
    MAIN_THREAD_ONLY();
    debugLog("MediaViewController: sessionManager didStartSession", session);
    switchToRemotePlayback();
}

void TopBarVC::sessionDidResume(const std::string& session) {
    MAIN_THREAD_ONLY();
    debugLog("MediaViewController: sessionManager didResumeSession", session);
    switchToRemotePlayback();
}

void TopBarVC::sessionDidEnd(const std::optional<Error>& error) {
    MAIN_THREAD_ONLY();
    if (error) Logger::error(*error, "Session ended with error");
    // A session that ends, with an error or without, and a session that fails to start both hand
    // back to local playback.
    switchToLocalPlayback();
}

void TopBarVC::sessionDidFailToStart(const Error& error) {
    MAIN_THREAD_ONLY();
    Logger::error(error, "Failed to start a session");
    switchToLocalPlayback();
}

void TopBarVC::switchToRemotePlayback() {
    MAIN_THREAD_ONLY();
    debugLog("switchToRemotePlayback; mediaInfo is " + (mediaInfo_ ? mediaInfo_->description() : std::string("nil")));
    // Already remote, so a resume that follows a start does nothing more.
    if (playbackMode_ == PlaybackMode::remote) return;
    // A session is attached only while castSession_ is empty: it gets the text channel and, when
    // it has a remote media client, this screen as media-status listener.
    if (!castSession_ && sessionManager_) {
        if (auto session = sessionManager_->currentSession()) {
            castSession_ = session;
            if (castChannel_) castSession_->addChannel(castChannel_);
            if (castSession_->hasRemoteMediaClient()) {
                castSession_->addMediaStatusListener(
                    std::shared_ptr<CastMediaStatusListener>(self(), static_cast<CastMediaStatusListener*>(this)));
            }
        }
    }
    // The local stream stops first, recording whether it was playing; only then does the receiver
    // load the media and get the channel's text.
    stopAudioPlayback();
    loadMedia();
    sendTextMessageToCastReceiver();
    playbackMode_ = PlaybackMode::remote;
    if (castSession_) announceRemotePlayback(services_->castSender().get(), castSession_->deviceName());
}

void TopBarVC::switchToLocalPlayback() {
    MAIN_THREAD_ONLY();
    debugLog("switchToLocalPlayback()");
    if (sessionManager_) {
        if (auto session = sessionManager_->currentSession(); session && session->hasRemoteMediaClient()) {
            session->removeMediaStatusListener(this);
        }
    }
    playbackMode_ = PlaybackMode::local;
    announceRemotePlayback(services_->castSender().get(), std::nullopt);
    // The radio comes back only when the hand-over of this session stopped it: a listener who stopped it between
    // sessions, or cast with nothing playing, hears nothing start here.
    if (audioWasPlaying_) {
        audioWasPlaying_ = false;
        services_->radio().play();
    }
    // The channel is detached and the session dropped, so the next start attaches whatever session
    // is then current.
    if (castSession_) {
        if (castChannel_) castSession_->removeChannel(castChannel_);
        castSession_ = nullptr;
    }
    postButtonsEnabled(true);
}

void TopBarVC::stopAudioPlayback() {
    MAIN_THREAD_ONLY();
    // When nothing plays, audioWasPlaying_ keeps its value and the buttons are not disabled.
    if (!services_->radio().isPlaying()) return;
    audioWasPlaying_ = true;
    services_->radio().stop();
    // The closure holds nothing of the screen; it disables the buttons half a second later.
    DispatchQueue::main().asyncAfter(kDisableButtonsDelay, [] { postButtonsEnabled(false); });
}

std::optional<CastMediaInformation> TopBarVC::lowStreamMedia() const {
    const auto channel = services_->channels().currentChannel();
    if (!channel || !channel->streams) return std::nullopt;
    // Takes the first stream whose quality is exactly "low"; type "aac" gives "audio/aac". The
    // media is live with duration 0, and the connecting text is the second metadata field.
    for (const auto& stream : *channel->streams) {
        if (stream.quality != "low") continue;
        CastMediaInformation media;
        media.contentId = stream.url;
        media.streamType = CastStreamType::Live;
        media.contentType = "audio/" + stream.type;
        media.metadata = CastMediaMetadata{std::nullopt, std::string(kConnectingSubtitle)};
        media.streamDuration = 0;
        return media;
    }
    return std::nullopt;
}

void TopBarVC::loadMedia() {
    MAIN_THREAD_ONLY();
    // Without a low stream nothing is loaded, not even the media the receiver reported.
    auto media = lowStreamMedia();
    if (!media) return;
    // When the receiver has reported media, that media replaces the low stream.
    if (mediaInfo_) media = mediaInfo_;
    if (!sessionManager_) return;
    if (auto session = sessionManager_->currentSession(); session && session->hasRemoteMediaClient()) {
        session->loadMedia(*media);
    }
}

void TopBarVC::sendTextMessageToCastReceiver() {
    MAIN_THREAD_ONLY();
    if (!sessionManager_) return;
    const auto session = sessionManager_->currentSession();
    // Text is sent only over a connected session; a channel with no JSON form sends nothing.
    if (!session || !session->isConnected()) return;
    const auto channel = services_->channels().currentChannel();
    if (!channel || !channel->jsonStringRepresentable) return;
    if (castChannel_) castChannel_->sendTextMessage(*channel->jsonStringRepresentable);
}

void TopBarVC::mediaStatusDidUpdate(const std::optional<CastMediaInformation>& media) {
    MAIN_THREAD_ONLY();
    // Only the first status after mediaInfo_ is empty brings up the expanded controls, and only
    // while no splash shows; a status with no media empties mediaInfo_ again.
    if (!mediaInfo_ && !services_->state().isShowingSplashScreen() && sessionManager_) {
        sessionManager_->presentExpandedControls();
    }
    mediaInfo_ = media;
}

void TopBarVC::stopCasting() {
    MAIN_THREAD_ONLY();
    // Ends any session through the sender and sets isCasting to false at once, without waiting for
    // the cast-state post.
    if (sessionManager_) sessionManager_->endSessionAndStopCasting();
    if (const auto sender = services_->castSender()) sender->setIsCasting(false);
    debugLog("isCasting:", false);
}

void TopBarVC::setupCastStyles() {
    MAIN_THREAD_ONLY();
    const auto sender = services_->castSender();
    if (!sender) return;
    std::optional<Color> color;
    // Takes the colour from the main channel, not the current one; without a main channel the
    // style gets no colour.
    if (const auto main = services_->channels().mainChannel()) color = colorFromHex(main->mainColor);
    sender->applyStyle(color);
}

}  // namespace vemora
