#pragma once
// A path on the map: coordinates in order. Paths are handed out by pointer, so a path drawn on a map and the one
// its owner keeps appending to are the same object.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/location/Location.h"

namespace platform {

class Path {
public:
    Path() = default;
    explicit Path(std::vector<Coordinate> coordinates) : coordinates_(std::move(coordinates)) {}
    virtual ~Path() = default;

    std::size_t count() const { return coordinates_.size(); }
    // The coordinate at `index`, which is below count().
    const Coordinate& coordinateAtIndex(std::size_t index) const { return coordinates_.at(index); }
    const std::vector<Coordinate>& coordinates() const { return coordinates_; }

protected:
    std::vector<Coordinate> coordinates_;
};

class MutablePath : public Path {
public:
    using Path::Path;

    void addCoordinate(const Coordinate& coordinate) { coordinates_.push_back(coordinate); }
    void removeAllCoordinates() { coordinates_.clear(); }
};

}  // namespace platform
