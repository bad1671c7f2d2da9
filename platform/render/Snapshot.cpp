/*
 * Draws a view into a new bitmap through the Painter and turns images into PNG bytes with Cairo,
 * and then into files. The controller overload gives a view with an empty frame the screen's
 * bounds, then hands it to the view overload. That overload lays the view out, sizes the bitmap
 * from the view's presentation frame and paints it. writePNG goes through pngData, so any image
 * that cannot be encoded fails both in the same way.
 */
#include "platform/render/Snapshot.h"

#include <cairo.h>

#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/render/Painter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform {

std::shared_ptr<const Image> snapshot(View& view, double scale, Color background) {
    view.layoutIfNeeded();
    const double s = scale > 0 ? scale : Screen::main().scale();
    // One time is read and used for both the bitmap's size and the painting, so a view in
    // mid-animation is measured and drawn at the same moment.
    const double now = Clock::current().monotonicNow();
    Bitmap bitmap = Bitmap::ofSize(view.presentationFrame(now).size, s);
    Painter::paint(view, bitmap, std::nullopt, now, background);
    return bitmap.makeImage();
}

std::shared_ptr<const Image> snapshot(ViewController& controller, double scale, Color background) {
    auto view = controller.view();
    // An empty frame would give an empty bitmap, so the view first takes the screen's bounds at
    // the origin.
    if (view->frame().isEmpty()) view->setFrame(Rect{{0, 0}, Screen::main().bounds()});
    return snapshot(*view, scale, background);
}

namespace {
// Cairo's write callback appends each chunk of encoded bytes to the Data passed as the closure,
// and never reports a failure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Data*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::optional<Data> pngData(const Image& image) {
    // Cairo reads rows with a stride of width × 4 bytes, so the buffer must hold exactly width ×
    // height pixels; a 10 × 5 image needs 50.
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 ||
        image.pixels().size() != static_cast<std::size_t>(image.pixelWidth()) * image.pixelHeight()) {
        return std::nullopt;
    }
    // The surface wraps the image's pixels without copying them, read as rows of 32-bit
    // premultiplied ARGB.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data()));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                                   image.pixelHeight(), image.pixelWidth() * 4);
    Data out;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &out);
    // The surface is destroyed before the status is checked, so it is released on failure too.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return out;
}

bool writePNG(const Image& image, const std::filesystem::path& file, std::error_code& error) {
    const auto png = pngData(image);
    if (!png) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    return Files::writeFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), error);
}

}  // namespace platform
