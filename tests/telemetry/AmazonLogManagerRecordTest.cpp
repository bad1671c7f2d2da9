// Usage-log records as the back end reads them: the keys every record carries, the channel entry that a switch
// keeps, the metadata and podcast objects, the timestamp, and no text without a signed-in user.

#include <regex>

#include "AmazonLogManagerFixture.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Keychain.h"

using platform::Json;
using vemora::AmazonLogManager;
using vemora::LogAction;
using vemora::LogMode;
using vemora::OnairElement;

namespace {

using usage_log_testing::channel;

// Adds helpers that turn a record into JSON and compare it with an expected object, after checking
// and removing the keys whose values depend on this machine.
class UsageLogRecordTest : public usage_log_testing::UsageLogTest {
protected:
    // The record's JSON with the keys this machine decides checked and removed: "deviceId" (the installation's
    // id) and "ipAddress" (this machine's address).
    Json written(const AmazonLogManager& record) {
        // When jsonText gives nothing, the expectation above fails and an empty Json is returned,
        // so the later comparison fails too instead of reading an empty optional.
        const auto text = AmazonLogManager::jsonText(record);
        EXPECT_TRUE(text.has_value());
        if (!text) return Json();
        auto json = platform::parseJson(*text).value_or(Json());
        // Dumping the parsed JSON and comparing it with the text checks that the record is written
        // in the compact form dump() gives.
        EXPECT_EQ(*text, json.dump()) << "not compact";
        EXPECT_EQ(json.value("deviceId", ""), deviceId());
        const auto address = AmazonLogManager::ipAddress();
        // The key must be present exactly when ipAddress() finds an address.
        EXPECT_EQ(json.contains("ipAddress"), address.has_value());
        if (address) {
            EXPECT_EQ(json["ipAddress"], *address);
            EXPECT_EQ(address->find('%'), std::string::npos) << "no zone index: " << *address;
            // rfind with position 0 returns 0 only when the address starts with "fe80:".
            EXPECT_NE(address->rfind("fe80:", 0), 0u) << "no link-local address: " << *address;
        }
        // With both keys removed, the expected objects below can be written without any
        // machine-dependent value.
        json.erase("deviceId");
        json.erase("ipAddress");
        return json;
    }

    // Reads the id straight from the keychain file that the fixture hands the usage log, so the
    // check sees what was stored rather than what AmazonLogManager returns.
    std::string deviceId() const {
        return platform::Keychain("no.vemora.radio", folder / "Keychain.json").get("vendorid").value_or("");
    }

    // The keys every record carries here, with `extra` merged in.
    static Json base(Json extra) {
        Json json = {{"userId", "user-1"},        {"timestamp", "2017-05-04T13:45:12.345+0200"},
                     {"platform", "17.1"},        {"mode", "main"},
                     {"deviceModel", "Phone"},    {"ownership", "Vemora"},
                     {"logger", "app"},           {"loggedIn", false},
                     {"networkType", "wifi"},     {"appVersion", "3.2.1.57"}};
        // update() overwrites keys present in both, so a case can replace a base value such as
        // "mode".
        json.update(extra);
        return json;
    }
};

TEST_F(UsageLogRecordTest, RecordsAsTheBackEndReadsThem) {
    // These favourites make channel 2 "favorited": true and podcast 5 "subscribed": true in the
    // expected output, while channel 1 stays false.
    vemora::FavoriteManager::shared().setFavorites(std::vector<vemora::Favorite>{
        {2, "Kanal B", std::nullopt, vemora::FavoriteGroup::channel},
        {5, "Podden", std::nullopt, vemora::FavoriteGroup::podcast},
    });
    auto song = std::make_shared<OnairElement>();
    song->id = 42;
    song->title = "Sang";
    song->subtitle = "Artist";
    song->copyCode = "C1";
    song->musicId = "M9";
    // An element with no id set; its expected entry below has no "id" key.
    auto withoutId = std::make_shared<OnairElement>();
    withoutId->title = "Programmet";

    vemora::Podcast podcast;
    podcast.id = 5;
    podcast.title = "Podden";
    vemora::PodcastItem episode;
    episode.id = 9;
    episode.title = "Episode 9";
    episode.publishedDate = "Thu, 04 May 2017 06:00:00 +0200";

    struct Case {
        const char* name;
        std::function<void(AmazonLogManager&)> fill;
        Json expected;
    };
    // Each case starts from a fresh record, sets only the fields it names, and expects the whole
    // JSON.
    const std::vector<Case> cases = {
        {"minimal: only what a new record fills",
         [](AmazonLogManager& r) { r._action = LogAction::playRadio; },
         base({{"action", "play_radio"}})},
        {"switch with two channels: one entry, the second channel, with the element",
         [&](AmazonLogManager& r) {
             // Two channels give a single entry for the second one, Kanal B, carrying the on-air
             // element.
             r._channels = std::vector{channel(1, "Kanal A"), channel(2, "Kanal B")};
             r._onairElement = song;
             r._action = LogAction::switchRadio;
         },
         base({{"action", "switch_radio"},
               {"channels", Json::array({{{"id", 2},
                                          {"name", "Kanal B"},
                                          {"favorited", true},
                                          {"metadataElement",
                                           {{"id", 42},
                                            {"title", "Sang"},
                                            {"subtitle", "Artist"},
                                            {"copyCode", "C1"},
                                            {"musicId", "M9"}}}}})}})},
        {"element without subtitle: an empty subtitle, and no elapsed",
         [](AmazonLogManager& r) {
             r._channels = std::vector{channel(1, "Kanal A")};
             vemora::Element element;
             element.title = "Nyheter";
             r._element = element;
             // This elapsed of 3000 does not appear in the expected output for a plain element,
             // and the unset subtitle is written as an empty string.
             r._elapsed = 3000;
             r._action = LogAction::seenMetadata;
         },
         base({{"action", "seen_metadata"},
               {"channels", Json::array({{{"id", 1},
                                          {"name", "Kanal A"},
                                          {"favorited", false},
                                          {"metadataElement", {{"title", "Nyheter"}, {"subtitle", ""}}}}})}})},
        {"heard element without id and with elapsed 0",
         [&](AmazonLogManager& r) {
             r._channels = std::vector{channel(1, "Kanal A")};
             r._onairElement = withoutId;
             // An elapsed of 0 is still written, so zero is not treated as absent.
             r._elapsed = 0;
             r._action = LogAction::heardElement;
         },
         base({{"action", "heard_element"},
               {"channels", Json::array({{{"id", 1},
                                          {"name", "Kanal A"},
                                          {"favorited", false},
                                          {"metadataElement", {{"title", "Programmet"}, {"elapsed", 0}}}}})}})},
        {"podcast with an episode and elapsed: elapsed inside the item",
         [&](AmazonLogManager& r) {
             r._podcast = podcast;
             r._podcastItem = episode;
             // For a podcast record the elapsed goes inside "item" and not at the top level.
             r._elapsed = 125000;
             r._action = LogAction::podcastListened;
         },
         base({{"action", "podcast_listened"},
               {"podcast",
                {{"id", 5},
                 {"title", "Podden"},
                 {"subscribed", true},
                 {"item",
                  {{"id", 9},
                   {"title", "Episode 9"},
                   {"published", "Thu, 04 May 2017 06:00:00 +0200"},
                   {"elapsed", 125000}}}}}})},
        {"podcast without an episode",
         [&](AmazonLogManager& r) {
             r._podcast = podcast;
             // With no episode set, the podcast object has no "item" key.
             r._action = LogAction::subscribed;
         },
         base({{"action", "subscribed"}, {"podcast", {{"id", 5}, {"title", "Podden"}, {"subscribed", true}}}})},
        {"every other optional key",
         [](AmazonLogManager& r) {
             // The car_mode here replaces the base "main"; the volume is expected as the decimal
             // 0.7.
             r._mode = LogMode::carMode;
             r._channelId = 7;
             r._location = platform::Location{{59.9139, 10.7522}};
             r._volume = 0.7f;
             r._streamQuality = "medium";
             r._carrierName = "Telenor";
             r._notificationId = "n-1";
             r._duration = 61000;
             r._action = LogAction::installedApp;
         },
         base({{"mode", "car_mode"},
               {"action", "installed_app"},
               {"channelId", 7},
               {"location", {{"latitude", 59.9139}, {"longitude", 10.7522}}},
               {"volume", 0.7},
               {"streamQuality", "medium"},
               {"carrierName", "Telenor"},
               {"notificationId", "n-1"},
               {"duration", 61000}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built in main mode, so "mode" reads "main" unless a case sets _mode.
        AmazonLogManager record(LogMode::main);
        c.fill(record);
        // The second call to written() only prints the JSON on failure, and it runs the key checks
        // again.
        EXPECT_EQ(written(record), c.expected) << written(record).dump();
    }
}

// Both an action and a user are required, and the user is read through the fixture's scripted
// userId each time the text is made.
TEST_F(UsageLogRecordTest, NoTextWithoutASignedInUserOrAnAction) {
    AmazonLogManager record(LogMode::main);
    EXPECT_FALSE(AmazonLogManager::jsonText(record).has_value()) << "no action";
    record._action = LogAction::playRadio;
    userId.reset();
    EXPECT_FALSE(AmazonLogManager::jsonText(record).has_value()) << "no user";
    userId = "user-2";
    // The record was built while user-1 was set, yet the text carries user-2, because the user is
    // read when the text is made.
    EXPECT_EQ(platform::parseJson(AmazonLogManager::jsonText(record).value()).value()["userId"], "user-2");

    // The app's cloud user manager, never set up here, has no signed-in user.
    installUsageLog(/*scriptedUser=*/false);
    // The same record still has an action, so the missing text here is caused only by the change
    // of user source.
    EXPECT_FALSE(AmazonLogManager::jsonText(record).has_value());
}

// The constructor reads the network status, the current location and the version keys as they
// stand when the record is made.
TEST_F(UsageLogRecordTest, ANewRecordFillsTheConnectionLocationAndVersionAsTheyAre) {
    struct Case {
        const char* name;
        platform::NetworkStatus status;
        std::optional<platform::Location> location;
        platform::Dictionary info;
        std::string networkType;
        std::optional<std::string> appVersion;
    };
    // The app version is kept only when both keys are strings; a missing build or a numeric build
    // of 57 leaves it unset.
    const std::vector<Case> cases = {
        {"offline, no fix, no build number", platform::NetworkStatus::notReachable, std::nullopt,
         {{"CFBundleShortVersionString", "3.2.1"}}, "no connection", std::nullopt},
        {"mobile, a fix, both versions", platform::NetworkStatus::cellular, platform::Location{{60.39, 5.32}},
         {{"CFBundleShortVersionString", "4.0"}, {"CFBundleVersion", "102"}}, "cellular", "4.0.102"},
        {"a version of another kind", platform::NetworkStatus::wifi, std::nullopt,
         {{"CFBundleShortVersionString", "3.2.1"}, {"CFBundleVersion", 57}}, "wifi", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Reachability::setStatusForTesting(c.status);
        vemora::LocationService::shared().setCurrentLocation(c.location);
        vemora::Configuration::setInfoDictionaryForTesting(c.info);
        // The mode passed in is kept, and the action stays unset until a caller sets it.
        const AmazonLogManager record(LogMode::location);
        EXPECT_EQ(record._networkType, c.networkType);
        EXPECT_EQ(record._location, c.location);
        EXPECT_EQ(record._appVersion, c.appVersion);
        EXPECT_EQ(record._mode, LogMode::location);
        EXPECT_FALSE(record._action.has_value());
    }
}

TEST_F(UsageLogRecordTest, TheTimestampIsTheClockInTheDeviceZone) {
    struct Case {
        double wall;
        int zone;
        std::string expected;
    };
    // Worked cases: adding 0.9 ms still gives .345, so sub-millisecond time is dropped, not
    // rounded; 11:45Z plus 12 hours is 23:45Z, which is 19:45 at -0400.
    const std::vector<Case> cases = {
        {usage_log_testing::kWallTime, 7200, "2017-05-04T13:45:12.345+0200"},
        {usage_log_testing::kWallTime + 0.0009, 3600, "2017-05-04T12:45:12.345+0100"},
        {usage_log_testing::kWallTime + 12 * 3600, -4 * 3600, "2017-05-04T19:45:12.345-0400"},
    };
    for (const auto& c : cases) {
        // The clock and zone are set before the record is built, because the constructor fixes the
        // timestamp.
        sim.clock().setWallTime(c.wall);
        platform::TimeZone::setCurrentForTesting(platform::TimeZone::fixed(c.zone));
        EXPECT_EQ(AmazonLogManager(LogMode::main)._timestamp, c.expected);
    }
}

TEST_F(UsageLogRecordTest, TheDeviceIdIsMadeOnceAndNeverStoredEmpty) {
    // The pattern is an uppercase version-4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string first = AmazonLogManager::deviceId();
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_EQ(deviceId(), first);
    // A second call returns the stored id rather than making a new one.
    EXPECT_EQ(AmazonLogManager::deviceId(), first) << "a later record reads it back";
    // printed() searches all log text captured since the last clear.
    EXPECT_TRUE(printed("deviceid for bundleidentifier no.vemora.radio: " + first));

    // An empty id kept by an earlier version is replaced.
    platform::Keychain("no.vemora.radio", folder / "Keychain.json").set("vendorid", "");
    // An empty stored value counts as missing, so a new id is made and written back to the
    // keychain.
    const std::string replaced = AmazonLogManager::deviceId();
    EXPECT_TRUE(std::regex_match(replaced, uuid)) << replaced;
    EXPECT_EQ(deviceId(), replaced);
    EXPECT_NE(replaced, first);
}

TEST_F(UsageLogRecordTest, ModeAndActionTextsReadBack) {
    const std::vector<std::pair<LogMode, std::string>> modes = {
        {LogMode::main, "main"}, {LogMode::location, "location_service"}, {LogMode::carMode, "car_mode"}};
    for (const auto& [mode, text] : modes) {
        EXPECT_EQ(vemora::rawValue(mode), text);
        EXPECT_EQ(vemora::logModeFromRawValue(text), mode);
    }
    // Only the exact raw text "location_service" maps back to the location mode.
    EXPECT_FALSE(vemora::logModeFromRawValue("location").has_value());
    // Casts every integer from 0 through liveVideoDuration to an action and checks that each one
    // round-trips through its raw text.
    for (int i = 0; i <= static_cast<int>(LogAction::liveVideoDuration); ++i) {
        const auto action = static_cast<LogAction>(i);
        EXPECT_EQ(vemora::logActionFromRawValue(vemora::rawValue(action)), action);
    }
    EXPECT_EQ(vemora::rawValue(LogAction::notificationReceived), "notification_received");
    // The lookup is case-sensitive, so "Play_radio" does not match "play_radio".
    EXPECT_FALSE(vemora::logActionFromRawValue("Play_radio").has_value());
}

}  // namespace
