#include "platform/ui/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <system_error>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

// Only PNG and JPEG are taken, told apart by their first bytes, so no other decoder of the image library
// ever sees bytes from the network.
const char* imageTypeOf(const Data& bytes) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= png.size() && std::equal(png.begin(), png.end(), bytes.begin())) return "png";
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return "jpeg";
    return nullptr;
}

// Larger images are refused before any pixel is allocated: no picture the app shows comes near this. The
// decoded pixels of one image take at most kMaxDecodedBytes (4 bytes a pixel; room for the 3000 x 3000
// artwork of podcasts); while it is decoded, the decoder's copy takes as much again at most. A few kilobytes
// of compressed PNG can announce far more.
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint64_t kMaxDecodedBytes = 40 * 1024 * 1024;
constexpr std::uint64_t kMaxPixels = kMaxDecodedBytes / sizeof(std::uint32_t);

std::uint32_t bigEndian(const Data& bytes, std::size_t at, int length) {
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// The width and height written in the image's header; nothing when the header cannot be found.
std::optional<std::pair<std::uint32_t, std::uint32_t>> headerSize(const Data& bytes, std::string_view type) {
    if (type == "png") {
        // The signature, then the IHDR chunk: length, "IHDR", width, height.
        if (bytes.size() < 24) return std::nullopt;
        return std::pair{bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
    }
    // JPEG: walk the segments up to the frame header (any SOF marker).
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xff) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // segments without a length
            at += 2;
            continue;
        }
        const std::uint32_t length = bigEndian(bytes, at + 2, 2);
        const bool isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isFrame) {
            if (at + 9 > bytes.size()) return std::nullopt;
            return std::pair{bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
        }
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

bool isAcceptableSize(const Data& bytes, std::string_view type) {
    const auto size = headerSize(bytes, type);
    if (!size) return false;
    const auto [width, height] = *size;
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           std::uint64_t{width} * height <= kMaxPixels;
}

// Straight RGB(A) bytes of the image library into premultiplied native-endian ARGB words.
std::vector<std::uint32_t> toPremultipliedARGB(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* base = gdk_pixbuf_read_pixels(pixbuf);

    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const guchar* p = base + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t* row = out.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, p += channels) {
            std::uint32_t a = hasAlpha ? p[3] : 255;
            std::uint32_t r = p[0], g = p[1], b = p[2];
            if (a != 255) {
                // Rounded r * a / 255.
                auto mul = [a](std::uint32_t c) {
                    const std::uint32_t t = c * a + 128;
                    return (t + (t >> 8)) >> 8;
                };
                r = mul(r);
                g = mul(g);
                b = mul(b);
            }
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return out;
}

std::shared_ptr<const Image> decodeBytes(const Data& bytes, double scale) {
    const char* type = imageTypeOf(bytes);
    if (!type || !isAcceptableSize(bytes, type)) return nullptr;

    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) return nullptr;

    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    // Closing is needed in every case; it reports a truncated image as an error.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;

    std::shared_ptr<const Image> image;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) {
        // Photos carry their camera's orientation; show them upright.
        GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
        GdkPixbuf* source = upright ? upright : pixbuf;
        const int width = gdk_pixbuf_get_width(source);
        const int height = gdk_pixbuf_get_height(source);
        if (width > 0 && height > 0 && gdk_pixbuf_get_bits_per_sample(source) == 8 &&
            gdk_pixbuf_get_n_channels(source) >= 3) {
            image = std::make_shared<Image>(width, height, scale, toPremultipliedARGB(source));
        }
        if (upright) g_object_unref(upright);
    }
    g_object_unref(loader);
    return image;
}

// The named images in use: an image is decoded once while anything holds it, and its pixels go with its last
// holder (the splash's full-screen picture once the splash has gone), so what is no longer shown costs nothing.
struct NamedCache {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<const Image>> images;
};

NamedCache& namedCache() {
    static NamedCache* cache = new NamedCache;
    return *cache;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

std::shared_ptr<const Image> Image::decode(const Data& bytes, double scale) { return decodeBytes(bytes, scale); }

std::shared_ptr<const Image> Image::named(const std::string& name) {
    // A name is a file name in the images folder, never a path.
    if (!isPlainName(name)) return nullptr;
    auto& cache = namedCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.images.find(name); it != cache.images.end()) {
            if (auto image = it->second.lock()) return image;
        }
    }

    const auto folder = Bundle::main().resourcePath() / "images";
    // The variant drawn for this screen's scale first, then the other scales, then the plain file.
    const int screenScale = std::clamp(static_cast<int>(std::lround(Screen::main().scale())), 1, 3);
    std::vector<int> scales{screenScale};
    for (int s : {3, 2, 1})
        if (s != screenScale) scales.push_back(s);

    std::shared_ptr<const Image> image;
    for (int s : scales) {
        const auto file = folder / (s == 1 ? name + ".png" : name + "@" + std::to_string(s) + "x.png");
        std::error_code error;
        auto contents = FileManager::readFile(file, error);
        if (!contents) continue;
        image = decodeBytes(Data(contents->begin(), contents->end()), s);
        if (image) break;
    }
    // A miss is not remembered: it costs only a few file checks.
    if (image) {
        std::lock_guard lock(cache.mutex);
        // Two threads may have decoded it at once: the first one kept wins.
        auto& kept = cache.images[name];
        if (auto earlier = kept.lock()) return earlier;
        kept = image;
    }
    return image;
}

}  // namespace platform
