#include "location/RouteParsing.h"

#include <cmath>

#include "platform/maps/PolylineCodec.h"

namespace vemora {

using platform::Dictionary;
using platform::Value;

namespace {

const Value* member(const Dictionary& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

const Dictionary* objectAt(const Dictionary& object, const char* key) {
    const Value* value = member(object, key);
    return value ? value->dictionary() : nullptr;
}

std::optional<std::string> textAt(const Dictionary& object, const char* key) {
    const Value* value = member(object, key);
    return value ? value->asString() : std::nullopt;
}

std::optional<double> numberAt(const Dictionary& object, const char* key) {
    const Value* value = member(object, key);
    return value ? value->asNumber() : std::nullopt;
}

// The first object of the list at `key`; none when it is missing, no list of objects, or empty.
const Dictionary* firstObjectOf(const Dictionary& object, const char* key) {
    const Value* value = member(object, key);
    const auto* list = value ? value->array() : nullptr;
    if (!list || list->empty()) return nullptr;
    for (const auto& entry : *list) {
        if (!entry.isDictionary()) return nullptr;
    }
    return list->front().dictionary();
}

// A whole number from the answer: whole numbers as they are, fractions cut towards zero when `cutFractions`, and
// nothing for what a 64-bit whole number cannot hold (converting that would be undefined).
std::optional<std::int64_t> wholeNumberAt(const Dictionary& object, const char* key, bool cutFractions) {
    const Value* value = member(object, key);
    if (!value) return std::nullopt;
    if (const auto whole = value->asInt()) return whole;
    const auto fraction = value->asDouble();
    if (!fraction || !std::isfinite(*fraction)) return std::nullopt;
    const double cut = std::trunc(*fraction);
    if (cut != *fraction && !cutFractions) return std::nullopt;
    if (cut < -9223372036854775808.0 || cut >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

std::optional<platform::Location> locationAt(const Dictionary& object, const char* key) {
    const Dictionary* point = objectAt(object, key);
    if (!point) return std::nullopt;
    const auto latitude = numberAt(*point, "lat");
    const auto longitude = numberAt(*point, "lng");
    if (!latitude || !longitude) return std::nullopt;
    return platform::Location{{*latitude, *longitude}};
}

}  // namespace

DirectionsRoute parseDirectionsAnswer(const Dictionary& answer, bool isRecalculating) {
    DirectionsRoute into;
    const Dictionary* route = firstObjectOf(answer, "routes");
    if (!route) return into;
    into.hasRoute = true;
    parseLegs(*route, into);
    if (!isRecalculating) {
        parseOverviewPolyline(*route, into);
        parseBounds(*route, into);
    }
    return into;
}

void parseLegs(const Dictionary& route, DirectionsRoute& into) {
    const Dictionary* leg = firstObjectOf(route, "legs");
    if (!leg) return;
    if (const Dictionary* duration = objectAt(*leg, "duration")) {
        into.durationText = textAt(*duration, "text");
        into.durationValue = wholeNumberAt(*duration, "value", true);
    }
    into.endLocation = locationAt(*leg, "end_location");
    parseSteps(*leg, into);
}

void parseSteps(const Dictionary& leg, DirectionsRoute& into) {
    const Value* value = member(leg, "steps");
    const auto* list = value ? value->array() : nullptr;
    if (!list) return;
    for (const auto& entry : *list) {
        if (!entry.isDictionary()) return;
    }
    for (const auto& entry : *list) {
        const Dictionary& object = *entry.dictionary();
        Step step;
        if (const Dictionary* distance = objectAt(object, "distance")) {
            step.distance = wholeNumberAt(*distance, "value", true).value_or(0);
        }
        if (const Dictionary* duration = objectAt(object, "duration")) {
            step.duration = wholeNumberAt(*duration, "value", true).value_or(0);
        }
        if (const Dictionary* polyline = objectAt(object, "polyline")) {
            step.points = textAt(*polyline, "points").value_or("");
        }
        step.startLocation = locationAt(object, "start_location");
        into.steps.push_back(std::move(step));
    }
}

void parseOverviewPolyline(const Dictionary& route, DirectionsRoute& into) {
    const Dictionary* overview = objectAt(route, "overview_polyline");
    if (!overview) return;
    const auto points = textAt(*overview, "points");
    if (!points) return;
    const auto path = platform::pathFromEncodedPolyline(*points);
    if (!path) return;
    into.overviewPolyline = std::make_shared<platform::Polyline>(*path);
}

void parseBounds(const Dictionary& route, DirectionsRoute& into) {
    const Dictionary* bounds = objectAt(route, "bounds");
    if (!bounds) return;
    const Dictionary* northeast = objectAt(*bounds, "northeast");
    const Dictionary* southwest = objectAt(*bounds, "southwest");
    if (!northeast || !southwest) return;
    const auto neLat = numberAt(*northeast, "lat");
    const auto neLng = numberAt(*northeast, "lng");
    const auto swLat = numberAt(*southwest, "lat");
    const auto swLng = numberAt(*southwest, "lng");
    if (!neLat || !neLng || !swLat || !swLng) return;
    into.bounds = std::array<double, 4>{*neLat, *neLng, *swLat, *swLng};
}

std::optional<TravelEstimate> parseDistanceMatrixAnswer(const Dictionary& answer) {
    const Dictionary* row = firstObjectOf(answer, "rows");
    if (!row) return std::nullopt;
    const Dictionary* element = firstObjectOf(*row, "elements");
    if (!element) return std::nullopt;
    const Dictionary* duration = objectAt(*element, "duration");
    if (!duration) return std::nullopt;
    return TravelEstimate{textAt(*duration, "text"), wholeNumberAt(*duration, "value", false)};
}

}  // namespace vemora
