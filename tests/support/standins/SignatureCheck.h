#pragma once
// Checks the Signature Version 4 signature of a request that reached a stand-in, as the real services do.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/SigV4.h"

namespace testing_support {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The first value of a header field, by name in any case; empty when absent.
std::string headerField(const HeaderFields& headers, std::string_view name);
std::string lowercasedASCII(std::string_view text);

// Empty when the request carries a valid signature of `credentials` for `region` and `service` that covers
// `requiredHeaders` (lower-case names); otherwise why not.
std::string checkSignatureV4(const std::string& method, const std::string& path, const HeaderFields& headers,
                             const std::string& body, const platform::SigningCredentials& credentials,
                             const std::string& region, const std::string& service,
                             std::initializer_list<const char*> requiredHeaders);

}  // namespace testing_support
