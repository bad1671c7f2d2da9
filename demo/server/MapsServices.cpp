/*
 * Answers four map web-service requests (directions, distance matrix, place autocomplete and place
 * details) from the demo town's road network and address list. Each answer is a JSON body plus one
 * report line. route wraps each answering method in a handler that passes in the request's query
 * parameters, hands the report line to the output callback when there is one, and sends the body
 * indented. Each answer checks the key first, then the parameters, and only then looks up places.
 * Coordinates are read only as "lat,lng". The Norwegian distance and duration texts are shared by
 * the bodies and the report lines.
 */
#include "MapsServices.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/foundation/Text.h"
#include "platform/maps/PolylineCodec.h"

namespace demo {

namespace {

using platform::Coordinate;
using platform::Json;

constexpr const char* kJson = "application/json; charset=UTF-8";

// "lat,lng" (blanks allowed after the comma); nothing for anything else, a place by name included.
std::optional<Coordinate> coordinateOf(std::string_view text) {
    // The text is split at the first comma. In "1,2,3" the longitude part is "2,3", which
    // from_chars stops short of, so the end check refuses it.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto read = [](std::string_view part) -> std::optional<double> {
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        double value = 0;
        // from_chars ignores the locale and takes no leading "+", so "+59.9,10.7" is not a
        // coordinate.
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        return value;
    };
    const auto latitude = read(text.substr(0, comma));
    const auto longitude = read(text.substr(comma + 1));
    if (!latitude || !longitude) return std::nullopt;
    const Coordinate coordinate{*latitude, *longitude};
    // Numbers that isValidCoordinate rejects count as not a coordinate, just as text does.
    if (!platform::isValidCoordinate(coordinate)) return std::nullopt;
    return coordinate;
}

std::optional<std::string> parameter(const MapsServices::Query& query, const char* name) {
    const auto found = query.find(name);
    // A parameter given with an empty value still counts as present. It reaches coordinateOf and
    // fails there as not a coordinate, rather than as missing.
    if (found == query.end()) return std::nullopt;
    return found->second;
}

// Five decimals (about a metre), whatever the locale.
std::string shortText(double degrees) {
    char text[32];
    // 59.912345678 becomes "59.91235". Values whose fixed form does not fit in 32 characters give
    // "?".
    const auto [end, error] = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, 5);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string shortText(const Coordinate& coordinate) {
    return shortText(coordinate.latitude) + "," + shortText(coordinate.longitude);
}

// The origin and destination of a report line: the numbers read, or what was wrong (never the text itself).
std::string placeText(const std::optional<std::string>& text, const std::optional<Coordinate>& coordinate) {
    if (coordinate) return shortText(*coordinate);
    return text ? "(not a coordinate)" : "(none)";
}

// The two places a request names under `fromName` and `toName`, as text and as read, and the report line's
// opening: "NAME A to B".
struct AskedPlaces {
    std::optional<std::string> fromText, toText;
    std::optional<Coordinate> from, to;
    std::string line;
};

AskedPlaces askedPlaces(const MapsServices::Query& query, const std::string& name, const char* fromName,
                        const char* toName) {
    AskedPlaces asked;
    asked.fromText = parameter(query, fromName);
    asked.toText = parameter(query, toName);
    if (asked.fromText) asked.from = coordinateOf(*asked.fromText);
    if (asked.toText) asked.to = coordinateOf(*asked.toText);
    // For example "directions: 59.91000,10.75000 to (not a coordinate)", or "(none)" when the
    // parameter is absent.
    asked.line = name + placeText(asked.fromText, asked.from) + " to " + placeText(asked.toText, asked.to);
    return asked;
}

// The report line of a request refused for its key.
std::string refusedLine(const MapsServices::Query& query, const std::string& name) {
    // Tells a missing key from a wrong one only by whether a "key" parameter is present. The key's
    // value never goes into the line.
    return name + "refused a request " + (query.contains("key") ? "with a wrong key" : "without a key");
}

Json locationJson(const Coordinate& coordinate) {
    return {{"lat", coordinate.latitude}, {"lng", coordinate.longitude}};
}

Json measureJson(std::string text, long long value) { return {{"text", std::move(text)}, {"value", value}}; }

// llround rounds halves away from zero, so 2.5 m becomes 3.
long long whole(double value) { return std::llround(value); }

Json distanceJson(double metres) { return measureJson(norwegianDistanceText(whole(metres)), whole(metres)); }
Json durationJson(double seconds) { return measureJson(norwegianDurationText(whole(seconds)), whole(seconds)); }

// A line of the town's streets (always valid coordinates) as the services give it.
Json lineJson(const std::vector<Coordinate>& line) { return {{"points", platform::encodePolyline(line).value_or("")}}; }

Json boundsJson(const std::vector<Coordinate>& line) {
    // Both corners start at the first point, so the line must hold at least one point.
    Coordinate northeast = line.front(), southwest = line.front();
    for (const auto& point : line) {
        northeast.latitude = std::max(northeast.latitude, point.latitude);
        northeast.longitude = std::max(northeast.longitude, point.longitude);
        southwest.latitude = std::min(southwest.latitude, point.latitude);
        southwest.longitude = std::min(southwest.longitude, point.longitude);
    }
    return {{"northeast", locationJson(northeast)}, {"southwest", locationJson(southwest)}};
}

bool sameText(const std::string& a, const std::string& b) {
    // Every character is looked at, whatever the first difference.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    }
    return difference == 0;
}

// Typed words as compared: lower case, blanks at the ends dropped and runs of blanks made one.
std::string comparable(std::string_view text) {
    std::string words;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A blank sets the pending space only once a word has begun, and a trailing blank
            // never adds one. "  Storgata   1 " gives "storgata 1".
            blank = !words.empty();
            continue;
        }
        if (blank) words += ' ';
        blank = false;
        words += c;
    }
    return platform::lowercased(words);
}

// A places answer without results, as the services give one.
Json placesFailure(bool autocomplete, const std::string& status, const char* message) {
    Json body = {{"status", status}};
    // Autocomplete answers carry an empty "predictions" list, and details answers an empty
    // "html_attributions" list.
    if (autocomplete) body["predictions"] = Json::array();
    else body["html_attributions"] = Json::array();
    if (message) body["error_message"] = message;
    return body;
}

// What a places request lacks, as the services word it; nothing when it has what it needs.
std::optional<std::string> placesRequestFault(const MapsServices::Query& query, bool autocomplete) {
    if (!parameter(query, autocomplete ? "input" : "place_id")) {
        return autocomplete ? "Missing the input parameter." : "Missing the place_id parameter.";
    }
    // A missing parameter compares as nullopt, which is unequal to "no". So a request without a
    // language is refused too, and likewise one without components.
    if (parameter(query, "language") != "no") return "This service answers only in Norwegian (language=no).";
    if (autocomplete && parameter(query, "components") != "country:no") {
        return "This service answers only for Norway (components=country:no).";
    }
    return std::nullopt;
}

std::string driveText(const RoadNetwork::Drive& drive) {
    return norwegianDistanceText(whole(drive.metres)) + ", " + norwegianDurationText(whole(drive.seconds));
}

}  // namespace

std::string norwegianDurationText(long long seconds) {
    // Rounds to the nearest minute, with 30 s rounding up and at least 1 min. 89 s gives "1 min",
    // 90 s gives "2 min", 3630 s gives 61 min, "1 time 1 min", and 7200 s gives "2 timer".
    const long long minutes = std::max(1LL, (std::max(0LL, seconds) + 30) / 60);
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    if (hours == 0) return std::to_string(minutes) + " min";
    std::string text = std::to_string(hours) + (hours == 1 ? " time" : " timer");
    if (rest > 0) text += " " + std::to_string(rest) + " min";
    return text;
}

std::string norwegianDistanceText(long long metres) {
    metres = std::max(0LL, metres);
    if (metres < 1000) return std::to_string(metres) + " m";
    // From 10 km on, the value rounds to whole kilometres: 10499 m gives "10 km".
    if (metres >= 10000) return std::to_string((metres + 500) / 1000) + " km";
    // Below that it rounds to tenths with a decimal comma. 1250 m gives 13 tenths, "1,3 km". 1049
    // m gives 10 tenths, "1 km". 9960 m gives 100 tenths, "10 km".
    const long long tenths = (metres + 50) / 100;
    if (tenths % 10 == 0) return std::to_string(tenths / 10) + " km";
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " km";
}

MapsServices::MapsServices(const DemoMap& map, std::string apiKey, std::function<void(std::string_view line)> output)
    : townName_(map.townName), network_(map), addresses_(map.addresses()), apiKey_(std::move(apiKey)), output_(std::move(output)) {}

void MapsServices::route(httplib::Server& server) {
    // Each handler keeps this and a pointer to a const answering method, so the MapsServices must
    // outlive the server's routes.
    const auto serve = [this](Answer (MapsServices::*answer)(const Query&) const) {
        return [this, answer](const httplib::Request& req, httplib::Response& res) {
            const Answer made = (this->*answer)(req.params);
            // The report line is dropped when no output callback was given.
            if (output_) output_(made.line);
            res.set_content(made.body.dump(2), kJson);
        };
    };
    server.Get("/maps/api/directions/json", serve(&MapsServices::directions));
    server.Get("/maps/api/distancematrix/json", serve(&MapsServices::distanceMatrix));
    server.Get("/maps/api/place/autocomplete/json", serve(&MapsServices::autocomplete));
    server.Get("/maps/api/place/details/json", serve(&MapsServices::placeDetails));
}

bool MapsServices::keyAccepted(const Query& query) const {
    const auto key = parameter(query, "key");
    // An empty configured key refuses every request, whatever key is sent. The comparison goes
    // through sameText.
    return !apiKey_.empty() && key && sameText(*key, apiKey_);
}

std::string MapsServices::addressOf(const RoadNetwork::Place& place) const {
    // Gives "street, town", or the street alone when the town has no name.
    return townName_.empty() ? place.street : place.street + ", " + townName_;
}

MapsServices::Answer MapsServices::directions(const Query& query) const {
    const std::string name = "directions: ";
    if (!keyAccepted(query)) {
        return {{{"error_message", "The provided API key is invalid."}, {"routes", Json::array()},
                 {"status", "REQUEST_DENIED"}},
                refusedLine(query, name)};
    }
    // The binding names follow AskedPlaces' member order: texts first, then the coordinates read,
    // then the line.
    const auto [originText, destinationText, origin, destination, asked] =
        askedPlaces(query, name, "origin", "destination");
    // A missing parameter gives INVALID_REQUEST. One present but not read as a coordinate gives
    // NOT_FOUND. Two read places with no drive between them give ZERO_RESULTS.
    if (!originText || !destinationText) {
        return {{{"error_message", "Invalid request. Missing the 'origin' or 'destination' parameter."},
                 {"routes", Json::array()},
                 {"status", "INVALID_REQUEST"}},
                asked + ": INVALID_REQUEST"};
    }
    if (!origin || !destination) {
        return {{{"routes", Json::array()}, {"status", "NOT_FOUND"}}, asked + ": NOT_FOUND"};
    }
    const auto drive = network_.quickest(*origin, *destination);
    if (!drive) return {{{"routes", Json::array()}, {"status", "ZERO_RESULTS"}}, asked + ": ZERO_RESULTS"};

    Json steps = Json::array();
    for (const auto& run : drive->runs) {
        // Each run of the drive becomes one step, with its start and end taken from its line's
        // first and last points.
        steps.push_back({{"distance", distanceJson(run.metres)},
                         {"duration", durationJson(run.seconds)},
                         {"end_location", locationJson(run.line.back())},
                         {"polyline", lineJson(run.line)},
                         {"start_location", locationJson(run.line.front())},
                         {"travel_mode", "DRIVING"}});
    }
    // The whole drive's line supplies both the route's bounds and its overview polyline.
    const auto line = drive->line();
    Json leg = {{"distance", distanceJson(drive->metres)},
                {"duration", durationJson(drive->seconds)},
                {"end_address", addressOf(drive->to)},
                {"end_location", locationJson(drive->to.point)},
                {"start_address", addressOf(drive->from)},
                {"start_location", locationJson(drive->from.point)},
                {"steps", std::move(steps)}};
    Json route = {{"bounds", boundsJson(line)},
                  {"legs", Json::array({std::move(leg)})},
                  {"overview_polyline", lineJson(line)}};
    return {{{"routes", Json::array({std::move(route)})}, {"status", "OK"}},
            asked + ": " + std::to_string(drive->runs.size()) + (drive->runs.size() == 1 ? " step, " : " steps, ") +
                driveText(*drive)};
}

MapsServices::Answer MapsServices::distanceMatrix(const Query& query) const {
    const std::string name = "distance matrix: ";
    if (!keyAccepted(query)) {
        return {{{"error_message", "The provided API key is invalid."},
                 {"destination_addresses", Json::array()},
                 {"origin_addresses", Json::array()},
                 {"rows", Json::array()},
                 {"status", "REQUEST_DENIED"}},
                refusedLine(query, name)};
    }
    const auto [originText, destinationText, origin, destination, asked] =
        askedPlaces(query, name, "origins", "destinations");
    if (!originText || !destinationText) {
        return {{{"destination_addresses", Json::array()},
                 {"error_message", "Invalid request. Missing the 'origins' or 'destinations' parameter."},
                 {"origin_addresses", Json::array()},
                 {"rows", Json::array()},
                 {"status", "INVALID_REQUEST"}},
                asked + ": INVALID_REQUEST"};
    }
    // The network is asked only when both places were read.
    const auto drive = origin && destination ? network_.quickest(*origin, *destination) : std::nullopt;
    Json element;
    std::string outcome;
    // Unlike directions, a place that cannot be read or reached only sets the element's status.
    // The top-level status stays OK.
    if (!origin || !destination) {
        element = {{"status", "NOT_FOUND"}};
        outcome = "NOT_FOUND";
    } else if (!drive) {
        element = {{"status", "ZERO_RESULTS"}};
        outcome = "ZERO_RESULTS";
    } else {
        element = {{"distance", distanceJson(drive->metres)},
                   {"duration", durationJson(drive->seconds)},
                   {"status", "OK"}};
        outcome = driveText(*drive);
    }
    const auto address = [this](const std::optional<Coordinate>& place) {
        // An address is given only when the place lies within kMaxOffNetworkMetres of the network.
        // Otherwise, and for places not read, it is an empty string.
        const auto nearest = place ? network_.nearest(*place) : std::nullopt;
        return nearest && nearest->offNetworkMetres <= RoadNetwork::kMaxOffNetworkMetres ? addressOf(*nearest)
                                                                                         : std::string();
    };
    Json row = {{"elements", Json::array({std::move(element)})}};
    return {{{"destination_addresses", Json::array({address(destination)})},
             {"origin_addresses", Json::array({address(origin)})},
             {"rows", Json::array({std::move(row)})},
             {"status", "OK"}},
            asked + ": " + outcome};
}

MapsServices::Answer MapsServices::autocomplete(const Query& query) const {
    const std::string name = "places: autocomplete ";
    if (!keyAccepted(query)) {
        return {placesFailure(true, "REQUEST_DENIED", "The provided API key is invalid."), refusedLine(query, name)};
    }
    if (const auto fault = placesRequestFault(query, true)) {
        return {placesFailure(true, "INVALID_REQUEST", fault->c_str()), name + "INVALID_REQUEST"};
    }
    // The dereference holds because placesRequestFault has already confirmed that "input" is
    // present.
    const std::string typed = comparable(*parameter(query, "input"));
    Json predictions = Json::array();
    // Input made only of blanks compares as empty, finds nothing and is answered with
    // ZERO_RESULTS.
    if (!typed.empty()) {
        for (const auto& address : addresses_) {
            // Matches a prefix of the whole lower-cased address text, in the address list's order.
            if (!platform::lowercased(address.text).starts_with(typed)) continue;
            const std::string street = address.street + " " + std::to_string(address.number);
            // Skips the street and number plus two more characters, clamped to the text's length.
            // For "Storgata 1, Sentrum" this gives "Sentrum", and for a text no longer than that
            // it gives an empty string.
            const std::string rest = address.text.substr(std::min(street.size() + 2, address.text.size()));
            predictions.push_back({{"description", address.text},
                                   {"place_id", address.placeId},
                                   {"structured_formatting", {{"main_text", street}, {"secondary_text", rest}}},
                                   {"types", Json::array({"premise", "street_address", "geocode"})}});
            // Stops at kMaxPredictions, so later matches in the list are never offered.
            if (predictions.size() == kMaxPredictions) break;
        }
    }
    if (predictions.empty()) return {placesFailure(true, "ZERO_RESULTS", nullptr), name + "ZERO_RESULTS"};
    const auto count = predictions.size();
    return {{{"predictions", std::move(predictions)}, {"status", "OK"}},
            name + std::to_string(count) + (count == 1 ? " prediction" : " predictions")};
}

MapsServices::Answer MapsServices::placeDetails(const Query& query) const {
    const std::string name = "places: details ";
    if (!keyAccepted(query)) {
        return {placesFailure(false, "REQUEST_DENIED", "The provided API key is invalid."), refusedLine(query, name)};
    }
    if (const auto fault = placesRequestFault(query, false)) {
        return {placesFailure(false, "INVALID_REQUEST", fault->c_str()), name + "INVALID_REQUEST"};
    }
    const auto placeId = *parameter(query, "place_id");
    // The first address with an equal id wins.
    const auto found = std::find_if(addresses_.begin(), addresses_.end(),
                                    [&](const DemoMap::Address& address) { return address.placeId == placeId; });
    if (found == addresses_.end()) return {placesFailure(false, "NOT_FOUND", nullptr), name + "NOT_FOUND"};
    Json result = {{"formatted_address", found->text},
                   {"geometry", {{"location", locationJson(found->point)}}},
                   {"place_id", found->placeId}};
    // The report line ends with the found address text.
    return {{{"html_attributions", Json::array()}, {"result", std::move(result)}, {"status", "OK"}},
            name + found->text};
}

}  // namespace demo
