/*
 * Tests the catalogue of typed notifications in notes::, each with a name and a payload that
 * userInfoOf writes into a Dictionary and payloadOf reads back. The helpers check round trips,
 * name uniqueness and what an empty dictionary gives. Most payloads read a key only when every
 * value in the dictionary has that key's kind. Others read each key on its own or look at the
 * whole dictionary. A few also record whether the dictionary held only truth values, only lines or
 * only marker lists. Map objects travel either as the poster's shared pointers or as copies.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/NotificationCatalogue.h"
#include "app/Notifications.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"
#include "platform/media/AudioSession.h"

using namespace vemora;
using platform::Dictionary;
using notes::payloadOf;
using notes::userInfoOf;

namespace {

// The payload writes exactly `wire`, and `wire` reads back as the payload.
template <class Note>
void expectWire(const Note& note, const Dictionary& wire) {
    // Names the notification in any failure inside this helper.
    SCOPED_TRACE(std::string(Note::name));
    // Writing must give exactly `wire`, with no extra or missing keys.
    EXPECT_EQ(userInfoOf(note), wire);
    // Reading `wire` back must give a payload equal to the one written.
    EXPECT_EQ(payloadOf<Note>(wire), note);
}

// Adds the name of `Note`; its payload without keys is no dictionary and reads from none.
template <class Note>
void collect(std::multiset<std::string>& names) {
    // Inserted into a multiset, so a name used twice is counted rather than merged.
    names.insert(std::string(Note::name));
    // An empty dictionary reads as the default payload, and the default payload writes an empty
    // dictionary.
    EXPECT_EQ(payloadOf<Note>({}), Note{}) << Note::name;
    EXPECT_TRUE(userInfoOf(Note{}).empty()) << Note::name;
}

// The fold expression calls collect once for each type, in the order listed.
template <class... Notes>
std::multiset<std::string> namesOf() {
    std::multiset<std::string> names;
    (collect<Notes>(names), ...);
    return names;
}

}  // namespace

// Each listed type's name must be non-empty and occur exactly once among all of them.
TEST(NotificationCatalogue, EveryNameIsItsOwn) {
    const auto names = namesOf<
        notes::Init, notes::LoadContent, notes::SetupAd, notes::ForceLoader, notes::DismissSplashScreen,
        notes::ChannelIsSet, notes::PodcastIsSet, notes::SetChannel, notes::SetPodcast, notes::SetSettings,
        notes::ReloadSettingsTable, notes::SetAbout, notes::ClearPodcastItemsList, notes::MoveToPage, notes::TogglePageMenuEnabled,
        notes::UpdateView, notes::ResetView, notes::AdjustViewHeight, notes::StatusBarTapped, notes::ToggleMenu,
        notes::CloseMenuViaNotification, notes::HideMenu, notes::ShowMenu, notes::RestartActivityTimer,
        notes::UpdateAppIsActive, notes::SetContentViewTopSpacing, notes::ToggleOverlay, notes::PrepareInterstitial,
        notes::ShowLiveVideo, notes::RemoteNotificationReceived, notes::ReloadFavorites, notes::ReloadSidebarContent,
        notes::SetNowPlayingFavorite, notes::PlayRadio, notes::UpdateAutostartRadioFlag, notes::SetOverlayLabelText,
        notes::ShowOnairOverlay, notes::ClearOnairOverlay, notes::ClearOnairOverlayAnimated,
        notes::ShowChannelUnplayable,
        notes::ToggleNowPlayingControls, notes::UpdateNowPlaying, notes::ClearNowPlaying,
        notes::ToggleActivityIndicator, notes::RemotePlaybackDidChange, notes::ShowGoogleCastButton,
        notes::StopCasting, notes::OpenCarmode, notes::ActivateCarmode, notes::DeviceOrientationDidChange,
        notes::UpdateEstimatedTravelTime, notes::UpdateEstimatedArrivalTime, notes::EnterDrivingMode,
        notes::ExitDrivingMode, notes::ReCenterMapView, notes::DrawPolyline, notes::ToggleReCenterMapView,
        notes::ShowMarkerInfo, notes::ShowInfoForVisibleMarkers, notes::SetupMarkerNotificationView, notes::AddMarkers,
        notes::ToggleLiveTVButtonState,
        notes::PlayLiveVideo, notes::StopTimers, notes::TogglePlaybackButtonEnabled, notes::TogglePlaybackButton,
        notes::ToggleCarmodePlaybackButton, notes::ToggleAudioClipPlaybackButton, notes::ToggleMiniPlayer,
        notes::UpdateMiniPlayer, notes::HideMiniPlayer, notes::ClearMiniPlayer, notes::ConstrainMiniPlayerVisible,
        notes::SetMiniPlayerContentForAudioClip, notes::SetPodcastItem, notes::PreparePodcastNowPlayingViewUpdate,
        notes::ShowPodcastControls, notes::UpdatePodcastNowPlayingView, notes::ReloadPodcastItems,
        notes::ReloadDownloadedItemsList, notes::FileDownloaded, notes::FileDownloadFailed,
        notes::FileDownloadProgress, notes::FileDeleted, notes::FileDeleteFailed,
        notes::ApplicationWillEnterForeground, notes::ApplicationDidBecomeActive,
        notes::MediaPlayerItemDidPlayToEndTime, notes::MediaPlayerItemFailedToPlay, notes::AudioSessionInterruption,
        notes::AudioSessionRouteChange, notes::CastStateDidChange, notes::MessagingTokenRefresh>();
    // Counting in the multiset finds any name shared by two types.
    for (const auto& name : names) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(names.count(name), 1u) << name << " names two notifications";
    }
}

TEST(NotificationCatalogue, EveryPayloadRoundTripsThroughItsDictionary) {
    // carriedUserInfo is not a key: it records that the dictionary was not empty, so it must be
    // true for the read-back to match.
    expectWire(notes::SetChannel{.channelId = 7, .autostart = true, .tabId = "nyheter", .carriedUserInfo = true},
               {{"channelId", 7}, {"autostart", true}, {"tabId", "nyheter"}});
    expectWire(notes::SetChannel{.channelId = 7, .carriedUserInfo = true}, {{"channelId", 7}});
    expectWire(notes::SetPodcast{.podcastId = 12}, {{"podcastId", 12}});
    expectWire(notes::ForceLoader{.forceLoader = false}, {{"forceLoader", false}});
    expectWire(notes::MoveToPage{.page = 0}, {{"page", 0}});
    expectWire(notes::TogglePageMenuEnabled{.enabled = true}, {{"enabled", true}});
    expectWire(notes::UpdateView{.tabIndex = 3}, {{"tabIndex", 3}});
    expectWire(notes::AdjustViewHeight{.reduceHeight = true}, {{"reduceHeight", true}});
    expectWire(notes::UpdateAppIsActive{.isActive = false}, {{"isActive", false}});
    expectWire(notes::SetContentViewTopSpacing{.height = 20.5}, {{"height", 20.5}});
    expectWire(notes::ToggleOverlay{.showOverlay = true}, {{"showOverlay", true}});
    expectWire(notes::ShowLiveVideo{.id = 4}, {{"id", 4}});
    expectWire(notes::RemoteNotificationReceived{.appIsInBackground = true}, {{"appIsInBackground", true}});
    // truthValuesOnly is true because the written dictionary holds only truth values, which is
    // what reading it back records.
    expectWire(notes::UpdateAutostartRadioFlag{.autostart = true, .truthValuesOnly = true}, {{"autostart", true}});
    expectWire(notes::SetOverlayLabelText{.neverStarted = false}, {{"neverStarted", false}});
    expectWire(notes::ToggleNowPlayingControls{.show = true}, {{"show", true}});
    expectWire(notes::ToggleActivityIndicator{.enable = false}, {{"enable", false}});
    expectWire(notes::RemotePlaybackDidChange{.device = "Stue"}, {{"device", "Stue"}});
    // An empty device writes no key, and an empty dictionary reads back as that empty payload.
    expectWire(notes::RemotePlaybackDidChange{}, {});
    expectWire(notes::TogglePlaybackButtonEnabled{.enabled = true}, {{"enabled", true}});
    // Button states travel as their words, so stop is written as "stop".
    expectWire(notes::TogglePlaybackButton{.newButtonState = wordOf(ButtonState::stop)}, {{"newButtonState", "stop"}});
    expectWire(notes::ToggleCarmodePlaybackButton{.newButtonState = wordOf(ButtonState::play)},
               {{"newButtonState", "play"}});
    expectWire(notes::ToggleAudioClipPlaybackButton{.newButtonState = wordOf(ButtonState::pause)},
               {{"newButtonState", "pause"}});
    expectWire(notes::ToggleMiniPlayer{.show = false, .truthValuesOnly = true}, {{"show", false}});
    expectWire(notes::ConstrainMiniPlayerVisible{.constrainVisible = true}, {{"constrainVisible", true}});
    expectWire(notes::FileDownloaded{.id = 9}, {{"id", 9}});
    expectWire(notes::FileDownloadFailed{.id = 9}, {{"id", 9}});
    expectWire(notes::FileDownloadProgress{.id = 9, .progress = 42.5}, {{"id", 9}, {"progress", 42.5}});
    expectWire(notes::FileDeleted{.id = 9}, {{"id", 9}});
    expectWire(notes::FileDeleteFailed{.id = 9}, {{"id", 9}});
    expectWire(notes::MediaPlayerItemFailedToPlay{.error = "no route"}, {{"error", "no route"}});
    // The key comes from the platform's audio session constant, not from a literal.
    expectWire(notes::AudioSessionInterruption{.type = 1}, {{platform::audioSessionInterruptionTypeKey, 1}});
}

// Most observers read a key only when every value of the dictionary has that key's kind.
TEST(NotificationCatalogue, OneKindPayloadsReadNothingFromAMixedOrWrongKindDictionary) {
    // show is read only when every value is a truth value: a number beside it, or a number or text
    // for it, leaves it empty. MoveToPage needs whole numbers throughout, so 2.0 fails and {page
    // 2, tab 1} reads 2. TogglePlaybackButton needs text throughout.
    struct Case {
        const char* what;
        Dictionary userInfo;
        std::optional<bool> show;
    };
    const Case cases[] = {
        {"the key alone", {{"show", true}}, true},
        {"beside other truth values", {{"show", false}, {"animated", true}}, false},
        {"beside a number", {{"show", true}, {"delay", 1}}, std::nullopt},
        {"a number for the key", {{"show", 1}}, std::nullopt},
        {"a text for the key", {{"show", "true"}}, std::nullopt},
        {"no key", {{"animated", true}}, std::nullopt},
        {"no dictionary", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(payloadOf<notes::ToggleNowPlayingControls>(c.userInfo).show, c.show);
    }
    EXPECT_EQ(payloadOf<notes::MoveToPage>({{"page", 2}, {"animated", true}}).page, std::nullopt);
    EXPECT_EQ(payloadOf<notes::MoveToPage>({{"page", 2.0}}).page, std::nullopt);
    EXPECT_EQ(payloadOf<notes::MoveToPage>({{"page", 2}, {"tab", 1}}).page, 2);
    EXPECT_EQ(payloadOf<notes::UpdateView>({{"tabIndex", true}}).tabIndex, std::nullopt);
    EXPECT_EQ(payloadOf<notes::TogglePlaybackButton>({{"newButtonState", "stop"}, {"id", 1}}).newButtonState,
              std::nullopt);
    EXPECT_EQ(payloadOf<notes::TogglePlaybackButton>({{"newButtonState", "stop"}, {"was", "play"}}).newButtonState,
              "stop");
    EXPECT_EQ(payloadOf<notes::FileDeleted>({{"id", "9"}}).id, std::nullopt);
}

// The others read each key on its own, or look at the whole dictionary as their observer does.
TEST(NotificationCatalogue, KeyByKeyPayloadsReadTheirKeysWhateverTheOthersAre) {
    // SetChannel reads each key alone: wrong-kind autostart and tabId come out empty while
    // channelId is still read. Any key, even an unknown one, makes carriedUserInfo true.
    const auto channel = payloadOf<notes::SetChannel>({{"channelId", 5}, {"autostart", "yes"}, {"tabId", 3}});
    EXPECT_EQ(channel.channelId, 5);
    EXPECT_EQ(channel.autostart, std::nullopt);
    EXPECT_EQ(channel.tabId, std::nullopt);
    EXPECT_TRUE(channel.carriedUserInfo);
    EXPECT_TRUE(payloadOf<notes::SetChannel>({{"other", 1}}).carriedUserInfo) << "any key counts as a dictionary";
    EXPECT_FALSE(payloadOf<notes::SetChannel>({}).carriedUserInfo);

    EXPECT_EQ(payloadOf<notes::ShowLiveVideo>({{"id", 4}, {"title", "TV"}}).id, 4);
    EXPECT_EQ(payloadOf<notes::RemotePlaybackDidChange>({{"device", "Stue"}, {"volume", 3}}).device, "Stue");
    EXPECT_EQ(payloadOf<notes::RemotePlaybackDidChange>({{"device", 1}}).device, std::nullopt);
    EXPECT_EQ(payloadOf<notes::RemoteNotificationReceived>({{"appIsInBackground", true}, {"id", 1}}).appIsInBackground,
              true);
    // A number is not taken as a truth value, even when it is 1.
    EXPECT_EQ(payloadOf<notes::RemoteNotificationReceived>({{"appIsInBackground", 1}}).appIsInBackground, std::nullopt);

    const auto progress = payloadOf<notes::FileDownloadProgress>({{"id", 3}, {"progress", 50.0}, {"title", "Episode"}});
    EXPECT_EQ(progress.id, 3);
    EXPECT_EQ(progress.progress, 50.0);
    // progress takes only a double, so a whole 50 gives nothing while 50.0 gives 50.
    EXPECT_EQ(payloadOf<notes::FileDownloadProgress>({{"id", 3}, {"progress", 50}}).progress, std::nullopt)
        << "a whole number is no share";

    // height 20 beside the number 0.5 reads as 20.0, but beside a truth value it reads as nothing,
    // and text for height is never read.
    EXPECT_EQ(payloadOf<notes::SetContentViewTopSpacing>({{"height", 20}, {"animated", 0.5}}).height, 20.0);
    EXPECT_EQ(payloadOf<notes::SetContentViewTopSpacing>({{"height", 20}, {"animated", true}}).height, std::nullopt);
    EXPECT_EQ(payloadOf<notes::SetContentViewTopSpacing>({{"height", "20"}}).height, std::nullopt);

    // A present error that is not text reads as "", unlike an absent error, which reads as
    // nothing.
    EXPECT_EQ(payloadOf<notes::MediaPlayerItemFailedToPlay>({{"error", 5}}).error, "") << "present but no text";
    EXPECT_EQ(payloadOf<notes::MediaPlayerItemFailedToPlay>({}).error, std::nullopt);
    EXPECT_EQ(payloadOf<notes::AudioSessionInterruption>(
                  {{platform::audioSessionInterruptionTypeKey, 0}, {platform::audioSessionInterruptionOptionKey, 1}})
                  .type,
              0);
    // A truth value is not taken as an interruption type.
    EXPECT_EQ(payloadOf<notes::AudioSessionInterruption>({{platform::audioSessionInterruptionTypeKey, true}}).type,
              std::nullopt);
}

// The container's autostart flag and mini player tell a dictionary of truth values without the key from one of
// another kind or none.
TEST(NotificationCatalogue, TruthValueDictionariesSayWhetherTheyWereOne) {
    // With only truth values, the value is read only if the key is among them, and truthValuesOnly
    // is true even without it. Text for the key, or a number beside it, makes both empty or false.
    struct Case {
        const char* what;
        Dictionary userInfo;
        std::optional<bool> value;
        bool truthValuesOnly;
    };
    const Case cases[] = {
        {"the key", {{"key", true}}, true, true},
        {"another truth value only", {{"other", true}}, std::nullopt, true},
        {"a text for the key", {{"key", "yes"}}, std::nullopt, false},
        {"the key beside a number", {{"key", true}, {"n", 1}}, std::nullopt, false},
        {"no dictionary", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Swaps the placeholder "key" for each type's own key, so one table serves both
        // notifications.
        auto renamed = [&](const char* key) {
            Dictionary userInfo;
            for (const auto& [name, value] : c.userInfo) userInfo.emplace(name == "key" ? key : name, value);
            return userInfo;
        };
        const auto flag = payloadOf<notes::UpdateAutostartRadioFlag>(renamed("autostart"));
        EXPECT_EQ(flag.autostart, c.value);
        EXPECT_EQ(flag.truthValuesOnly, c.truthValuesOnly);
        const auto strip = payloadOf<notes::ToggleMiniPlayer>(renamed("show"));
        EXPECT_EQ(strip.show, c.value);
        EXPECT_EQ(strip.truthValuesOnly, c.truthValuesOnly);
    }
}

// The map's payloads: shared objects travel as the poster's own, copied ones as equal copies; car mode's map tells a
// dictionary of only route lines or only marker lists from any other.
TEST(NotificationCatalogue, MapPayloadsRoundTripAndTellTheirKindOfDictionary) {
    using platform::Value;
    // Two points make a line. The path and marker are empty, since only their identity is
    // compared.
    const auto line = std::make_shared<platform::Polyline>(platform::Path({{59.9, 10.7}, {60.0, 10.8}}));
    const auto path = std::make_shared<platform::MutablePath>();
    const auto marker = std::make_shared<platform::Marker>();
    // Shared objects are written as Value::object of the same pointer, so equality here means the
    // very same object.
    expectWire(notes::SetPolyline{.polyline = line, .linesOnly = true}, {{"polyline", Value::object(line)}});
    expectWire(notes::SetNewPath{.path = path}, {{"path", Value::object(path)}});
    expectWire(notes::ShowMarkerInfo{.marker = marker}, {{"marker", Value::object(marker)}});
    // The whole numbers in the payload are written as doubles.
    expectWire(notes::FitToBounds{.coordinates = std::vector<double>{60, 11, 59, 10.5}},
               {{"coordinates", platform::Array{60.0, 11.0, 59.0, 10.5}}});
    expectWire(notes::UpdateEstimatedTravelTime{.value = "12 min"}, {{"value", "12 min"}});
    expectWire(notes::UpdateEstimatedArrivalTime{.value = "14:05"}, {{"value", "14:05"}});
    expectWire(notes::ToggleReCenterMapView{.userIsInteracting = true}, {{"userIsInteracting", true}});

    platform::Location fix;
    fix.coordinate = {59.91, 10.75};
    platform::Heading heading;
    heading.trueHeading = 90;
    const notes::AddMarkers markers{.markers = notes::AddMarkers::Markers{marker}, .markersOnly = true};
    // A location, a heading and a marker list are each written as a single object value, not split
    // into keys.
    for (const auto& copied : {userInfoOf(notes::LocationDidChange{.location = fix}),
                               userInfoOf(notes::HeadingDidChange{.heading = heading}),
                               userInfoOf(markers)}) {
        ASSERT_EQ(copied.size(), 1u);
        EXPECT_TRUE(copied.begin()->second.isObject()) << copied.begin()->first;
    }
    EXPECT_EQ(payloadOf<notes::LocationDidChange>(userInfoOf(notes::LocationDidChange{.location = fix})).location, fix);
    EXPECT_EQ(payloadOf<notes::HeadingDidChange>(userInfoOf(notes::HeadingDidChange{.heading = heading})).heading,
              heading);
    EXPECT_EQ(payloadOf<notes::AddMarkers>(userInfoOf(markers)), markers);
    // An object of another type under "location" reads as no location.
    EXPECT_EQ(payloadOf<notes::LocationDidChange>({{"location", Value::object(line)}}).location, std::nullopt);

    struct Case {
        const char* what;
        Dictionary userInfo;
        bool line;
        bool linesOnly;
    };
    // line is set only when the key holds a line. linesOnly is true when every value is a line,
    // even without the key, and false beside a number, for a path, or for an empty dictionary.
    const Case lines[] = {
        {"the line", {{"polyline", Value::object(line)}}, true, true},
        {"the line beside a number", {{"polyline", Value::object(line)}, {"n", 1}}, true, false},
        {"another line only", {{"other", Value::object(line)}}, false, true},
        {"a path for the line", {{"polyline", Value::object(path)}}, false, false},
        {"no dictionary", {}, false, false},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.what);
        const auto note = payloadOf<notes::SetPolyline>(c.userInfo);
        EXPECT_EQ(note.polyline != nullptr, c.line);
        EXPECT_EQ(note.linesOnly, c.linesOnly);
    }
    // The list is wrapped in its own shared pointer, the same form userInfoOf writes.
    const auto list = Value::object(std::make_shared<notes::AddMarkers::Markers>(notes::AddMarkers::Markers{marker}));
    EXPECT_TRUE(payloadOf<notes::AddMarkers>({{"markers", list}}).markersOnly);
    EXPECT_FALSE(payloadOf<notes::AddMarkers>({{"markers", list}, {"n", 1}}).markersOnly);
    // markersOnly is false beside a number, but the list is still read on its own.
    EXPECT_TRUE(payloadOf<notes::AddMarkers>({{"markers", list}, {"n", 1}}).markers) << "read on its own";

    // The tapped marker only when every value is a marker; the bounds only as a list of exactly four numbers.
    EXPECT_EQ(payloadOf<notes::ShowMarkerInfo>({{"marker", Value::object(marker)}, {"x", true}}).marker, nullptr);
    // Whole numbers are accepted as bounds. Three numbers, or a text element among four, give
    // nothing.
    EXPECT_EQ(payloadOf<notes::FitToBounds>({{"coordinates", platform::Array{60, 11, 59, 10}}}).coordinates,
              (std::vector<double>{60, 11, 59, 10}));
    EXPECT_EQ(payloadOf<notes::FitToBounds>({{"coordinates", platform::Array{60.0, 11.0, 59.0}}}).coordinates,
              std::nullopt);
    EXPECT_EQ(payloadOf<notes::FitToBounds>({{"coordinates", platform::Array{60.0, 11.0, 59.0, "10"}}}).coordinates,
              std::nullopt);
}

// The players post the three states as their words; a word names a state only when it is exactly its word.
TEST(NotificationCatalogue, ButtonStatesTravelAsTheirWords) {
    // Each state writes its word, and the word reads back as that state.
    for (const auto& [state, word] : {std::pair{ButtonState::play, "play"}, std::pair{ButtonState::pause, "pause"},
                                      std::pair{ButtonState::stop, "stop"}}) {
        EXPECT_EQ(userInfoOf(notes::TogglePlaybackButton{.newButtonState = wordOf(state)}),
                  (Dictionary{{"newButtonState", word}}));
        EXPECT_EQ(buttonStateOf(word), state);
    }
    // Matching is exact, so capitals or an empty word name no state.
    EXPECT_EQ(buttonStateOf("STOP"), std::nullopt);
    EXPECT_EQ(buttonStateOf(""), std::nullopt);
}
