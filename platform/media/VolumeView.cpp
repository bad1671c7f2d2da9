#include "platform/media/VolumeView.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/media/OutputPicker.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

constexpr Size kGlyphSize{26, 22};

// Whether a point (in glyph points) lies on the glyph: the outline of a screen, open at the bottom where a
// triangle rises into it.
bool onGlyph(double x, double y) {
    const bool inOuter = x >= 1 && x <= 25 && y >= 1 && y <= 16;
    const bool inInner = x > 3 && x < 23 && y > 3 && y < 14;
    const bool inGap = y >= 13 && x >= 7 && x <= 19;
    if (inOuter && !inInner && !inGap) return true;
    // Apex (13, 10), base from (6, 21) to (20, 21).
    return y >= 10 && y <= 21 && std::abs(x - 13) <= (y - 10) * (7.0 / 11.0);
}

}  // namespace

VolumeView::VolumeView(Rect frame) : View(frame), routeButton_(std::make_shared<Button>(Button::Type::Custom)) {
    // The button is part of this view: it takes the view's tint, whatever tint new buttons are given.
    routeButton_->setTintColor(std::nullopt);
    routeButton_->setImage(routeGlyph(Screen::main().scale()), ControlState::Normal);
    routeButton_->setFrame(bounds());
    // The route button lists the outputs to choose from.
    routeButton_->addAction(ControlEvent::TouchUpInside, [this](Control&) { OutputPicker::present(*this); });
}

void VolumeView::attachRouteButton() {
    // The button joins the view once the view is owned (not while it is being made), so that it knows its
    // superview and a touch lifted on it counts as inside.
    if (routeButton_->superview() || weak_from_this().expired()) return;
    addSubview(routeButton_);
}

void VolumeView::didMoveToSuperview() {
    View::didMoveToSuperview();
    attachRouteButton();
}

void VolumeView::setShowsRouteButton(bool shows) { routeButton_->setHidden(!shows); }

void VolumeView::setRouteButtonImage(std::shared_ptr<const Image> image, ControlState state) {
    if (!image && state == ControlState::Normal) image = routeGlyph(Screen::main().scale());
    routeButton_->setImage(std::move(image), state);
}

std::shared_ptr<const Image> VolumeView::routeButtonImage(ControlState state) const {
    return routeButton_->image(state);
}

std::shared_ptr<const Image> VolumeView::routeGlyph(double scale) {
    if (scale <= 0) scale = 1;
    const int width = static_cast<int>(std::ceil(kGlyphSize.width * scale));
    const int height = static_cast<int>(std::ceil(kGlyphSize.height * scale));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    // Four samples per pixel give the edges a little softness.
    constexpr double kOffsets[] = {0.25, 0.75};
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            int covered = 0;
            for (double oy : kOffsets) {
                for (double ox : kOffsets) {
                    if (onGlyph((px + ox) / scale, (py + oy) / scale)) ++covered;
                }
            }
            // Black, premultiplied: only the alpha carries the coverage.
            const auto alpha = static_cast<std::uint32_t>(covered * 255 / 4);
            pixels[static_cast<std::size_t>(py) * width + px] = alpha << 24;
        }
    }
    return std::make_shared<Image>(width, height, scale, std::move(pixels));
}

void VolumeView::layoutSubviews() {
    View::layoutSubviews();
    attachRouteButton();
    routeButton_->setFrame(bounds());
}

}  // namespace platform
