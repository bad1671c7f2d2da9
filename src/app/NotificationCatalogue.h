#pragma once
// Every notification the app posts or observes, one type each (namespace `notes`): `name` is the name on the
// centre and `fields()` names each field once, with its key and how it is read. `userInfoOf(note)` writes the
// fields that hold a value into the dictionary, and `payloadOf<Note>(userInfo)` reads them back the way the
// observers read them. A key that is missing or of another kind reads as absent.
//
// How a field is read:
// - `oneKind`: the observers' one-kind rule (boolOf, intOf, textOf in app/NotificationValues.h): the key is read
//   only when every value of the dictionary has the field's kind;
// - `onItsOwn`: the key is read whatever the other values are;
// - `anyKey` and `onlyOf<Kind>` are read-only facts about the whole dictionary (it had a key; it had at least one
//   value and only values of that kind); they write nothing.
// A field's kind follows its type (truth value, whole number, text, a shared object, a copied object); a number
// says which one it is (`Share`: not a whole number; `Number`: whole or not), and a few payloads name their own.
//
// Post with `post<notes::PlayRadio>()` or `post(notes::SetChannel{.channelId = id})`, queue with `queuePost` and
// `postOf`, observe with `Notification::of<notes::UpdateView>(this, &Page::updateView)` or `observe<Note>`.
// A new name gets its type here, beside the names of the same screen or service; no file outside this one
// writes a notification's name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/location/Location.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"
#include "platform/media/AudioSession.h"

namespace vemora {

// The state a play button is to show, as the players post it. On the wire it is its word ("play", "pause",
// "stop"), which also names the buttons' images; an observer takes a word from elsewhere as it comes.
enum class ButtonState { play, pause, stop };
// The word of `state`.
const char* wordOf(ButtonState state);
// The state `word` names exactly; nothing for any other word.
std::optional<ButtonState> buttonStateOf(std::string_view word);

}  // namespace vemora

namespace vemora::notes {

// ----- The kinds of value: how one is written into a dictionary and read from one of its values (nothing when
// the value is of another kind)

struct Truth {
    using Type = bool;
    static platform::Value write(bool value) { return value; }
    static std::optional<bool> read(const platform::Value& value) { return value.asBool(); }
};
struct Whole {
    using Type = std::int64_t;
    static platform::Value write(std::int64_t value) { return value; }
    static std::optional<std::int64_t> read(const platform::Value& value) { return value.asInt(); }
};
struct Text {
    using Type = std::string;
    static platform::Value write(const std::string& value) { return value; }
    static std::optional<std::string> read(const platform::Value& value) { return value.asString(); }
};
// A text; a value of another kind reads as an empty text.
struct TextOrEmpty {
    using Type = std::string;
    static platform::Value write(const std::string& value) { return value; }
    static std::optional<std::string> read(const platform::Value& value) { return value.asString().value_or(""); }
};
// A number that is not whole (a share, a percentage).
struct Share {
    using Type = double;
    static platform::Value write(double value) { return value; }
    static std::optional<double> read(const platform::Value& value) { return value.asDouble(); }
};
// A number, whole or not.
struct Number {
    using Type = double;
    static platform::Value write(double value) { return value; }
    static std::optional<double> read(const platform::Value& value) { return value.asNumber(); }
};
// A list of exactly four numbers, whole or not.
struct FourNumbers {
    using Type = std::vector<double>;
    static platform::Value write(const std::vector<double>& numbers) {
        platform::Array list;
        for (double number : numbers) list.emplace_back(number);
        return list;
    }
    static std::optional<std::vector<double>> read(const platform::Value& value) {
        if (!value.array() || value.array()->size() != 4) return std::nullopt;
        std::vector<double> numbers;
        for (const auto& item : *value.array()) {
            const auto number = item.asNumber();
            if (!number) return std::nullopt;
            numbers.push_back(*number);
        }
        return numbers;
    }
};
// An object of T shared with the poster (a field of type std::shared_ptr<T>, null when absent).
template <class T>
struct Shared {
    using Type = std::shared_ptr<T>;
    static platform::Value write(const std::shared_ptr<T>& object) { return platform::Value::object(object); }
    static std::optional<std::shared_ptr<T>> read(const platform::Value& value) {
        auto object = value.asObject<T>();
        if (!object) return std::nullopt;
        return object;
    }
};
// An object of T, copied into the dictionary and out of it.
template <class T>
struct Copied {
    using Type = T;
    static platform::Value write(const T& value) { return platform::Value::object(std::make_shared<T>(value)); }
    static std::optional<T> read(const platform::Value& value) {
        const auto object = value.asObject<T>();
        if (!object) return std::nullopt;
        return *object;
    }
};

namespace wire {

// The kind a field's type has unless it names one.
template <class Member>
struct KindOfMember;
template <>
struct KindOfMember<std::optional<bool>> {
    using Kind = Truth;
};
template <>
struct KindOfMember<std::optional<std::int64_t>> {
    using Kind = Whole;
};
template <>
struct KindOfMember<std::optional<std::string>> {
    using Kind = Text;
};
template <class T>
struct KindOfMember<std::shared_ptr<T>> {
    using Kind = Shared<T>;
};
template <class T>
struct KindOfMember<std::optional<T>> {
    static_assert(std::is_class_v<T>, "a number field names its kind: Share or Number");
    using Kind = Copied<T>;
};

template <class Member>
struct KindOfMemberType {
    using type = typename KindOfMember<Member>::Kind;
};
template <class Kind, class Member>
using KindOf =
    typename std::conditional_t<std::is_void_v<Kind>, KindOfMemberType<Member>, std::type_identity<Kind>>::type;

enum class Rule { oneKind, onItsOwn };

// A field: its key, its member and how it is read.
template <class Note, class Member, class Kind, Rule rule>
struct Field {
    const char* key;
    Member Note::*member;
};

// A read-only fact about the whole dictionary: `Test::holds(userInfo)`.
template <class Note, class Test>
struct Fact {
    bool Note::*member;
};

struct HasAKey {
    static bool holds(const platform::Dictionary& userInfo) { return !userInfo.empty(); }
};

// Whether every value of `userInfo` reads as `Kind` (also when there is none).
template <class Kind>
bool allOf(const platform::Dictionary& userInfo) {
    for (const auto& [key, value] : userInfo) {
        if (!Kind::read(value)) return false;
    }
    return true;
}

template <class Kind>
struct OnlyOf {
    static bool holds(const platform::Dictionary& userInfo) { return !userInfo.empty() && allOf<Kind>(userInfo); }
};

// A member that holds a value or none: an optional, or a shared pointer that is null when there is none.
template <class T>
bool holds(const std::optional<T>& member) {
    return member.has_value();
}
template <class T>
bool holds(const std::shared_ptr<T>& member) {
    return member != nullptr;
}
template <class T>
const T& valueOf(const std::optional<T>& member) {
    return *member;
}
template <class T>
const std::shared_ptr<T>& valueOf(const std::shared_ptr<T>& member) {
    return member;
}
template <class T>
void assign(std::optional<T>& member, std::optional<T> value) {
    member = std::move(value);
}
template <class T>
void assign(std::shared_ptr<T>& member, std::optional<std::shared_ptr<T>> value) {
    member = value.value_or(nullptr);
}

template <class Note, class Member, class Kind, Rule rule>
void write(platform::Dictionary& userInfo, const Note& note, const Field<Note, Member, Kind, rule>& field) {
    const auto& member = note.*field.member;
    if (holds(member)) userInfo.emplace(field.key, Kind::write(valueOf(member)));
}
template <class Note, class Test>
void write(platform::Dictionary&, const Note&, const Fact<Note, Test>&) {}

template <class Note, class Member, class Kind, Rule rule>
void read(Note& note, const platform::Dictionary& userInfo, const Field<Note, Member, Kind, rule>& field) {
    if (rule == Rule::oneKind && !allOf<Kind>(userInfo)) return;
    const auto found = userInfo.find(field.key);
    if (found == userInfo.end()) return;
    assign(note.*field.member, Kind::read(found->second));
}
template <class Note, class Test>
void read(Note& note, const platform::Dictionary& userInfo, const Fact<Note, Test>& fact) {
    note.*fact.member = Test::holds(userInfo);
}

}  // namespace wire

// The field `member` under `key`, read by the one-kind rule; `Kind` when its type does not say it.
template <class Kind = void, class Note, class Member>
constexpr auto oneKind(const char* key, Member Note::*member) {
    return wire::Field<Note, Member, wire::KindOf<Kind, Member>, wire::Rule::oneKind>{key, member};
}
// The field `member` under `key`, read whatever the other values are.
template <class Kind = void, class Note, class Member>
constexpr auto onItsOwn(const char* key, Member Note::*member) {
    return wire::Field<Note, Member, wire::KindOf<Kind, Member>, wire::Rule::onItsOwn>{key, member};
}
// Read only: whether the dictionary had at least one key.
template <class Note>
constexpr auto anyKey(bool Note::*member) {
    return wire::Fact<Note, wire::HasAKey>{member};
}
// Read only: whether the dictionary had at least one value and only values of `Kind`.
template <class Kind, class Note>
constexpr auto onlyOf(bool Note::*member) {
    return wire::Fact<Note, wire::OnlyOf<Kind>>{member};
}

// The dictionary of `note`: each field that holds a value under its key.
template <class Note>
platform::Dictionary userInfoOf(const Note& note) {
    platform::Dictionary userInfo;
    std::apply([&](const auto&... field) { (wire::write(userInfo, note, field), ...); }, Note::fields());
    return userInfo;
}

// The payload `userInfo` carries, read field by field as each field says.
template <class Note>
Note payloadOf(const platform::Dictionary& userInfo) {
    Note note{};
    std::apply([&](const auto&... field) { (wire::read(note, userInfo, field), ...); }, Note::fields());
    return note;
}

// A notification without a dictionary: it posts none and reads nothing.
template <class Self>
struct NoPayload {
    static std::tuple<> fields() { return {}; }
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
    static auto fields() {
        return std::tuple{oneKind("forceLoader", &ForceLoader::forceLoader)};
    }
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
    static auto fields() {
        return std::tuple{onItsOwn("channelId", &SetChannel::channelId),
                          onItsOwn("autostart", &SetChannel::autostart),
                          onItsOwn("tabId", &SetChannel::tabId),
                          anyKey(&SetChannel::carriedUserInfo)};
    }
    bool operator==(const SetChannel&) const = default;
};
struct SetPodcast {
    static constexpr const char* name = "setPodcast";
    std::optional<std::int64_t> podcastId = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("podcastId", &SetPodcast::podcastId)};
    }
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
// The container posts it on every podcast choice; the episode list reloads its rows, which the catalogue
// emptied when the podcast changed.
struct ClearPodcastItemsList : NoPayload<ClearPodcastItemsList> {
    static constexpr const char* name = "clearPodcastItemsList";
};

// ----- The pages

struct MoveToPage {
    static constexpr const char* name = "moveToPage";
    std::optional<std::int64_t> page = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("page", &MoveToPage::page)};
    }
    bool operator==(const MoveToPage&) const = default;
};
struct TogglePageMenuEnabled {
    static constexpr const char* name = "togglePageMenuEnabled";
    std::optional<bool> enabled = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("enabled", &TogglePageMenuEnabled::enabled)};
    }
    bool operator==(const TogglePageMenuEnabled&) const = default;
};
struct UpdateView {
    static constexpr const char* name = "updateView";
    std::optional<std::int64_t> tabIndex = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("tabIndex", &UpdateView::tabIndex)};
    }
    bool operator==(const UpdateView&) const = default;
};
struct ResetView : NoPayload<ResetView> {
    static constexpr const char* name = "resetView";
};
struct AdjustViewHeight {
    static constexpr const char* name = "adjustViewHeight";
    std::optional<bool> reduceHeight = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("reduceHeight", &AdjustViewHeight::reduceHeight)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("isActive", &UpdateAppIsActive::isActive)};
    }
    bool operator==(const UpdateAppIsActive&) const = default;
};
// Nothing posts it yet: the root screen keeps the handler that moves its content below a taller top bar.
// "height" is read only when every value of the dictionary is a number (whole or not).
struct SetContentViewTopSpacing {
    static constexpr const char* name = "setContentViewTopSpacing";
    std::optional<double> height = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind<Number>("height", &SetContentViewTopSpacing::height)};
    }
    bool operator==(const SetContentViewTopSpacing&) const = default;
};
struct ToggleOverlay {
    static constexpr const char* name = "toggleOverlay";
    std::optional<bool> showOverlay = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("showOverlay", &ToggleOverlay::showOverlay)};
    }
    bool operator==(const ToggleOverlay&) const = default;
};
struct PrepareInterstitial : NoPayload<PrepareInterstitial> {
    static constexpr const char* name = "prepareInterstitial";
};
// "id" read on its own, whatever the other values are.
struct ShowLiveVideo {
    static constexpr const char* name = "ShowLiveVideoNotification";
    std::optional<std::int64_t> id = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn("id", &ShowLiveVideo::id)};
    }
    bool operator==(const ShowLiveVideo&) const = default;
};
// "appIsInBackground" read on its own, whatever the other values are.
struct RemoteNotificationReceived {
    static constexpr const char* name = "remoteNotificationReceived";
    std::optional<bool> appIsInBackground = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn("appIsInBackground", &RemoteNotificationReceived::appIsInBackground)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("autostart", &UpdateAutostartRadioFlag::autostart),
                          onlyOf<Truth>(&UpdateAutostartRadioFlag::truthValuesOnly)};
    }
    bool operator==(const UpdateAutostartRadioFlag&) const = default;
};
struct SetOverlayLabelText {
    static constexpr const char* name = "setOverlayLabelText";
    std::optional<bool> neverStarted = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("neverStarted", &SetOverlayLabelText::neverStarted)};
    }
    bool operator==(const SetOverlayLabelText&) const = default;
};
struct ShowOnairOverlay : NoPayload<ShowOnairOverlay> {
    static constexpr const char* name = "showOnairOverlay";
};
struct ClearOnairOverlay : NoPayload<ClearOnairOverlay> {
    static constexpr const char* name = "clearOnairOverlay";
};
// The channel shown has no stream the app can play: its radio page says so until its pages are built again.
struct ShowChannelUnplayable : NoPayload<ShowChannelUnplayable> {
    static constexpr const char* name = "showChannelUnplayable";
};
// Nothing posts it yet: the now-playing page keeps the animated way of hiding its on-air overlay.
struct ClearOnairOverlayAnimated : NoPayload<ClearOnairOverlayAnimated> {
    static constexpr const char* name = "clearOnairOverlayAnimated";
};
struct ToggleNowPlayingControls {
    static constexpr const char* name = "toggleNowPlayingControls";
    std::optional<bool> show = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("show", &ToggleNowPlayingControls::show)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("enable", &ToggleActivityIndicator::enable)};
    }
    bool operator==(const ToggleActivityIndicator&) const = default;
};
// "device" read on its own; without it the radio plays here again.
struct RemotePlaybackDidChange {
    static constexpr const char* name = "remotePlaybackDidChange";
    std::optional<std::string> device = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn("device", &RemotePlaybackDidChange::device)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("value", &UpdateEstimatedTravelTime::value)};
    }
    bool operator==(const UpdateEstimatedTravelTime&) const = default;
};
struct UpdateEstimatedArrivalTime {
    static constexpr const char* name = "updateEstimatedArrivalTime";
    std::optional<std::string> value = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("value", &UpdateEstimatedArrivalTime::value)};
    }
    bool operator==(const UpdateEstimatedArrivalTime&) const = default;
};
// The route line to show ("polyline", a platform::Polyline object, read on its own).
struct SetPolyline {
    static constexpr const char* name = "setPolyline";
    std::shared_ptr<platform::Polyline> polyline = nullptr;
    // Read only: the dictionary held at least one value and only route lines (car mode's map takes no other).
    bool linesOnly = false;
    static auto fields() {
        return std::tuple{onItsOwn("polyline", &SetPolyline::polyline),
                          onlyOf<Shared<platform::Polyline>>(&SetPolyline::linesOnly)};
    }
    bool operator==(const SetPolyline&) const = default;
};
// The detailed route's path for the off-route test ("path", the location service's platform::MutablePath object,
// read on its own).
struct SetNewPath {
    static constexpr const char* name = "setNewPath";
    std::shared_ptr<platform::MutablePath> path = nullptr;
    static auto fields() {
        return std::tuple{onItsOwn("path", &SetNewPath::path)};
    }
    bool operator==(const SetNewPath&) const = default;
};
// The rectangle the map's camera shows: "coordinates", four numbers (north-east latitude and longitude, south-west
// latitude and longitude); read only as a list of exactly four numbers.
struct FitToBounds {
    static constexpr const char* name = "fitToBounds";
    std::optional<std::vector<double>> coordinates = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn<FourNumbers>("coordinates", &FitToBounds::coordinates)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("userIsInteracting", &ToggleReCenterMapView::userIsInteracting)};
    }
    bool operator==(const ToggleReCenterMapView&) const = default;
};
// The map markers' banners: "showMarkerInfo" carries the tapped marker under "marker". The marker is read only
// when every value of the dictionary is a map marker.
struct ShowMarkerInfo {
    static constexpr const char* name = "showMarkerInfo";
    std::shared_ptr<platform::Marker> marker = nullptr;
    static auto fields() {
        return std::tuple{oneKind("marker", &ShowMarkerInfo::marker)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("enabled", &TogglePlaybackButtonEnabled::enabled)};
    }
    bool operator==(const TogglePlaybackButtonEnabled&) const = default;
};
struct TogglePlaybackButton {
    static constexpr const char* name = "togglePlaybackButton";
    std::optional<std::string> newButtonState = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("newButtonState", &TogglePlaybackButton::newButtonState)};
    }
    bool operator==(const TogglePlaybackButton&) const = default;
};
// Observed by car mode's play button and by the audio manager's media panel.
struct ToggleCarmodePlaybackButton {
    static constexpr const char* name = "toggleCarmodePlaybackButton";
    std::optional<std::string> newButtonState = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("newButtonState", &ToggleCarmodePlaybackButton::newButtonState)};
    }
    bool operator==(const ToggleCarmodePlaybackButton&) const = default;
};
struct ToggleAudioClipPlaybackButton {
    static constexpr const char* name = "toggleAudioClipPlaybackButton";
    std::optional<std::string> newButtonState = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("newButtonState", &ToggleAudioClipPlaybackButton::newButtonState)};
    }
    bool operator==(const ToggleAudioClipPlaybackButton&) const = default;
};

// ----- The mini player

struct ToggleMiniPlayer {
    static constexpr const char* name = "toggleMiniPlayer";
    std::optional<bool> show = std::nullopt;
    // Read only: the dictionary held at least one value and only truth values (without "show" the strip then
    // stays as it is; otherwise it drops out of sight).
    bool truthValuesOnly = false;
    static auto fields() {
        return std::tuple{oneKind("show", &ToggleMiniPlayer::show), onlyOf<Truth>(&ToggleMiniPlayer::truthValuesOnly)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("constrainVisible", &ConstrainMiniPlayerVisible::constrainVisible)};
    }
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
    static auto fields() {
        return std::tuple{oneKind("id", &FileDownloaded::id)};
    }
    bool operator==(const FileDownloaded&) const = default;
};
struct FileDownloadFailed {
    static constexpr const char* name = "fileDownloadFailed";
    std::optional<std::int64_t> id = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("id", &FileDownloadFailed::id)};
    }
    bool operator==(const FileDownloadFailed&) const = default;
};
// "id" (a whole number) and "progress" (a share in percent, not a whole number) read each on its own.
struct FileDownloadProgress {
    static constexpr const char* name = "fileDownloadProgress";
    std::optional<std::int64_t> id = std::nullopt;
    std::optional<double> progress = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn("id", &FileDownloadProgress::id),
                          onItsOwn<Share>("progress", &FileDownloadProgress::progress)};
    }
    bool operator==(const FileDownloadProgress&) const = default;
};
struct FileDeleted {
    static constexpr const char* name = "fileDeleted";
    std::optional<std::int64_t> id = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("id", &FileDeleted::id)};
    }
    bool operator==(const FileDeleted&) const = default;
};
struct FileDeleteFailed {
    static constexpr const char* name = "fileDeleteFailed";
    std::optional<std::int64_t> id = std::nullopt;
    static auto fields() {
        return std::tuple{oneKind("id", &FileDeleteFailed::id)};
    }
    bool operator==(const FileDeleteFailed&) const = default;
};

// ----- The location service

// The sender is the location service. "location" is the accepted fix (an object of platform::Location), read on
// its own; a value of another kind reads as absent.
struct LocationDidChange {
    static constexpr const char* name = "LocationDidChangeNotification";
    std::optional<platform::Location> location = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn("location", &LocationDidChange::location)};
    }
    bool operator==(const LocationDidChange&) const = default;
};
// The sender is the location service. "heading" is the new heading (an object of platform::Heading), read on its
// own; a value of another kind reads as absent.
struct HeadingDidChange {
    static constexpr const char* name = "HeadingDidChangeNotification";
    std::optional<platform::Heading> heading = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn("heading", &HeadingDidChange::heading)};
    }
    bool operator==(const HeadingDidChange&) const = default;
};

// The markers built from the markers feed. "markers" is the list (an object of that vector type), read on its own; a
// value of another kind reads as absent.
struct AddMarkers {
    using Markers = std::vector<std::shared_ptr<platform::Marker>>;
    static constexpr const char* name = "addMarkers";
    std::optional<Markers> markers = std::nullopt;
    // Read only: the dictionary held at least one value and only marker lists (car mode's map puts its markers
    // back on the map otherwise).
    bool markersOnly = false;
    static auto fields() {
        return std::tuple{onItsOwn("markers", &AddMarkers::markers), onlyOf<Copied<Markers>>(&AddMarkers::markersOnly)};
    }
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
// The sender is the item whose time or duration moved other than by playing on.
struct MediaPlayerItemTimeJumped : NoPayload<MediaPlayerItemTimeJumped> {
    static const char* const name;
};
// The sender is the item; "error" (a text) read on its own, a value of another kind reads as an empty text.
struct MediaPlayerItemFailedToPlay {
    static const char* const name;
    std::optional<std::string> error = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn<TextOrEmpty>("error", &MediaPlayerItemFailedToPlay::error)};
    }
    bool operator==(const MediaPlayerItemFailedToPlay&) const = default;
};
// The sender is the audio session; the interruption's type (a whole number) read on its own.
struct AudioSessionInterruption {
    static const char* const name;
    std::optional<std::int64_t> type = std::nullopt;
    static auto fields() {
        return std::tuple{onItsOwn(platform::audioSessionInterruptionTypeKey, &AudioSessionInterruption::type)};
    }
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
