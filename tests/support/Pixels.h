#pragma once
// Reading a drawn picture in snapshot tests: the colour at a point, colours near each other, and how much of a
// rectangle carries ink.

#include <cstdlib>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace testing_support {

struct RGB {
    int r, g, b;
};

// The colour of the pixel under a point (points, at the picture's scale).
inline RGB pixelAt(const platform::Image& image, double x, double y) {
    const auto p = image.pixels()[static_cast<std::size_t>(y * image.scale()) * image.pixelWidth() +
                                  static_cast<std::size_t>(x * image.scale())];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

inline bool near(RGB c, RGB expected, int tolerance = 8) {
    return std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance &&
           std::abs(c.b - expected.b) <= tolerance;
}

// Pixels of a rectangle (points, sampled every half point) whose channels add up to less than 3 × `darkerThan`:
// clearly darker than a white background.
inline int inkIn(const platform::Image& image, platform::Rect rect, int darkerThan = 160) {
    int count = 0;
    for (double y = rect.minY(); y < rect.maxY(); y += 0.5)
        for (double x = rect.minX(); x < rect.maxX(); x += 0.5) {
            const RGB c = pixelAt(image, x, y);
            if (c.r + c.g + c.b < 3 * darkerThan) ++count;
        }
    return count;
}

}  // namespace testing_support
