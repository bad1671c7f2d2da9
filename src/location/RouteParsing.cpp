/*
 * Turns the decoded JSON of directions and distance-matrix answers into DirectionsRoute and
 * TravelEstimate values without touching anything else. parseDirectionsAnswer takes the first
 * route and hands it to parseLegs, which reads the first leg and calls parseSteps.
 * parseOverviewPolyline and parseBounds run only when the route is not being recalculated. The
 * helpers find members, take the first object of a list, and read whole numbers and locations,
 * each giving nothing where a key is missing or of another kind.
 */
#include "location/RouteParsing.h"

#include <cmath>

#include "platform/maps/PolylineCodec.h"

namespace vemora {

using platform::Dictionary;
using platform::Value;

namespace {

// Returns a pointer into `object`, valid only while that dictionary lives; it is null when the key
// is absent.
const Value* member(const Dictionary& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

// The first object of the list at `key`; none when it is missing, no list of objects, or empty.
const Dictionary* firstObjectOf(const Dictionary& object, const char* key) {
    const Value* value = member(object, key);
    const auto* list = value ? value->array() : nullptr;
    if (!list || list->empty()) return nullptr;
    // A single non-object entry anywhere rejects the whole list, not just that entry, so [{...},
    // 3] gives nothing.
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
    // A value already held as an integer is returned unchanged; only doubles go through the checks
    // below.
    if (const auto whole = value->asInt()) return whole;
    const auto fraction = value->asDouble();
    if (!fraction || !std::isfinite(*fraction)) return std::nullopt;
    // For example, 125.7 cuts to 125 when cutFractions is set and gives nothing otherwise. 125.0
    // is kept in both cases, since the cut equals the value.
    const double cut = std::trunc(*fraction);
    if (cut != *fraction && !cutFractions) return std::nullopt;
    // The limits are -2^63 and 2^63: -2^63 is accepted because an int64 holds it exactly, while
    // 2^63 and above are rejected.
    if (cut < -9223372036854775808.0 || cut >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

std::optional<platform::Location> locationAt(const Dictionary& object, const char* key) {
    const Dictionary* point = platform::dictionaryValue(object, key);
    if (!point) return std::nullopt;
    const auto latitude = platform::numberValue(*point, "lat");
    const auto longitude = platform::numberValue(*point, "lng");
    // Both numbers are required; a point with only one of them gives no location.
    if (!latitude || !longitude) return std::nullopt;
    return platform::Location{{*latitude, *longitude}};
}

}  // namespace

DirectionsRoute parseDirectionsAnswer(const Dictionary& answer, bool isRecalculating) {
    DirectionsRoute into;
    const Dictionary* route = firstObjectOf(answer, "routes");
    // Without a usable route, every field keeps its default and hasRoute stays false.
    if (!route) return into;
    into.hasRoute = true;
    parseLegs(*route, into);
    // A recalculation reads only the leg data, so the result's overview line stays null and its
    // bounds stay none.
    if (!isRecalculating) {
        parseOverviewPolyline(*route, into);
        parseBounds(*route, into);
    }
    return into;
}

void parseLegs(const Dictionary& route, DirectionsRoute& into) {
    const Dictionary* leg = firstObjectOf(route, "legs");
    if (!leg) return;
    // Without a duration object, both duration fields stay none. Text and value are read
    // independently, so one can be present without the other.
    if (const Dictionary* duration = platform::dictionaryValue(*leg, "duration")) {
        into.durationText = platform::stringValue(*duration, "text");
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
        // As in firstObjectOf, one non-object entry drops every step. Unlike it, an empty list is
        // accepted and adds no steps. Steps are appended to into.steps rather than replacing what
        // is there.
        if (!entry.isDictionary()) return;
    }
    for (const auto& entry : *list) {
        const Dictionary& object = *entry.dictionary();
        Step step;
        if (const Dictionary* distance = platform::dictionaryValue(object, "distance")) {
            // A missing or unreadable distance or duration becomes 0 instead of dropping the step,
            // so each step of the answer gives one entry.
            step.distance = wholeNumberAt(*distance, "value", true).value_or(0);
        }
        if (const Dictionary* duration = platform::dictionaryValue(object, "duration")) {
            step.duration = wholeNumberAt(*duration, "value", true).value_or(0);
        }
        if (const Dictionary* polyline = platform::dictionaryValue(object, "polyline")) {
            step.points = platform::stringValue(*polyline, "points").value_or("");
        }
        step.startLocation = locationAt(object, "start_location");
        into.steps.push_back(std::move(step));
    }
}

void parseOverviewPolyline(const Dictionary& route, DirectionsRoute& into) {
    const Dictionary* overview = platform::dictionaryValue(route, "overview_polyline");
    if (!overview) return;
    const auto points = platform::stringValue(*overview, "points");
    if (!points) return;
    // A points string that does not decode leaves overviewPolyline null.
    const auto path = platform::pathFromEncodedPolyline(*points);
    if (!path) return;
    into.overviewPolyline = std::make_shared<platform::Polyline>(*path);
}

void parseBounds(const Dictionary& route, DirectionsRoute& into) {
    const Dictionary* bounds = platform::dictionaryValue(route, "bounds");
    if (!bounds) return;
    const Dictionary* northeast = platform::dictionaryValue(*bounds, "northeast");
    const Dictionary* southwest = platform::dictionaryValue(*bounds, "southwest");
    if (!northeast || !southwest) return;
    const auto neLat = platform::numberValue(*northeast, "lat");
    const auto neLng = platform::numberValue(*northeast, "lng");
    const auto swLat = platform::numberValue(*southwest, "lat");
    const auto swLng = platform::numberValue(*southwest, "lng");
    if (!neLat || !neLng || !swLat || !swLng) return;
    // Stored as northeast latitude, northeast longitude, southwest latitude, southwest longitude,
    // the order DirectionsRoute::bounds documents.
    into.bounds = std::array<double, 4>{*neLat, *neLng, *swLat, *swLng};
}

std::optional<TravelEstimate> parseDistanceMatrixAnswer(const Dictionary& answer) {
    const Dictionary* row = firstObjectOf(answer, "rows");
    if (!row) return std::nullopt;
    const Dictionary* element = firstObjectOf(*row, "elements");
    if (!element) return std::nullopt;
    const Dictionary* duration = platform::dictionaryValue(*element, "duration");
    if (!duration) return std::nullopt;
    // Unlike the directions reading, cutFractions is false here. A fractional value such as 61.5
    // becomes none while the text is still kept.
    return TravelEstimate{platform::stringValue(*duration, "text"), wholeNumberAt(*duration, "value", false)};
}

}  // namespace vemora
