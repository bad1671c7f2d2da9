#pragma once
// The addresses of the cloud services' calls, made from the endpoints of the settings.

#include <optional>
#include <string_view>

#include "platform/foundation/URL.h"

namespace platform {

// The address of `path` ("/v1/token") on the service at `base`: the base without a final "/" and without its
// query and fragment, then `path`, then the base's own query and `query` joined by "&". Nothing when that
// forms no URL.
std::optional<URL> serviceAddress(const URL& base, std::string_view path, std::string_view query = {});

}  // namespace platform
