/*
 * Builds the demo town from town.geojson and drive.gpx: named streets as lines, one harbour and
 * one park as outlines, and a timed drive. read checks everything up front and throws
 * std::runtime_error naming the file and feature, so later calls can rely on the data, for example
 * on every street having at least two points. addresses() then derives house numbers, places and
 * postcodes from the streets alone, on a flat-ground approximation.
 */
#include "DemoMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/foundation/Text.h"
#include "platform/maps/Geodesy.h"
#include "platform/maps/Path.h"

#include <nlohmann/json.hpp>

namespace demo {

namespace {

using nlohmann::json;

platform::Coordinate coordinateOf(const json& position, const std::string& where) {
    // GeoJSON positions are [longitude, latitude].
    if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number()) {
        // GeoJSON puts longitude first, so the two numbers are swapped into the latitude-first
        // Coordinate below.
        throw std::runtime_error(where + ": a position is not [longitude, latitude]");
    }
    const platform::Coordinate coordinate{position[1].get<double>(), position[0].get<double>()};
    if (!platform::isValidCoordinate(coordinate)) throw std::runtime_error(where + ": a position is out of range");
    return coordinate;
}

std::vector<platform::Coordinate> lineOf(const json& positions, const std::string& where) {
    // A line needs two positions to have a length and a direction, which pointAlong relies on.
    if (!positions.is_array() || positions.size() < 2) throw std::runtime_error(where + ": fewer than two positions");
    std::vector<platform::Coordinate> line;
    for (const auto& position : positions) line.push_back(coordinateOf(position, where));
    return line;
}

// Odd numbers start 20 m along a street on its left, even ones 45 m along on its right, each side
// then every 50 m, 8 m off the line, and none nearer than 15 m to the street's end.
constexpr double kFirstOdd = 20.0;
constexpr double kFirstEven = 45.0;
constexpr double kSpacing = 50.0;
constexpr double kOffStreet = 8.0;
constexpr double kClearOfEnd = 15.0;
// Streets get postcodes 0150, 0151, … in the order the town file lists them.
constexpr int kFirstPostcode = 150;

// The point `metres` along `line` (its end when the line is shorter), and that way off it to the left (negative:
// to the right) of its direction there. Over the town's few hundred metres the ground is flat enough.
platform::Coordinate pointAlong(const std::vector<platform::Coordinate>& line, double metres, double leftMetres) {
    const double metresPerDegree = platform::kEarthRadiusMetres * std::numbers::pi / 180.0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const auto& a = line[i - 1];
        const auto& b = line[i];
        const double length = platform::distanceBetween(a, b);
        // Each segment the point lies beyond is used up; the last one is used whatever remains,
        // and the clamp below then stops the point at the line's end.
        if (metres > length && i + 1 < line.size()) {
            metres -= length;
            continue;
        }
        const double share = length > 0 ? std::clamp(metres / length, 0.0, 1.0) : 0.0;
        // East distances shrink with the cosine of the latitude, taken at the segment's start.
        const double cosine = std::cos(a.latitude * std::numbers::pi / 180.0);
        const double east = (b.longitude - a.longitude) * cosine * metresPerDegree;
        const double north = (b.latitude - a.latitude) * metresPerDegree;
        const double norm = std::hypot(east, north);
        // Left of the direction (east, north) is (-north, east).
        const double leftEast = norm > 0 ? -north / norm : 0;
        // For a segment heading north, (0, 1), left is (-1, 0), west; a zero-length segment gives
        // no offset at all.
        const double leftNorth = norm > 0 ? east / norm : 0;
        // The offset in metres becomes degrees by dividing by metres per degree, and for longitude
        // also by the cosine.
        return {a.latitude + (b.latitude - a.latitude) * share + leftNorth * leftMetres / metresPerDegree,
                a.longitude + (b.longitude - a.longitude) * share +
                    leftEast * leftMetres / (metresPerDegree * cosine)};
    }
    // Reached only for a line of fewer than two points.
    return line.back();
}

std::string placeIdOf(const std::string& street, int number) {
    std::string id = "demo-";
    for (const char c : platform::lowercased(street)) id += c == ' ' ? '-' : c;
    // "Storgata Nord" number 3 gives "demo-storgata-nord-3"; only spaces are replaced.
    return id + "-" + std::to_string(number);
}

}  // namespace

std::vector<DemoMap::Address> DemoMap::addresses() const {
    std::vector<Address> addresses;
    for (std::size_t index = 0; index < streets.size(); ++index) {
        const Street& street = streets[index];
        char postcode[8];
        // The modulo and "%04d" keep the code four digits with leading zeros, so the street at
        // index 2 gets "0152".
        std::snprintf(postcode, sizeof postcode, "%04d", (kFirstPostcode + static_cast<int>(index)) % 10000);
        const double length = platform::pathLength(platform::Path(street.line));
        const auto add = [&](int number, double metres, double left) {
            Address address{placeIdOf(street.name, number), street.name, number, postcode,
                            pointAlong(street.line, metres, left), {}};
            address.text = street.name + " " + std::to_string(number) + ", " + postcode +
                           (townName.empty() ? "" : " " + townName) + ", Norge";
            addresses.push_back(std::move(address));
        };
        // On a 130 m street the limit is 115 m: odd houses sit at 20 and 70 m (1, 3), even ones at
        // 45 and 95 m (2, 4).
        for (int house = 0; kFirstOdd + house * kSpacing <= length - kClearOfEnd; ++house) {
            add(2 * house + 1, kFirstOdd + house * kSpacing, kOffStreet);
        }
        for (int house = 0; kFirstEven + house * kSpacing <= length - kClearOfEnd; ++house) {
            add(2 * house + 2, kFirstEven + house * kSpacing, -kOffStreet);
        }
    }
    // Sorted by street name ignoring case, then by number; the stable sort keeps file order
    // between streets sharing a name.
    std::stable_sort(addresses.begin(), addresses.end(), [](const Address& a, const Address& b) {
        const auto left = platform::lowercased(a.street);
        const auto right = platform::lowercased(b.street);
        return left != right ? left < right : a.number < b.number;
    });
    return addresses;
}

DemoMap DemoMap::read(const std::filesystem::path& folder) {
    const auto townFile = folder / "town.geojson";
    std::ifstream in(townFile, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + townFile.string());
    // Parsing without exceptions turns broken JSON into a value that is not an object, so it fails
    // with the same message as a wrong structure.
    const json town = json::parse(in, nullptr, false);
    if (!town.is_object() || town.value("type", "") != "FeatureCollection" || !town.contains("features") ||
        !town["features"].is_array()) {
        throw std::runtime_error(townFile.string() + ": no GeoJSON feature collection");
    }
    DemoMap map;
    map.townName = town.value("name", "");
    for (const auto& feature : town["features"]) {
        const auto& properties = feature.value("properties", json::object());
        const std::string name = properties.is_object() ? properties.value("name", "") : "";
        const std::string kind = properties.is_object() ? properties.value("class", "") : "";
        const auto& geometry = feature.value("geometry", json::object());
        const std::string type = geometry.is_object() ? geometry.value("type", "") : "";
        const std::string where = townFile.string() + ": \"" + name + "\"";
        if (name.empty() || kind.empty()) throw std::runtime_error(townFile.string() + ": a feature without a name or class");
        if (!geometry.contains("coordinates")) throw std::runtime_error(where + ": no coordinates");
        if (type == "LineString") {
            // Every LineString is a street, whatever its class.
            map.streets.push_back(Street{name, kind, lineOf(geometry["coordinates"], where)});
        } else if (type == "Polygon" && (kind == "harbour" || kind == "park")) {
            const auto& rings = geometry["coordinates"];
            if (!rings.is_array() || rings.empty()) throw std::runtime_error(where + ": no outline");
            // Only the outer ring is kept; a later harbour or park replaces an earlier one.
            Area area{name, lineOf(rings[0], where)};
            (kind == "harbour" ? map.harbour : map.park) = std::move(area);
        } else {
            throw std::runtime_error(where + ": a " + type + " of class " + kind + " is not part of the town");
        }
    }
    if (map.streets.empty() || map.harbour.outline.empty() || map.park.outline.empty()) {
        throw std::runtime_error(townFile.string() + ": the town needs streets, a harbour and a park");
    }
    std::string problem;
    const auto driveFile = folder / "drive.gpx";
    auto drive = testing_support::GpxTrack::read(driveFile, &problem);
    if (!drive) throw std::runtime_error(driveFile.string() + ": " + problem);
    // The track is checked here, so driveAtItsTimes can dereference the same call's result without
    // checking again.
    if (!testing_support::Drive::atTrackTimes(*drive)) {
        throw std::runtime_error(driveFile.string() + ": every point needs a time, none before the one before");
    }
    map.drive = std::move(*drive);
    return map;
}

testing_support::Drive DemoMap::driveAtItsTimes() const { return *testing_support::Drive::atTrackTimes(drive); }

}  // namespace demo
