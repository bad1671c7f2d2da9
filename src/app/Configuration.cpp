#include "app/Configuration.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/Bundle.h"

namespace vemora {

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* defaultFeedHost = "http://127.0.0.1:8080";

struct Information {
    std::once_flag taken;
    // Null when the bundle has no information dictionary.
    std::atomic<std::shared_ptr<const Dictionary>> dictionary;
};

Information& information() {
    static Information instance;
    return instance;
}

std::shared_ptr<const Dictionary> infoDictionary() {
    auto& info = information();
    std::call_once(info.taken, [&info] {
        if (const auto* dictionary = platform::Bundle::main().infoDictionary()) {
            info.dictionary.store(std::make_shared<const Dictionary>(*dictionary));
        }
    });
    return info.dictionary.load();
}

// The value under `key` converted by `convert`; missing without a dictionary or the key.
template <class Convert>
auto read(const char* key, Convert convert) -> decltype(convert(std::declval<const Value&>())) {
    const auto dictionary = infoDictionary();
    if (!dictionary) return std::nullopt;
    const auto it = dictionary->find(key);
    if (it == dictionary->end()) return std::nullopt;
    return convert(it->second);
}

std::optional<std::string> text(const char* key) {
    return read(key, [](const Value& value) { return value.asString(); });
}

}  // namespace

std::optional<std::string> Configuration::bundleShortVersionString() { return text("CFBundleShortVersionString"); }

std::optional<std::string> Configuration::bundleVersion() { return text("CFBundleVersion"); }

std::optional<std::string> Configuration::streamQueryStringVariables() { return text("StreamQueryStringVariables"); }

std::optional<std::string> Configuration::appId() { return text("AppId"); }

std::optional<std::string> Configuration::receiverApplicationId() { return text("ReceiverApplicationID"); }

std::optional<std::int64_t> Configuration::channelId() {
    return read("ChannelId", [](const Value& value) -> std::optional<std::int64_t> {
        if (const auto whole = value.asInt()) return whole;
        const auto fraction = value.asDouble();
        // Only a whole number that fits: 2^63 itself does not.
        if (fraction && std::trunc(*fraction) == *fraction && *fraction >= -9223372036854775808.0 &&
            *fraction < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*fraction);
        }
        return std::nullopt;
    });
}

std::optional<bool> Configuration::enableNewsBreakNotification() {
    return read("EnableNewsBreakNotification", [](const Value& value) -> std::optional<bool> {
        if (const auto flag = value.asBool()) return flag;
        if (const auto number = value.asNumber()) return *number != 0;
        return std::nullopt;
    });
}

std::string Configuration::feedHost() { return text("FeedHost").value_or(defaultFeedHost); }

std::string Configuration::mapsApiKey() { return text("MapsApiKey").value_or(""); }

std::string Configuration::videoAdServer() { return text("VideoAdServer").value_or(""); }

std::string Configuration::videoAdNetworkCode() { return text("VideoAdNetworkCode").value_or(""); }

std::string Configuration::storeWebHost() { return text("StoreWebHost").value_or(""); }

std::string Configuration::feedbackEmail() { return text("FeedbackEmail").value_or(""); }

void Configuration::setInfoDictionaryForTesting(std::optional<Dictionary> info) {
    auto& holder = information();
    std::call_once(holder.taken, [] {});
    holder.dictionary.store(info ? std::make_shared<const Dictionary>(std::move(*info)) : nullptr);
}

std::string versionLine() {
    return "Vemora " + Configuration::bundleShortVersionString().value_or("?") + " (" +
           Configuration::bundleVersion().value_or("?") + ")";
}

}  // namespace vemora
