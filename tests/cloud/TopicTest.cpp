/*
 * Tests the cloud topics: how topic names are formed and matched, how the audience list is kept in
 * step with its stored copy, which topics each connection subscribes, what the notification
 * switches do, and which names are refused. The FirebaseTest fixture supplies `manager`,
 * `messaging()`, `connect()`, `setSetting()` and `topicLines()`. The tests rely on each
 * `topicLines()` call returning only the lines logged since the previous call, so a call whose
 * result is dropped clears earlier lines before the step under test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "cloud/Topic.h"

using namespace vemora;
using firebase_testing::FirebaseTest;

namespace {

// Builds the log lines a run of subscriptions is expected to print, in the order given, so a case
// can list bare topic names.
std::vector<std::string> subscribed(const std::vector<std::string>& topics) {
    std::vector<std::string> lines;
    for (const auto& topic : topics) lines.push_back("subscribe(toTopic:) " + topic);
    return lines;
}

}  // namespace

TEST(TopicNameTest, NamesAreMatchedExactly) {
    // Every known topic survives a round trip through its raw value.
    for (const auto topic : kAllTopics) EXPECT_EQ(topicFromRawValue(rawValue(topic)), topic);
    // Matching is exact: no case folding, no prefix match, no trimming, and an id suffix or an
    // empty name gives no topic.
    for (const char* text : {"NewsBreak", "channel", "channel_4", " livetv", ""}) {
        EXPECT_EQ(topicFromRawValue(text), std::nullopt) << text;
    }
    // `topicName` joins the topic and the id with an underscore and keeps the id as given, blank
    // included; the last test shows that such a name is then refused when subscribing.
    EXPECT_EQ(topicName(Topic::audience, " 3"), "audience_ 3");
}

class TopicTest : public FirebaseTest {};

TEST_F(TopicTest, AudienceListsFollowTheRecordByTheUpdateRule) {
    struct Step {
        std::string value;
        std::vector<std::string> lines;
        std::string stored;
    };
    struct Case {
        const char* name;
        std::optional<std::string> storedBefore;
        std::vector<Step> steps;
    };
    // Traces: stored "3,5" and new "5,7" subscribes the added 7 before unsubscribing the removed
    // 3, then stores "5,7". "4,,4," drops the empty pieces but keeps the repeat, so audience_4 is
    // subscribed twice and "4,4" is stored; a following "4" sends nothing. "9,2" against "2,9"
    // sends nothing because the ids are compared regardless of order, yet the new order is stored.
    const std::vector<Case> cases = {
        {"first value", std::nullopt,
         {{"3,5", {"subscribe(toTopic:) audience_3", "subscribe(toTopic:) audience_5"}, "3,5"}}},
        {"added and removed", "3,5",
         {{"5,7", {"subscribe(toTopic:) audience_7", "unsubscribe(fromTopic:) audience_3"}, "5,7"}}},
        {"emptied, then back", "3",
         {{"", {"unsubscribe(fromTopic:) audience_3"}, ""}, {"3", {"subscribe(toTopic:) audience_3"}, "3"}}},
        {"empty with nothing stored", std::nullopt, {{"", {}, ""}}},
        {"repeats and empty pieces", std::nullopt,
         {{"4,,4,", {"subscribe(toTopic:) audience_4", "subscribe(toTopic:) audience_4"}, "4,4"}, {"4", {}, "4"}}},
        {"unchanged ids are left alone", "9,2", {{"2,9", {}, "2,9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no value before, the stored key is removed, so the first sync compares against
        // nothing.
        if (c.storedBefore) {
            FirebaseManager::storeSubscriptions(FIRDataKey::audiences, *c.storedBefore);
        } else {
            platform::UserDefaults::standard().remove("subscriptions-audiences");
        }
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.value);
            // Clears the lines left by storing or by the previous step.
            topicLines();
            manager->syncAudienceTopics(FirebaseManager::splitPieces(step.value));
            EXPECT_EQ(topicLines(), step.lines);
            EXPECT_EQ(FirebaseManager::storedSubscriptions(FIRDataKey::audiences), step.stored);
        }
    }
}

// The expected order on each connection is the bundle's channel, app_ios and app_allusers, then
// livetv and newsbreak when their settings are on, then the stored channels, the stored podcasts
// when the podcast setting is on, and the stored audiences. The stored lists keep repeats, so
// "3,,3,12" gives channel_3 twice and no topic for the empty piece. Only an integer ChannelId
// yields a channel topic; the string "4" yields none.
TEST_F(TopicTest, EachConnectionSubscribesTheFixedTopicsThenTheStoredLists) {
    struct Case {
        const char* name;
        std::optional<platform::Dictionary> info;
        bool liveTv, newsBreak, podcast;
        bool listsWritten;
        std::vector<std::string> topics;
    };
    const platform::Dictionary channel4{{"ChannelId", 4}};
    const std::vector<Case> cases = {
        {"lists never written", channel4, false, false, true, false, {"channel_4", "app_ios", "app_allusers"}},
        {"no channel in the bundle", platform::Dictionary{}, false, false, false, false, {"app_ios", "app_allusers"}},
        {"a channel id of another kind", platform::Dictionary{{"ChannelId", "4"}}, false, false, false, false,
         {"app_ios", "app_allusers"}},
        {"every setting on", channel4, true, true, true, true,
         {"channel_4", "app_ios", "app_allusers", "livetv", "newsbreak", "channel_3", "channel_3", "channel_12",
          "podcast_8", "audience_5"}},
        {"settings off", channel4, false, false, false, true,
         {"channel_4", "app_ios", "app_allusers", "channel_3", "channel_3", "channel_12", "audience_5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Configuration::setInfoDictionaryForTesting(c.info);
        setSetting(UserSettingIdentifier::NotifyLiveTV, c.liveTv);
        setSetting(UserSettingIdentifier::NotifyNewsBreak, c.newsBreak);
        setSetting(UserSettingIdentifier::NotifyPodcast, c.podcast);
        // Each case starts with no stored lists, so a case that writes none sees nothing from an
        // earlier one.
        for (const auto* key : {"subscriptions-channels", "subscriptions-podcasts", "subscriptions-audiences"}) {
            platform::UserDefaults::standard().remove(key);
        }
        if (c.listsWritten) {
            FirebaseManager::storeSubscriptions(FIRDataKey::channels, "3,,3,12");
            FirebaseManager::storeSubscriptions(FIRDataKey::podcasts, "8");
            FirebaseManager::storeSubscriptions(FIRDataKey::audiences, "5");
        }
        topicLines();
        connect();
        EXPECT_EQ(topicLines(), subscribed(c.topics));
    }
    // No case subscribes either development topic.
    for (const auto& topic : messaging().subscribedTopics()) {
        EXPECT_NE(topic, "dev");
        EXPECT_NE(topic, "dev_ios");
    }
}

TEST_F(TopicTest, NotificationSwitchesSubscribeAndUnsubscribeTheirTopics) {
    FirebaseManager::storeSubscriptions(FIRDataKey::podcasts, "8,,11");

    // The podcast switch: on subscribes each stored podcast, off unsubscribes them and keeps the list.
    manager->subscribeToPodcastTopics();
    // Before the podcast switch is set on, subscribing the podcasts sends nothing.
    EXPECT_TRUE(topicLines().empty());
    setSetting(UserSettingIdentifier::NotifyPodcast, true);
    manager->subscribeToPodcastTopics();
    EXPECT_EQ(topicLines(), subscribed({"podcast_8", "podcast_11"}));
    setSetting(UserSettingIdentifier::NotifyPodcast, false);
    manager->unsubscribeFromPodcastTopics();
    EXPECT_EQ(topicLines(), (std::vector<std::string>{"unsubscribe(fromTopic:) podcast_8",
                                                      "unsubscribe(fromTopic:) podcast_11"}));
    // Turning podcasts off leaves the stored list as it was, empty piece included, so turning them
    // on again finds the same ids.
    EXPECT_EQ(FirebaseManager::storedSubscriptions(FIRDataKey::podcasts), "8,,11");
    // Nothing was connected yet, so the podcast unsubscriptions leave the messaging client with no
    // topics.
    EXPECT_EQ(messaging().subscribedTopics(), std::vector<std::string>{});

    // The live-TV switch turned off: unsubscribed at once, and not subscribed again by later connections.
    setSetting(UserSettingIdentifier::NotifyLiveTV, true);
    connect();
    manager->unsubscribeFromTopic("livetv");
    setSetting(UserSettingIdentifier::NotifyLiveTV, false);
    topicLines();
    connect();
    // livetv is missing because the setting is read at each connection, not remembered from the
    // earlier subscription.
    EXPECT_EQ(topicLines(), subscribed({"channel_4", "app_ios", "app_allusers"}));
    // The client lists its topics sorted, not in the order they were subscribed.
    EXPECT_EQ(messaging().subscribedTopics(), (std::vector<std::string>{"app_allusers", "app_ios", "channel_4"}));
}

TEST_F(TopicTest, NamesOutsideTheServicesAlphabetAreRefusedAndNeverSent) {
    // Refused: a blank, a slash, bytes outside the alphabet, a name 901 characters long, and the
    // empty name.
    const std::vector<std::string> refused = {"audience_ 3", "channel_4/5", "podcast_\xC3\xA6", std::string(901, 'a'),
                                              ""};
    for (const auto& topic : refused) {
        manager->subscribeToTopic(topic);
        manager->unsubscribeFromTopic(topic);
    }
    // Percent, tilde, dash, dot and underscore are all accepted.
    manager->subscribeToTopic("audience_%7E-._4");
    EXPECT_EQ(messaging().subscribedTopics(), std::vector<std::string>{"audience_%7E-._4"});
    const auto lines = topicLines();
    // Each refused name logs one line for the subscribe and one for the unsubscribe, and the
    // accepted name logs one: 2 × 5 + 1 = 11.
    ASSERT_EQ(lines.size(), 2 * refused.size() + 1);
    // Every line but the last, which is the accepted subscription, must be a refusal.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_NE(lines[i].find("refused"), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find("\xC3\xA6"), std::string::npos) << "a refused name is not printed";
    }
}
