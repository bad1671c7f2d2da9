#pragma once
// The JSON tree's name without the JSON library's whole header: for headers that only pass a tree along (a
// reader's parameter, a member reference, a return type). What builds, walks or prints a tree includes
// platform/foundation/JSON.h.

#include <nlohmann/json_fwd.hpp>

namespace platform {

using Json = nlohmann::json;

}  // namespace platform
