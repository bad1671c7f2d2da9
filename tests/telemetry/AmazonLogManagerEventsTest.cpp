// The usage-log events on the manual clock: which records each event hands to delivery, and the times they keep.

#include "AmazonLogManagerFixture.h"
#include "platform/foundation/JSON.h"
#include "support/FakePlayers.h"

using platform::Json;
using vemora::AmazonLogManager;
using vemora::LogAction;
using vemora::LogMode;
using vemora::OnairElement;

namespace {

class UsageLogEventsTest : public usage_log_testing::UsageLogTest {
protected:
    // Makes an element with `title` current, as the stream of channel `carriedBy` (Kanal B, the current one,
    // unless told) carried it, or from no stream; the one before becomes the previous element.
    static void publish(const std::string& title, std::optional<std::int64_t> carriedBy = 2) {
        OnairElement element;
        element.title = title;
        element.channelId = carriedBy;
        element.setAsCurrent();
    }

    static std::string actionOf(const Json& record) { return record.value("action", ""); }
    static Json onlyChannel(const Json& record) {
        EXPECT_EQ(record["channels"].size(), 1u);
        return record["channels"].empty() ? Json() : record["channels"][0];
    }
};

TEST_F(UsageLogEventsTest, HeardElementNeedsAWholeSecondAndAnElementOfTheChannelAndRestartsTheTime) {
    struct Case {
        const char* name;
        double sinceStart;
        // The channel whose stream carried the previous element (none: the on-air request's, a clip's); no
        // previous element at all when `withPrevious` is false.
        std::optional<std::int64_t> carriedBy;
        bool withPrevious;
        std::optional<std::int64_t> sentElapsed;
        bool restarts;
    };
    const std::vector<Case> cases = {
        {"0.9 s: nothing, and the time keeps counting", 0.9, 2, true, std::nullopt, false},
        {"1.0 s: recorded", 1.0, 2, true, 1000, true},
        {"125.7 s: whole seconds only", 125.7, 2, true, 125000, true},
        {"no previous element: nothing sent, but the time restarts", 5.0, 2, false, std::nullopt, true},
        {"another channel's element: nothing sent, but the time restarts", 125.7, 1, true, std::nullopt, true},
        {"an element of no stream: nothing sent, but the time restarts", 8.0, std::nullopt, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::clearOnairElements();
        if (c.withPrevious) {
            publish("E1", c.carriedBy);
            publish("E2");
        }
        const double start = sim.clock().monotonicNow();
        vemora::setElementStartTime(start);
        sim.advance(c.sinceStart);
        AmazonLogManager::logHeardElement(LogMode::main);
        const auto records = handed();
        if (c.sentElapsed) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(actionOf(records[0]), "heard_element");
            const Json entry = onlyChannel(records[0]);
            EXPECT_EQ(entry["id"], 2) << "the current channel";
            EXPECT_EQ(entry["metadataElement"], Json({{"title", "E1"}, {"elapsed", *c.sentElapsed}}));
        } else {
            EXPECT_TRUE(records.empty());
        }
        EXPECT_EQ(vemora::elementStartTime(), c.restarts ? sim.clock().monotonicNow() : start);
    }

    // Without a start time nothing happens at all.
    vemora::setElementStartTime(std::nullopt);
    publish("E3");
    publish("E4");
    sim.advance(10);
    AmazonLogManager::logHeardElement(LogMode::main);
    EXPECT_TRUE(handed().empty());
    EXPECT_FALSE(vemora::elementStartTime().has_value());
}

TEST_F(UsageLogEventsTest, ASwitchRecordsTheNewChannelWithTheOldElementThenWhatWasHeardUntilTheSwitch) {
    // Kanal A played E1, then E2 (E1's record was sent when E2 came); the listener switched to Kanal B.
    publish("E1", 1);
    publish("E2", 1);
    vemora::setElementStartTime(sim.clock().monotonicNow());
    sim.advance(30.4);
    AmazonLogManager::logSwitchRadio(LogMode::main);
    EXPECT_TRUE(printed("current element: E2\n"));
    EXPECT_TRUE(printed("previous element: E1\n"));
    const auto records = handed();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(actionOf(records[0]), "switch_radio");
    EXPECT_EQ(onlyChannel(records[0]),
              Json({{"id", 2}, {"name", "Kanal B"}, {"favorited", false}, {"metadataElement", {{"title", "E1"}}}}));
    EXPECT_EQ(actionOf(records[1]), "heard_element");
    EXPECT_EQ(records[1]["mode"], "main");
    EXPECT_EQ(onlyChannel(records[1]), Json({{"id", 1},
                                             {"name", "Kanal A"},
                                             {"favorited", false},
                                             {"metadataElement", {{"title", "E2"}, {"elapsed", 30000}}}}));

    // Kanal A has no on-air metadata: before its name, the element on air came from the on-air request of a
    // channel shown without playing. The switch goes without that element; what was heard is A's name.
    vemora::clearOnairElements();
    publish("Kveldssol", std::nullopt);
    publish("Kanal A", 1);
    sim.advance(12);
    AmazonLogManager::logSwitchRadio(LogMode::main);
    const auto plain = handed();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(onlyChannel(plain[0]), Json({{"id", 2}, {"name", "Kanal B"}, {"favorited", false}}));
    EXPECT_EQ(onlyChannel(plain[1])["metadataElement"], Json({{"title", "Kanal A"}, {"elapsed", 12000}}));
}

TEST_F(UsageLogEventsTest, ChannelEventsNeedTheirChannels) {
    publish("E1");
    struct Case {
        const char* name;
        std::function<void()> event;
        std::string action;
    };
    const std::vector<Case> cases = {
        {"play", [] { AmazonLogManager::logPlayRadio(LogMode::main); }, "play_radio"},
        {"stop", [] { AmazonLogManager::logStopRadio(LogMode::main); }, "stop_radio"},
        {"buffering", [] { AmazonLogManager::logStreamBuffering(LogMode::main); }, "stream_buffering"},
        {"stream error", [] { AmazonLogManager::logStreamError(LogMode::main); }, "stream_error"},
        {"live video", [] { AmazonLogManager::logLiveVideoDuration(LogMode::main, 61000); }, "live_video_duration"},
        {"seen metadata",
         [] {
             vemora::Element element;
             element.title = "Nyheter";
             element.subtitle = "Kl. 12";
             AmazonLogManager::logSeenMetadata(LogMode::main, element);
         },
         "seen_metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::ChannelManager::shared().setCurrentChannel(2);
        c.event();
        const auto records = handed();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(actionOf(records[0]), c.action);
        EXPECT_EQ(onlyChannel(records[0])["id"], 2);
        // No current channel (an id the catalogue lacks): nothing; nor a switch without a channel before.
        vemora::ChannelManager::shared().setCurrentChannel(99);
        c.event();
        AmazonLogManager::logSwitchRadio(LogMode::main);
        EXPECT_TRUE(handed().empty());
    }
}

TEST_F(UsageLogEventsTest, StreamTroubleCarriesTheConnectionsStreamQuality) {
    struct Case {
        platform::NetworkStatus status;
        std::optional<std::string> quality;
    };
    const std::vector<Case> cases = {
        {platform::NetworkStatus::wifi, "medium"},
        {platform::NetworkStatus::cellular, "low"},
        {platform::NetworkStatus::notReachable, std::nullopt},
    };
    for (const auto& c : cases) {
        platform::Reachability::setStatusForTesting(c.status);
        AmazonLogManager::logStreamError(LogMode::main);
        const auto records = handed();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].contains("streamQuality"), c.quality.has_value());
        if (c.quality) {
            EXPECT_EQ(records[0]["streamQuality"], *c.quality);
        }
        EXPECT_FALSE(records[0].contains("carrierName")) << "a desktop has no carrier";
    }
}

TEST_F(UsageLogEventsTest, VolumeChangesOnlyWhileTheLiveStreamPlays) {
    publish("E1");
    struct Case {
        std::optional<vemora::StreamPlayerState> state;
        float from;
        float to;
        std::optional<std::string> action;
    };
    using State = vemora::StreamPlayerState;
    const std::vector<Case> cases = {
        {State::playing, 0.5f, 0.5f, "volume_up"},
        {State::playing, 0.5f, 0.3f, "volume_down"},
        {State::playing, 0.3f, 0.8f, "volume_up"},
        {State::buffering, 0.3f, 0.8f, std::nullopt},
        {State::paused, 0.8f, 0.3f, std::nullopt},
        {std::nullopt, 0.8f, 0.3f, std::nullopt},
    };
    for (const auto& c : cases) {
        std::shared_ptr<testing_support::FakeStreamPlayer> player;
        if (c.state) {
            player = std::make_shared<testing_support::FakeStreamPlayer>();
            player->moveTo(*c.state);
        }
        vemora::AudioService::shared().setPlayerForTesting(player);
        AmazonLogManager::logVolumeChange(LogMode::main, c.from, c.to);
        const auto records = handed();
        if (!c.action) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(actionOf(records[0]), *c.action);
        // The new volume, written as the short decimal it is (0.3, not 0.30000001192...).
        EXPECT_EQ(records[0]["volume"].dump(), c.to == 0.5f ? "0.5" : c.to == 0.3f ? "0.3" : "0.8");
        EXPECT_EQ(onlyChannel(records[0])["metadataElement"]["title"], "E1");
    }
}

TEST_F(UsageLogEventsTest, CarModeSendsOneLocationPer120Seconds) {
    vemora::LocationService::shared().setCurrentLocation(platform::Location{{59.91, 10.75}});
    vemora::AppState::shared().setCarmodeIsActive(true);
    // A fix every 10 s: the first goes, then nothing until more than 120 s have passed since it (a fix exactly
    // 120 s later is not after the window).
    std::vector<int> sentAt;
    for (int second = 0; second <= 260; second += 10) {
        AmazonLogManager::logLocation(LogMode::location);
        if (!handed().empty()) sentAt.push_back(second);
        sim.advance(10);
    }
    EXPECT_EQ(sentAt, (std::vector<int>{0, 130, 260}));

    // Outside car mode every fix goes, and the window stays as it was.
    const auto window = AmazonLogManager::nextLocationLogTime();
    vemora::AppState::shared().setCarmodeIsActive(false);
    log.clear();
    for (int i = 0; i < 3; ++i) AmazonLogManager::logLocation(LogMode::location);
    const auto records = handed();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["mode"], "location_service");
    EXPECT_EQ(records[0]["location"], Json({{"latitude", 59.91}, {"longitude", 10.75}}));
    EXPECT_EQ(AmazonLogManager::nextLocationLogTime(), window);

    // Without a fix nothing is sent.
    vemora::LocationService::shared().setCurrentLocation(std::nullopt);
    AmazonLogManager::logLocation(LogMode::location);
    EXPECT_TRUE(handed().empty());
}

// The version is remembered as the record is made, whether or not the record reaches the stream: a start with
// the usage log off records nothing for its version, then or at any later start. A record made before the
// sign-in has completed waits for it.
TEST_F(UsageLogEventsTest, TheInstallationIsRecordedOncePerVersionWhetherOrNotItIsSent) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string logOn = R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},
                                  "enableAwsKinesis": true})";

    // A start with the usage log off: nothing is sent, and the version is remembered all the same.
    setUsageLog(false);
    EXPECT_TRUE(handed().empty());
    EXPECT_EQ(defaults.stringForKey("appInstallVersion"), "3.2.1.57");
    // A later start of that version with the log on: still nothing.
    fetchSettings(logOn, /*signedIn=*/true);
    AmazonLogManager::userSignedIn();
    EXPECT_TRUE(handed().empty());

    // An update: one record for the new version, and none at its next start.
    vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{
        {"CFBundleShortVersionString", "3.3.0"}, {"CFBundleVersion", "60"}, {"FeedHost", feedHost.url("")}});
    fetchSettings(logOn, /*signedIn=*/true);
    auto records = handed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(actionOf(records[0]), "installed_app");
    EXPECT_EQ(records[0]["appVersion"], "3.3.0.60");
    EXPECT_FALSE(records[0].contains("channelId")) << "the bundle names no channel";
    EXPECT_EQ(defaults.stringForKey("appInstallVersion"), "3.3.0.60");
    fetchSettings(logOn, /*signedIn=*/true);
    EXPECT_TRUE(handed().empty());

    // The settings stored before the sign-in has completed: the record waits for the user id, the version is
    // remembered at once.
    vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"CFBundleShortVersionString", "3.4.0"},
                                                                            {"CFBundleVersion", "61"},
                                                                            {"ChannelId", 7},
                                                                            {"FeedHost", feedHost.url("")}});
    fetchSettings(logOn, /*signedIn=*/false);
    EXPECT_TRUE(handed().empty());
    EXPECT_EQ(defaults.stringForKey("appInstallVersion"), "3.4.0.61");
    AmazonLogManager::userSignedIn();
    sim.drain();
    records = handed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(actionOf(records[0]), "installed_app");
    EXPECT_EQ(records[0]["userId"], usage_log_testing::kUserId);
    EXPECT_EQ(records[0]["channelId"], 7);
    EXPECT_EQ(records[0]["appVersion"], "3.4.0.61");
    // Sent once: neither a second sign-in nor the next start of the same version sends it again.
    AmazonLogManager::userSignedIn();
    fetchSettings(logOn, /*signedIn=*/true);
    EXPECT_TRUE(handed().empty());
}

TEST_F(UsageLogEventsTest, PodcastAndFavouriteEvents) {
    AmazonLogManager::logPodcastListened(LogMode::main, 125000);
    EXPECT_TRUE(handed().empty()) << "no current podcast";

    vemora::Podcast podcast;
    podcast.id = 5;
    podcast.title = "Podden";
    vemora::PodcastItem episode;
    episode.id = 9;
    episode.title = "Episode 9";
    episode.publishedDate = "2017-05-04";
    vemora::PodcastManager::shared().setCurrentPodcast(podcast);
    AmazonLogManager::logPodcastListened(LogMode::main, 125000);
    EXPECT_TRUE(handed().empty()) << "no current episode";

    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    AmazonLogManager::logPodcastListened(LogMode::main, 125000);
    auto records = handed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["podcast"]["item"]["elapsed"], 125000);
    EXPECT_FALSE(records[0].contains("channels"));

    AmazonLogManager::logChannelFavorite(LogMode::main, usage_log_testing::channel(1, "Kanal A"),
                                         LogAction::unfavorited);
    records = handed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(actionOf(records[0]), "unfavorited");
    EXPECT_EQ(onlyChannel(records[0])["id"], 1);
}

TEST_F(UsageLogEventsTest, NothingIsSentWhileTheUsageLogIsOff) {
    for (const std::optional<bool> switchValue : {std::optional<bool>(false), std::optional<bool>()}) {
        setUsageLog(switchValue);
        log.clear();
        AmazonLogManager::logPlayRadio(LogMode::main);
        AmazonLogManager::logChannelFavorite(LogMode::main, usage_log_testing::channel(1, "Kanal A"),
                                             LogAction::favorited);
        AmazonLogManager::submitRecordsInBackground();
        sim.drain();
        EXPECT_FALSE(printed("Kinesis")) << log.text();
        EXPECT_FALSE(printed("Firehose")) << log.text();
        EXPECT_EQ(recorder->diskBytesUsed(), 0u);
    }
}

}  // namespace

namespace {

TEST_F(UsageLogEventsTest, StoredSettingsRecordTheInstallationAndThenTheLocation) {
    vemora::LocationService::shared().setCurrentLocation(platform::Location{{59.91, 10.75}});
    fetchSettings(R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},
                      "enableAwsKinesis": true})",
                  /*signedIn=*/true);
    const auto records = handed();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["action"], "installed_app");
    EXPECT_EQ(records[0]["mode"], "main");
    EXPECT_EQ(records[1]["action"], "location");
    EXPECT_EQ(records[1]["mode"], "location_service");
}

}  // namespace
