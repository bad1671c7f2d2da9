#pragma once
// Standard base64 (RFC 4648: "A"-"Z", "a"-"z", "0"-"9", "+", "/"), padded with "=": the data of the defaults
// file and keyed archives, and of the delivery stream's records.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

std::string encodeBase64(const Data& data);
// Nothing when `text` is not padded standard base64 (no white space, no line breaks).
std::optional<Data> decodeBase64(std::string_view text);

}  // namespace platform
