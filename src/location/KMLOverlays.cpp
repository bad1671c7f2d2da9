/*
 * Builds the renderers for the KML polygon and polyline overlays and applies a KML style to a
 * renderer. A plain style copies its polygon style's colour to the fill, and its line style's
 * colour and half its width to the stroke. A style map follows its normal entries until it reaches
 * a plain style. Each renderer call makes a new renderer that holds the overlay through
 * shared_from_this, so the overlay must already be owned by a shared_ptr.
 */
#include "location/KMLOverlays.h"

#include <unordered_set>


namespace vemora {

std::shared_ptr<platform::PathRenderer> KMLOverlayPolygon::renderer() const {
    // A missing style gets fixed colours. An overlay with a style keeps whatever the renderer
    // starts with for any part that style lacks.
    auto renderer = std::make_shared<platform::PolygonRenderer>(shared_from_this());
    if (!style_) {
        renderer->fillColor = platform::Color{0.6, 1.0, 0.5, 0.2};
        renderer->strokeColor = platform::Color{1.0, 0.6, 0.5, 0.8};
        renderer->lineWidth = 2.0;
    } else {
        style_->applyStyle(*renderer);
    }
    return renderer;
}

std::shared_ptr<platform::PathRenderer> KMLOverlayPolyline::renderer() const {
    auto renderer = std::make_shared<platform::PolylineRenderer>(shared_from_this());
    if (!style_) {
        renderer->strokeColor = platform::Color{0.6, 0.6, 1.0, 0.8};
        renderer->lineWidth = 2.0;
    } else {
        style_->applyStyle(*renderer);
    }
    return renderer;
}

void KMLStyle::applyStyle(platform::PathRenderer& renderer) const {
    if (const auto poly = findElement<KMLPolyStyle>()) renderer.fillColor = poly->color;
    if (const auto line = findElement<KMLLineStyle>()) {
        renderer.strokeColor = line->color;
        // A line style of width 4.0 gives a stroke of 2.0.
        renderer.lineWidth = line->width / 2.0;
    }
}

void KMLStyleMap::applyStyle(platform::PathRenderer& renderer) const {
    // Follow the "normal" entries to the first style that is not a map; a chain that comes back to a map already
    // on it names no style.
    std::unordered_set<const KMLStyleMap*> visited{this};
    const KMLStyle* style = normalStyle();
    while (style) {
        const auto* map = dynamic_cast<const KMLStyleMap*>(style);
        if (!map) {
            style->applyStyle(renderer);
            return;
        }
        // A map seen twice ends the walk with the renderer untouched, so two maps naming each
        // other apply nothing.
        if (!visited.insert(map).second) return;
        style = map->normalStyle();
    }
}

}  // namespace vemora
