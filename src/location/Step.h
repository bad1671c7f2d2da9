#pragma once
// One step of a driving route, as the directions answer gives it: a plain value, copied freely.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/location/Location.h"

namespace vemora {

struct Step {
    // Metres; 0 when the answer gives none.
    std::int64_t distance = 0;
    // Seconds; 0 when the answer gives none.
    std::int64_t duration = 0;
    // The step's line as an encoded polyline; empty when the answer gives none.
    std::string points;
    // Where the step starts; none when the answer lacks either number.
    std::optional<platform::Location> startLocation;

    bool operator==(const Step&) const = default;
};

}  // namespace vemora
