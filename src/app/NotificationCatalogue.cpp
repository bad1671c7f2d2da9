#include "app/NotificationCatalogue.h"

#include <memory>

#include "app/NotificationValues.h"
#include "platform/cloud/Messaging.h"
#include "platform/maps/Marker.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace vemora::notes {

using platform::Dictionary;

namespace {

// Writes `value` under `key` when there is one.
template <class T>
void put(Dictionary& userInfo, const char* key, const std::optional<T>& value) {
    if (value) userInfo.emplace(key, platform::Value(*value));
}

}  // namespace

// ----- Read by the one-kind rule

Dictionary ForceLoader::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "forceLoader", forceLoader);
    return userInfo;
}
ForceLoader ForceLoader::from(const Dictionary& userInfo) { return {.forceLoader = boolOf(userInfo, "forceLoader")}; }

Dictionary SetPodcast::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "podcastId", podcastId);
    return userInfo;
}
SetPodcast SetPodcast::from(const Dictionary& userInfo) { return {.podcastId = intOf(userInfo, "podcastId")}; }

Dictionary MoveToPage::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "page", page);
    return userInfo;
}
MoveToPage MoveToPage::from(const Dictionary& userInfo) { return {.page = intOf(userInfo, "page")}; }

Dictionary TogglePageMenuEnabled::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "enabled", enabled);
    return userInfo;
}
TogglePageMenuEnabled TogglePageMenuEnabled::from(const Dictionary& userInfo) {
    return {.enabled = boolOf(userInfo, "enabled")};
}

Dictionary UpdateView::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "tabIndex", tabIndex);
    return userInfo;
}
UpdateView UpdateView::from(const Dictionary& userInfo) { return {.tabIndex = intOf(userInfo, "tabIndex")}; }

Dictionary AdjustViewHeight::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "reduceHeight", reduceHeight);
    return userInfo;
}
AdjustViewHeight AdjustViewHeight::from(const Dictionary& userInfo) {
    return {.reduceHeight = boolOf(userInfo, "reduceHeight")};
}

Dictionary UpdateAppIsActive::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "isActive", isActive);
    return userInfo;
}
UpdateAppIsActive UpdateAppIsActive::from(const Dictionary& userInfo) {
    return {.isActive = boolOf(userInfo, "isActive")};
}

Dictionary ToggleOverlay::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "showOverlay", showOverlay);
    return userInfo;
}
ToggleOverlay ToggleOverlay::from(const Dictionary& userInfo) {
    return {.showOverlay = boolOf(userInfo, "showOverlay")};
}

Dictionary SetOverlayLabelText::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "neverStarted", neverStarted);
    return userInfo;
}
SetOverlayLabelText SetOverlayLabelText::from(const Dictionary& userInfo) {
    return {.neverStarted = boolOf(userInfo, "neverStarted")};
}

Dictionary ToggleNowPlayingControls::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "show", show);
    return userInfo;
}
ToggleNowPlayingControls ToggleNowPlayingControls::from(const Dictionary& userInfo) {
    return {.show = boolOf(userInfo, "show")};
}

Dictionary ToggleActivityIndicator::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "enable", enable);
    return userInfo;
}
ToggleActivityIndicator ToggleActivityIndicator::from(const Dictionary& userInfo) {
    return {.enable = boolOf(userInfo, "enable")};
}

Dictionary TogglePlaybackButtonEnabled::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "enabled", enabled);
    return userInfo;
}
TogglePlaybackButtonEnabled TogglePlaybackButtonEnabled::from(const Dictionary& userInfo) {
    return {.enabled = boolOf(userInfo, "enabled")};
}

Dictionary TogglePlaybackButton::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "newButtonState", newButtonState);
    return userInfo;
}
TogglePlaybackButton TogglePlaybackButton::from(const Dictionary& userInfo) {
    return {.newButtonState = textOf(userInfo, "newButtonState")};
}

Dictionary ToggleCarmodePlaybackButton::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "newButtonState", newButtonState);
    return userInfo;
}
ToggleCarmodePlaybackButton ToggleCarmodePlaybackButton::from(const Dictionary& userInfo) {
    return {.newButtonState = textOf(userInfo, "newButtonState")};
}

Dictionary UpdateEstimatedTravelTime::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "value", value);
    return userInfo;
}
UpdateEstimatedTravelTime UpdateEstimatedTravelTime::from(const Dictionary& userInfo) {
    return {.value = textOf(userInfo, "value")};
}

Dictionary UpdateEstimatedArrivalTime::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "value", value);
    return userInfo;
}
UpdateEstimatedArrivalTime UpdateEstimatedArrivalTime::from(const Dictionary& userInfo) {
    return {.value = textOf(userInfo, "value")};
}

Dictionary SetPolyline::toUserInfo() const {
    Dictionary userInfo;
    if (polyline) userInfo.emplace("polyline", platform::Value::object(polyline));
    return userInfo;
}
SetPolyline SetPolyline::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("polyline");
    if (found == userInfo.end()) return {};
    return {.polyline = found->second.asObject<platform::Polyline>()};
}

Dictionary SetNewPath::toUserInfo() const {
    Dictionary userInfo;
    if (path) userInfo.emplace("path", platform::Value::object(path));
    return userInfo;
}
SetNewPath SetNewPath::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("path");
    if (found == userInfo.end()) return {};
    return {.path = found->second.asObject<platform::MutablePath>()};
}

Dictionary FitToBounds::toUserInfo() const {
    Dictionary userInfo;
    if (coordinates) {
        platform::Array list;
        for (double number : *coordinates) list.emplace_back(number);
        userInfo.emplace("coordinates", std::move(list));
    }
    return userInfo;
}
FitToBounds FitToBounds::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("coordinates");
    if (found == userInfo.end() || !found->second.array() || found->second.array()->size() != 4) return {};
    std::vector<double> numbers;
    for (const auto& value : *found->second.array()) {
        const auto number = value.asNumber();
        if (!number) return {};
        numbers.push_back(*number);
    }
    return {.coordinates = std::move(numbers)};
}

Dictionary ToggleReCenterMapView::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "userIsInteracting", userIsInteracting);
    return userInfo;
}
ToggleReCenterMapView ToggleReCenterMapView::from(const Dictionary& userInfo) {
    return {.userIsInteracting = boolOf(userInfo, "userIsInteracting")};
}

Dictionary ToggleAudioClipPlaybackButton::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "newButtonState", newButtonState);
    return userInfo;
}
ToggleAudioClipPlaybackButton ToggleAudioClipPlaybackButton::from(const Dictionary& userInfo) {
    return {.newButtonState = textOf(userInfo, "newButtonState")};
}

Dictionary ConstrainMiniPlayerVisible::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "constrainVisible", constrainVisible);
    return userInfo;
}
ConstrainMiniPlayerVisible ConstrainMiniPlayerVisible::from(const Dictionary& userInfo) {
    return {.constrainVisible = boolOf(userInfo, "constrainVisible")};
}

Dictionary FileDownloaded::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "id", id);
    return userInfo;
}
FileDownloaded FileDownloaded::from(const Dictionary& userInfo) { return {.id = intOf(userInfo, "id")}; }

Dictionary FileDownloadFailed::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "id", id);
    return userInfo;
}
FileDownloadFailed FileDownloadFailed::from(const Dictionary& userInfo) { return {.id = intOf(userInfo, "id")}; }

Dictionary FileDeleted::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "id", id);
    return userInfo;
}
FileDeleted FileDeleted::from(const Dictionary& userInfo) { return {.id = intOf(userInfo, "id")}; }

Dictionary FileDeleteFailed::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "id", id);
    return userInfo;
}
FileDeleteFailed FileDeleteFailed::from(const Dictionary& userInfo) { return {.id = intOf(userInfo, "id")}; }

// ----- Read otherwise

Dictionary SetChannel::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "channelId", channelId);
    put(userInfo, "autostart", autostart);
    put(userInfo, "tabId", tabId);
    return userInfo;
}
SetChannel SetChannel::from(const Dictionary& userInfo) {
    return {.channelId = platform::intValue(userInfo, "channelId"),
            .autostart = platform::boolValue(userInfo, "autostart"),
            .tabId = platform::stringValue(userInfo, "tabId"),
            .carriedUserInfo = !userInfo.empty()};
}

Dictionary UpdateAutostartRadioFlag::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "autostart", autostart);
    return userInfo;
}
UpdateAutostartRadioFlag UpdateAutostartRadioFlag::from(const Dictionary& userInfo) {
    return {.autostart = boolOf(userInfo, "autostart"),
            .truthValuesOnly = !userInfo.empty() && platform::asBoolDictionary(userInfo).has_value()};
}

Dictionary ToggleMiniPlayer::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "show", show);
    return userInfo;
}
ToggleMiniPlayer ToggleMiniPlayer::from(const Dictionary& userInfo) {
    return {.show = boolOf(userInfo, "show"),
            .truthValuesOnly = !userInfo.empty() && platform::asBoolDictionary(userInfo).has_value()};
}

Dictionary SetContentViewTopSpacing::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "height", height);
    return userInfo;
}
SetContentViewTopSpacing SetContentViewTopSpacing::from(const Dictionary& userInfo) {
    for (const auto& [key, value] : userInfo) {
        if (!value.isNumber()) return {};
    }
    return {.height = platform::numberValue(userInfo, "height")};
}

Dictionary ShowLiveVideo::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "id", id);
    return userInfo;
}
ShowLiveVideo ShowLiveVideo::from(const Dictionary& userInfo) { return {.id = platform::intValue(userInfo, "id")}; }

Dictionary RemoteNotificationReceived::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "appIsInBackground", appIsInBackground);
    return userInfo;
}
RemoteNotificationReceived RemoteNotificationReceived::from(const Dictionary& userInfo) {
    return {.appIsInBackground = platform::boolValue(userInfo, "appIsInBackground")};
}

Dictionary RemotePlaybackDidChange::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "device", device);
    return userInfo;
}
RemotePlaybackDidChange RemotePlaybackDidChange::from(const Dictionary& userInfo) {
    return {.device = platform::stringValue(userInfo, "device")};
}

Dictionary FileDownloadProgress::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "id", id);
    put(userInfo, "progress", progress);
    return userInfo;
}
FileDownloadProgress FileDownloadProgress::from(const Dictionary& userInfo) {
    return {.id = platform::intValue(userInfo, "id"), .progress = platform::doubleValue(userInfo, "progress")};
}

Dictionary LocationDidChange::toUserInfo() const {
    Dictionary userInfo;
    if (location) userInfo.emplace("location", platform::Value::object(std::make_shared<platform::Location>(*location)));
    return userInfo;
}
LocationDidChange LocationDidChange::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("location");
    if (found == userInfo.end()) return {};
    const auto object = found->second.asObject<platform::Location>();
    return {.location = object ? std::optional<platform::Location>(*object) : std::nullopt};
}

Dictionary HeadingDidChange::toUserInfo() const {
    Dictionary userInfo;
    if (heading) userInfo.emplace("heading", platform::Value::object(std::make_shared<platform::Heading>(*heading)));
    return userInfo;
}
HeadingDidChange HeadingDidChange::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("heading");
    if (found == userInfo.end()) return {};
    const auto object = found->second.asObject<platform::Heading>();
    return {.heading = object ? std::optional<platform::Heading>(*object) : std::nullopt};
}

Dictionary ShowMarkerInfo::toUserInfo() const {
    Dictionary userInfo;
    if (marker) userInfo.emplace("marker", platform::Value::object(marker));
    return userInfo;
}
ShowMarkerInfo ShowMarkerInfo::from(const Dictionary& userInfo) {
    for (const auto& [key, value] : userInfo) {
        if (!value.asObject<platform::Marker>()) return {};
    }
    const auto found = userInfo.find("marker");
    if (found == userInfo.end()) return {};
    return {.marker = found->second.asObject<platform::Marker>()};
}

Dictionary AddMarkers::toUserInfo() const {
    Dictionary userInfo;
    if (markers) userInfo.emplace("markers", platform::Value::object(std::make_shared<Markers>(*markers)));
    return userInfo;
}
AddMarkers AddMarkers::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("markers");
    if (found == userInfo.end()) return {};
    const auto object = found->second.asObject<Markers>();
    return {.markers = object ? std::optional<Markers>(*object) : std::nullopt};
}

// ----- The platform's names

const char* const DeviceOrientationDidChange::name = platform::deviceOrientationDidChangeNotification;
const char* const ApplicationWillEnterForeground::name = platform::applicationWillEnterForegroundNotification;
const char* const ApplicationDidBecomeActive::name = platform::applicationDidBecomeActiveNotification;
const char* const MediaPlayerItemDidPlayToEndTime::name = platform::mediaPlayerItemDidPlayToEndTime;
const char* const MediaPlayerItemFailedToPlay::name = platform::mediaPlayerItemFailedToPlay;
const char* const AudioSessionInterruption::name = platform::audioSessionInterruptionNotification;
const char* const AudioSessionRouteChange::name = platform::audioSessionRouteChangeNotification;
const char* const CastStateDidChange::name = platform::kCastStateDidChangeNotification;
const char* const MessagingTokenRefresh::name = platform::kMessagingTokenRefreshNotification;

Dictionary MediaPlayerItemFailedToPlay::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, "error", error);
    return userInfo;
}
MediaPlayerItemFailedToPlay MediaPlayerItemFailedToPlay::from(const Dictionary& userInfo) {
    const auto found = userInfo.find("error");
    if (found == userInfo.end()) return {};
    return {.error = found->second.asString().value_or("")};
}

Dictionary AudioSessionInterruption::toUserInfo() const {
    Dictionary userInfo;
    put(userInfo, platform::audioSessionInterruptionTypeKey, type);
    return userInfo;
}
AudioSessionInterruption AudioSessionInterruption::from(const Dictionary& userInfo) {
    return {.type = platform::intValue(userInfo, platform::audioSessionInterruptionTypeKey)};
}

}  // namespace vemora::notes
