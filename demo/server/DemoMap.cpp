#include "DemoMap.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace demo {

namespace {

using nlohmann::json;

platform::Coordinate coordinateOf(const json& position, const std::string& where) {
    // GeoJSON positions are [longitude, latitude].
    if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number()) {
        throw std::runtime_error(where + ": a position is not [longitude, latitude]");
    }
    const platform::Coordinate coordinate{position[1].get<double>(), position[0].get<double>()};
    if (!platform::isValidCoordinate(coordinate)) throw std::runtime_error(where + ": a position is out of range");
    return coordinate;
}

std::vector<platform::Coordinate> lineOf(const json& positions, const std::string& where) {
    if (!positions.is_array() || positions.size() < 2) throw std::runtime_error(where + ": fewer than two positions");
    std::vector<platform::Coordinate> line;
    for (const auto& position : positions) line.push_back(coordinateOf(position, where));
    return line;
}

}  // namespace

DemoMap DemoMap::read(const std::filesystem::path& folder) {
    const auto townFile = folder / "town.geojson";
    std::ifstream in(townFile, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + townFile.string());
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
            map.streets.push_back(Street{name, kind, lineOf(geometry["coordinates"], where)});
        } else if (type == "Polygon" && (kind == "harbour" || kind == "park")) {
            const auto& rings = geometry["coordinates"];
            if (!rings.is_array() || rings.empty()) throw std::runtime_error(where + ": no outline");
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
    if (!testing_support::Drive::atTrackTimes(*drive)) {
        throw std::runtime_error(driveFile.string() + ": every point needs a time, none before the one before");
    }
    map.drive = std::move(*drive);
    return map;
}

testing_support::Drive DemoMap::driveAtItsTimes() const { return *testing_support::Drive::atTrackTimes(drive); }

}  // namespace demo
