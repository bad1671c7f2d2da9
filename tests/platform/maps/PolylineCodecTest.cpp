// Encoded polylines: the published example, round trips at the extremes, and malformed texts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/maps/PolylineCodec.h"

using platform::Coordinate;

namespace {

// A tolerance of 1e-9 is far below the format's unit of 1e-5, so any rounding error in decoding
// passes, while a value off by a unit fails. The index is streamed with each failure.
void expectCoordinates(const std::vector<Coordinate>& actual, const std::vector<Coordinate>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].latitude, expected[i].latitude, 1e-9) << i;
        EXPECT_NEAR(actual[i].longitude, expected[i].longitude, 1e-9) << i;
    }
}

}  // namespace

// Decoding the text must give the three points, encoding them must give back the same text, and
// the path built from it must hold three points.
TEST(PolylineCodecTest, ThePublishedExampleDecodesAndEncodesBack) {
    const std::string text = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";
    const std::vector<Coordinate> expected{{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}};
    const auto decoded = platform::decodePolyline(text);
    ASSERT_TRUE(decoded);
    expectCoordinates(*decoded, expected);
    EXPECT_EQ(platform::encodePolyline(expected), text);

    const auto path = platform::pathFromEncodedPolyline(text);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->count(), 3u);
}

// Empty text is a valid line with no points, not a failure, for both decoding and the path.
TEST(PolylineCodecTest, EmptyTextIsAnEmptyLine) {
    const auto decoded = platform::decodePolyline("");
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
    EXPECT_EQ(platform::encodePolyline({}), "");
    const auto path = platform::pathFromEncodedPolyline("");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->count(), 0u);
}

TEST(PolylineCodecTest, RoundTripsAtTheExtremesAndRoundsToTheFormatsUnit) {
    // Latitudes and longitudes are rounded to the nearest 1e-5. So 59.913868812345676 becomes
    // 59.91387, -0.000004 is -0.4 units and becomes 0, and 0.000006 is 0.6 units and becomes
    // 0.00001.
    const std::vector<Coordinate> line{{-90, -180}, {90, 180}, {0, 0}, {59.913868812345676, 10.75}, {-0.000004, 0.000006}};
    const auto text = platform::encodePolyline(line);
    ASSERT_TRUE(text);
    const auto decoded = platform::decodePolyline(*text);
    ASSERT_TRUE(decoded);
    expectCoordinates(*decoded, {{-90, -180}, {90, 180}, {0, 0}, {59.91387, 10.75}, {0, 0.00001}});

    // encodePolyline returns no text when a latitude is outside ±90 or a coordinate is not a
    // number.
    EXPECT_FALSE(platform::encodePolyline({{91, 0}}));
    EXPECT_FALSE(platform::encodePolyline({{0, std::nan("")}}));
}

TEST(PolylineCodecTest, MalformedTextsGiveNoLine) {
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {">?", "a character below 63"},
        {"?\x7f", "a character above 126"},
        {"?\xc3\xa5", "a byte outside ASCII"},
        {std::string("?\0", 2), "a NUL"},
        {"_", "a number cut off"},
        {"??_p~iF", "the last number cut off"},
        {"~~~~~~~??", "a number of eight chunks"},
        {"?", "a latitude without its longitude"},
        {"_p~iF~ps|U_ulL", "the last latitude without its longitude"},
    };
    // Every case must be rejected both by decodePolyline and by pathFromEncodedPolyline.
    for (const auto& c : cases) {
        EXPECT_FALSE(platform::decodePolyline(c.text)) << c.why;
        EXPECT_FALSE(platform::pathFromEncodedPolyline(c.text)) << c.why;
    }
    // Seven chunks is still a number.
    EXPECT_TRUE(platform::decodePolyline("~~~~~~??"));
}
