#pragma once
// The readers of a notification's values, shared by the catalogue's payloads and the observers.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace vemora {

// A value of a notification's dictionary under `key`, read only when every value of the dictionary has the
// expected kind (all Bool, all whole numbers, all text); otherwise, or without the key, nothing.
std::optional<std::int64_t> intOf(const platform::PostedNotification& notification, const std::string& key);
// The same rule over a dictionary.
std::optional<bool> boolOf(const platform::Dictionary& userInfo, const std::string& key);
std::optional<std::int64_t> intOf(const platform::Dictionary& userInfo, const std::string& key);
std::optional<std::string> textOf(const platform::Dictionary& userInfo, const std::string& key);

}  // namespace vemora
