/*
 * Tests the shared settings manager in two areas: fetching the app settings record over HTTP, and
 * looking up the user setting list by section and identifier. The SettingsFetch fixture points the
 * configuration's FeedHost at a loopback server. It also records each "LoadContentNotification"
 * post, noting whether the post ran on the URL session's delegate queue and what appSettings()
 * returned at that moment. Each fetch test serves a body, calls fetchSettings, runs the simulated
 * queues until the answer is handled, and then checks the stored record, the posts, the requests
 * the server saw and the captured log. UserSettingsList points the standard defaults at a
 * temporary file, fills the manager with setUserSettings and then queries it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Application.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"
#include "support/TestServices.h"

using platform::Dictionary;
using vemora::AppSettings;
using vemora::Configuration;
using vemora::SettingsManager;
using vemora::UserSetting;
using Id = vemora::UserSettingIdentifier;
using Section = vemora::UserSettingSections;

namespace {

// Path of the settings request; the fixture serves bodies here and the first test checks the
// request path against it.
constexpr const char* kSettingsPath = "/services/appmetacontent.ashx";
// The smallest body the tests treat as a settings record, with only the two feed addresses. It is
// the record that failing answers must leave in place, and wrapped in an array it becomes one of
// the rejected cases.
constexpr const char* kBare =
    R"({"feedUrls": {"radioChannels": "https://h/c2.json", "podcasts": "https://h/p2.json"}})";

// Reads the demo settings file under VEMORA_DEMO_FEEDS; a read error gives an empty body instead
// of throwing.
std::string demoSettings() {
    std::error_code error;
    const auto text = platform::Files::readFile(std::string(VEMORA_DEMO_FEEDS) + "/settings.json", error);
    return text.value_or("");
}

// Builds the record a test expects straight from JSON. value() throws if init rejects the JSON, so
// only valid record bodies may be passed.
AppSettings record(const std::string& json) { return AppSettings::init(platform::Json::parse(json)).value(); }

// What the "LoadContentNotification" observer saw of one post.
struct Post {
    // Whether the observer ran on the URL session's delegate queue.
    bool onSessionQueue = false;
    // The post's sender; the tests expect no object.
    const void* object = nullptr;
    Dictionary userInfo;
    // The record readers found at the time of the post.
    std::shared_ptr<const AppSettings> settings;
};

// Fetches through the shared manager against a loopback server and keeps every announcement for
// the test to inspect.
class SettingsFetch : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes fetchSettings build its address from this test's own server.
        Configuration::setInfoDictionaryForTesting(Dictionary{{"FeedHost", server_.url("")}});
        // Registered before any fetch. The callback reads appSettings() at post time, which is how
        // the tests show that the record is stored before it is announced.
        token_ = vemora::addNotificationObserver(
            "LoadContentNotification", nullptr, nullptr, [this](const platform::PostedNotification& notification) {
                posts_.push_back({platform::URLSession::shared().delegateQueue().isCurrent(), notification.object,
                                  notification.userInfo, SettingsManager::shared().appSettings()});
            });
    }

    void TearDown() override {
        // The callback captures this, and the notification center outlives the fixture, so the
        // observer must go before the fixture does.
        vemora::notificationCenter().removeObserver(*token_);
        // Undoes the info dictionary replaced in SetUp so that later tests start from the bundle's
        // own values.
        testing_support::restoreBundleInformation();
    }

    // Runs the queues until some work has run: the answer handed to the session's queue. Nothing else queues
    // work in these tests, so this also covers answers that leave no trace.
    bool waitForAnswer() {
        // A ten-second bound makes a lost answer fail the test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // drain returns how many work items ran; any count above zero means the answer reached
            // the session's queue.
            if (sim_.drain() > 0) return true;
            // Sleeps up to 0.05 s for work to arrive, so the loop turns at most about 200 times.
            platform::RunLoop::waitForWork(0.05);
        }
        return false;
    }

    // Serves `body` as the settings feed, fetches it and waits until the answer has been handled.
    void fetch(const std::string& body, int status = 200) {
        // The body must be served before the request goes out; the status defaults to 200.
        server_.serve(kSettingsPath, status, body);
        SettingsManager::shared().fetchSettings();
        // An ASSERT in a void helper only leaves fetch, so the calling test goes on and its own
        // checks then fail.
        ASSERT_TRUE(waitForAnswer()) << "no answer";
        // Runs any work that handling the answer queued in turn, so later checks see everything
        // the answer caused.
        sim_.drain();
    }

    testing_support::Simulation sim_;
    testing_support::LoopbackServer server_;
    std::optional<platform::ObserverToken> token_;
    // One entry per post, in the order of posting.
    std::vector<Post> posts_;
};

}  // namespace

// Checks the order store, then post, then registration, along with the exact request the fetch
// sends.
TEST_F(SettingsFetch, ARecordIsStoredThenAnnouncedOnTheSessionQueueThenRegistersForRemoteNotifications) {
    auto& application = platform::Application::shared();
    // The shared application may already be registered by an earlier test; in that case the order
    // of post and registration cannot be seen.
    const bool registeredBefore = application.isRegisteredForRemoteNotifications();
    bool registeredAtPost = false;
    // A second observer notes the registration state at the moment of the post.
    auto token = vemora::addNotificationObserver(
        "LoadContentNotification", nullptr, nullptr,
        [&](const platform::PostedNotification&) { registeredAtPost = application.isRegisteredForRemoteNotifications(); });

    const std::string body = demoSettings();
    fetch(body);
    // Removed at once because its callback captures locals by reference.
    vemora::notificationCenter().removeObserver(token);

    const auto stored = SettingsManager::shared().appSettings();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == record(body));
    ASSERT_EQ(posts_.size(), 1u);
    EXPECT_TRUE(posts_[0].onSessionQueue);
    EXPECT_EQ(posts_[0].object, nullptr);
    EXPECT_TRUE(posts_[0].userInfo.empty());
    // Compares pointers: the observer saw the very object that was stored, not just an equal one.
    EXPECT_EQ(posts_[0].settings, stored) << "the record is stored before it is announced";
    EXPECT_TRUE(application.isRegisteredForRemoteNotifications());
    // The registration follows the post (only visible when nothing asked for it before).
    if (!registeredBefore) {
        EXPECT_FALSE(registeredAtPost);
    }

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kSettingsPath);
    // The fetch is a GET with the query m=settings and no other parameters.
    EXPECT_EQ(requests[0].query, "m=settings");
}

TEST_F(SettingsFetch, AnswersThatAreNoSettingsRecordStoreNothingAndPostNothing) {
    // A first fetch stores kBare so there is an earlier record to compare against. Clearing posts_
    // leaves only the posts made by the cases.
    fetch(kBare);
    const auto earlier = SettingsManager::shared().appSettings();
    ASSERT_TRUE(earlier);
    posts_.clear();

    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    // Covers wrong top-level kinds, a missing or wrongly typed podcasts address, a body that is no
    // JSON or is empty, and a 404.
    const Case cases[] = {
        {"array at the top", 200, std::string("[") + kBare + "]"},
        {"no podcasts address", 200, R"({"feedUrls": {"radioChannels": "https://h/c3.json"}})"},
        {"podcasts address as a number", 200, R"({"feedUrls": {"radioChannels": "https://h/c3.json", "podcasts": 3}})"},
        {"no feed addresses", 200, "{}"},
        {"not JSON", 200, "<html><body>Vedlikehold</body></html>"},
        {"empty body", 200, ""},
        {"text at the top", 200, R"("https://h/c3.json")"},
        {"not found", 404, "<html><body>Not Found</body></html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so each case's log is checked on its own.
        testing_support::LogCapture log;
        fetch(c.body, c.status);
        // A pointer comparison: the same record object is kept, not a fresh copy.
        EXPECT_EQ(SettingsManager::shared().appSettings(), earlier);
        EXPECT_TRUE(posts_.empty());
        EXPECT_EQ(log.text(), "") << "only transport errors are printed";
    }
}

// The status code alone does not reject an answer: a 500 whose body is a valid record is stored
// and announced.
TEST_F(SettingsFetch, AServerErrorWithASettingsBodyIsRead) {
    fetch(kBare, 500);
    ASSERT_TRUE(SettingsManager::shared().appSettings());
    EXPECT_TRUE(*SettingsManager::shared().appSettings() == record(kBare));
    EXPECT_EQ(posts_.size(), 1u);
}

TEST_F(SettingsFetch, ATransportErrorIsPrintedOnceAndKeepsTheRecord) {
    fetch(kBare);
    const auto earlier = SettingsManager::shared().appSettings();
    posts_.clear();

    testing_support::LogCapture log;
    // An address whose connections are refused; moving FeedHost there makes the next fetch fail in
    // transport.
    const std::string refused = testing_support::LoopbackServer::refusedUrl("");
    Configuration::setInfoDictionaryForTesting(Dictionary{{"FeedHost", refused}});
    SettingsManager::shared().fetchSettings();
    ASSERT_TRUE(waitForAnswer());
    sim_.drain();

    const std::string address = refused + "/services/appmetacontent.ashx";
    // The expected four log lines: a header, the message after "Error:" and two spaces, the
    // message again, and a closing line.
    const std::vector<std::string> frame = {"--- ERROR ---", "Error:  Could not connect to the server (GET " + address + ").",
                                            "Could not connect to the server (GET " + address + ").", "---"};
    EXPECT_EQ(log.lines(), frame);
    EXPECT_EQ(SettingsManager::shared().appSettings(), earlier);
    EXPECT_TRUE(posts_.empty());
}

// A new record replaces the old one rather than merging with it, and the old object stays
// unchanged.
TEST_F(SettingsFetch, ASecondRecordReplacesTheWholeRecordAndIsAnnouncedAgain) {
    fetch(demoSettings());
    const auto first = SettingsManager::shared().appSettings();
    ASSERT_TRUE(first);
    // The demo record has a live TV address, so its absence in the second record shows replacement
    // instead of a merge.
    ASSERT_TRUE(first->liveTV.url);

    fetch(kBare);
    const auto second = SettingsManager::shared().appSettings();
    ASSERT_TRUE(second);
    // Values the feed dropped are missing, not kept from the first record.
    EXPECT_TRUE(*second == record(kBare));
    EXPECT_FALSE(second->liveTV.url);
    EXPECT_FALSE(second->featureToggler.enableAds);
    // A reader that took the first record still holds it whole.
    EXPECT_TRUE(*first == record(demoSettings()));
    ASSERT_EQ(posts_.size(), 2u);
    EXPECT_EQ(posts_[1].settings, second);
}

// Two calls in a row are not merged: two requests go out and two posts follow. waitUntil runs the
// queues until both posts are seen.
TEST_F(SettingsFetch, EachCallSendsItsOwnRequest) {
    server_.serve(kSettingsPath, 200, kBare);
    SettingsManager::shared().fetchSettings();
    SettingsManager::shared().fetchSettings();
    ASSERT_TRUE(sim_.waitUntil([&] { return posts_.size() == 2; }));
    EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(SettingsFetch, AnAddressThatIsNoURLSendsNothing) {
    // A host containing a space gives no valid URL, so the fetch must send nothing, post nothing
    // and log nothing.
    Configuration::setInfoDictionaryForTesting(Dictionary{{"FeedHost", "http://feeds vemora"}});
    testing_support::LogCapture log;
    SettingsManager::shared().fetchSettings();
    // Runs anything queued, so a late post would still be caught.
    sim_.drain();
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_TRUE(posts_.empty());
    EXPECT_EQ(log.text(), "");
}

// Gives the manager's user setting list a private defaults file and an empty info dictionary, so
// building the list reads nothing stored.
class UserSettingsList : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setStandardFileForTesting(folder_ / "UserDefaults.json");
        Configuration::setInfoDictionaryForTesting(Dictionary{});
    }
    void TearDown() override { testing_support::restoreBundleInformation(); }

    testing_support::Simulation sim_;
    testing_support::TempFolder folder_;
};

TEST_F(UserSettingsList, BeforeTheListIsSetEveryQueryIsEmpty) {
    auto& manager = SettingsManager::shared();
    // Empties the shared manager, which an earlier test may have filled.
    manager.setUserSettings({});
    for (const auto section : {Section::General, Section::Podcast, Section::Notification}) {
        EXPECT_EQ(manager.numberOfUserSettings(section), 0u);
        EXPECT_TRUE(manager.userSettings(section).empty());
    }
    // An identifier that is not in the list gives nullptr.
    EXPECT_EQ(manager.userSetting(Id::StreamWifi), nullptr);
}

TEST_F(UserSettingsList, SectionsOfTheBuiltList) {
    auto& manager = SettingsManager::shared();
    manager.setUserSettings(UserSetting::buildSettingsList());

    // The counts add up to the eight built settings, and each section keeps the order of the built
    // list.
    EXPECT_EQ(manager.numberOfUserSettings(Section::General), 4u);
    EXPECT_EQ(manager.numberOfUserSettings(Section::Podcast), 1u);
    EXPECT_EQ(manager.numberOfUserSettings(Section::Notification), 3u);
    std::vector<Id> notification;
    for (const auto& setting : manager.userSettings(Section::Notification)) notification.push_back(setting->id);
    EXPECT_EQ(notification, (std::vector<Id>{Id::NotifyPodcast, Id::NotifyNewsBreak, Id::NotifyLiveTV}));
    std::vector<Id> general;
    for (const auto& setting : manager.userSettings(Section::General)) general.push_back(setting->id);
    EXPECT_EQ(general,
              (std::vector<Id>{Id::RememberChannel, Id::StreamMobile, Id::StreamWifi, Id::PreventScreenLock}));
}

TEST_F(UserSettingsList, ASettingIsTheSharedEntryOfTheList) {
    auto& manager = SettingsManager::shared();
    auto list = UserSetting::buildSettingsList();
    // A list without the live-TV setting, and with the Wi-Fi quality twice.
    std::erase_if(list, [](const auto& setting) { return setting->id == Id::NotifyLiveTV; });
    // Index 2 is StreamWifi, the third setting in built order; the erased entry comes later, so
    // this index is unaffected.
    const auto firstWifi = list[2];
    list.push_back(UserSetting::buildSettingsList()[2]);
    manager.setUserSettings(list);

    EXPECT_EQ(manager.userSetting(Id::NotifyLiveTV), nullptr);
    EXPECT_EQ(manager.userSetting(Id::StreamWifi), firstWifi) << "the first match";
    // The change shows at userSettings()[2], so the lookup hands out the list's shared entry and
    // not a copy.
    manager.userSetting(Id::StreamWifi)->setValue(std::int64_t{0});
    EXPECT_EQ(manager.userSettings()[2]->value(), vemora::UserSettingValue(std::int64_t{0}));
}
