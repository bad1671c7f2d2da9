#pragma once
// The screen the app draws on: its size in points and its scale (pixels per point). On the desktop this is
// the phone-sized window, 390 x 844 points at scale 2 unless the host sets other values at start. Its bounds
// follow the interface: while the interface is turned to landscape they are the same size on its side
// (844 x 390).

#include <mutex>

#include "platform/ui/Image.h"

namespace platform {

class Screen {
public:
    static Screen& main();

    Size bounds() const;
    double scale() const;
    // Set once by the program's host before any screen is built (and by tests): the upright size.
    void configure(Size bounds, double scale);
    // Set by the key window as the interface turns (Window::updateInterfaceOrientation).
    void setLandscape(bool landscape);

private:
    mutable std::mutex mutex_;
    Size bounds_{390, 844};
    double scale_ = 2.0;
    bool landscape_ = false;
};

}  // namespace platform
