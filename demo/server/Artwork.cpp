/*
 * Draws a made-up picture for an image request and encodes it. The size comes from the kind of
 * path (or from a requested width or height, keeping the shape), capped at kMaxImageSide. The
 * colour is the request's hex colour or one hashed from the file's stem. The picture is a gradient
 * with a ring, plus a label fitted to one line. drawImage gets its size from imageSize, then
 * encodes JPEG for a ".jpg" or ".jpeg" ending and PNG otherwise.
 */
#include "Artwork.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/foundation/Text.h"

namespace demo {

namespace {

struct Rgb {
    double r, g, b;
};

// With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Cuts at the first dot, so "a.b.jpg" gives "a"; a name without a dot is kept whole.
std::string stem(const std::string& path) {
    const std::string name = fileName(path);
    return name.substr(0, name.find('.'));
}

bool endsWith(const std::string& text, const std::string& ending) { return text.ends_with(ending); }

// Width and height of each kind of image when no size is asked for.
std::pair<int, int> naturalSize(const std::string& path) {
    // Prefixes are tested in order; the channel suffixes are matched on the stem, so
    // "/images/channels/pop-secondary.png" is 512 by 128.
    const std::string name = stem(path);
    if (path.starts_with("/images/channels/")) {
        if (endsWith(name, "-secondary")) return {512, 128};
        if (endsWith(name, "-background")) return {1080, 1920};
        return {512, 512};
    }
    if (path.starts_with("/images/sponsors/")) return {400, 200};
    // A map marker's icon, drawn on the map at its own size.
    if (path.starts_with("/images/markers/")) return {48, 48};
    if (name == "default-wide") return {1280, 720};
    for (const char* wide : {"/images/news/", "/images/videos/", "/images/programmes/", "/images/recent/"}) {
        if (path.starts_with(wide)) return {1280, 720};
    }
    return {600, 600};
}

Rgb fromHex(const std::string& hex) {
    if (hex.size() != 7 || hex[0] != '#') return {0.5, 0.5, 0.5};
    const unsigned long value = std::strtoul(hex.c_str() + 1, nullptr, 16);
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

// A calm colour of its own for every name.
Rgb colourFor(const std::string& name) {
    // Hue is the name's hash modulo 360, so a name keeps its colour within one run. HSV to RGB
    // uses s 0.55 and v 0.7, so c = 0.385 and m = 0.315. For example, hue 0 falls in sector 0 with
    // x = 0, giving (0.7, 0.315, 0.315).
    const double hue = static_cast<double>(std::hash<std::string>{}(name) % 360);
    const double s = 0.55, v = 0.7;
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(hue / 60, 2) - 1)), m = v - c;
    const int sector = static_cast<int>(hue / 60);
    const Rgb table[6] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    const Rgb& t = table[sector % 6];
    return {t.r + m, t.g + m, t.b + m};
}

// "vemora-pop-primary" -> "Vemora Pop Primary"
std::string labelFor(const std::string& path) {
    std::string label = stem(path);
    // Only the first character after a dash, an underscore or the start is raised; the rest keep
    // their case, and "a--b" becomes "A  B".
    bool wordStart = true;
    for (char& c : label) {
        if (c == '-' || c == '_') {
            c = ' ';
            wordStart = true;
        } else if (wordStart) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            wordStart = false;
        }
    }
    return label;
}

// Cairo's write callback: each chunk is appended to the std::string passed as closure, and success
// is always reported.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> encodeJpeg(cairo_surface_t* surface, int width, int height) {
    cairo_surface_flush(surface);
    // An RGB24 pixel is a native-endian 32-bit word with an unused top byte, so copying it into a
    // uint32 and shifting gives R, G and B on either byte order. Both buffers are addressed by
    // their own row strides, which can exceed the row's width.
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pixbuf) return std::nullopt;
    guchar* out = gdk_pixbuf_get_pixels(pixbuf);
    const int outStride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, pixels + y * stride + x * 4, 4);
            guchar* p = out + y * outStride + x * 3;
            p[0] = (argb >> 16) & 0xFF;
            p[1] = (argb >> 8) & 0xFF;
            p[2] = argb & 0xFF;
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    // JPEG at quality 85; the buffer belongs to the caller, so it is copied and then released with
    // g_free.
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "85", nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

}  // namespace

std::pair<int, int> imageSize(const ImageRequest& request) {
    // A positive requested width wins over the height, and the other side follows the natural
    // shape. For a news image of 1280 by 720, a width of 640 gives a height of 360. The scale only
    // shrinks, when the larger side exceeds kMaxImageSide, and each side stays at least 1.
    const auto [naturalWidth, naturalHeight] = naturalSize(request.path);
    double width = naturalWidth, height = naturalHeight;
    if (request.width && *request.width > 0) {
        height = height * *request.width / width;
        width = *request.width;
    } else if (request.height && *request.height > 0) {
        width = width * *request.height / height;
        height = *request.height;
    }
    const double scale = std::min(1.0, kMaxImageSide / std::max(width, height));
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::optional<Image> drawImage(const ImageRequest& request) {
    const auto [width, height] = imageSize(request);
    const std::string name = stem(request.path);
    // A colour that is not "#rrggbb" falls back to grey in fromHex.
    const Rgb colour = request.colour.empty() ? colourFor(name) : fromHex(request.colour);
    const std::string label =
        !request.label.empty() ? request.label : name.starts_with("default-") ? std::string() : labelFor(request.path);

    // The surface outlives cr, because it is encoded after cairo_destroy; each return path
    // destroys it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);

    // A soft diagonal gradient from the colour to a darker shade, with a ring in the corner.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, colour.r, colour.g, colour.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, colour.r * 0.45, colour.g * 0.45, colour.b * 0.45);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    const double side = std::min(width, height);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_set_line_width(cr, side * 0.06);
    cairo_arc(cr, width * 0.82, height * 0.2, side * 0.3, 0, 2 * M_PI);
    cairo_stroke(cr);

    // The label, as large as fits in one line; a sponsor's mark fills most of the logo; default images show the
    // mark alone.
    if (!label.empty()) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
        const auto measure = [&](double points) {
            pango_font_description_set_absolute_size(font, points * PANGO_SCALE);
            pango_layout_set_font_description(layout, font);
            PangoRectangle ink, logical;
            pango_layout_get_pixel_extents(layout, &ink, &logical);
            return std::pair{ink, logical};
        };
        // Plain text: nothing in a title is read as markup.
        pango_layout_set_text(layout, label.c_str(), static_cast<int>(label.size()));
        const bool sponsor = request.path.starts_with("/images/sponsors/");
        // The text is measured at 100 points and scaled linearly: 100 times the target share of
        // the width, divided by the measured width. The height share of the ink height caps it.
        // For a 512-wide image with a probe width of 1000, that is 100 * 512 * 0.84 / 1000, about
        // 43 points.
        const auto [probeInk, probe] = measure(100);
        const double widthShare = sponsor ? 0.8 : 0.84;
        const double heightShare = sponsor ? 0.62 : 0.3;
        double points = probe.width > 0 ? 100 * width * widthShare / probe.width : 100.0;
        if (probeInk.height > 0) points = std::min(points, 100 * height * heightShare / probeInk.height);
        const auto [ink, logical] = measure(std::max(1.0, points));
        // The ink rectangle is centred; subtracting ink.x and ink.y moves the layout's origin so
        // the visible glyphs, not the logical box, sit in the middle.
        cairo_move_to(cr, (width - ink.width) / 2.0 - ink.x, (height - ink.height) / 2.0 - ink.y);
        cairo_set_source_rgb(cr, 1, 1, 1);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
    }
    cairo_destroy(cr);

    Image image;
    image.width = width;
    image.height = height;
    // The ending is lowercased, so ".JPG" also gives JPEG; any other ending, or none, gives PNG.
    const std::string ending = platform::lowercased(fileName(request.path));
    if (endsWith(ending, ".jpg") || endsWith(ending, ".jpeg")) {
        auto bytes = encodeJpeg(surface, width, height);
        if (!bytes) {
            cairo_surface_destroy(surface);
            return std::nullopt;
        }
        image.bytes = std::move(*bytes);
        image.contentType = "image/jpeg";
    } else {
        if (cairo_surface_write_to_png_stream(surface, appendBytes, &image.bytes) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return std::nullopt;
        }
        image.contentType = "image/png";
    }
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace demo
