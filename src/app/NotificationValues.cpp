/*
 * Reads one typed value out of a notification's dictionary. Each reader asks the platform for a
 * view of the whole dictionary as one kind, then looks the key up in that view. No view and no key
 * both give nothing.
 */
#include "app/NotificationValues.h"

namespace vemora {

namespace {

template <class Map>
std::optional<typename Map::mapped_type> valueOf(const std::optional<Map>& all, const std::string& key) {
    // No view of that kind means no value for any key, not only for this one.
    if (!all) return std::nullopt;
    const auto it = all->find(key);
    if (it == all->end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<std::int64_t> intOf(const platform::PostedNotification& notification, const std::string& key) {
    return intOf(notification.userInfo, key);
}

std::optional<bool> boolOf(const platform::Dictionary& userInfo, const std::string& key) {
    return valueOf(platform::asBoolDictionary(userInfo), key);
}

std::optional<std::int64_t> intOf(const platform::Dictionary& userInfo, const std::string& key) {
    return valueOf(platform::asIntDictionary(userInfo), key);
}

std::optional<std::string> textOf(const platform::Dictionary& userInfo, const std::string& key) {
    return valueOf(platform::asStringDictionary(userInfo), key);
}

}  // namespace vemora
