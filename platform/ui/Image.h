#pragma once
// An image: pixels in memory with a size in points and a scale (pixels per point).
// Pixels are 32-bit, premultiplied alpha, native-endian ARGB (the layout Cairo paints from), row by row.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform {

class Image {
public:
    enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

    Image(int pixelWidth, int pixelHeight, double scale, std::vector<std::uint32_t> pixels)
        : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), scale_(scale > 0 ? scale : 1), pixels_(std::move(pixels)) {}

    // Decodes PNG or JPEG bytes; nothing when the bytes are no image. Safe on any thread.
    static std::shared_ptr<const Image> decode(const Data& bytes, double scale = 1.0);
    // A named image asset of the app bundle (resources/images/<name>.png, or <name>@2x.png); nothing when
    // there is none of that name.
    static std::shared_ptr<const Image> named(const std::string& name);

    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    // For the maker of a picture it draws again in place, while nobody else holds it.
    std::vector<std::uint32_t>& mutablePixels() { return pixels_; }

    RenderingMode renderingMode() const { return renderingMode_; }
    // The same pixels drawn as a template (tinted) or as they are.
    std::shared_ptr<const Image> withRenderingMode(RenderingMode mode) const {
        auto copy = std::make_shared<Image>(*this);
        copy->renderingMode_ = mode;
        return copy;
    }

private:
    int pixelWidth_;
    int pixelHeight_;
    double scale_;
    std::vector<std::uint32_t> pixels_;
    RenderingMode renderingMode_ = RenderingMode::Automatic;
};

}  // namespace platform
