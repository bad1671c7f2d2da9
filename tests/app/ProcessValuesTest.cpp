/*
 * Tests values taken once per process. Pixel sizes are derived from the screen's width and scale:
 * they are cut to whole numbers, values of zero, below zero or NaN become 0, and overflow becomes
 * INT_MAX. The no-argument forms keep their first reading of the main screen even after the screen
 * changes. The maps key comes from Configuration's info dictionary only when it is stored as text.
 * Tests that change shared state (the screen, the info dictionary) put it back at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "app/Configuration.h"
#include "app/ProcessValues.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Screen.h"

using platform::Dictionary;
using platform::Value;
using vemora::Configuration;

namespace {

// Copied so the last test can hand Configuration back the bundle's real information.
std::optional<Dictionary> mainBundleInformation() {
    const auto* info = platform::Bundle::main().infoDictionary();
    return info ? std::optional<Dictionary>(*info) : std::nullopt;
}

}  // namespace

TEST(ProcessValues, PixelSizesCutTheScreensValuesToWholeNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width;
        double scale;
        int logo;
        int widthPixels;
    };
    // Logos go by the scale cut to a whole number times 50: scale 2.625 gives 2 × 50 = 100, and
    // 1.5 gives 50. Widths cut the product instead, so 411.43 × 2.625 ≈ 1080.004 gives 1080. 1e12
    // overflows int and gives INT_MAX.
    const Case cases[] = {
        {390, 2, 100, 780},
        {320, 1, 50, 320},
        {414, 3, 150, 1242},
        {375.5, 3, 150, 1126},     // 1126.5 is cut, not rounded
        {411.43, 2.625, 100, 1080},  // the scale is cut before the product for logos, not for widths
        {360, 1.5, 50, 540},
        {0, 2, 100, 0},
        {-10, 2, 100, 0},
        {nan, 2, 100, 0},
        {1e12, 2, 100, INT_MAX},
        {390, 1e12, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vemora::logoImagePixelSize(c.scale), c.logo) << "scale " << c.scale;
        EXPECT_EQ(vemora::screenPixelWidth(c.width, c.scale), c.widthPixels) << c.width << " x " << c.scale;
    }
}

TEST(ProcessValues, ScreenValuesAreTakenOnceFromTheMainScreen) {
    auto& screen = platform::Screen::main();
    const auto bounds = screen.bounds();
    const double scale = screen.scale();

    const int logo = vemora::logoImagePixelSize();
    const int width = vemora::screenPixelWidth();
    EXPECT_EQ(logo, vemora::logoImagePixelSize(scale));
    EXPECT_EQ(width, vemora::screenPixelWidth(bounds.width, scale));

    // Once taken, the no-argument values stay fixed: a wider screen with a larger scale leaves
    // them unchanged.
    screen.configure({bounds.width + 100, bounds.height}, scale + 1);
    EXPECT_EQ(vemora::logoImagePixelSize(), logo);
    EXPECT_EQ(vemora::screenPixelWidth(), width);
    // Restored so later tests in the same program see the main screen as it was.
    screen.configure(bounds, scale);

    EXPECT_EQ(vemora::globalTintColorHex, "#000000");
}

TEST(ProcessValues, TheMapsKeyComesFromTheDeploymentSettingsAsText) {
    struct Case {
        std::optional<Value> stored;
        std::string key;
    };
    const Case cases[] = {
        {Value("AIzaTestKeyFromSettings"), "AIzaTestKeyFromSettings"},
        {Value(""), ""},
        {std::nullopt, ""},
        {Value(12345), ""},
        {Value(true), ""},
        {Value(nullptr), ""},
    };
    // Only a text value is returned as the key; a number, bool, null or missing entry all give an
    // empty string.
    for (const auto& c : cases) {
        Dictionary info{{"ChannelId", 1}};
        if (c.stored) info["MapsApiKey"] = *c.stored;
        Configuration::setInfoDictionaryForTesting(info);
        EXPECT_EQ(Configuration::mapsApiKey(), c.key) << (c.stored ? c.stored->description() : "missing");
    }
    Configuration::setInfoDictionaryForTesting(std::nullopt);
    EXPECT_EQ(Configuration::mapsApiKey(), "") << "no bundle information";

    // The process-wide key is taken once, at its first use (which may have come before this test in its program).
    Configuration::setInfoDictionaryForTesting(Dictionary{{"MapsApiKey", "first"}});
    const std::string taken = vemora::mapsApiKey();
    Configuration::setInfoDictionaryForTesting(Dictionary{{"MapsApiKey", "second"}});
    // Only checks that the value did not change to "second", since an earlier test in the same
    // program may have fixed it before "first" was set.
    EXPECT_EQ(vemora::mapsApiKey(), taken);
    EXPECT_NE(taken, "second");

    // Restores the real bundle information that later tests expect.
    Configuration::setInfoDictionaryForTesting(mainBundleInformation());
}
