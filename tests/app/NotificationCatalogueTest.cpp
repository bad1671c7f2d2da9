#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/NotificationCatalogue.h"
#include "app/Notifications.h"
#include "platform/media/AudioSession.h"

using namespace vemora;
using platform::Dictionary;

namespace {

// The payload writes exactly `wire`, and `wire` reads back as the payload.
template <class Note>
void expectWire(const Note& note, const Dictionary& wire) {
    SCOPED_TRACE(std::string(Note::name));
    EXPECT_EQ(notes::userInfoOf(note), wire);
    EXPECT_EQ(notes::payloadOf<Note>(wire), note);
}

// Adds the name of `Note`; its payload without keys is no dictionary and reads from none.
template <class Note>
void collect(std::multiset<std::string>& names) {
    names.insert(std::string(Note::name));
    EXPECT_EQ(notes::payloadOf<Note>({}), Note{}) << Note::name;
    EXPECT_TRUE(notes::userInfoOf(Note{}).empty()) << Note::name;
}

template <class... Notes>
std::multiset<std::string> namesOf() {
    std::multiset<std::string> names;
    (collect<Notes>(names), ...);
    return names;
}

}  // namespace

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
    for (const auto& name : names) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(names.count(name), 1u) << name << " names two notifications";
    }
}

TEST(NotificationCatalogue, EveryPayloadRoundTripsThroughItsDictionary) {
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
    expectWire(notes::UpdateAutostartRadioFlag{.autostart = true, .truthValuesOnly = true}, {{"autostart", true}});
    expectWire(notes::SetOverlayLabelText{.neverStarted = false}, {{"neverStarted", false}});
    expectWire(notes::ToggleNowPlayingControls{.show = true}, {{"show", true}});
    expectWire(notes::ToggleActivityIndicator{.enable = false}, {{"enable", false}});
    expectWire(notes::RemotePlaybackDidChange{.device = "Stue"}, {{"device", "Stue"}});
    expectWire(notes::RemotePlaybackDidChange{}, {});
    expectWire(notes::TogglePlaybackButtonEnabled{.enabled = true}, {{"enabled", true}});
    expectWire(notes::TogglePlaybackButton{.newButtonState = "stop"}, {{"newButtonState", "stop"}});
    expectWire(notes::ToggleCarmodePlaybackButton{.newButtonState = "play"}, {{"newButtonState", "play"}});
    expectWire(notes::ToggleAudioClipPlaybackButton{.newButtonState = "pause"}, {{"newButtonState", "pause"}});
    expectWire(notes::ToggleMiniPlayer{.show = false, .truthValuesOnly = true}, {{"show", false}});
    expectWire(notes::ConstrainMiniPlayerVisible{.constrainVisible = true}, {{"constrainVisible", true}});
    expectWire(notes::FileDownloaded{.id = 9}, {{"id", 9}});
    expectWire(notes::FileDownloadFailed{.id = 9}, {{"id", 9}});
    expectWire(notes::FileDownloadProgress{.id = 9, .progress = 42.5}, {{"id", 9}, {"progress", 42.5}});
    expectWire(notes::FileDeleted{.id = 9}, {{"id", 9}});
    expectWire(notes::FileDeleteFailed{.id = 9}, {{"id", 9}});
    expectWire(notes::MediaPlayerItemFailedToPlay{.error = "no route"}, {{"error", "no route"}});
    expectWire(notes::AudioSessionInterruption{.type = 1}, {{platform::audioSessionInterruptionTypeKey, 1}});
}

// Most observers read a key only when every value of the dictionary has that key's kind.
TEST(NotificationCatalogue, OneKindPayloadsReadNothingFromAMixedOrWrongKindDictionary) {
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
        EXPECT_EQ(notes::payloadOf<notes::ToggleNowPlayingControls>(c.userInfo).show, c.show);
    }
    EXPECT_EQ(notes::payloadOf<notes::MoveToPage>({{"page", 2}, {"animated", true}}).page, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::MoveToPage>({{"page", 2.0}}).page, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::MoveToPage>({{"page", 2}, {"tab", 1}}).page, 2);
    EXPECT_EQ(notes::payloadOf<notes::UpdateView>({{"tabIndex", true}}).tabIndex, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::TogglePlaybackButton>({{"newButtonState", "stop"}, {"id", 1}}).newButtonState, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::TogglePlaybackButton>({{"newButtonState", "stop"}, {"was", "play"}}).newButtonState, "stop");
    EXPECT_EQ(notes::payloadOf<notes::FileDeleted>({{"id", "9"}}).id, std::nullopt);
}

// The others read each key on its own, or look at the whole dictionary as their observer does.
TEST(NotificationCatalogue, KeyByKeyPayloadsReadTheirKeysWhateverTheOthersAre) {
    const auto channel = notes::payloadOf<notes::SetChannel>({{"channelId", 5}, {"autostart", "yes"}, {"tabId", 3}});
    EXPECT_EQ(channel.channelId, 5);
    EXPECT_EQ(channel.autostart, std::nullopt);
    EXPECT_EQ(channel.tabId, std::nullopt);
    EXPECT_TRUE(channel.carriedUserInfo);
    EXPECT_TRUE(notes::payloadOf<notes::SetChannel>({{"other", 1}}).carriedUserInfo) << "any key counts as a dictionary";
    EXPECT_FALSE(notes::payloadOf<notes::SetChannel>({}).carriedUserInfo);

    EXPECT_EQ(notes::payloadOf<notes::ShowLiveVideo>({{"id", 4}, {"title", "TV"}}).id, 4);
    EXPECT_EQ(notes::payloadOf<notes::RemotePlaybackDidChange>({{"device", "Stue"}, {"volume", 3}}).device, "Stue");
    EXPECT_EQ(notes::payloadOf<notes::RemotePlaybackDidChange>({{"device", 1}}).device, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::RemoteNotificationReceived>({{"appIsInBackground", true}, {"id", 1}}).appIsInBackground,
              true);
    EXPECT_EQ(notes::payloadOf<notes::RemoteNotificationReceived>({{"appIsInBackground", 1}}).appIsInBackground, std::nullopt);

    const auto progress = notes::payloadOf<notes::FileDownloadProgress>({{"id", 3}, {"progress", 50.0}, {"title", "Episode"}});
    EXPECT_EQ(progress.id, 3);
    EXPECT_EQ(progress.progress, 50.0);
    EXPECT_EQ(notes::payloadOf<notes::FileDownloadProgress>({{"id", 3}, {"progress", 50}}).progress, std::nullopt)
        << "a whole number is no share";

    EXPECT_EQ(notes::payloadOf<notes::SetContentViewTopSpacing>({{"height", 20}, {"animated", 0.5}}).height, 20.0);
    EXPECT_EQ(notes::payloadOf<notes::SetContentViewTopSpacing>({{"height", 20}, {"animated", true}}).height, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::SetContentViewTopSpacing>({{"height", "20"}}).height, std::nullopt);

    EXPECT_EQ(notes::payloadOf<notes::MediaPlayerItemFailedToPlay>({{"error", 5}}).error, "") << "present but no text";
    EXPECT_EQ(notes::payloadOf<notes::MediaPlayerItemFailedToPlay>({}).error, std::nullopt);
    EXPECT_EQ(notes::payloadOf<notes::AudioSessionInterruption>(
                  {{platform::audioSessionInterruptionTypeKey, 0}, {platform::audioSessionInterruptionOptionKey, 1}})
                  .type,
              0);
    EXPECT_EQ(notes::payloadOf<notes::AudioSessionInterruption>({{platform::audioSessionInterruptionTypeKey, true}}).type,
              std::nullopt);
}

// The container's autostart flag and mini player tell a dictionary of truth values without the key from one of
// another kind or none.
TEST(NotificationCatalogue, TruthValueDictionariesSayWhetherTheyWereOne) {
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
        auto renamed = [&](const char* key) {
            Dictionary userInfo;
            for (const auto& [name, value] : c.userInfo) userInfo.emplace(name == "key" ? key : name, value);
            return userInfo;
        };
        const auto flag = notes::payloadOf<notes::UpdateAutostartRadioFlag>(renamed("autostart"));
        EXPECT_EQ(flag.autostart, c.value);
        EXPECT_EQ(flag.truthValuesOnly, c.truthValuesOnly);
        const auto strip = notes::payloadOf<notes::ToggleMiniPlayer>(renamed("show"));
        EXPECT_EQ(strip.show, c.value);
        EXPECT_EQ(strip.truthValuesOnly, c.truthValuesOnly);
    }
}
