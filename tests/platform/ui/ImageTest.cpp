#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ui/Image.h"
#include "SourcePaths.h"

namespace {

using platform::Data;
using platform::Image;

// halves.png and halves.jpg: 16 x 8 pixels, the left half opaque red, the right half blue (at alpha 128 in
// the PNG, opaque in the JPEG), written with gdk-pixbuf's savers (the JPEG at quality 95).
Data fixture(const std::string& name) {
    std::ifstream in(std::string(VEMORA_FIXTURES) + "/images/" + name, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

std::uint32_t pixelAt(const Image& image, int x, int y) {
    return image.pixels()[static_cast<std::size_t>(y) * image.pixelWidth() + x];
}

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

TEST(ImageDecode, PngBecomesPremultipliedARGBWithSizeInPoints) {
    auto image = Image::decode(fixture("halves.png"), 2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 16);
    EXPECT_EQ(image->pixelHeight(), 8);
    EXPECT_EQ(image->size(), (platform::Size{8, 4}));
    EXPECT_EQ(pixelAt(*image, 0, 0), 0xffff0000u);
    // Blue 255 at alpha 128 is stored premultiplied: 128.
    EXPECT_EQ(pixelAt(*image, 15, 7), 0x80000080u);
}

TEST(ImageDecode, JpegDecodesOpaque) {
    auto image = Image::decode(fixture("halves.jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (platform::Size{16, 8}));
    const auto red = pixelAt(*image, 1, 4);
    const auto blue = pixelAt(*image, 14, 4);
    EXPECT_EQ(channel(red, 24), 255);
    EXPECT_GT(channel(red, 16), 230);
    EXPECT_LT(channel(red, 0), 25);
    EXPECT_EQ(channel(blue, 24), 255);
    EXPECT_GT(channel(blue, 0), 230);
    EXPECT_LT(channel(blue, 16), 25);
}

TEST(ImageDecode, RefusesWhatIsNoPngOrJpeg) {
    const Data png = fixture("halves.png");
    const Data jpeg = fixture("halves.jpg");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());

    // A PNG header announcing 100000 x 100000 pixels, and a JPEG frame header announcing 60000 x 60000.
    Data hugePng = png;
    hugePng[16] = 0, hugePng[17] = 0x01, hugePng[18] = 0x86, hugePng[19] = 0xa0;
    hugePng[20] = 0, hugePng[21] = 0x01, hugePng[22] = 0x86, hugePng[23] = 0xa0;
    const Data hugeJpeg{0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0xea, 0x60, 0xea, 0x60, 0x03,
                        0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9};

    const struct {
        const char* name;
        Data bytes;
    } cases[] = {
        {"empty", {}},
        {"text", bytesOf("not an image at all")},
        {"html error page", bytesOf("<html><body><h1>404 Not Found</h1></body></html>")},
        {"gif", bytesOf("GIF89a\x01\x00\x01\x00\x00\x00\x00;")},
        {"svg", bytesOf("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")},
        {"png signature only", Data(png.begin(), png.begin() + 8)},
        {"truncated png", Data(png.begin(), png.begin() + png.size() / 2)},
        {"truncated jpeg", Data(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"png signature then junk", [&] {
             Data d(png.begin(), png.begin() + 8);
             for (int i = 0; i < 64; ++i) d.push_back(static_cast<std::uint8_t>(i * 7));
             return d;
         }()},
        {"huge png", hugePng},
        {"huge jpeg", hugeJpeg},
    };
    for (const auto& c : cases) EXPECT_FALSE(Image::decode(c.bytes)) << c.name;
}

// A few kilobytes of PNG can announce hundreds of megabytes of pixels: the decoded size is what counts.
TEST(ImageDecode, TheDecodedSizeIsCappedInBytes) {
    const Data large = fixture("black-6000.png");  // 6000 x 6000, 4.4 kB: 144 MB decoded
    ASSERT_LT(large.size(), 10'000u);
    EXPECT_FALSE(Image::decode(large));

    const auto artwork = Image::decode(fixture("black-3000.png"));  // the largest podcast artwork
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->pixelWidth(), 3000);
    EXPECT_EQ(pixelAt(*artwork, 2999, 2999), 0xff000000u);
}

// A JPEG with an EXIF segment right after its start marker saying how the camera was held: a one-entry IFD
// with the orientation tag, written in the byte order `order` ("II" or "MM").
Data withOrientation(const Data& jpeg, int orientation, const std::string& order) {
    const bool little = order == "II";
    Data tiff(order.begin(), order.end());
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (little ? i : bytes - 1 - i);
            tiff.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    put(42, 2), put(8, 4);                 // the header, IFD0 at offset 8
    put(1, 2);                             // one entry:
    put(0x0112, 2), put(3, 2), put(1, 4);  //   orientation, SHORT, one value
    put(static_cast<std::uint32_t>(orientation), 2), put(0, 2);
    put(0, 4);  // no next IFD
    Data segment = bytesOf(std::string("Exif\0\0", 6));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const std::size_t length = segment.size() + 2;
    Data out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xff, 0xe1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The colour a pixel is nearest: 'R'ed, 'G'reen, 'B'lue or 'W'hite (anything else '?').
char colourOf(std::uint32_t pixel) {
    const bool r = channel(pixel, 16) > 200, g = channel(pixel, 8) > 200, b = channel(pixel, 0) > 200;
    if (r && g && b) return 'W';
    if (r && !g && !b) return 'R';
    if (!r && g && !b) return 'G';
    if (!r && !g && b) return 'B';
    return '?';
}

// Photos show upright whichever way the camera was held: the picture is turned and mirrored as its EXIF
// orientation says. quadrants.jpg is 32 x 16 pixels: red top left, blue top right, green bottom left, white
// bottom right (written with gdk-pixbuf's saver at quality 95); each orientation puts a different pair of them
// at the top.
TEST(ImageDecode, JpegShowsUprightByItsExifOrientation) {
    const Data jpeg = fixture("quadrants.jpg");
    ASSERT_FALSE(jpeg.empty());
    const struct {
        int orientation;
        const char* top;  // the colours at the top left and the top right, as shown
    } cases[] = {
        {1, "RB"}, {2, "BR"}, {3, "WG"}, {4, "GW"}, {5, "RG"}, {6, "GR"}, {7, "WB"}, {8, "BW"},
        {0, "RB"}, {9, "RB"},  // out of range: as stored
    };
    for (const std::string order : {"II", "MM"}) {
        for (const auto& c : cases) {
            const std::string label = order + " orientation " + std::to_string(c.orientation);
            auto image = Image::decode(withOrientation(jpeg, c.orientation, order));
            ASSERT_TRUE(image) << label;
            const bool turned = c.orientation >= 5 && c.orientation <= 8;
            EXPECT_EQ(image->pixelWidth(), turned ? 16 : 32) << label;
            EXPECT_EQ(image->pixelHeight(), turned ? 32 : 16) << label;
            const int w = image->pixelWidth(), h = image->pixelHeight();
            const std::string top{colourOf(pixelAt(*image, w / 4, h / 4)), colourOf(pixelAt(*image, 3 * w / 4, h / 4))};
            EXPECT_EQ(top, c.top) << label;
        }
    }
    // Without an EXIF segment the picture is as stored.
    auto plain = Image::decode(jpeg);
    ASSERT_TRUE(plain);
    EXPECT_EQ(colourOf(pixelAt(*plain, 8, 12)), 'G');
    EXPECT_EQ(colourOf(pixelAt(*plain, 24, 12)), 'W');
}

}  // namespace

namespace {

TEST(ImageNamed, FindsTheAppsAssetsAtTheirScale) {
    const struct {
        const char* name;
        platform::Size points;
    } assets[] = {
        {"play", {44, 44}},     {"pause", {44, 44}},           {"stop", {44, 44}},
        {"sliderThumb", {16, 16}}, {"checkMark", {22, 22}},
        {"favorite", {30, 30}}, {"favoriteSelected", {30, 30}}, {"demo-channel-1", {100, 100}},
    };
    for (const auto& asset : assets) {
        auto image = Image::named(asset.name);
        ASSERT_TRUE(image) << asset.name;
        EXPECT_EQ(image->scale(), 2.0) << asset.name;
        EXPECT_EQ(image->size(), asset.points) << asset.name;
    }
    EXPECT_EQ(Image::named("play"), Image::named("play"));
}

// A named image is shared while it is held and its pixels go with its last holder: a full-screen picture shown
// once (the splash's) is not kept for the rest of the run.
TEST(ImageNamed, IsSharedWhileHeldAndFreedWithItsLastHolder) {
    auto held = Image::named("play");
    ASSERT_TRUE(held);
    std::weak_ptr<const Image> watch = held;
    EXPECT_EQ(Image::named("play"), held);
    held.reset();
    EXPECT_TRUE(watch.expired());
    auto again = Image::named("play");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), (platform::Size{44, 44}));
}

TEST(ImageNamed, GivesNothingForUnknownNamesOrPaths) {
    for (const char* name : {"", "no-such-image", "../Info", "../images/play", "/etc/passwd", "play@2x.png"})
        EXPECT_FALSE(Image::named(name)) << name;
}

}  // namespace
