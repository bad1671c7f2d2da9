#pragma once
// The demo's own small town (demo/map/town.geojson: named streets with a class each, the harbour, the park),
// inside the footprint of "Vemora Oslo", and the drive round its streets (demo/map/drive.gpx). Everything of the
// demo that needs the town or the drive reads them here, the town's street addresses too.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/Location.h"
#include "support/standins/GeoClueStandIn.h"

namespace demo {

struct DemoMap {
    struct Street {
        std::string name;
        // "primary", "secondary", "tertiary", "residential".
        std::string streetClass;
        std::vector<platform::Coordinate> line;
    };
    struct Area {
        std::string name;
        // The outline, closed (the last point is the first).
        std::vector<platform::Coordinate> outline;
    };

    // A house number on a street: along the street's line as drawn, odd numbers on its left and even numbers on
    // its right, one every 50 m on each side (odd from 20 m, even from 45 m), 8 m off the line, none closer than
    // 15 m to the street's end. Each street has a postcode of its own (0150, 0151, ... in the order of the file).
    struct Address {
        // Stable while the street keeps its name: "demo-fjordveien-12".
        std::string placeId;
        std::string street;
        int number = 0;
        std::string postcode;
        platform::Coordinate point;
        // "Fjordveien 12, 0152 Vemoravik, Norge".
        std::string text;
    };

    std::string townName;
    std::vector<Street> streets;
    Area harbour;
    Area park;
    testing_support::GpxTrack drive;

    // The town and the drive of the demo's map folder; throws std::runtime_error naming the file and the fault.
    static DemoMap read(const std::filesystem::path& folder);

    // Every address of the town, by street name and then number.
    std::vector<Address> addresses() const;

    // The drive at its own times, looping.
    testing_support::Drive driveAtItsTimes() const;
};

}  // namespace demo
