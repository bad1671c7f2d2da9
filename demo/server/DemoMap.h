#pragma once
// The demo's own small town (demo/map/town.geojson: named streets with a class each, the harbour, the park),
// inside the footprint of "Vemora Oslo", and the drive round its streets (demo/map/drive.gpx). Everything of the
// demo that needs the town or the drive reads them here.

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

    std::string townName;
    std::vector<Street> streets;
    Area harbour;
    Area park;
    testing_support::GpxTrack drive;

    // The town and the drive of the demo's map folder; throws std::runtime_error naming the file and the fault.
    static DemoMap read(const std::filesystem::path& folder);

    // The drive at its own times, looping.
    testing_support::Drive driveAtItsTimes() const;
};

}  // namespace demo
