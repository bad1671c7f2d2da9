// KML colour and coordinate texts: every form of colour, the two messages, and the separators of coordinates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/KMLTexts.h"
#include "support/LogCapture.h"

using platform::Color;
using platform::Coordinate;
using vemora::parseKmlColor;
using vemora::parseKmlCoordinate;
using vemora::parseKmlCoordinatesText;

namespace {

void expectColor(const Color& got, const Color& want) {
    EXPECT_NEAR(got.red, want.red, 1e-12);
    EXPECT_NEAR(got.green, want.green, 1e-12);
    EXPECT_NEAR(got.blue, want.blue, 1e-12);
    EXPECT_NEAR(got.alpha, want.alpha, 1e-12);
}

}  // namespace

TEST(KMLTextsTest, ColoursByLengthWithTheirMessages) {
    const std::string scanError = "Scan hex error";
    const std::string lengthError = "Invalid RGB string, number should be either 3, 4, 6 or 8";
    struct Case {
        const char* text;
        Color color;
        std::string printed;
    };
    const Case cases[] = {
        {"ff0000ff", {1, 0, 0, 1}, ""},                 // aabbggrr: opaque red
        {"7f00ff00", {0, 1, 0, 127 / 255.0}, ""},       // green, alpha 127
        {"80ff0000", {0, 0, 1, 128 / 255.0}, ""},       // blue, alpha 128
        {"00ff00", {0, 1, 0, 1}, ""},                   // rrggbb
        {"f00", {1, 0, 0, 1}, ""},                      // rgb
        {"f008", {1, 0, 0, 8 / 15.0}, ""},              // rgba
        {"0f0", {0, 1, 0, 1}, ""},
        {"FF0000FF", {1, 0, 0, 1}, ""},                 // either case of digit
        {"#ff0000", Color::black(), scanError},
        {"", Color::black(), scanError},
        {"zz", Color::black(), scanError},
        {"12345", Color::black(), lengthError},
        {"ff0000f", Color::black(), lengthError},
        {" 00ff00", Color::black(), lengthError},      // the blank counts
        {"0xff0000", {0, 0, 1, 0}, ""},                 // 8 characters, ff0000 after the prefix: transparent blue
        {"ff00zz00", {0, 1, 0, 0}, ""},                 // only ff00 is scanned
        {"ffffffffffffffffffff", Color::black(), lengthError},
        {"ffff\xc3\xa6\xc3\xa6\xc3\xa6\xc3\xa6", {1, 1, 0, 0}, ""},  // 8 characters in 12 bytes: counted as characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        testing_support::LogCapture capture;
        expectColor(parseKmlColor(c.text), c.color);
        if (c.printed.empty()) {
            EXPECT_TRUE(capture.writes().empty());
        } else {
            EXPECT_EQ(capture.writes(), std::vector<std::string>{c.printed + "\n"}) << "one write per line";
        }
    }
}

TEST(KMLTextsTest, CoordinateTuplesSplitAtBlanksAndLineFeedsOnly) {
    const std::vector<Coordinate> two = {{59.9, 10.7}, {59.8, 10.8}};
    struct Case {
        const char* name;
        const char* text;
        std::vector<Coordinate> coordinates;
    };
    const Case cases[] = {
        {"blank", "10.7,59.9,0 10.8,59.8,0", two},
        {"line feed", "10.7,59.9,0\n10.8,59.8,0", two},
        {"leading and trailing separators", " \n 10.7,59.9,0 \n\n 10.8,59.8,0\n ", two},
        {"tab is no separator", "10,59\t11,60", {{59, 10}}},
        {"carriage return is no separator", "10,59\r\n11,60", {{59, 10}, {60, 11}}},
        {"empty piece dropped", "10.7,,59.9", {{59.9, 10.7}}},
        {"not numbers", "abc,def", {{0, 0}}},
        {"out of range kept", "200,100", {{100, 200}}},
        {"empty", "", {}},
        {"lone number skipped", "5 10.7,59.9", {{59.9, 10.7}}},
        {"lone tab skipped", "\n\t\n", {}},
        {"leading comma and one number skipped", ",5", {}},
        // A number ends where its piece would read no further; the rest of the piece is no second number.
        {"rest of a piece dropped", "10.7x,59.9e1y,1 1e,2e", {{599, 10.7}, {2, 1}}},
        {"tab inside a tuple", "10.7,59.9\t3,4", {{59.9, 10.7}}},
        {"tab before a line feed", "\t\n5,6", {{6, 5}}},
        {"signs and long fractions", "-0.5,+1.5 10.12345678901234567,-59.000000000000000001",
         {{1.5, -0.5}, {-59.0, 10.12345678901234567}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseKmlCoordinatesText(c.text), c.coordinates);
    }
}

TEST(KMLTextsTest, OnePointSplitsAtCommasOnly) {
    struct Case {
        const char* text;
        Coordinate coordinate;
    };
    const Case cases[] = {
        {"10.75,59.91,0", {59.91, 10.75}},
        {"\n  10.75,59.91,0 \n", {59.91, 10.75}},
        {"10.75", {0.0, 10.75}},  // no latitude: 0.0
        {"", {0.0, 0.0}},
        {",,,", {0.0, 0.0}},
        {"x,59", {59, 0}},
        {"\t\n 7,8", {8, 7}},
        {"1 2,3\n4", {3, 1}},
        {"5x,,6y", {6, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseKmlCoordinate(c.text), c.coordinate);
    }
}
