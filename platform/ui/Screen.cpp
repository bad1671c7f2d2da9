/*
 * Keeps the upright size, scale and landscape flag behind one mutex, so each getter reads them
 * consistently; bounds() swaps width and height in landscape.
 */
#include "platform/ui/Screen.h"

namespace platform {

Screen& Screen::main() {
    // Never deleted, so it outlives static destructors.
    static Screen* screen = new Screen;
    return *screen;
}

Size Screen::bounds() const {
    std::lock_guard lock(mutex_);
    return landscape_ ? Size{bounds_.height, bounds_.width} : bounds_;
}

void Screen::setLandscape(bool landscape) {
    std::lock_guard lock(mutex_);
    landscape_ = landscape;
}

double Screen::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

void Screen::configure(Size bounds, double scale) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
    // A scale of zero or below becomes 1.
    scale_ = scale > 0 ? scale : 1.0;
}

}  // namespace platform
