#pragma once
// Every notification the app posts or observes, one type each (namespace `notes`): `name` is the name on the
// centre, the fields are the keys of its dictionary, `toUserInfo()` writes them and `from(userInfo)` reads them
// back the way the observers read them. A key that is missing or of another kind reads as absent; most payloads
// follow the observers' one-kind rule (boolOf, intOf, textOf in app/Notifications.h: a key is read only when every
// value of the dictionary has its kind), the others say how they read.
//
// Post with `post<notes::PlayRadio>()` or `post(notes::SetChannel{.channelId = id})`, queue with `queuePost` and
// `postOf`, observe with `Notification::of<notes::UpdateView>(this, &Page::updateView)` or `observe<Note>`.
// A new name gets its type here, beside the names of the same screen or service; no file outside this one
// writes a notification's name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/location/Location.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"

namespace platform {
struct Marker;
}  // namespace platform

namespace vemora::notes {

// A notification without a dictionary: it posts none and reads nothing.
template <class Self>
struct NoPayload {
    platform::Dictionary toUserInfo() const { return {}; }
    static Self from(const platform::Dictionary&) { return Self{}; }
    bool operator==(const NoPayload&) const = default;
};

// ----- Start-up and the content container

struct Init : NoPayload<Init> {
    static constexpr const char* name = "init";
};
struct LoadContent : NoPayload<LoadContent> {
    static constexpr const char* name = "LoadContentNotification";
};
struct SetupAd : NoPayload<SetupAd> {
    static constexpr const char* name = "setupAd";
};
struct ForceLoader {
    static constexpr const char* name = "forceLoader";
    std::optional<bool> forceLoader = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ForceLoader from(const platform::Dictionary& userInfo);
    bool operator==(const ForceLoader&) const = default;
};
struct DismissSplashScreen : NoPayload<DismissSplashScreen> {
    static constexpr const char* name = "dismissSplashScreen";
};
struct ChannelIsSet : NoPayload<ChannelIsSet> {
    static constexpr const char* name = "ChannelIsSetNotification";
};
struct PodcastIsSet : NoPayload<PodcastIsSet> {
    static constexpr const char* name = "PodcastIsSetNotification";
};

// Each key read on its own, whatever the other values are.
struct SetChannel {
    static constexpr const char* name = "setChannel";
    std::optional<std::int64_t> channelId = std::nullopt;
    std::optional<bool> autostart = std::nullopt;
    std::optional<std::string> tabId = std::nullopt;
    // Read only: the post carried a dictionary with at least one key (the container then takes a missing
    // "autostart" as false; without one it leaves its flag alone).
    bool carriedUserInfo = false;
    platform::Dictionary toUserInfo() const;
    static SetChannel from(const platform::Dictionary& userInfo);
    bool operator==(const SetChannel&) const = default;
};
struct SetPodcast {
    static constexpr const char* name = "setPodcast";
    std::optional<std::int64_t> podcastId = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static SetPodcast from(const platform::Dictionary& userInfo);
    bool operator==(const SetPodcast&) const = default;
};
struct SetSettings : NoPayload<SetSettings> {
    static constexpr const char* name = "setSettings";
};
// Posted by the setting option list after each choice; the settings screen reloads its rows.
struct ReloadSettingsTable : NoPayload<ReloadSettingsTable> {
    static constexpr const char* name = "reloadSettingsTable";
};
// Nothing posts it yet: the side menu's About row will.
struct SetAbout : NoPayload<SetAbout> {
    static constexpr const char* name = "setAbout";
};
// Nothing observes it: the container posts it on every podcast choice; the podcast lists reload on
// "reloadPodcastItems" instead.
struct ClearPodcastItemsList : NoPayload<ClearPodcastItemsList> {
    static constexpr const char* name = "clearPodcastItemsList";
};

// ----- The pages

struct MoveToPage {
    static constexpr const char* name = "moveToPage";
    std::optional<std::int64_t> page = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static MoveToPage from(const platform::Dictionary& userInfo);
    bool operator==(const MoveToPage&) const = default;
};
struct TogglePageMenuEnabled {
    static constexpr const char* name = "togglePageMenuEnabled";
    std::optional<bool> enabled = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static TogglePageMenuEnabled from(const platform::Dictionary& userInfo);
    bool operator==(const TogglePageMenuEnabled&) const = default;
};
struct UpdateView {
    static constexpr const char* name = "updateView";
    std::optional<std::int64_t> tabIndex = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static UpdateView from(const platform::Dictionary& userInfo);
    bool operator==(const UpdateView&) const = default;
};
struct ResetView : NoPayload<ResetView> {
    static constexpr const char* name = "resetView";
};
struct AdjustViewHeight {
    static constexpr const char* name = "adjustViewHeight";
    std::optional<bool> reduceHeight = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static AdjustViewHeight from(const platform::Dictionary& userInfo);
    bool operator==(const AdjustViewHeight&) const = default;
};
struct StatusBarTapped : NoPayload<StatusBarTapped> {
    static constexpr const char* name = "statusBarTapped";
};

// ----- The root screen and the side menu

struct ToggleMenu : NoPayload<ToggleMenu> {
    static constexpr const char* name = "ToggleMenuNotification";
};
struct CloseMenuViaNotification : NoPayload<CloseMenuViaNotification> {
    static constexpr const char* name = "closeMenuViaNotification";
};
struct HideMenu : NoPayload<HideMenu> {
    static constexpr const char* name = "hideMenu";
};
// Nothing posts it yet: the root screen keeps the handler that opens the menu from a drag of the side menu.
struct ShowMenu : NoPayload<ShowMenu> {
    static constexpr const char* name = "showMenu";
};
struct RestartActivityTimer : NoPayload<RestartActivityTimer> {
    static constexpr const char* name = "restartActivityTimer";
};
struct UpdateAppIsActive {
    static constexpr const char* name = "updateAppIsActive";
    std::optional<bool> isActive = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static UpdateAppIsActive from(const platform::Dictionary& userInfo);
    bool operator==(const UpdateAppIsActive&) const = default;
};
// Nothing posts it yet: the root screen keeps the handler that moves its content below a taller top bar.
// "height" is read only when every value of the dictionary is a number (whole or not).
struct SetContentViewTopSpacing {
    static constexpr const char* name = "setContentViewTopSpacing";
    std::optional<double> height = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static SetContentViewTopSpacing from(const platform::Dictionary& userInfo);
    bool operator==(const SetContentViewTopSpacing&) const = default;
};
struct ToggleOverlay {
    static constexpr const char* name = "toggleOverlay";
    std::optional<bool> showOverlay = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ToggleOverlay from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleOverlay&) const = default;
};
struct PrepareInterstitial : NoPayload<PrepareInterstitial> {
    static constexpr const char* name = "prepareInterstitial";
};
// "id" read on its own, whatever the other values are.
struct ShowLiveVideo {
    static constexpr const char* name = "ShowLiveVideoNotification";
    std::optional<std::int64_t> id = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ShowLiveVideo from(const platform::Dictionary& userInfo);
    bool operator==(const ShowLiveVideo&) const = default;
};
// "appIsInBackground" read on its own, whatever the other values are.
struct RemoteNotificationReceived {
    static constexpr const char* name = "remoteNotificationReceived";
    std::optional<bool> appIsInBackground = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static RemoteNotificationReceived from(const platform::Dictionary& userInfo);
    bool operator==(const RemoteNotificationReceived&) const = default;
};
struct ReloadFavorites : NoPayload<ReloadFavorites> {
    static constexpr const char* name = "reloadFavorites";
};
// Nothing observes it yet: the side menu's channel and podcast table will reload on it.
struct ReloadSidebarContent : NoPayload<ReloadSidebarContent> {
    static constexpr const char* name = "reloadSidebarContent";
};
struct SetNowPlayingFavorite : NoPayload<SetNowPlayingFavorite> {
    static constexpr const char* name = "setNowPlayingFavorite";
};

// ----- The radio and the now-playing page

struct PlayRadio : NoPayload<PlayRadio> {
    static constexpr const char* name = "playRadio";
};
struct UpdateAutostartRadioFlag {
    static constexpr const char* name = "updateAutostartRadioFlag";
    std::optional<bool> autostart = std::nullopt;
    // Read only: the dictionary held at least one value and only truth values (the container then takes a
    // missing "autostart" as false; otherwise it leaves its flag alone).
    bool truthValuesOnly = false;
    platform::Dictionary toUserInfo() const;
    static UpdateAutostartRadioFlag from(const platform::Dictionary& userInfo);
    bool operator==(const UpdateAutostartRadioFlag&) const = default;
};
struct SetOverlayLabelText {
    static constexpr const char* name = "setOverlayLabelText";
    std::optional<bool> neverStarted = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static SetOverlayLabelText from(const platform::Dictionary& userInfo);
    bool operator==(const SetOverlayLabelText&) const = default;
};
struct ShowOnairOverlay : NoPayload<ShowOnairOverlay> {
    static constexpr const char* name = "showOnairOverlay";
};
struct ClearOnairOverlay : NoPayload<ClearOnairOverlay> {
    static constexpr const char* name = "clearOnairOverlay";
};
// Nothing posts it yet: the now-playing page keeps the animated way of hiding its on-air overlay.
struct ClearOnairOverlayAnimated : NoPayload<ClearOnairOverlayAnimated> {
    static constexpr const char* name = "clearOnairOverlayAnimated";
};
struct ToggleNowPlayingControls {
    static constexpr const char* name = "toggleNowPlayingControls";
    std::optional<bool> show = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ToggleNowPlayingControls from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleNowPlayingControls&) const = default;
};
struct UpdateNowPlaying : NoPayload<UpdateNowPlaying> {
    static constexpr const char* name = "updateNowPlaying";
};
struct ClearNowPlaying : NoPayload<ClearNowPlaying> {
    static constexpr const char* name = "clearNowPlaying";
};
struct ToggleActivityIndicator {
    static constexpr const char* name = "toggleActivityIndicator";
    std::optional<bool> enable = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ToggleActivityIndicator from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleActivityIndicator&) const = default;
};
// "device" read on its own; without it the radio plays here again.
struct RemotePlaybackDidChange {
    static constexpr const char* name = "remotePlaybackDidChange";
    std::optional<std::string> device = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static RemotePlaybackDidChange from(const platform::Dictionary& userInfo);
    bool operator==(const RemotePlaybackDidChange&) const = default;
};
struct ShowGoogleCastButton : NoPayload<ShowGoogleCastButton> {
    static constexpr const char* name = "ShowGoogleCastButtonNotification";
};
// Nothing posts it yet: the top bar keeps the handler that ends a cast session, for the cast controls.
struct StopCasting : NoPayload<StopCasting> {
    static constexpr const char* name = "StopCastingNotification";
};
struct OpenCarmode : NoPayload<OpenCarmode> {
    static constexpr const char* name = "OpenCarmodeNotification";
};
// Nothing observes it yet: car mode will come back to the front on it after an audio interruption.
struct ActivateCarmode : NoPayload<ActivateCarmode> {
    static constexpr const char* name = "activateCarmode";
};

// ----- Car mode: what its screen observes besides the players and the on-air element

// The platform's name: the device has turned (flat ones too).
struct DeviceOrientationDidChange : NoPayload<DeviceOrientationDidChange> {
    static const char* const name;
};
// The travel time and the arrival time to show, as text.
struct UpdateEstimatedTravelTime {
    static constexpr const char* name = "updateEstimatedTravelTime";
    std::optional<std::string> value = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static UpdateEstimatedTravelTime from(const platform::Dictionary& userInfo);
    bool operator==(const UpdateEstimatedTravelTime&) const = default;
};
struct UpdateEstimatedArrivalTime {
    static constexpr const char* name = "updateEstimatedArrivalTime";
    std::optional<std::string> value = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static UpdateEstimatedArrivalTime from(const platform::Dictionary& userInfo);
    bool operator==(const UpdateEstimatedArrivalTime&) const = default;
};
// The route line to show ("polyline", a platform::Polyline object, read on its own).
struct SetPolyline {
    static constexpr const char* name = "setPolyline";
    std::shared_ptr<platform::Polyline> polyline = nullptr;
    platform::Dictionary toUserInfo() const;
    static SetPolyline from(const platform::Dictionary& userInfo);
    bool operator==(const SetPolyline&) const = default;
};
// The detailed route's path for the off-route test ("path", the location service's platform::MutablePath object,
// read on its own).
struct SetNewPath {
    static constexpr const char* name = "setNewPath";
    std::shared_ptr<platform::MutablePath> path = nullptr;
    platform::Dictionary toUserInfo() const;
    static SetNewPath from(const platform::Dictionary& userInfo);
    bool operator==(const SetNewPath&) const = default;
};
// The rectangle the map's camera shows: "coordinates", four numbers (north-east latitude and longitude, south-west
// latitude and longitude); read only as a list of exactly four numbers.
struct FitToBounds {
    static constexpr const char* name = "fitToBounds";
    std::optional<std::vector<double>> coordinates = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static FitToBounds from(const platform::Dictionary& userInfo);
    bool operator==(const FitToBounds&) const = default;
};
// Car mode tells its map that driving starts or stops, and that the camera follows the driver again.
struct EnterDrivingMode : NoPayload<EnterDrivingMode> {
    static constexpr const char* name = "enterDrivingMode";
};
struct ExitDrivingMode : NoPayload<ExitDrivingMode> {
    static constexpr const char* name = "exitDrivingMode";
};
struct ReCenterMapView : NoPayload<ReCenterMapView> {
    static constexpr const char* name = "reCenterMapView";
};
// Nothing posts it: the map shows the route line it holds.
struct DrawPolyline : NoPayload<DrawPolyline> {
    static constexpr const char* name = "drawPolyline";
};
// Whether the listener is moving the map by hand (the re-centre button shows then).
struct ToggleReCenterMapView {
    static constexpr const char* name = "toggleReCenterMapView";
    std::optional<bool> userIsInteracting = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ToggleReCenterMapView from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleReCenterMapView&) const = default;
};
// The map markers' banners: "showMarkerInfo" carries the tapped marker under "marker". The marker is read only
// when every value of the dictionary is a map marker.
struct ShowMarkerInfo {
    static constexpr const char* name = "showMarkerInfo";
    std::shared_ptr<platform::Marker> marker = nullptr;
    platform::Dictionary toUserInfo() const;
    static ShowMarkerInfo from(const platform::Dictionary& userInfo);
    bool operator==(const ShowMarkerInfo&) const = default;
};
struct ShowInfoForVisibleMarkers : NoPayload<ShowInfoForVisibleMarkers> {
    static constexpr const char* name = "showInfoForVisibleMarkers";
};
struct SetupMarkerNotificationView : NoPayload<SetupMarkerNotificationView> {
    static constexpr const char* name = "setupMarkerNotificationView";
};
struct ToggleLiveTVButtonState : NoPayload<ToggleLiveTVButtonState> {
    static constexpr const char* name = "ToggleLiveTVButtonStateNotification";
};
struct PlayLiveVideo : NoPayload<PlayLiveVideo> {
    static constexpr const char* name = "playliveVideo";
};
struct StopTimers : NoPayload<StopTimers> {
    static constexpr const char* name = "stopTimers";
};

// ----- The play buttons, posted by the three players

struct TogglePlaybackButtonEnabled {
    static constexpr const char* name = "togglePlaybackButtonEnabled";
    std::optional<bool> enabled = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static TogglePlaybackButtonEnabled from(const platform::Dictionary& userInfo);
    bool operator==(const TogglePlaybackButtonEnabled&) const = default;
};
struct TogglePlaybackButton {
    static constexpr const char* name = "togglePlaybackButton";
    std::optional<std::string> newButtonState = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static TogglePlaybackButton from(const platform::Dictionary& userInfo);
    bool operator==(const TogglePlaybackButton&) const = default;
};
// Observed by car mode's play button and by the audio manager's media panel.
struct ToggleCarmodePlaybackButton {
    static constexpr const char* name = "toggleCarmodePlaybackButton";
    std::optional<std::string> newButtonState = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ToggleCarmodePlaybackButton from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleCarmodePlaybackButton&) const = default;
};
struct ToggleAudioClipPlaybackButton {
    static constexpr const char* name = "toggleAudioClipPlaybackButton";
    std::optional<std::string> newButtonState = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ToggleAudioClipPlaybackButton from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleAudioClipPlaybackButton&) const = default;
};

// ----- The mini player

struct ToggleMiniPlayer {
    static constexpr const char* name = "toggleMiniPlayer";
    std::optional<bool> show = std::nullopt;
    // Read only: the dictionary held at least one value and only truth values (without "show" the strip then
    // stays as it is; otherwise it drops out of sight).
    bool truthValuesOnly = false;
    platform::Dictionary toUserInfo() const;
    static ToggleMiniPlayer from(const platform::Dictionary& userInfo);
    bool operator==(const ToggleMiniPlayer&) const = default;
};
struct UpdateMiniPlayer : NoPayload<UpdateMiniPlayer> {
    static constexpr const char* name = "updateMiniPlayer";
};
struct HideMiniPlayer : NoPayload<HideMiniPlayer> {
    static constexpr const char* name = "hideMiniPlayer";
};
struct ClearMiniPlayer : NoPayload<ClearMiniPlayer> {
    static constexpr const char* name = "clearMiniPlayer";
};
struct ConstrainMiniPlayerVisible {
    static constexpr const char* name = "constrainMiniPlayerVisible";
    std::optional<bool> constrainVisible = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static ConstrainMiniPlayerVisible from(const platform::Dictionary& userInfo);
    bool operator==(const ConstrainMiniPlayerVisible&) const = default;
};
// Nothing posts it yet: the container keeps the clip hint of its mini player for the news clips' player.
struct SetMiniPlayerContentForAudioClip : NoPayload<SetMiniPlayerContentForAudioClip> {
    static constexpr const char* name = "setMiniPlayerContentForAudioClip";
};

// ----- The podcast pages

struct SetPodcastItem : NoPayload<SetPodcastItem> {
    static constexpr const char* name = "setPodcastItem";
};
struct PreparePodcastNowPlayingViewUpdate : NoPayload<PreparePodcastNowPlayingViewUpdate> {
    static constexpr const char* name = "preparePodcastNowPlayingViewUpdate";
};
struct ShowPodcastControls : NoPayload<ShowPodcastControls> {
    static constexpr const char* name = "showPodcastControls";
};
// Nothing observes it: the container posts it when the podcast player page comes on screen; the page itself
// refreshes on "preparePodcastNowPlayingViewUpdate".
struct UpdatePodcastNowPlayingView : NoPayload<UpdatePodcastNowPlayingView> {
    static constexpr const char* name = "updatePodcastNowPlayingView";
};
struct ReloadPodcastItems : NoPayload<ReloadPodcastItems> {
    static constexpr const char* name = "reloadPodcastItems";
};
struct ReloadDownloadedItemsList : NoPayload<ReloadDownloadedItemsList> {
    static constexpr const char* name = "reloadDownloadedItemsList";
};

// The podcast folder's files by episode id. The three download names have no poster yet: the episode list
// keeps their handlers for the episode download.
struct FileDownloaded {
    static constexpr const char* name = "fileDownloaded";
    std::optional<std::int64_t> id = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static FileDownloaded from(const platform::Dictionary& userInfo);
    bool operator==(const FileDownloaded&) const = default;
};
struct FileDownloadFailed {
    static constexpr const char* name = "fileDownloadFailed";
    std::optional<std::int64_t> id = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static FileDownloadFailed from(const platform::Dictionary& userInfo);
    bool operator==(const FileDownloadFailed&) const = default;
};
// "id" (a whole number) and "progress" (a share in percent, not a whole number) read each on its own.
struct FileDownloadProgress {
    static constexpr const char* name = "fileDownloadProgress";
    std::optional<std::int64_t> id = std::nullopt;
    std::optional<double> progress = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static FileDownloadProgress from(const platform::Dictionary& userInfo);
    bool operator==(const FileDownloadProgress&) const = default;
};
struct FileDeleted {
    static constexpr const char* name = "fileDeleted";
    std::optional<std::int64_t> id = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static FileDeleted from(const platform::Dictionary& userInfo);
    bool operator==(const FileDeleted&) const = default;
};
struct FileDeleteFailed {
    static constexpr const char* name = "fileDeleteFailed";
    std::optional<std::int64_t> id = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static FileDeleteFailed from(const platform::Dictionary& userInfo);
    bool operator==(const FileDeleteFailed&) const = default;
};

// ----- The location service

// The sender is the location service. "location" is the accepted fix (an object of platform::Location), read on
// its own; a value of another kind reads as absent.
struct LocationDidChange {
    static constexpr const char* name = "LocationDidChangeNotification";
    std::optional<platform::Location> location = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static LocationDidChange from(const platform::Dictionary& userInfo);
    bool operator==(const LocationDidChange&) const = default;
};
// The sender is the location service. "heading" is the new heading (an object of platform::Heading), read on its
// own; a value of another kind reads as absent.
struct HeadingDidChange {
    static constexpr const char* name = "HeadingDidChangeNotification";
    std::optional<platform::Heading> heading = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static HeadingDidChange from(const platform::Dictionary& userInfo);
    bool operator==(const HeadingDidChange&) const = default;
};

// The markers built from the markers feed. "markers" is the list (an object of that vector type), read on its own; a
// value of another kind reads as absent.
struct AddMarkers {
    using Markers = std::vector<std::shared_ptr<platform::Marker>>;
    static constexpr const char* name = "addMarkers";
    std::optional<Markers> markers = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static AddMarkers from(const platform::Dictionary& userInfo);
    bool operator==(const AddMarkers&) const = default;
};

// ----- The platform's own names, posted by platform/ (the names are the platform's; the app reads them here)

struct ApplicationWillEnterForeground : NoPayload<ApplicationWillEnterForeground> {
    static const char* const name;
};
struct ApplicationDidBecomeActive : NoPayload<ApplicationDidBecomeActive> {
    static const char* const name;
};
// The sender is the item that played to its end.
struct MediaPlayerItemDidPlayToEndTime : NoPayload<MediaPlayerItemDidPlayToEndTime> {
    static const char* const name;
};
// The sender is the item; "error" (a text) read on its own, a value of another kind reads as an empty text.
struct MediaPlayerItemFailedToPlay {
    static const char* const name;
    std::optional<std::string> error = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static MediaPlayerItemFailedToPlay from(const platform::Dictionary& userInfo);
    bool operator==(const MediaPlayerItemFailedToPlay&) const = default;
};
// The sender is the audio session; the interruption's type (a whole number) read on its own.
struct AudioSessionInterruption {
    static const char* const name;
    std::optional<std::int64_t> type = std::nullopt;
    platform::Dictionary toUserInfo() const;
    static AudioSessionInterruption from(const platform::Dictionary& userInfo);
    bool operator==(const AudioSessionInterruption&) const = default;
};
// The sender is the audio session.
struct AudioSessionRouteChange : NoPayload<AudioSessionRouteChange> {
    static const char* const name;
};
// The sender is the cast session manager.
struct CastStateDidChange : NoPayload<CastStateDidChange> {
    static const char* const name;
};
struct MessagingTokenRefresh : NoPayload<MessagingTokenRefresh> {
    static const char* const name;
};

}  // namespace vemora::notes
