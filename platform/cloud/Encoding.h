#pragma once
// Text encodings the cloud clients put into addresses and request bodies.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

namespace platform {

// Every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) as "%XX", for a path segment or a query value.
std::string percentEncoded(std::string_view text);

// The address of `path` ("/v1/token") on the service at `base`: the base without a final "/" and without its
// query and fragment, then `path`, then the base's own query and `query` joined by "&". Nothing when that
// forms no URL.
std::optional<URL> serviceAddress(const URL& base, std::string_view path, std::string_view query = {});

}  // namespace platform
