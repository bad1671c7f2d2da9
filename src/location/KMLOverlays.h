#pragma once
// The map objects a KML document makes of its placemarks: a polygon overlay for each polygon (its outer boundary),
// a polyline overlay for each line string, and a point annotation for each placemark with a point. Each carries
// its placemark's style, and each overlay makes its own renderer from it, with fixed colours when it has none.
// Nothing in the app draws them yet.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "location/KMLElement.h"
#include "platform/maps/Overlay.h"

namespace vemora {

// A placemark's point: the title is its name, the subtitle its description, read from the placemark (which the
// annotation keeps) when asked rather than copied for every placemark up front. Made by the document in its
// arena, next to the placemark and style it points at, and handed out sharing the arena, so both live as long as
// the annotation.
class KMLAnnotation : public platform::Annotation {
public:
    // `placemark` has a point.
    explicit KMLAnnotation(const KMLPlacemark& placemark)
        : coordinate_(placemark.point->coordinates), placemark_(&placemark) {}

    platform::Coordinate coordinate() const override { return coordinate_; }
    std::optional<std::string> title() const override { return std::string(placemark_->name); }
    std::optional<std::string> subtitle() const override { return std::string(placemark_->description); }

    // The placemark's style, or nothing.
    KMLStyle* style = nullptr;

private:
    platform::Coordinate coordinate_;
    const KMLPlacemark* placemark_;
};

// What the document's overlays have in common: a style and a renderer made from it.
class KMLOverlay {
public:
    virtual ~KMLOverlay() = default;
    const std::shared_ptr<KMLStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<KMLStyle> style) { style_ = std::move(style); }
    // A new renderer, styled, on each call.
    virtual std::shared_ptr<platform::PathRenderer> renderer() const = 0;

protected:
    std::shared_ptr<KMLStyle> style_;
};

class KMLOverlayPolygon : public platform::PolygonOverlay,
                          public KMLOverlay,
                          public std::enable_shared_from_this<KMLOverlayPolygon> {
public:
    explicit KMLOverlayPolygon(std::vector<platform::Coordinate> coordinates)
        : platform::PolygonOverlay(std::move(coordinates)) {}

    // Without a style: fill (0.6, 1.0, 0.5, 0.2), stroke (1.0, 0.6, 0.5, 0.8), width 2.0.
    std::shared_ptr<platform::PathRenderer> renderer() const override;
};

class KMLOverlayPolyline : public platform::PolylineOverlay,
                           public KMLOverlay,
                           public std::enable_shared_from_this<KMLOverlayPolyline> {
public:
    explicit KMLOverlayPolyline(std::vector<platform::Coordinate> coordinates)
        : platform::PolylineOverlay(std::move(coordinates)) {}

    // Without a style: stroke (0.6, 0.6, 1.0, 0.8), width 2.0, no fill.
    std::shared_ptr<platform::PathRenderer> renderer() const override;
};

}  // namespace vemora
