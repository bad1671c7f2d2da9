#pragma once
// The push topics the installation subscribes: the fixed topics (the bundle's channel, "app_ios", "app_allusers",
// and "livetv" and "newsbreak" when their notification settings are on), and the channel, podcast and audience
// topics of the subscription lists kept in the user defaults ("subscriptions-" + the record child's name). A topic
// name outside the messaging service's alphabet is refused with a line and never sent. Safe from any thread.

#include <optional>
#include <string>
#include <vector>

#include "cloud/FIRDataKey.h"
#include "feeds/UserSetting.h"

namespace vemora {

class PushTopics {
public:
    static void subscribeToTopic(const std::string& topic);
    static void unsubscribeFromTopic(const std::string& topic);
    static void subscribeToTopics(const std::vector<std::string>& topics);
    static void subscribeToDefaultTopics();
    static void subscribeToChannelTopics();
    static void subscribeToAudienceTopics();
    // Only while the podcast notification setting is on.
    static void subscribeToPodcastTopics();
    static void unsubscribeFromPodcastTopics();
    static void subscribeToStoredTopics(FIRDataKey key, const std::string& prefix);
    // The update rule for the audiences: the record's "audiences" text cut at every ",".
    static void syncAudienceTopics(const std::vector<std::string>& audiences);

    // A notification setting counts as on only when it exists and holds the Boolean true.
    static bool isSettingOn(UserSettingIdentifier id);

    // The subscription list kept for a record child ("subscriptions-" + its name); none when never written.
    static std::optional<std::string> storedSubscriptions(FIRDataKey key);
    static void storeSubscriptions(FIRDataKey key, const std::string& value);
    // The ids of a list text: cut at every ",", empty pieces dropped, order and repeats kept.
    static std::vector<std::string> splitIds(const std::string& text);
    // Cut at every ",", empty pieces kept.
    static std::vector<std::string> splitPieces(const std::string& text);
    // The ids joined with ",".
    static std::string joinIds(const std::vector<std::string>& ids);
};

}  // namespace vemora
