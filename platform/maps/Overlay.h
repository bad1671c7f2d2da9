#pragma once
// Shapes laid over a map (polygons and polylines made from a coordinate list), the renderers that say how to draw
// them, and the interface of a point annotation. These are models: what draws them reads their values.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/Location.h"
#include "platform/ui/Color.h"

namespace platform {

// A shape over the map, with its points in order.
class Overlay {
public:
    explicit Overlay(std::vector<Coordinate> coordinates) : coordinates_(std::move(coordinates)) {}
    virtual ~Overlay() = default;

    std::size_t pointCount() const { return coordinates_.size(); }
    const std::vector<Coordinate>& coordinates() const { return coordinates_; }

private:
    std::vector<Coordinate> coordinates_;
};

// A closed area: the last point joins the first. It has no holes.
class PolygonOverlay : public Overlay {
public:
    using Overlay::Overlay;
};

// An open line through its points.
class PolylineOverlay : public Overlay {
public:
    using Overlay::Overlay;
};

// How an overlay is drawn. Each value stays unset until something sets it; what is unset is drawn the way the
// map draws it by default.
class PathRenderer {
public:
    explicit PathRenderer(std::shared_ptr<const Overlay> overlay) : overlay_(std::move(overlay)) {}
    virtual ~PathRenderer() = default;

    const std::shared_ptr<const Overlay>& overlay() const { return overlay_; }

    std::optional<Color> fillColor;
    std::optional<Color> strokeColor;
    // In points.
    std::optional<double> lineWidth;

private:
    std::shared_ptr<const Overlay> overlay_;
};

class PolygonRenderer : public PathRenderer {
public:
    explicit PolygonRenderer(std::shared_ptr<const PolygonOverlay> polygon) : PathRenderer(std::move(polygon)) {}
};

class PolylineRenderer : public PathRenderer {
public:
    explicit PolylineRenderer(std::shared_ptr<const PolylineOverlay> polyline) : PathRenderer(std::move(polyline)) {}
};

// A point on the map with a title and a subtitle.
class Annotation {
public:
    virtual ~Annotation() = default;
    // Nothing in the app calls these three through an annotation today; kept as the annotation's operations.
    virtual Coordinate coordinate() const = 0;
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> subtitle() const { return std::nullopt; }
};

}  // namespace platform
