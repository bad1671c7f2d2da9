/*
 * Checks the demo artwork drawer: each image path's kind fixes a default size and aspect, a
 * requested width or height is scaled to keep that aspect, and the path's ending picks PNG or JPEG
 * output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Artwork.h"

namespace {

TEST(Artwork, EachKindHasItsShapeAndAnAskedSideKeepsIt) {
    struct Case {
        std::string path;
        std::optional<int> width, height;
        int expectedWidth, expectedHeight;
    };
    // Worked clamp: the background is 1080 by 1920, so a height of 4000 is cut to 2048 and the
    // width scales to 2048×1080/1920 = 1152.
    const std::vector<Case> cases = {
        {"/images/channels/vemora-primary.png", {}, {}, 512, 512},
        {"/images/channels/vemora-secondary.png", {}, {}, 512, 128},
        {"/images/channels/vemora-background.jpg", {}, {}, 1080, 1920},
        {"/images/channels/vemora-secondary.png", 256, {}, 256, 64},
        {"/images/channels/vemora-background.jpg", {}, 960, 540, 960},
        {"/images/sponsors/bakeriet.png", {}, {}, 400, 200},
        {"/images/news/storm.jpg", 640, {}, 640, 360},
        {"/images/onair/kveldssol.jpg", 750, {}, 750, 750},
        {"/images/default-wide.png", {}, {}, 1280, 720},
        {"/images/default-standard.png", {}, {}, 600, 600},
        // The width wins when both are given; nothing is drawn beyond the largest side.
        {"/images/onair/kveldssol.jpg", 300, 100, 300, 300},
        {"/images/channels/vemora-secondary.png", 8192, {}, 2048, 512},
        {"/images/channels/vemora-background.jpg", {}, 4000, 1152, 2048},
    };
    for (const auto& c : cases) {
        demo::ImageRequest request{c.path, c.width, c.height, "", ""};
        EXPECT_EQ(demo::imageSize(request), std::make_pair(c.expectedWidth, c.expectedHeight)) << c.path;
    }
}

// Each byte passes through unsigned char so a byte above 0x7F is not sign-extended into the higher
// bits.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 24 |
                                      static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                      static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                      static_cast<unsigned char>(bytes[at + 3]));
}

TEST(Artwork, TheFileEndingChoosesTheEncoding) {
    const auto png = demo::drawImage({"/images/channels/vemora-primary.png", 64, {}, "#E4002B", "Vemora"});
    ASSERT_TRUE(png);
    EXPECT_EQ(png->contentType, "image/png");
    ASSERT_GT(png->bytes.size(), 24u);
    EXPECT_EQ(png->bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // In a PNG the IHDR chunk's width and height sit as big-endian words at byte offsets 16 and
    // 20, so 64 by 64 shows the square primary artwork kept its aspect.
    EXPECT_EQ(bigEndian(png->bytes, 16), 64u);
    EXPECT_EQ(bigEndian(png->bytes, 20), 64u);

    // The ending is matched without regard to case, and both the .jpg and .JPEG spellings count as
    // JPEG.
    for (const char* path : {"/images/onair/kveldssol.jpg", "/images/onair/KVELDSSOL.JPEG"}) {
        const auto jpeg = demo::drawImage({path, 48, {}, "", ""});
        ASSERT_TRUE(jpeg) << path;
        EXPECT_EQ(jpeg->contentType, "image/jpeg") << path;
        EXPECT_EQ(jpeg->bytes.substr(0, 3), "\xFF\xD8\xFF") << path;
    }
}

}  // namespace
