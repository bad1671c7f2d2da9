#pragma once
// Pictures of views: a view or a view controller's screen drawn into an image, and images written as PNG.

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace platform {

class View;
class ViewController;

// The view as it shows at the clock's present time, laid out first, its bounds filling the image, at
// `scale` pixels per point (the main screen's when 0). What no view covers is `background`.
std::shared_ptr<const Image> snapshot(View& view, double scale = 0, Color background = Color::clear());
// The controller's view, loaded and laid out; a view without a size first takes the main screen's size.
std::shared_ptr<const Image> snapshot(ViewController& controller, double scale = 0,
                                      Color background = Color::clear());

// The image as PNG bytes (8-bit RGBA); nothing when it cannot be encoded.
std::optional<Data> pngData(const Image& image);
// Writes the image as a PNG file, replacing it whole. False, with `error`, when it could not.
bool writePNG(const Image& image, const std::filesystem::path& file, std::error_code& error);

}  // namespace platform
