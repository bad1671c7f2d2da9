/*
 * Reads the values that differ between builds from the main bundle's information dictionary, and
 * checks deployment settings against a table of expected kinds. The dictionary is copied once, on
 * the first read, and published through an atomic shared pointer. Every accessor then looks its
 * key up through read, whose converter picks the value's kind. The text accessors with defaults
 * fall back through value_or. deploymentSettingProblem takes its rule from settingRules and turns
 * a misfit into a phrase naming the expected kind and range. setInfoDictionaryForTesting uses up
 * the once flag, so the bundle is never loaded over the dictionary it stored.
 */
#include "app/Configuration.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/URL.h"
#include "platform/maps/TileStore.h"

namespace vemora {

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* defaultFeedHost = "http://127.0.0.1:8080";
constexpr const char* defaultMapsWebServicesHost = "https://maps.googleapis.com";

// The once flag makes the bundle be read a single time even when the first reads race. The atomic
// pointer lets the test setter swap the dictionary while readers keep their own reference.
struct Information {
    std::once_flag taken;
    // Null when the bundle has no information dictionary.
    std::atomic<std::shared_ptr<const Dictionary>> dictionary;
};

Information& information() {
    // A function-local static, made on first use and safe to reach from any thread.
    static Information instance;
    return instance;
}

std::shared_ptr<const Dictionary> infoDictionary() {
    auto& info = information();
    std::call_once(info.taken, [&info] {
        if (const auto* dictionary = platform::Bundle::main().infoDictionary()) {
            // Stores a copy owned by the holder; without a bundle dictionary the pointer stays
            // null and every read yields nothing.
            info.dictionary.store(std::make_shared<const Dictionary>(*dictionary));
        }
    });
    // Hands out a shared reference, so a reader keeps its dictionary alive even if the test setter
    // replaces it meanwhile.
    return info.dictionary.load();
}

// The value under `key` converted by `convert`; missing without a dictionary or the key.
template <class Convert>
auto read(const char* key, Convert convert) -> decltype(convert(std::declval<const Value&>())) {
    const auto dictionary = infoDictionary();
    if (!dictionary) return std::nullopt;
    const auto it = dictionary->find(key);
    if (it == dictionary->end()) return std::nullopt;
    // The result is whatever the converter returns. The converter's return type must be an
    // optional, so the two early std::nullopt returns convert to it.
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
        // An int value is taken as it is. Otherwise a double must be whole and in range: 42.0
        // gives 42, while 42.5 and 1e19 give nothing.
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
        // Any number counts as a flag: 0 gives false, 2 or -1 give true.
        if (const auto number = value.asNumber()) return *number != 0;
        return std::nullopt;
    });
}

// An absent key or a non-text value falls back to the default.
std::string Configuration::feedHost() { return text("FeedHost").value_or(defaultFeedHost); }

std::string Configuration::mapsApiKey() { return text("MapsApiKey").value_or(""); }

std::string Configuration::mapsWebServicesHost() {
    return text("MapsWebServicesHost").value_or(defaultMapsWebServicesHost);
}

std::string Configuration::videoAdServer() { return text("VideoAdServer").value_or(""); }

std::string Configuration::videoAdNetworkCode() { return text("VideoAdNetworkCode").value_or(""); }

std::string Configuration::storeWebHost() { return text("StoreWebHost").value_or(""); }

std::string Configuration::feedbackEmail() { return text("FeedbackEmail").value_or(""); }

std::string Configuration::mapTileURLTemplate() {
    const auto value = text("MapTileURLTemplate").value_or("");
    // A template that fails the check is treated like an unset one (empty), so no tile address is
    // built from it.
    return platform::isValidTileTemplate(value) ? value : "";
}

int Configuration::mapTileMaxZoom() {
    const auto zoom = read("MapTileMaxZoom", [](const Value& value) -> std::optional<double> { return value.asNumber(); });
    // 18.0 gives 18. Missing, 18.5, -1, 23, NaN or infinity all give 19.
    if (!zoom || !std::isfinite(*zoom) || *zoom != std::floor(*zoom) || *zoom < 0 || *zoom > 22) return 19;
    return static_cast<int>(*zoom);
}

std::string Configuration::mapTileAttribution() { return text("MapTileAttribution").value_or(""); }

std::string Configuration::mapLabelTileURLTemplate() {
    const auto value = text("MapLabelTileURLTemplate").value_or("");
    return platform::isValidTileTemplate(value) ? value : "";
}

namespace {

// The kinds the deployment settings are read as.
enum class Setting {
    Text,
    // Text holding an http or https address with a host; empty text leaves the service unset.
    Address,
    // Like Address, but never empty.
    RequiredAddress,
    // A whole number (a fraction holding one counts), from `low` to `high`.
    WholeNumber,
    // Text holding an http or https address with {z}, {x} and {y}; empty text leaves the tiles unset.
    TileTemplate,
    // A number from `low` to `high`.
    Number,
    // A number above 0.
    Positive,
    // A Bool, or a number (true when not 0).
    Flag,
    // A list (its reader names the entries it cannot use).
    List,
};

// A bound left at infinity means no bound on that side. Only WholeNumber and Number read low and
// high; Positive ignores them.
struct SettingRule {
    Setting kind;
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};

// std::less<> lets find take the key without building another string. A key absent from this table
// is never checked.
const std::map<std::string, SettingRule, std::less<>>& settingRules() {
    constexpr double any = std::numeric_limits<double>::infinity();
    static const std::map<std::string, SettingRule, std::less<>> rules = {
        {"CFBundleIdentifier", {Setting::Text}},
        {"CFBundleShortVersionString", {Setting::Text}},
        {"CFBundleVersion", {Setting::Text}},
        {"ChannelId", {Setting::WholeNumber}},
        {"AppId", {Setting::Text}},
        {"StreamQueryStringVariables", {Setting::Text}},
        {"EnableNewsBreakNotification", {Setting::Flag}},
        {"FeedHost", {Setting::RequiredAddress}},
        {"CloudApiKey", {Setting::Text}},
        {"CloudIdentityEndpoint", {Setting::Address}},
        {"CloudTokenEndpoint", {Setting::Address}},
        {"CloudDatabaseURL", {Setting::Address}},
        {"DeliveryStreamEndpoint", {Setting::Address}},
        {"DeliveryStreamRegion", {Setting::Text}},
        {"DeliveryStreamAccessKeyId", {Setting::Text}},
        {"DeliveryStreamSecretAccessKey", {Setting::Text}},
        {"DeliveryStreamDiskByteLimit", {Setting::WholeNumber, 1}},
        {"DeliveryStreamUploadInterval", {Setting::Positive}},
        {"FunctionEndpoint", {Setting::Address}},
        {"FunctionRegion", {Setting::Text}},
        {"AnalyticsTrackingId", {Setting::Text}},
        {"AnalyticsEndpoint", {Setting::Address}},
        {"AnalyticsDiskByteLimit", {Setting::WholeNumber, 1}},
        {"VideoAdServer", {Setting::Address}},
        {"VideoAdNetworkCode", {Setting::Text}},
        {"InterstitialAdServer", {Setting::Address}},
        {"MapsApiKey", {Setting::Text}},
        {"MapsWebServicesHost", {Setting::RequiredAddress}},
        {"LocationBusAddress", {Setting::Text}},
        {"ReceiverApplicationID", {Setting::Text}},
        {"CastDevices", {Setting::List}},
        {"BackgroundFetchInterval", {Setting::Number, 1, any}},
        {"ScreenScale", {Setting::Number, 1, 4}},
        {"StoreWebHost", {Setting::Text}},
        {"FeedbackEmail", {Setting::Text}},
        {"MapTileURLTemplate", {Setting::TileTemplate}},
        {"MapTileMaxZoom", {Setting::WholeNumber, 0, 22}},
        {"MapTileAttribution", {Setting::Text}},
        {"MapLabelTileURLTemplate", {Setting::TileTemplate}},
        {"NetworkInterface", {Setting::Text}},
    };
    return rules;
}

// Every int counts. A double must be finite, have no fraction and be below 2^63 in magnitude, so
// -2^63 as a double is refused here.
bool isWhole(const Value& value) {
    if (value.isInt()) return true;
    const auto number = value.asDouble();
    return number && std::isfinite(*number) && std::trunc(*number) == *number &&
           std::abs(*number) < 9223372036854775808.0;
}

// "4", "0.5".
std::string numberText(double number) {
    // The cast to long long is used only for whole values under 1e15 in magnitude, so 4.0 prints
    // as "4". Fractions and larger values go through formatDouble.
    if (std::trunc(number) == number && std::abs(number) < 1e15) return std::to_string(static_cast<long long>(number));
    return platform::formatDouble(number);
}

}  // namespace

std::optional<std::string> deploymentSettingProblem(const std::string& key, const Value& value) {
    const auto rule = settingRules().find(key);
    // Keys the app does not read are accepted as they are.
    if (rule == settingRules().end()) return std::nullopt;
    const auto [kind, low, high] = rule->second;
    switch (kind) {
        case Setting::Text:
            if (value.isString()) return std::nullopt;
            return "text";
        case Setting::Address:
        case Setting::RequiredAddress: {
            const auto* text = value.string();
            // Empty text passes without further check only for Address; a RequiredAddress value,
            // empty or not, must satisfy isWebAddress.
            if (text && ((text->empty() && kind == Setting::Address) || platform::isWebAddress(*text))) {
                return std::nullopt;
            }
            return "text holding an http or https address (such as \"http://127.0.0.1:8080\")";
        }
        case Setting::WholeNumber:
            // isNumber is checked before asNumber is dereferenced. Examples: MapTileMaxZoom 23
            // gives "a whole number from 0 to 22". DeliveryStreamDiskByteLimit 0 gives "a whole
            // number of 1 or more". ChannelId given as the text "7" gives "a whole number".
            if (value.isNumber() && isWhole(value) && *value.asNumber() >= low && *value.asNumber() <= high) {
                return std::nullopt;
            }
            // The phrase depends on which bounds are finite. An infinite low mentions no range
            // even when high is finite.
            if (std::isinf(low)) return "a whole number";
            if (!std::isinf(high)) return "a whole number from " + numberText(low) + " to " + numberText(high);
            return "a whole number of " + numberText(low) + " or more";
        case Setting::TileTemplate: {
            const auto text = value.asString();
            if (text && (text->empty() || platform::isValidTileTemplate(*text))) return std::nullopt;
            return "text holding an http or https address with {z}, {x} and {y} (such as "
                   "\"http://127.0.0.1:8080/tiles/{z}/{x}/{y}.png\")";
        }
        case Setting::Number: {
            // ScreenScale 5 gives "a number from 1 to 4". BackgroundFetchInterval 0.5 gives "a
            // number of 1 or more".
            const auto number = value.isNumber() ? value.asNumber() : std::nullopt;
            if (number && std::isfinite(*number) && *number >= low && *number <= high) return std::nullopt;
            if (std::isinf(high)) return "a number of " + numberText(low) + " or more";
            return "a number from " + numberText(low) + " to " + numberText(high);
        }
        case Setting::Positive: {
            const auto number = value.isNumber() ? value.asNumber() : std::nullopt;
            // Zero, negatives, infinity and NaN all fail, because the test is finite and above 0.
            if (number && std::isfinite(*number) && *number > 0) return std::nullopt;
            return "a number above 0";
        }
        case Setting::Flag:
            // Accepts the same kinds enableNewsBreakNotification reads: a Bool, or any number.
            if (value.isBool() || value.isNumber()) return std::nullopt;
            return "true or false";
        case Setting::List:
            // Only the container's kind is checked here; its entries are not.
            if (value.isArray()) return std::nullopt;
            return "a list";
    }
    // Reached only for a kind outside the listed enumerators.
    return std::nullopt;
}

void Configuration::setInfoDictionaryForTesting(std::optional<Dictionary> info) {
    auto& holder = information();
    // The empty call marks the flag as taken, so a later infoDictionary never loads the bundle
    // over the dictionary set here. This holds whether the setter runs before or after the first
    // read.
    std::call_once(holder.taken, [] {});
    // Passing no dictionary stores null, so every accessor then gives nothing or its default.
    holder.dictionary.store(info ? std::make_shared<const Dictionary>(std::move(*info)) : nullptr);
}

// With both bundle values missing the line reads "Vemora ? (?)".
std::string versionLine() {
    return "Vemora " + Configuration::bundleShortVersionString().value_or("?") + " (" +
           Configuration::bundleVersion().value_or("?") + ")";
}

}  // namespace vemora
