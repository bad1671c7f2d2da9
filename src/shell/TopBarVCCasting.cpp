// The top bar's hand-over of live radio to a cast receiver and back.

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "playback/AudioService.h"
#include "shell/TopBarVC.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

void postButtonsEnabled(bool enabled) {
    post(notes::TogglePlaybackButtonEnabled{.enabled = enabled});
}

// Tells the screens where the radio plays: on `device`, or here again.
void announceRemotePlayback(std::optional<std::string> device) {
    if (remotePlaybackDevice() == device) return;
    setRemotePlaybackDevice(device);
    post(notes::RemotePlaybackDidChange{.device = device});
}

}  // namespace

void TopBarVC::setupCasting() {
    sessionManager = services_->castSender();
    if (sessionManager) {
        sessionManager->addSessionListener(std::shared_ptr<CastSessionListener>(self(), static_cast<CastSessionListener*>(this)));
    }
    castChannel = sessionManager ? sessionManager->makeTextChannel(kCastNamespace) : nullptr;
}

void TopBarVC::castDeviceDidChange() {
    const auto sender = services_->castSender();
    setIsCasting(sender && sender->castState() == CastState::Connected);
    debugLog("isCasting:", isCasting());
}

void TopBarVC::channelIsSet() {
    setChannelLogo();
    if (isCasting()) {
        stopAudioPlayback();
        loadMedia();
        sendTextMessageToCastReceiver();
    } else {
        setupCasting();
    }
    setupCastStyles();
}

void TopBarVC::sessionDidStart(const std::string& session) {
    debugLog("MediaViewController: sessionManager didStartSession", session);
    switchToRemotePlayback();
}

void TopBarVC::sessionDidResume(const std::string& session) {
    debugLog("MediaViewController: sessionManager didResumeSession", session);
    switchToRemotePlayback();
}

void TopBarVC::sessionDidEnd(const std::optional<Error>& error) {
    if (error) Logger::error(*error, "Session ended with error");
    switchToLocalPlayback();
}

void TopBarVC::sessionDidFailToStart(const Error& error) {
    Logger::error(error, "Failed to start a session");
    switchToLocalPlayback();
}

void TopBarVC::switchToRemotePlayback() {
    debugLog("switchToRemotePlayback; mediaInfo is " + (mediaInfo ? mediaInfo->description() : std::string("nil")));
    if (playbackMode == PlaybackMode::remote) return;
    if (!castSession && sessionManager) {
        if (auto session = sessionManager->currentSession()) {
            castSession = session;
            if (castChannel) castSession->addChannel(castChannel);
            if (castSession->hasRemoteMediaClient()) {
                castSession->addMediaStatusListener(
                    std::shared_ptr<CastMediaStatusListener>(self(), static_cast<CastMediaStatusListener*>(this)));
            }
        }
    }
    stopAudioPlayback();
    loadMedia();
    sendTextMessageToCastReceiver();
    playbackMode = PlaybackMode::remote;
    if (castSession) announceRemotePlayback(castSession->deviceName());
}

void TopBarVC::switchToLocalPlayback() {
    debugLog("switchToLocalPlayback()");
    if (sessionManager) {
        if (auto session = sessionManager->currentSession(); session && session->hasRemoteMediaClient()) {
            session->removeMediaStatusListener(this);
        }
    }
    playbackMode = PlaybackMode::local;
    announceRemotePlayback(std::nullopt);
    if (audioWasPlaying) services_->radio().play();
    if (castSession) {
        if (castChannel) castSession->removeChannel(castChannel);
        castSession = nullptr;
    }
    postButtonsEnabled(true);
}

void TopBarVC::stopAudioPlayback() {
    if (!services_->radio().isPlaying()) return;
    audioWasPlaying = true;
    services_->radio().stop();
    DispatchQueue::main().asyncAfter(kDisableButtonsDelay, [] { postButtonsEnabled(false); });
}

std::optional<CastMediaInformation> TopBarVC::lowStreamMedia() const {
    const auto channel = services_->channels().currentChannel();
    if (!channel || !channel->streams) return std::nullopt;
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
    // Without a low stream nothing is loaded, not even the media the receiver reported.
    auto media = lowStreamMedia();
    if (!media) return;
    if (mediaInfo) media = mediaInfo;
    if (!sessionManager) return;
    if (auto session = sessionManager->currentSession(); session && session->hasRemoteMediaClient()) {
        session->loadMedia(*media);
    }
}

void TopBarVC::sendTextMessageToCastReceiver() {
    if (!sessionManager) return;
    const auto session = sessionManager->currentSession();
    if (!session || !session->isConnected()) return;
    const auto channel = services_->channels().currentChannel();
    if (!channel || !channel->jsonStringRepresentable) return;
    if (castChannel) castChannel->sendTextMessage(*channel->jsonStringRepresentable);
}

void TopBarVC::mediaStatusDidUpdate(const std::optional<CastMediaInformation>& media) {
    if (!mediaInfo && !AppState::isShowingSplashScreen() && sessionManager) sessionManager->presentExpandedControls();
    mediaInfo = media;
}

void TopBarVC::stopCasting() {
    if (sessionManager) sessionManager->endSessionAndStopCasting();
    setIsCasting(false);
    debugLog("isCasting:", false);
}

void TopBarVC::setupCastStyles() {
    const auto sender = services_->castSender();
    if (!sender) return;
    std::optional<Color> color;
    if (const auto main = services_->channels().mainChannel()) color = colorFromHex(main->mainColor);
    sender->applyStyle(color);
}

}  // namespace vemora
