/*
 * Paints a tree of views into a Bitmap's premultiplied ARGB pixels with Cairo. Painter::paint
 * wraps the bitmap's pixels in a Cairo surface, fills the requested area with the background,
 * scales user space to the bitmap's scale and hands the root to a TreePainter. TreePainter walks
 * the tree: paintPlaced picks shadow, group-with-alpha or plain drawing, paintBody draws
 * background, sublayers, content, subviews and border in that order, and paintSubview places each
 * child. While it walks, it keeps the current clip in target pixels and a count of clips that
 * rectangle cannot describe, so copyPixels can blend pictures straight into the bitmap with
 * overRow instead of through Cairo when they land on whole pixels. Images drawn at another size
 * come from the process-wide ScaledImages cache, and shadows are drawn by rendering the view off
 * screen and blurring its alpha.
 */
#include "platform/render/Painter.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <numbers>

#include "platform/render/Blend.h"
#include "platform/render/TextEngine.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace platform {

// ----- Bitmap

Bitmap::Bitmap(int pixelWidth, int pixelHeight, double scale)
    : pixelWidth_(std::max(0, pixelWidth)),
      pixelHeight_(std::max(0, pixelHeight)),
      scale_(scale > 0 ? scale : 1),
      pixels_(static_cast<std::size_t>(pixelWidth_) * pixelHeight_, 0) {}

// Subtracting 1e-9 keeps a product that lands a hair above a whole number from gaining a pixel:
// 100 points at scale 1.5 give 150 pixels, not 151. Negative sizes give 0, and a scale of zero or
// below is read as 1.
Bitmap Bitmap::ofSize(Size size, double scale) {
    const double s = scale > 0 ? scale : 1;
    return Bitmap(static_cast<int>(std::ceil(std::max(0.0, size.width) * s - 1e-9)),
                  static_cast<int>(std::ceil(std::max(0.0, size.height) * s - 1e-9)), s);
}

// The pixel that holds the point. For example, (1.5, 0.2) at scale 2 is pixel (3, 0). A point
// outside the bitmap reads as 0, a fully clear pixel.
std::uint32_t Bitmap::pixelAtPoint(Point point) const {
    const int x = static_cast<int>(std::floor(point.x * scale_));
    const int y = static_cast<int>(std::floor(point.y * scale_));
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return 0;
    return pixel(x, y);
}

std::shared_ptr<const Image> Bitmap::makeImage() const {
    return std::make_shared<Image>(pixelWidth_, pixelHeight_, scale_, pixels_);
}

// Min edges are floored and max edges are ceiled, so any pixel the rect touches is included. Then
// each edge is clamped into the bitmap. For example, x from 0.3 to 1.2 at scale 2 gives pixels 0
// to 3, width 3. A rect wholly outside gives a width or height of 0.
Bitmap::PixelRect Bitmap::pixelRect(const Rect& rect) const {
    const int x0 = std::clamp(static_cast<int>(std::floor(rect.minX() * scale_)), 0, pixelWidth_);
    const int y0 = std::clamp(static_cast<int>(std::floor(rect.minY() * scale_)), 0, pixelHeight_);
    const int x1 = std::clamp(static_cast<int>(std::ceil(rect.maxX() * scale_)), 0, pixelWidth_);
    const int y1 = std::clamp(static_cast<int>(std::ceil(rect.maxY() * scale_)), 0, pixelHeight_);
    return {x0, y0, x1 - x0, y1 - y0};
}

// ----- Painting

namespace {

// Owning handles, so every surface and context made below is destroyed on every return path.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// `alpha` multiplies the colour's own alpha. Shadows and the indicator's fading spokes use it.
void setColor(cairo_t* cr, const Color& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

// The radius is clamped to half the shorter side. For example, radius 50 on a 40 x 20 rect becomes
// 10, a pill. A radius of zero or below gives a plain rectangle.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    constexpr double pi = std::numbers::pi;
    // A new sub-path keeps the first arc from being joined by a line to wherever the path stood
    // before. The four arcs then run clockwise from the top-right corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// ----- Pictures copied pixel for pixel

// A row of `count` pixels over a row; with `opaque`, the row above is read as opaque whatever its alpha says.
void overRow(const std::uint32_t* above, std::uint32_t* below, int count, bool opaque) {
    int i = 0;
    if (opaque) {
#if defined(__SSE2__)
        // A mask of each pixel's alpha byte, ORed in to force alpha to 255.
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
        auto copy = [&](int at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(below + at), _mm_or_si128(a, alpha));
        };
        // Sixteen pixels per turn, then four, then single pixels for the rest. Without SSE2 the
        // single-pixel loop does the whole row.
        for (; i + 16 <= count; i += 16) {
            copy(i);
            copy(i + 4);
            copy(i + 8);
            copy(i + 12);
        }
        for (; i + 4 <= count; i += 4) copy(i);
#endif
        for (; i < count; ++i) below[i] = above[i] | 0xff000000u;
        return;
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(-1);
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        // Four clear pixels leave the row as it is; four opaque ones replace it.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xffff) continue;
        // Comparing bytes with 0xff and keeping mask bits 3, 7, 11 and 15 tests only the top byte
        // of each 32-bit pixel, its alpha. Premultiplied pixels with alpha 255 simply replace what
        // is below.
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(a, ones)) & 0x8888) == 0x8888) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(below + i), a);
            continue;
        }
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
        // Pixels 0 and 1 are widened into `lower`, and pixels 2 and 3 into `upper`. Each pair goes
        // through overWidened.
        const __m128i lower = overWidened(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i upper = overWidened(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        // Packing with unsigned saturation narrows the lanes back to bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(below + i), _mm_packus_epi16(lower, upper));
    }
#endif
    // The same three cases as the vector loop, one pixel at a time: opaque replaces, fully clear
    // (all four bytes zero) is skipped, anything else blends.
    for (; i < count; ++i) {
        if (above[i] >> 24 == 0xff) {
            below[i] = above[i];
        } else if (above[i] != 0) {
            below[i] = overPixel(above[i], below[i]);
        }
    }
}

// A cairo surface reading an image's pixels in place (the image outlives the drawing call).
SurfacePtr imageSurface(const Image& image) {
    // The const_cast is needed only because Cairo's constructor takes non-const data. Every
    // surface made here is used only as a source, and rows are assumed packed, width x 4 bytes
    // apart.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data()));
    return SurfacePtr(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                          image.pixelHeight(), image.pixelWidth() * 4));
}

// Images drawn at another size than their own, scaled once with a good filter and kept: a screen draws the
// same logos at the same sizes picture after picture. Bounded by the bytes of the scaled copies, the least
// recently used going first.
class ScaledImages {
public:
    // Allocated and never deleted, so the cache is still usable from code that runs during static
    // destruction.
    static ScaledImages& shared() {
        static ScaledImages* cache = new ScaledImages;
        return *cache;
    }

    // The image scaled to width x height pixels.
    std::shared_ptr<cairo_surface_t> get(const std::shared_ptr<const Image>& image, int width, int height) {
        // A linear search keyed by the image's identity and the target size. An entry whose image
        // has expired locks to null and never matches. A hit moves to the front, the most recently
        // used end.
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->source.lock() == image && it->width == width && it->height == height) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->surface;
            }
        }
        std::shared_ptr<cairo_surface_t> scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                                cairo_surface_destroy);
        {
            auto source = imageSurface(*image);
            ContextPtr cr(cairo_create(scaled.get()));
            // The scale maps the source's pixels onto width x height. For example, a 200 x 100
            // image asked for at 50 x 25 is drawn at 0.25 in both directions.
            cairo_scale(cr.get(), static_cast<double>(width) / image->pixelWidth(),
                        static_cast<double>(height) / image->pixelHeight());
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source.get());
            // Padding repeats the edge pixels, so the border of the copy is not blended with
            // transparency from outside the source.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
            cairo_set_source(cr.get(), pattern);
            cairo_paint(cr.get());
            cairo_pattern_destroy(pattern);
        }
        // Flushing makes the drawing visible in the surface's memory before copyPixels reads it
        // directly.
        cairo_surface_flush(scaled.get());
        // Budget bytes count width x height x 4 and leave out any row padding.
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        entries_.push_front({image, width, height, scaled, bytes});
        bytes_ += bytes;
        // Entries whose image is gone, then the oldest, beyond the budget.
        std::erase_if(entries_, [&](const Entry& e) {
            const bool gone = e.source.expired();
            if (gone) bytes_ -= e.bytes;
            return gone;
        });
        // The oldest copies go until the total fits 48 MiB. The front entry, the one just added,
        // is always kept, so a single copy larger than the budget is still cached and returned.
        // The caller's shared_ptr keeps an evicted surface alive.
        while (bytes_ > kBudget && entries_.size() > 1) {
            bytes_ -= entries_.back().bytes;
            entries_.pop_back();
        }
        return scaled;
    }

private:
    static constexpr std::size_t kBudget = std::size_t{48} << 20;
    struct Entry {
        std::weak_ptr<const Image> source;
        int width;
        int height;
        std::shared_ptr<cairo_surface_t> surface;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

// Blurs the alpha of an ARGB surface into a new A8 surface of the same size (three box passes, close to a
// Gaussian of deviation `sigma` pixels).
SurfacePtr blurredAlpha(cairo_surface_t* source, double sigma) {
    // Flushing puts pending drawing on the source into its memory before the alpha bytes are read.
    cairo_surface_flush(source);
    const int w = cairo_image_surface_get_width(source);
    const int h = cairo_image_surface_get_height(source);
    const int sourceStride = cairo_image_surface_get_stride(source);
    const unsigned char* sourceData = cairo_image_surface_get_data(source);

    std::vector<float> a(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(sourceData + static_cast<std::ptrdiff_t>(y) * sourceStride);
        for (int x = 0; x < w; ++x) a[static_cast<std::size_t>(y) * w + x] = static_cast<float>(row[x] >> 24);
    }

    // One box of radius r has variance r(r+1)/3, so three passes have r(r+1). Solving r(r+1) =
    // sigma² gives this radius. For example, sigma 4 gives (√65 − 1)/2 ≈ 3.53, which rounds to 4.
    // A sigma below about 0.7 rounds to 0 and leaves the alpha unblurred.
    const int radius = std::max(0, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    if (radius > 0) {
        std::vector<float> tmp(a.size());
        // A sliding-window sum along each row or column. Samples beyond the ends count as zero
        // while the divisor stays 2r + 1, so alpha fades toward the edges of the surface.
        auto pass = [&](std::vector<float>& from, std::vector<float>& to, bool horizontal) {
            const int lines = horizontal ? h : w;
            const int length = horizontal ? w : h;
            const float norm = 1.0f / static_cast<float>(2 * radius + 1);
            for (int line = 0; line < lines; ++line) {
                auto at = [&](int i) -> float& {
                    return horizontal ? from[static_cast<std::size_t>(line) * w + i]
                                      : from[static_cast<std::size_t>(i) * w + line];
                };
                auto out = [&](int i) -> float& {
                    return horizontal ? to[static_cast<std::size_t>(line) * w + i]
                                      : to[static_cast<std::size_t>(i) * w + line];
                };
                float sum = 0;
                // The window centred on sample 0, with only its in-range samples.
                for (int i = -radius; i <= radius; ++i)
                    if (i >= 0 && i < length) sum += at(i);
                for (int i = 0; i < length; ++i) {
                    out(i) = sum * norm;
                    // After writing sample i, the window moves on one: i + r + 1 comes in and i −
                    // r goes out.
                    const int add = i + radius + 1;
                    const int drop = i - radius;
                    if (add < length) sum += at(add);
                    if (drop >= 0) sum -= at(drop);
                }
            }
        };
        // Horizontal into `tmp`, then vertical back into `a`, three times, so the result ends in
        // `a`.
        for (int k = 0; k < 3; ++k) {
            pass(a, tmp, true);
            pass(tmp, a, false);
        }
    }

    SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    const int stride = cairo_image_surface_get_stride(mask.get());
    unsigned char* data = cairo_image_surface_get_data(mask.get());
    // The mask's rows are its own stride apart. Values are rounded and clamped into 0..255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data[static_cast<std::ptrdiff_t>(y) * stride + x] =
                static_cast<unsigned char>(std::clamp(std::lround(a[static_cast<std::size_t>(y) * w + x]), 0L, 255L));
    // Marking the surface dirty tells Cairo its memory was written directly.
    cairo_surface_mark_dirty(mask.get());
    return mask;
}

// Holds the state of one paint: the time animations are read at, the target surface and bitmap,
// and the clip rectangle with its count of rounded clips. paintBody narrows that clip for a
// clipping view's children and puts it back afterwards.
class TreePainter {
public:
    // Paints into `target`, the surface over `bitmap`'s pixels, clipped to `area` (pixels).
    TreePainter(double now, cairo_surface_t* target, Bitmap& bitmap, const Bitmap::PixelRect& area)
        : now_(now),
          target_(target),
          bitmap_(bitmap),
          clip_{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.x + area.width),
                static_cast<double>(area.y + area.height)} {}

    // Draws a view whose frame origin is already applied: its top left is the current origin.
    void paintPlaced(cairo_t* cr, View& view, Size size, Rect bounds) {
        const double alpha = view.presentationAlpha(now_);
        if (view.isHidden() || alpha <= 0) return;
        const Layer& layer = view.layer();
        // The shadow path also applies the view's alpha itself, so it takes precedence over the
        // group path.
        if (layer.shadowOpacity() > 0 && layer.shadowColor().alpha > 0) {
            paintWithShadow(cr, view, size, bounds, alpha);
        } else if (alpha < 1) {
            // A group lets the body and its children be drawn fully, then faded as one, so
            // overlapping children do not show through one another. Inside the group, Cairo's
            // group target is not the bitmap's surface, so copyPixels declines and Cairo draws.
            cairo_push_group(cr);
            paintBody(cr, view, size, bounds);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        } else {
            paintBody(cr, view, size, bounds);
        }
    }

private:
    // The clip on the target's pixels: a rectangle, unless a rounded clip is in force too.
    struct Clip {
        // Edges in target pixels: x0 and y0 inclusive, x1 and y1 the far edges.
        double x0, y0, x1, y1;
    };

    // Draws `image` stretched over `rect`; in `tint` only, by its alpha, when given.
    void drawImage(cairo_t* cr, const std::shared_ptr<const Image>& image, const Rect& rect,
                   const std::optional<Color>& tint) {
        // An empty image or an empty rect draws nothing.
        if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0 || rect.isEmpty()) return;
        // The size the image takes on the device; an image drawn at another size is drawn from a scaled copy.
        double dw = rect.width(), dh = rect.height();
        // The rect's size on the device, with the bitmap's scale applied. For example, 50 x 20
        // points at scale 2 give 100 x 40 pixels.
        cairo_user_to_device_distance(cr, &dw, &dh);
        const int width = static_cast<int>(std::lround(std::abs(dw)));
        const int height = static_cast<int>(std::lround(std::abs(dh)));
        std::shared_ptr<cairo_surface_t> surface;
        int pw = image->pixelWidth(), ph = image->pixelHeight();
        // A scaled copy is made only when the device size differs from the image's own and covers
        // at most 16 million pixels. Otherwise Cairo scales the original while drawing.
        if ((width != pw || height != ph) && width > 0 && height > 0 &&
            static_cast<long long>(width) * height <= 16'000'000) {
            surface = ScaledImages::shared().get(image, width, height);
            pw = width;
            ph = height;
            // The cached copy's row stride, in bytes, is divided by 4 to give pixels, as
            // copyPixels counts.
            if (!tint && copyPixels(cr, reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get())),
                                    pw, ph, cairo_image_surface_get_stride(surface.get()) / 4, rect, false)) {
                return;
            }
        } else {
            // At its own size, an untinted image may be copied straight from its pixels. Otherwise
            // it is wrapped in a surface for Cairo.
            if (!tint && copyPixels(cr, image->pixels().data(), pw, ph, pw, rect, false)) return;
            surface = std::shared_ptr<cairo_surface_t>(imageSurface(*image).release(), cairo_surface_destroy);
        }
        // The clip to the rect is needed because the padded pattern would otherwise smear the
        // image's edge pixels over the whole current clip.
        cairo_save(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        cairo_scale(cr, rect.width() / pw, rect.height() / ph);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.get());
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        // With a tint, the image only supplies alpha: the tint colour is painted through the
        // pattern as a mask.
        if (tint) {
            setColor(cr, *tint);
            cairo_mask(cr, pattern);
        } else {
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    }

    // Copies a picture of `width` x `height` pixels (rows `stride` pixels apart) over `rect` of the current user
    // space directly onto the target's pixels, when that is what Cairo would draw: the picture falls on whole
    // pixels of the target at its own size, with nothing but whole-pixel rectangles clipping it, and no group
    // (a view's alpha) between it and the target. False when it is not so and nothing was drawn.
    bool copyPixels(cairo_t* cr, const std::uint32_t* pixels, int width, int height, int stride, const Rect& rect,
                    bool opaque) {
        // A rounded or turned clip, or a group pushed for a view's alpha, means Cairo must draw. A
        // shadow's off-screen context also fails this check, because its group target is its own
        // surface.
        if (roundedClips_ > 0 || cairo_get_group_target(cr) != target_ || !pixels) return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Only translation plus a positive scale on each axis is accepted. Any rotation, skew or
        // flip goes to Cairo.
        if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
        const double x = rect.x() * m.xx + m.x0, y = rect.y() * m.yy + m.y0;
        const double left = std::round(x), top = std::round(y);
        constexpr double kSlack = 1e-6;
        // The picture must start on a whole device pixel and cover exactly its own pixel count.
        // For example, a 50-point-wide rect at scale 2 must hold a 100-pixel-wide picture.
        if (std::abs(x - left) > kSlack || std::abs(y - top) > kSlack || std::abs(rect.width() * m.xx - width) > kSlack ||
            std::abs(rect.height() * m.yy - height) > kSlack) {
            return false;
        }
        // The part the clip leaves, which must end on whole pixels where it cuts the picture.
        auto cut = [&](double picture, double clip, bool low) -> std::optional<double> {
            // A clip edge outside the picture leaves the picture's edge. A clip edge inside the
            // picture must itself fall on a whole pixel, or the copy is refused.
            if (low ? clip <= picture : clip >= picture) return picture;
            if (std::abs(clip - std::round(clip)) > kSlack) return std::nullopt;
            return std::round(clip);
        };
        const auto x0 = cut(left, clip_.x0, true), y0 = cut(top, clip_.y0, true);
        const auto x1 = cut(left + width, clip_.x1, false), y1 = cut(top + height, clip_.y1, false);
        if (!x0 || !y0 || !x1 || !y1) return false;
        // Clamped to the bitmap as well. When nothing is left to copy, the call still counts as
        // drawn, since Cairo would change no pixel either.
        const int fromX = std::max(static_cast<int>(*x0), 0), fromY = std::max(static_cast<int>(*y0), 0);
        const int toX = std::min(static_cast<int>(*x1), bitmap_.pixelWidth());
        const int toY = std::min(static_cast<int>(*y1), bitmap_.pixelHeight());
        if (toX <= fromX || toY <= fromY) return true;
        // Flushing first brings Cairo's pending work on the target into memory before the pixels
        // are read and written directly.
        cairo_surface_flush(target_);
        std::uint32_t* target = bitmap_.data();
        // Where the visible part starts inside the picture. Each target row then reads the picture
        // row at the same offset.
        const int pictureX = fromX - static_cast<int>(left), pictureY = fromY - static_cast<int>(top);
        for (int row = fromY; row < toY; ++row) {
            overRow(pixels + static_cast<std::ptrdiff_t>(pictureY + row - fromY) * stride + pictureX,
                    target + static_cast<std::ptrdiff_t>(row) * bitmap_.pixelWidth() + fromX, toX - fromX, opaque);
        }
        // Tells Cairo that these target pixels changed behind its back.
        cairo_surface_mark_dirty_rectangle(target_, fromX, fromY, toX - fromX, toY - fromY);
        return true;
    }

    // Called once per child from paintBody, with the parent's bounds origin already undone.
    void paintSubview(cairo_t* cr, View& view) {
        // A hidden view costs nothing: many a tree holds views kept hidden until wanted.
        if (view.isHidden()) return;
        const Rect frame = view.presentationFrame(now_);
        Rect bounds = view.presentationBounds(now_);
        // Only the place is undone afterwards: everything drawn sets its own source, and clips are undone where
        // they are made.
        cairo_matrix_t outer;
        cairo_get_matrix(cr, &outer);
        cairo_translate(cr, frame.x(), frame.y());
        paintPlaced(cr, view, frame.size, bounds);
        cairo_set_matrix(cr, &outer);
    }

    // True when a rectangle of the current user space may show within the current clip.
    static bool mayShow(cairo_t* cr, double x, double y, double w, double h) {
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        return x < x2 && x + w > x1 && y < y2 && y + h > y1;
    }

    void paintBody(cairo_t* cr, View& view, Size size, Rect bounds) {
        const Layer& layer = view.layer();
        const double w = size.width;
        const double h = size.height;
        const bool clips = layer.masksToBounds();
        const double radius = layer.cornerRadius();
        // `ownVisible` gates the view's own drawing. Subviews of a view that does not clip are
        // still visited even when the view itself is out of sight, since they may lie outside its
        // bounds.
        const bool ownVisible = mayShow(cr, 0, 0, w, h);
        if (!ownVisible && clips) return;

        if (ownVisible) {
            // The background follows the corner radius even when the view does not clip its
            // children.
            if (auto background = view.presentationBackgroundColor(now_); background && background->alpha > 0) {
                roundedRect(cr, 0, 0, w, h, radius);
                setColor(cr, *background);
                cairo_fill(cr);
            }
        }

        // clipTo narrows `clip_` and may raise `roundedClips_` for the children. Both are put back
        // after the subviews, so siblings see the parent's clip.
        const Clip outerClip = clip_;
        const int outerRoundedClips = roundedClips_;
        if (clips) {
            cairo_save(cr);
            roundedRect(cr, 0, 0, w, h, radius);
            cairo_clip(cr);
            // Mirrors Cairo's clip in `clip_`, so copyPixels knows where drawing may land.
            clipTo(cr, w, h, radius);
        }
        if (ownVisible) {
            if (!layer.sublayers().empty()) {
                cairo_save(cr);
                // Sublayers and subviews are placed in the view's bounds coordinates, so the
                // bounds origin shifts them all, as a scrolled view does.
                cairo_translate(cr, -bounds.x(), -bounds.y());
                for (const auto& sublayer : layer.sublayers()) paintLayer(cr, *sublayer);
                cairo_restore(cr);
            }
            // Content is drawn over the sublayers and under the subviews.
            paintContent(cr, view, w, h);
        }
        if (!view.subviews().empty()) {
            cairo_matrix_t outer;
            cairo_get_matrix(cr, &outer);
            cairo_translate(cr, -bounds.x(), -bounds.y());
            // Each subview drawn is held while it draws (a view's subviews are its own to change); the hidden
            // ones, often most of them (a map's markers out of sight), are passed over without taking a hold.
            for (std::size_t i = 0; i < view.subviews().size(); ++i) {
                if (view.subviews()[i]->isHidden()) continue;
                const std::shared_ptr<View> subview = view.subviews()[i];
                paintSubview(cr, *subview);
            }
            cairo_set_matrix(cr, &outer);
        }
        if (clips) cairo_restore(cr);
        clip_ = outerClip;
        roundedClips_ = outerRoundedClips;

        // The border comes after the children and the clip's restore, so it is drawn on top. It is
        // stroked half its width inside the bounds. For example, b = 2 on 100 x 40 strokes the
        // rect (1, 1, 98, 38) with radius reduced by 1.
        if (ownVisible && layer.borderWidth() > 0 && layer.borderColor().alpha > 0) {
            const double b = layer.borderWidth();
            roundedRect(cr, b / 2, b / 2, w - b, h - b, std::max(0.0, radius - b / 2));
            cairo_set_line_width(cr, b);
            setColor(cr, layer.borderColor());
            cairo_stroke(cr);
        }
    }

    // Follows cairo's clip to the view's bounds (w x h from the current origin) in `clip_`.
    void clipTo(cairo_t* cr, double w, double h, double radius) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // The radius is clamped as roundedRect clamps it. A real rounding, or any rotation or
        // skew, cannot be held by the rectangle, so it is only counted, and copyPixels stays off
        // until the count drops back.
        if (std::clamp(radius, 0.0, std::min(w, h) / 2) > 0 || m.xy != 0 || m.yx != 0) {
            ++roundedClips_;
            return;
        }
        double x0 = 0, y0 = 0, x1 = w, y1 = h;
        // The view's corners are mapped to device space. min and max keep the order whatever the
        // sign, and the result is intersected with the clip already in force.
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        clip_ = {std::max(clip_.x0, std::min(x0, x1)), std::max(clip_.y0, std::min(y0, y1)),
                 std::min(clip_.x1, std::max(x0, x1)), std::min(clip_.y1, std::max(y0, y1))};
    }

    void paintLayer(cairo_t* cr, const Layer& layer) {
        const Rect frame = layer.frame();
        // An empty or unseen layer is skipped together with all its sublayers.
        if (frame.isEmpty() || !mayShow(cr, frame.x(), frame.y(), frame.width(), frame.height())) return;
        cairo_save(cr);
        cairo_translate(cr, frame.x(), frame.y());
        if (const auto* gradient = dynamic_cast<const GradientLayer*>(&layer)) {
            const auto stops = gradient->stops();
            if (!stops.empty()) {
                const Point a = gradient->startPoint();
                const Point b = gradient->endPoint();
                // Start and end points are fractions of the frame. For example, (0, 0) to (0, 1)
                // runs from top to bottom.
                cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x * frame.width(), a.y * frame.height(),
                                                                       b.x * frame.width(), b.y * frame.height());
                for (const auto& [location, color] : stops)
                    cairo_pattern_add_color_stop_rgba(pattern, location, color.red, color.green, color.blue,
                                                      color.alpha);
                roundedRect(cr, 0, 0, frame.width(), frame.height(), layer.cornerRadius());
                cairo_set_source(cr, pattern);
                cairo_fill(cr);
                cairo_pattern_destroy(pattern);
            }
        }
        if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
            const auto& points = shape->points();
            // A shape is stroked as an open polyline with round joins and caps. It needs at least
            // two points, a positive width and a visible colour.
            if (points.size() >= 2 && shape->lineWidth() > 0 && shape->strokeColor().alpha > 0) {
                cairo_move_to(cr, points.front().x, points.front().y);
                for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
                cairo_set_line_width(cr, shape->lineWidth());
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                setColor(cr, shape->strokeColor());
                cairo_stroke(cr);
            }
        }
        // The layer's own gradient and shape are already drawn, so masksToBounds clips only its
        // sublayers and border.
        if (layer.masksToBounds()) {
            roundedRect(cr, 0, 0, frame.width(), frame.height(), layer.cornerRadius());
            cairo_clip(cr);
        }
        for (const auto& sublayer : layer.sublayers()) paintLayer(cr, *sublayer);
        if (layer.borderWidth() > 0) {
            const double b = layer.borderWidth();
            roundedRect(cr, b / 2, b / 2, frame.width() - b, frame.height() - b,
                        std::max(0.0, layer.cornerRadius() - b / 2));
            cairo_set_line_width(cr, b);
            setColor(cr, layer.borderColor());
            cairo_stroke(cr);
        }
        // The restore undoes the translation and any clip made for this layer.
        cairo_restore(cr);
    }

    void paintContent(cairo_t* cr, View& view, double w, double h) {
        // The view kinds are tried in this order. A view that is none of them supplies its own
        // picture.
        if (auto* label = dynamic_cast<Label*>(&view)) {
            paintLabel(cr, *label, w, h);
        } else if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
            if (const auto& image = imageView->image()) {
                const Rect rect = contentRect(view.contentMode(), image->size(), Rect{0, 0, w, h});
                drawImage(cr, image, rect, imageView->drawsAsTemplate() ? std::optional(view.tintColor()) : std::nullopt);
            }
        } else if (auto* indicator = dynamic_cast<ActivityIndicator*>(&view)) {
            paintIndicator(cr, *indicator, w, h);
        } else {
            // The length of one user unit along x on the device is the scale the picture is asked
            // for. The floor of 1e-6 keeps it positive.
            double sx = 1, sy = 0;
            cairo_user_to_device_distance(cr, &sx, &sy);
            if (auto picture = view.contentImage(now_, std::max(std::hypot(sx, sy), 1e-6))) {
                paintPicture(cr, *picture, w, h, view.isOpaque());
            }
        }
    }

    // A view's own picture over its bounds, pixel for pixel when the scales match. An opaque view's picture is
    // read without its alpha, which lets Cairo copy it rather than blend it.
    void paintPicture(cairo_t* cr, const Image& picture, double w, double h, bool opaque) {
        if (picture.pixelWidth() <= 0 || picture.pixelHeight() <= 0) return;
        if (copyPixels(cr, picture.pixels().data(), picture.pixelWidth(), picture.pixelHeight(), picture.pixelWidth(),
                       Rect{0, 0, w, h}, opaque)) {
            return;
        }
        auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture.pixels().data()));
        // RGB24 makes Cairo ignore the alpha byte, matching how overRow reads an opaque view's
        // picture as opaque.
        SurfacePtr surface(cairo_image_surface_create_for_data(data, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                               picture.pixelWidth(), picture.pixelHeight(),
                                                               picture.pixelWidth() * 4));
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        cairo_scale(cr, w / picture.pixelWidth(), h / picture.pixelHeight());
        cairo_set_source_surface(cr, surface.get(), 0, 0);
        // The fast filter samples without smoothing, unlike the good filter used for images.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    void paintLabel(cairo_t* cr, Label& label, double w, double h) {
        const AttributedText text = label.displayedText();
        if (text.string().empty() || w <= 0 || h <= 0) return;
        auto& engine = TextEngine::shared();
        // The text engine's lock is held through layout and drawing.
        auto lock = engine.lock();
        TextSetting setting;
        setting.width = w;
        // A negative line limit becomes 0, which counts as no limit below.
        setting.numberOfLines = std::max(0, label.numberOfLines());
        setting.lineBreak = label.lineBreakMode();
        setting.alignment = label.textAlignment();
        auto layout = engine.makeLayout(cr, text, label.font(), setting);
        // Only whole lines that fit the label's height show; the text is centred vertically in the label.
        const int total = pango_layout_get_line_count(layout.get());
        int fitting = setting.numberOfLines > 0 ? std::min(setting.numberOfLines, total) : total;
        while (fitting > 1 && TextEngine::linesHeight(layout.get(), fitting) > h + 0.5) --fitting;
        const double textHeight = TextEngine::linesHeight(layout.get(), fitting);
        // Centred, but never above the top. For example, h 40 and text 30 give y = 5, while text
        // taller than the label starts at 0.
        const double y = std::max(0.0, (h - textHeight) / 2);
        setColor(cr, label.textColor());
        TextEngine::show(cr, layout.get(), fitting, 0, y);
    }

    void paintIndicator(cairo_t* cr, const ActivityIndicator& indicator, double w, double h) {
        constexpr int spokes = 8;
        const double radius = std::min(w, h) / 2;
        if (radius <= 0) return;
        const Color color = indicator.color().value_or(Color::fromRGBA(0.56, 0.56, 0.58, 1));
        // One step of the spin every 1/12 s.
        const int step = indicator.isAnimating()
                             ? static_cast<int>(std::floor(std::max(0.0, now_ - indicator.animationStart()) * 12)) % spokes
                             : 0;
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, std::max(1.0, radius * 0.22));
        for (int i = 0; i < spokes; ++i) {
            // Spoke 0 points up, and the rest follow clockwise on Cairo's downward y axis.
            const double angle = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
            // The spoke at `step` has age 0 and is fully opaque. Those behind it fade down to 1 −
            // 0.8 × 7/8 = 0.3.
            const int age = (step - i + spokes) % spokes;
            setColor(cr, color, 1.0 - 0.8 * age / spokes);
            cairo_move_to(cr, std::cos(angle) * radius * 0.45, std::sin(angle) * radius * 0.45);
            cairo_line_to(cr, std::cos(angle) * radius * 0.85, std::sin(angle) * radius * 0.85);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }

    // Draws the view into a surface of its own, then its blurred outline as the shadow and the view on top.
    void paintWithShadow(cairo_t* cr, View& view, Size size, Rect bounds, double alpha) {
        const Layer& layer = view.layer();
        // Room on each side for the blur to spread. For example, shadow radius 3 gives pad 7.
        const double pad = std::ceil(layer.shadowRadius() * 2) + 1;
        const Size offset = layer.shadowOffset();
        // The padded area is grown by the shadow's offset. When none of it can show, neither the
        // shadow nor the view is drawn.
        if (!mayShow(cr, -pad + std::min(0.0, offset.width), -pad + std::min(0.0, offset.height),
                     size.width + 2 * pad + std::abs(offset.width), size.height + 2 * pad + std::abs(offset.height))) {
            return;
        }
        // The device scale of the current drawing (the bitmap's scale; a view has no transform of its own).
        double sx = 1, sy = 0;
        cairo_user_to_device_distance(cr, &sx, &sy);
        const double scale = std::max(sx, 1e-6);
        const int pw = static_cast<int>(std::ceil((size.width + 2 * pad) * scale));
        const int ph = static_cast<int>(std::ceil((size.height + 2 * pad) * scale));
        // Past 64 million pixels the method returns, and neither the shadow nor the view is drawn.
        if (pw <= 0 || ph <= 0 || static_cast<long long>(pw) * ph > 64'000'000) return;

        SurfacePtr content(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
        // The off-screen surface uses the same device scale, so the view is drawn at the target's
        // resolution.
        cairo_surface_set_device_scale(content.get(), scale, scale);
        {
            ContextPtr inner(cairo_create(content.get()));
            cairo_translate(inner.get(), pad, pad);
            // paintBody, not paintPlaced, so the view's alpha is applied once, when the content is
            // painted below.
            paintBody(inner.get(), view, size, bounds);
        }
        // The blur deviation is half the shadow radius, in device pixels. For example, radius 6 at
        // scale 2 gives sigma 6.
        SurfacePtr mask = blurredAlpha(content.get(), layer.shadowRadius() / 2 * scale);
        // Giving the mask the device scale lets its position and offset below be given in points.
        cairo_surface_set_device_scale(mask.get(), scale, scale);

        // The shadow's alpha is its colour's alpha times its opacity (clamped to 0..1) times the
        // view's alpha.
        setColor(cr, layer.shadowColor(), std::clamp(layer.shadowOpacity(), 0.0, 1.0) * alpha);
        cairo_mask_surface(cr, mask.get(), -pad + offset.width, -pad + offset.height);
        // The view is drawn over its shadow, at the view's alpha.
        cairo_set_source_surface(cr, content.get(), -pad, -pad);
        cairo_paint_with_alpha(cr, alpha);
    }

    double now_;
    cairo_surface_t* target_;
    Bitmap& bitmap_;
    // In target pixels. clipTo narrows it for a clipping view's children, and paintBody puts it
    // back.
    Clip clip_;
    // Rounded (or turned) clips in force, which the clip rectangle does not describe.
    int roundedClips_ = 0;
};

}  // namespace

void Painter::paint(View& root, Bitmap& bitmap, std::optional<Rect> area, double now, Color background) {
    // An empty bitmap is left untouched.
    if (bitmap.pixelWidth() == 0 || bitmap.pixelHeight() == 0) return;
    // The area defaults to the whole bitmap. pixelRect widens it to whole pixels and clamps it to
    // the bitmap.
    const auto pixels = bitmap.pixelRect(area.value_or(Rect{{0, 0}, bitmap.size()}));
    if (pixels.isEmpty()) return;

    SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.data()),
                                                           CAIRO_FORMAT_ARGB32, bitmap.pixelWidth(),
                                                           bitmap.pixelHeight(), bitmap.pixelWidth() * 4));
    {
        ContextPtr context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        // The clip is set in pixels, before the scale is applied.
        cairo_rectangle(cr, pixels.x, pixels.y, pixels.width, pixels.height);
        cairo_clip(cr);
        // SOURCE replaces every pixel in the area with the background, including a clear
        // background. Drawing then goes back to blending OVER.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        setColor(cr, background);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, bitmap.scale(), bitmap.scale());

        const Rect frame = root.presentationFrame(now);
        // Only the root's size is used. Its frame origin is not applied, so the root's top left is
        // the bitmap's top left.
        TreePainter(now, surface.get(), bitmap, pixels).paintPlaced(cr, root, frame.size, root.presentationBounds(now));
    }
    // Flushing after the context is gone leaves the finished pixels in the bitmap's memory.
    cairo_surface_flush(surface.get());
}

}  // namespace platform
