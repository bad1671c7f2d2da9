#pragma once
// The streets of the demo town as a road network: where a place meets the network, and the quickest drive between
// two places along the streets, cut into one run per street driven along.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "DemoMap.h"
#include "platform/location/Location.h"

namespace demo {

class RoadNetwork {
public:
    // A place further than this from every street is off the network: no drive starts or ends there.
    static constexpr double kMaxOffNetworkMetres = 2000.0;

    // The driving speed on a street of `streetClass`, in metres per second.
    static double speedOf(const std::string& streetClass);

    // The point of the streets nearest a place.
    struct Place {
        platform::Coordinate point;
        // The street it lies on (its name).
        std::string street;
        // From the place to `point`.
        double offNetworkMetres = 0;
    };

    // A stretch driven along one street.
    struct Run {
        std::string street;
        // From its start to its end, two points at least.
        std::vector<platform::Coordinate> line;
        double metres = 0;
        double seconds = 0;
    };

    struct Drive {
        Place from;
        Place to;
        // In driving order; consecutive runs are on different streets. A drive that starts where it ends has one run
        // of no length.
        std::vector<Run> runs;
        double metres = 0;
        double seconds = 0;

        // The whole line, from `from.point` to `to.point`.
        std::vector<platform::Coordinate> line() const;
    };

    // Streets meet where their lines share a point (within a metre).
    explicit RoadNetwork(const DemoMap& map);

    // Nothing when the network has no streets or `place` is not a valid coordinate.
    std::optional<Place> nearest(const platform::Coordinate& place) const;

    // The quickest drive between the points of the network nearest `from` and `to`; nothing when either is
    // further than kMaxOffNetworkMetres from the streets or no street leads from one to the other.
    std::optional<Drive> quickest(const platform::Coordinate& from, const platform::Coordinate& to) const;

private:
    struct Segment {
        std::size_t a = 0;
        std::size_t b = 0;
        std::size_t street = 0;
    };
    struct Graph {
        std::vector<platform::Coordinate> nodes;
        std::vector<Segment> segments;
    };
    struct Nearest {
        std::size_t segment = 0;
        platform::Coordinate point;
        double metres = 0;
    };

    std::optional<Nearest> nearestOn(const Graph& graph, const platform::Coordinate& place) const;
    // The node at `place` on `nearest`'s segment: one of its ends when it is that close, else a new node that cuts
    // the segment in two.
    static std::size_t nodeAt(Graph& graph, const Nearest& nearest);

    std::vector<std::string> streetNames_;
    std::vector<double> streetSpeeds_;
    Graph graph_;
};

}  // namespace demo
