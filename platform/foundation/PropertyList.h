#pragma once
// Property lists in their XML form: <plist> holding one of <dict> (<key> then value, in pairs), <array>,
// <string>, <integer>, <real>, <true/> and <false/>, read into a Value. Any other element (a date, data) makes
// the document unreadable.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

// The value the document holds; nothing when it is not a well-formed property list.
std::optional<Value> parsePropertyList(std::string_view text);
// The same for a file; nothing when it cannot be read.
std::optional<Value> readPropertyList(const std::filesystem::path& file);

}  // namespace platform
