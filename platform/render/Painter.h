#pragma once
// The painter: draws a tree of views into a bitmap with Cairo and Pango.
//
// What each view shows at a moment (`now`, on the clock's monotonic scale) comes from its presentation
// values, so animations in flight are drawn part way. Per view, bottom to top: its shadow, its background
// (rounded by the layer's corner radius), its sublayers (gradients), its own content (a label's text, an image
// view's image, a spinning indicator), its subviews (clipped to its bounds when it clips), its border. A view
// with alpha below 1 is drawn as one piece at that alpha. Hidden views and views at alpha 0 draw nothing.
//
// A view's picture or an image that falls on whole pixels of the bitmap at its own size is blended onto the
// bitmap's pixels directly, to the same pixels Cairo draws, unless a rounded clip or a view's alpha is in the way.
//
// Only the area asked for is drawn: it is cleared to the background colour first, and subtrees wholly
// outside it are skipped, so a small change redraws only its region.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform {

class View;

// Pixels to draw into: 32-bit premultiplied native-endian ARGB, row by row, the layout of Image, with a scale
// in pixels per point.
class Bitmap {
public:
    Bitmap(int pixelWidth, int pixelHeight, double scale);
    // A bitmap covering `size` points at `scale` (rounded up to whole pixels).
    static Bitmap ofSize(Size size, double scale);

    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    std::uint32_t* data() { return pixels_.data(); }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    std::uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * pixelWidth_ + x]; }
    // The pixel under a point (in points), or 0 outside.
    std::uint32_t pixelAtPoint(Point point) const;

    // A copy as an image of the same scale.
    std::shared_ptr<const Image> makeImage() const;

    // The whole pixels that `rect` (in points) touches, cut to the bitmap: x, y, width, height in pixels.
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;
        bool isEmpty() const { return width <= 0 || height <= 0; }
    };
    PixelRect pixelRect(const Rect& rect) const;

private:
    int pixelWidth_;
    int pixelHeight_;
    double scale_;
    std::vector<std::uint32_t> pixels_;
};

class Painter {
public:
    // Draws `root` and its subtree with the root's bounds at the bitmap's top left (the root's own frame
    // origin is not applied). `area` is in the root's frame coordinates, from the bitmap's top left; nothing:
    // all of it. The area is first filled with `background` (the colour behind all views).
    static void paint(View& root, Bitmap& bitmap, std::optional<Rect> area, double now,
                      Color background = Color::black());
};

}  // namespace platform
