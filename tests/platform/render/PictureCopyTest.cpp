// Pictures that fall on whole pixels at their own size are copied onto the bitmap directly. What shows must be
// what Cairo draws for the same picture at the same place: every alpha blended alike, the clips of the views
// above, the area asked for and the bitmap's edges cutting it on the same pixels, a view's alpha and a clip
// that ends between pixels still drawn as before.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/render/Painter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

using namespace platform;

namespace {

constexpr double kScale = 2;

// 32 x 8 pixels, one of every alpha, premultiplied colours that differ from pixel to pixel.
std::shared_ptr<const Image> everyAlpha() {
    std::vector<std::uint32_t> pixels(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t a = (i * 97 + 13) % 256;
        const std::uint32_t r = a * ((i * 7) % 256) / 255, g = a * ((i * 53 + 100) % 256) / 255, b = a * (255 - i) / 255;
        pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return std::make_shared<Image>(32, 8, kScale, std::move(pixels));
}

// A ground of 80 x 60 pixels in many colours; its alpha bytes are not all 255, as an opaque view's need not be.
std::shared_ptr<const Image> ground() {
    std::vector<std::uint32_t> pixels(80 * 60);
    for (std::uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = (i * 2654435761u) >> 3 | (i % 3 ? 0xff000000u : 0);
    return std::make_shared<Image>(80, 60, kScale, std::move(pixels));
}

// A view showing a picture of its own, as the map does.
class PictureView : public View {
public:
    PictureView(Rect frame, std::shared_ptr<const Image> picture, bool opaque) : View(frame), picture_(std::move(picture)) {
        setOpaque(opaque);
    }
    std::shared_ptr<const Image> contentImage(double, double) override { return picture_; }

private:
    std::shared_ptr<const Image> picture_;
};

cairo_surface_t* surfaceOf(const Image& image, cairo_format_t format) {
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data()));
    return cairo_image_surface_create_for_data(data, format, image.pixelWidth(), image.pixelHeight(), image.pixelWidth() * 4);
}

struct Case {
    std::string name;
    // The picture's place in its holder, and the holder's frame in the ground (points).
    Point place;
    Rect holder;
    bool holderClips = true;
    double holderAlpha = 1;
    // The part drawn (points); all of it when unset.
    std::optional<Rect> area;
    // Shown by an image view, else as the view's own picture.
    bool imageView = true;
};

// What Cairo draws for a case: the ground, then the picture at its place, clipped to the holder when it clips,
// in a group at the holder's alpha when below 1, the picture's pixels on the device's pixels.
std::vector<std::uint32_t> drawnByCairo(const Case& c, const Image& groundPicture, const Image& picture) {
    Bitmap bitmap = Bitmap::ofSize(groundPicture.size(), kScale);
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.data()),
                                                                  CAIRO_FORMAT_ARGB32, bitmap.pixelWidth(),
                                                                  bitmap.pixelHeight(), bitmap.pixelWidth() * 4);
    cairo_t* cr = cairo_create(target);
    const auto area = bitmap.pixelRect(c.area.value_or(Rect{{0, 0}, groundPicture.size()}));
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_surface_t* groundSurface = surfaceOf(groundPicture, CAIRO_FORMAT_RGB24);
    cairo_set_source_surface(cr, groundSurface, 0, 0);
    cairo_paint(cr);
    if (c.holderClips) {
        cairo_rectangle(cr, c.holder.x() * kScale, c.holder.y() * kScale, c.holder.width() * kScale,
                        c.holder.height() * kScale);
        cairo_clip(cr);
    }
    if (c.holderAlpha < 1) cairo_push_group(cr);
    // Resampled between pixels as the painter resamples each kind: an image view's image padded at its edges.
    const double x = (c.holder.x() + c.place.x) * kScale, y = (c.holder.y() + c.place.y) * kScale;
    cairo_rectangle(cr, x, y, picture.pixelWidth(), picture.pixelHeight());
    cairo_clip(cr);
    cairo_surface_t* pictureSurface = surfaceOf(picture, CAIRO_FORMAT_ARGB32);
    cairo_set_source_surface(cr, pictureSurface, x, y);
    cairo_pattern_set_extend(cairo_get_source(cr), c.imageView ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(cairo_get_source(cr), c.imageView ? CAIRO_FILTER_GOOD : CAIRO_FILTER_FAST);
    cairo_paint(cr);
    if (c.holderAlpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, c.holderAlpha);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pictureSurface);
    cairo_surface_destroy(groundSurface);
    cairo_surface_destroy(target);
    return bitmap.pixels();
}

std::vector<std::uint32_t> drawnByPainter(const Case& c, const std::shared_ptr<const Image>& groundPicture,
                                          const std::shared_ptr<const Image>& picture) {
    auto root = std::make_shared<PictureView>(Rect{{0, 0}, groundPicture->size()}, groundPicture, true);
    auto holder = std::make_shared<View>(c.holder);
    holder->setClipsToBounds(c.holderClips);
    holder->setAlpha(c.holderAlpha);
    root->addSubview(holder);
    std::shared_ptr<View> shown;
    if (c.imageView) {
        auto view = std::make_shared<ImageView>(Rect{c.place, picture->size()});
        view->setImage(picture);
        shown = view;
    } else {
        shown = std::make_shared<PictureView>(Rect{c.place, picture->size()}, picture, false);
    }
    holder->addSubview(shown);
    Bitmap bitmap = Bitmap::ofSize(groundPicture->size(), kScale);
    Painter::paint(*root, bitmap, c.area, 0, Color::black());
    return bitmap.pixels();
}

// The first pixel that differs, for the message.
std::string firstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel %zu,%zu: %08x where Cairo draws %08x", i % width, i / width, a[i], b[i]);
            return text;
        }
    }
    return "sizes differ";
}

TEST(PicturesOnWholePixels, ShowWhatCairoDrawsForTheSamePlace) {
    const auto groundPicture = ground();
    const auto picture = everyAlpha();
    // The ground is 40 x 30 points, the picture 16 x 4.
    const std::vector<Case> cases = {
        {"inside, on whole pixels", {3, 5}, {4, 4, 30, 20}, true, 1, std::nullopt, true},
        {"on odd pixels (half points)", {3.5, 5.5}, {4, 4, 30, 20}, true, 1, std::nullopt, true},
        {"as the view's own picture", {3.5, 5}, {4, 4, 30, 20}, true, 1, std::nullopt, false},
        {"cut by its holder on whole pixels", {-2.5, -1}, {4.5, 4, 12, 20}, true, 1, std::nullopt, true},
        {"cut by its holder's right and bottom", {6, 17.5}, {4, 4, 20.5, 20}, true, 1, std::nullopt, true},
        {"past the ground's edges, holder not clipping", {-6, 27}, {0, 0, 40, 30}, false, 1, std::nullopt, true},
        {"past the right edge", {30, 2}, {0, 0, 40, 30}, false, 1, std::nullopt, true},
        {"cut by the area drawn", {3, 5}, {4, 4, 30, 20}, true, 1, Rect{10, 6, 9.5, 2}, true},
        {"holder at half alpha", {3, 5}, {4, 4, 30, 20}, true, 0.5, std::nullopt, true},
        {"holder's edge between pixels", {-0.75, 3}, {4.25, 4, 10, 20}, true, 1, std::nullopt, true},
        {"picture between pixels", {1.25, 3}, {4, 4, 30, 20}, true, 1, std::nullopt, true},
        {"own picture between pixels", {1.25, 3}, {4, 4, 30, 20}, true, 1, std::nullopt, false},
        {"holder's bottom between pixels", {1, 3}, {4, 4, 30, 5.75}, true, 1, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto painted = drawnByPainter(c, groundPicture, picture);
        const auto expected = drawnByCairo(c, *groundPicture, *picture);
        EXPECT_TRUE(painted == expected) << firstDifference(painted, expected, groundPicture->pixelWidth());
    }
}

// A rounded holder's corner keeps what is under it: the copy does not pass over a clip it cannot describe.
TEST(PicturesOnWholePixels, ARoundedHolderCutsTheCorners) {
    const auto groundPicture = ground();
    std::vector<std::uint32_t> red(40 * 40, 0xffe01010u);
    const auto picture = std::make_shared<Image>(40, 40, kScale, std::move(red));
    auto root = std::make_shared<PictureView>(Rect{{0, 0}, groundPicture->size()}, groundPicture, true);
    auto holder = std::make_shared<View>(Rect{10, 5, 20, 20});
    holder->setClipsToBounds(true);
    holder->layer().setCornerRadius(8);
    root->addSubview(holder);
    auto view = std::make_shared<ImageView>(Rect{0, 0, 20, 20});
    view->setImage(picture);
    holder->addSubview(view);
    Bitmap bitmap = Bitmap::ofSize(groundPicture->size(), kScale);
    Painter::paint(*root, bitmap, std::nullopt, 0);

    const auto groundAt = [&](int x, int y) { return groundPicture->pixels()[y * 80 + x] | 0xff000000u; };
    // The holder's top left corner pixel shows the ground; its middle and the middle of its edges are red.
    EXPECT_EQ(bitmap.pixel(20, 10), groundAt(20, 10));
    EXPECT_EQ(bitmap.pixel(59, 49), groundAt(59, 49));
    EXPECT_EQ(bitmap.pixel(40, 30), 0xffe01010u);
    EXPECT_EQ(bitmap.pixel(40, 10), 0xffe01010u);
    EXPECT_EQ(bitmap.pixel(20, 30), 0xffe01010u);
}

}  // namespace
