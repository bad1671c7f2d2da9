#include "platform/ui/Image.h"

#include <cstdio>  // before the JPEG library's header, which uses FILE

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <system_error>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

// Only PNG and JPEG are taken, told apart by their first bytes, so no other decoder ever sees bytes from the
// network.
const char* imageTypeOf(const Data& bytes) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= png.size() && std::equal(png.begin(), png.end(), bytes.begin())) return "png";
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return "jpeg";
    return nullptr;
}

// Larger images are refused before any pixel is allocated: no picture the app shows comes near this. The
// decoded pixels of one image take at most kMaxDecodedBytes (4 bytes a pixel; room for the 3000 x 3000
// artwork of podcasts); the decoders add a row or two (a photo turned upright by its EXIF orientation, a
// second copy while it turns). A few kilobytes of compressed PNG can announce far more.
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

// Pixels are decoded straight into the buffer the image keeps, row by row, in the word layout it keeps them in:
// the decoders hold a row or two of their own at most, never a second copy of the picture.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Straight alpha into premultiplied alpha, in place.
void premultiply(std::vector<std::uint32_t>& pixels) {
    for (auto& pixel : pixels) {
        const std::uint32_t a = pixel >> 24;
        if (a == 255) continue;
        // Rounded c * a / 255.
        const auto mul = [a](std::uint32_t c) {
            const std::uint32_t t = c * a + 128;
            return (t + (t >> 8)) >> 8;
        };
        pixel = (a << 24) | (mul((pixel >> 16) & 0xff) << 16) | (mul((pixel >> 8) & 0xff) << 8) | mul(pixel & 0xff);
    }
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

std::optional<Decoded> decodePng(const Data& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    // Bytes in memory B, G, R, A on a little-endian machine: the native word 0xAARRGGBB.
    png.format = kLittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    if (png.width == 0 || png.height == 0 || std::uint64_t{png.width} * png.height > kMaxPixels) {
        png_image_free(&png);
        return std::nullopt;
    }
    Decoded decoded{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    decoded.pixels.resize(static_cast<std::size_t>(png.width) * png.height);
    // A truncated or damaged picture fails here (and frees what the reader holds).
    if (!png_image_finish_read(&png, nullptr, decoded.pixels.data(), 0, nullptr)) return std::nullopt;
    premultiply(decoded.pixels);
    return decoded;
}

// The EXIF orientation of a JPEG (1 to 8; 1 is upright), from its APP1 segment.
int exifOrientation(jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14) continue;
        const JOCTET* d = marker->data;
        const std::size_t size = marker->data_length;
        if (std::memcmp(d, "Exif\0\0", 6) != 0) continue;
        const JOCTET* tiff = d + 6;
        const std::size_t length = size - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) continue;
        const auto read = [&](std::size_t at, int count) -> std::uint32_t {
            std::uint32_t value = 0;
            for (int i = 0; i < count; ++i) {
                const std::uint32_t byte = tiff[at + (little ? count - 1 - i : i)];
                value = (value << 8) | byte;
            }
            return value;
        };
        const std::uint32_t ifd = read(4, 4);
        if (ifd > length || length - ifd < 2) continue;
        const std::uint32_t entries = read(ifd, 2);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t at = ifd + 2 + std::size_t{i} * 12;
            if (at + 12 > length) break;
            // Orientation: tag 0x0112, one SHORT.
            if (read(at, 2) == 0x0112 && read(at + 2, 2) == 3) {
                const std::uint32_t value = read(at + 8, 2);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

// The picture turned and mirrored as its EXIF orientation says, so it shows upright.
void applyOrientation(Decoded& decoded, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    const int w = decoded.width, h = decoded.height;
    const bool swapped = orientation >= 5;
    const int outWidth = swapped ? h : w, outHeight = swapped ? w : h;
    std::vector<std::uint32_t> out(decoded.pixels.size());
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;                  // mirrored left to right
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;  // turned half round
                case 4: sy = h - 1 - y; break;                  // mirrored top to bottom
                case 5: sx = y, sy = x; break;                  // turned a quarter clockwise, mirrored
                case 6: sx = y, sy = h - 1 - x; break;          // turned a quarter clockwise
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // turned a quarter clockwise, upside down
                case 8: sx = w - 1 - y, sy = x; break;          // turned a quarter counter-clockwise
            }
            out[static_cast<std::size_t>(y) * outWidth + x] = decoded.pixels[static_cast<std::size_t>(sy) * w + sx];
        }
    }
    decoded.pixels = std::move(out);
    decoded.width = outWidth;
    decoded.height = outHeight;
}

// The JPEG library reports errors by a jump out of its calls, and warnings as messages: a picture that ends
// early is a failure, other warnings (stray bytes between segments, common in the wild) are not.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool endedEarly = false;
};

[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void jpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegErrors*>(info->err)->endedEarly = true;
}

// Decodes into `decoded` (which the caller owns, so the jump out of an error leaves nothing of this frame to
// destroy); false on any error.
bool decodeJpegInto(const Data& bytes, Decoded& decoded, int& orientation) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width, height = info.output_height;
    if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    orientation = exifOrientation(info);
    decoded.width = static_cast<int>(width);
    decoded.height = static_cast<int>(height);
    decoded.pixels.resize(static_cast<std::size_t>(width) * height);
    // CMYK comes a row at a time through the library's own row (freed with it) and is turned into RGB here;
    // everything else is written by the library straight into the picture.
    JSAMPARRAY cmykRow = cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                          width * 4, 1)
                              : nullptr;
    while (info.output_scanline < height) {
        std::uint32_t* row = decoded.pixels.data() + static_cast<std::size_t>(info.output_scanline) * width;
        if (!cmyk) {
            JSAMPROW target = reinterpret_cast<JSAMPROW>(row);
            jpeg_read_scanlines(&info, &target, 1);
            continue;
        }
        jpeg_read_scanlines(&info, cmykRow, 1);
        // Adobe's CMYK is stored inverted (as most CMYK JPEGs are): each value is then how much is left.
        const bool inverted = info.saw_Adobe_marker;
        for (JDIMENSION x = 0; x < width; ++x) {
            const JSAMPLE* p = cmykRow[0] + x * 4;
            const auto left = [inverted](JSAMPLE v) { return static_cast<std::uint32_t>(inverted ? v : 255 - v); };
            const std::uint32_t k = left(p[3]);
            const std::uint32_t r = left(p[0]) * k / 255, g = left(p[1]) * k / 255, b = left(p[2]) * k / 255;
            row[x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !errors.endedEarly;
}

std::optional<Decoded> decodeJpeg(const Data& bytes) {
    Decoded decoded;
    int orientation = 1;
    if (!decodeJpegInto(bytes, decoded, orientation)) return std::nullopt;
    // Photos carry their camera's orientation; show them upright.
    applyOrientation(decoded, orientation);
    return decoded;
}

std::shared_ptr<const Image> decodeBytes(const Data& bytes, double scale) {
    const char* type = imageTypeOf(bytes);
    if (!type || !isAcceptableSize(bytes, type)) return nullptr;
    auto decoded = std::string_view(type) == "png" ? decodePng(bytes) : decodeJpeg(bytes);
    if (!decoded) return nullptr;
    return std::make_shared<Image>(decoded->width, decoded->height, scale, std::move(decoded->pixels));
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
        auto contents = Files::readFile(file, error);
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
