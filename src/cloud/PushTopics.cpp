#include "cloud/PushTopics.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <variant>

#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "cloud/Topic.h"
#include "feeds/SettingsManager.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/UserDefaults.h"

namespace vemora {

namespace {

const std::string kSubscriptionsPrefix = "subscriptions-";

std::string childName(FIRDataKey key) { return std::string(rawValue(key)); }

std::shared_ptr<platform::Messaging> messaging() {
    const auto app = platform::CloudApp::defaultApp();
    return app ? app->messaging() : nullptr;
}

}  // namespace

bool PushTopics::isSettingOn(UserSettingIdentifier id) {
    const auto setting = SettingsManager::shared().userSetting(id);
    if (!setting) return false;
    const auto value = setting->value();
    const auto* on = std::get_if<bool>(&value);
    return on && *on;
}

void PushTopics::subscribeToTopic(const std::string& topic) {
    if (!platform::Messaging::isValidTopicName(topic)) {
        // The name may carry anything a record held: its length is shown, not the name.
        debugLog("subscribe(toTopic:) refused: not a valid topic name of", topic.size(), "bytes");
        return;
    }
    debugLog("subscribe(toTopic:)", topic);
    if (const auto client = messaging()) client->subscribe(topic);
}

void PushTopics::unsubscribeFromTopic(const std::string& topic) {
    if (!platform::Messaging::isValidTopicName(topic)) {
        debugLog("unsubscribe(fromTopic:) refused: not a valid topic name of", topic.size(), "bytes");
        return;
    }
    debugLog("unsubscribe(fromTopic:)", topic);
    if (const auto client = messaging()) client->unsubscribe(topic);
}

void PushTopics::subscribeToTopics(const std::vector<std::string>& topics) {
    for (const auto& topic : topics) subscribeToTopic(topic);
}

void PushTopics::subscribeToDefaultTopics() {
    if (const auto channelId = Configuration::channelId()) {
        subscribeToTopic(topicName(Topic::channel, std::to_string(*channelId)));
    }
    subscribeToTopic(std::string(rawValue(Topic::appIos)));
    subscribeToTopic(std::string(rawValue(Topic::appAllUsers)));
    if (isSettingOn(UserSettingIdentifier::NotifyLiveTV)) subscribeToTopic(std::string(rawValue(Topic::liveTv)));
    if (isSettingOn(UserSettingIdentifier::NotifyNewsBreak)) {
        subscribeToTopic(std::string(rawValue(Topic::newsBreak)));
    }
}

void PushTopics::subscribeToChannelTopics() {
    subscribeToStoredTopics(FIRDataKey::channels, std::string(rawValue(Topic::channel)));
}

void PushTopics::subscribeToAudienceTopics() {
    subscribeToStoredTopics(FIRDataKey::audiences, std::string(rawValue(Topic::audience)));
}

void PushTopics::subscribeToPodcastTopics() {
    if (!isSettingOn(UserSettingIdentifier::NotifyPodcast)) return;
    subscribeToStoredTopics(FIRDataKey::podcasts, std::string(rawValue(Topic::podcast)));
}

void PushTopics::unsubscribeFromPodcastTopics() {
    const auto stored = storedSubscriptions(FIRDataKey::podcasts);
    if (!stored) return;
    for (const auto& id : splitIds(*stored)) unsubscribeFromTopic(topicName(Topic::podcast, id));
}

void PushTopics::subscribeToStoredTopics(FIRDataKey key, const std::string& prefix) {
    const auto stored = storedSubscriptions(key);
    if (!stored) return;
    for (const auto& id : splitIds(*stored)) subscribeToTopic(prefix + id);
}

void PushTopics::syncAudienceTopics(const std::vector<std::string>& audiences) {
    std::vector<std::string> ids;
    std::copy_if(audiences.begin(), audiences.end(), std::back_inserter(ids),
                 [](const std::string& id) { return !id.empty(); });
    const auto prefix = Topic::audience;
    const auto stored = storedSubscriptions(FIRDataKey::audiences);
    if (!stored) {
        for (const auto& id : ids) subscribeToTopic(topicName(prefix, id));
    } else {
        const auto oldIds = splitIds(*stored);
        const std::set<std::string> oldSet(oldIds.begin(), oldIds.end());
        const std::set<std::string> newSet(ids.begin(), ids.end());
        for (const auto& id : newSet) {
            if (!oldSet.contains(id)) subscribeToTopic(topicName(prefix, id));
        }
        for (const auto& id : oldSet) {
            if (!newSet.contains(id)) unsubscribeFromTopic(topicName(prefix, id));
        }
    }
    storeSubscriptions(FIRDataKey::audiences, joinIds(ids));
}

std::optional<std::string> PushTopics::storedSubscriptions(FIRDataKey key) {
    return platform::UserDefaults::standard().stringForKey(kSubscriptionsPrefix + childName(key));
}

void PushTopics::storeSubscriptions(FIRDataKey key, const std::string& value) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kSubscriptionsPrefix + childName(key), platform::Value(value));
}

std::string PushTopics::joinIds(const std::vector<std::string>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ',';
        text += ids[i];
    }
    return text;
}

std::vector<std::string> PushTopics::splitPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::vector<std::string> PushTopics::splitIds(const std::string& text) {
    auto pieces = splitPieces(text);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

}  // namespace vemora
