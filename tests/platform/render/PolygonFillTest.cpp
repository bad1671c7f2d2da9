#include "platform/render/PolygonFill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using platform::Point;
using platform::PolygonFill;

namespace {

using Shape = std::vector<Point>;

// How many times the shapes wind round (x, y): the sum of the signed crossings of a ray to the right.
int winding(const std::vector<Shape>& shapes, double x, double y) {
    int w = 0;
    for (const Shape& s : shapes) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const Point a = s[i], b = s[(i + 1) % s.size()];
            if ((a.y <= y) == (b.y <= y)) continue;
            const double cx = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (cx > x) w += b.y > a.y ? 1 : -1;
        }
    }
    return w;
}

// The share of pixel (px, py) inside the shapes by the non-zero rule, from 16 × 16 samples.
double sampledCoverage(const std::vector<Shape>& shapes, int px, int py) {
    int inside = 0;
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) inside += winding(shapes, px + (i + 0.5) / 16, py + (j + 0.5) / 16) != 0;
    }
    return inside / 256.0;
}

Shape polygon(double cx, double cy, double radius, int sides, double turn = 0, int step = 1) {
    Shape s;
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * ((i * step) % sides) / sides + turn;
        s.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return s;
}

Shape reversed(Shape s) { return {s.rbegin(), s.rend()}; }

// Draws what `fill` was given over a picture of `height` rows, band by band as the map does.
void fillAll(PolygonFill& fill, std::vector<std::uint32_t>& pixels, int height, std::uint32_t colour) {
    fill.finish();
    for (int top = 0; top < height; top += PolygonFill::kBandRows) fill.fillBand(pixels.data(), colour, top);
}

}  // namespace

// Opaque black over white: each pixel's share covered, read from its red, matches the share of its square inside
// the shapes by the non-zero rule, wherever the shapes lie (across the picture's sides, over many bands, across a
// row longer than 1,024 pixels), however they cross themselves, and with holes run the other way round.
TEST(PolygonFill, EachPixelIsCoveredByTheShareOfItsSquareInsideTheShapes) {
    struct Case {
        std::string name;
        int width, height;
        std::vector<Shape> shapes;
        // Pixels where two edges cross, where the share is worked out less exactly.
        int crossings = 0;
    };
    const std::vector<Case> cases = {
        {"a triangle off the pixel grid", 64, 48, {{{3.3, 40.7}, {20.1, 2.2}, {57.9, 31.4}}}},
        {"a thin sliver, less than a pixel wide", 64, 48, {{{2.2, 5.1}, {61.5, 40.3}, {61.5, 40.9}}}},
        {"a square beyond all four sides", 64, 48, {{{-10.5, -7.25}, {80.5, -7.25}, {80.5, 60.75}, {-10.5, 60.75}}}},
        {"a triangle leaving on the left and the right", 64, 48, {{{-30, 10.5}, {100.2, 20.7}, {-30, 40.3}}}},
        {"a pentagram, its middle wound twice", 64, 48, {polygon(32, 24, 22, 5, 0.3, 2)}, 5},
        {"a square with a hole run the other way", 64, 48,
         {polygon(32, 24, 20, 4, 0.2), reversed(polygon(32, 24, 9, 4, 0.2))}},
        {"two discs overlapping, run the same way", 64, 48, {polygon(24, 24, 14, 40), polygon(38, 22, 12, 40)}, 2},
        {"a band across a row of 1,100 pixels", 1100, 24, {{{3.5, 4.25}, {1096.5, 10.75}, {1090.0, 20.5}, {9.0, 17.25}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height, 0xffffffffu);
        PolygonFill fill;
        fill.begin(c.width, c.height);
        for (const Shape& s : c.shapes) {
            fill.moveTo(s[0]);
            for (std::size_t i = 1; i < s.size(); ++i) fill.lineTo(s[i]);
            fill.closePath();
        }
        fillAll(fill, pixels, c.height, 0xff000000u);
        double drawn = 0, sampled = 0;
        int off = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * c.width + x];
                ASSERT_EQ(p >> 24, 0xffu);
                const double covered = 1 - ((p >> 16) & 0xff) / 255.0;
                const double expected = sampledCoverage(c.shapes, x, y);
                drawn += covered;
                sampled += expected;
                if (std::abs(covered - expected) > 0.07) {
                    ++off;
                    EXPECT_LE(off, c.crossings) << "at " << x << "," << y << ": " << covered << " for " << expected;
                }
            }
        }
        EXPECT_NEAR(drawn, sampled, std::max(1.0, sampled * 0.005));
    }
}

// A see-through colour: a pixel covered whole is the colour over what was there, one half covered half of that, one
// outside untouched; and the next fill starts afresh (nothing of the last one's cells is left).
TEST(PolygonFill, ASeeThroughColourIsLaidOverThePixelsByItsShare) {
    // Blue at 0.7, premultiplied.
    constexpr std::uint32_t kBlue = 0xb20000b2u;
    std::vector<std::uint32_t> pixels(40 * 40, 0xffffffffu);
    PolygonFill fill;
    for (int round = 0; round < 2; ++round) {
        fill.begin(40, 40);
        // A square covering pixels 10..19 whole, and half of column 20.
        fill.moveTo({10, 10});
        fill.lineTo({20.5, 10});
        fill.lineTo({20.5, 20});
        fill.lineTo({10, 20});
        fillAll(fill, pixels, 40, kBlue);
        auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 40 + x]; };
        if (round == 0) {
            // 0xb2 + 255 × (255 − 0xb2) / 255 = 255 in alpha and blue, 0x4d in red and green.
            EXPECT_EQ(at(15, 15), 0xff4d4dffu);
            EXPECT_EQ(at(20, 15), 0xffa6a6ffu);
        } else {
            EXPECT_EQ(at(15, 15), 0xff1717ffu);
        }
        EXPECT_EQ(at(9, 15), 0xffffffffu);
        EXPECT_EQ(at(21, 15), 0xffffffffu);
        EXPECT_EQ(at(15, 20), 0xffffffffu);
    }
}
