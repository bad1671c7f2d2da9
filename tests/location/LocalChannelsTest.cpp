// Footprints and the local channels: reading a footprint text, ordering footprints by length, and which channels
// cover the listener's fix.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "location/Footprint.h"
#include "location/LocationService.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/maps/Geodesy.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TestServices.h"

using platform::Coordinate;
using vemora::compareFootprintLength;
using vemora::LocationService;
using vemora::parseCoordinateNumber;
using vemora::parseFootprintPath;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(FootprintTest, ANumberIsTheWholeTextAsStrtodReadsItInTheCLocale) {
    struct Case {
        std::string text;
        std::optional<double> number;
    };
    for (const auto& c : {
             Case{"59.9", 59.9},
             Case{"-10.75", -10.75},
             Case{"+3", 3.0},
             Case{"1e2", 100.0},
             Case{"0x10", 16.0},
             Case{"inf", kInfinity},
             Case{".5", 0.5},
             Case{"", std::nullopt},
             Case{" 59.9", std::nullopt},
             Case{"59.9 ", std::nullopt},
             Case{"59.9\t", std::nullopt},
             Case{"\n59.9", std::nullopt},
             Case{"59\v.9", std::nullopt},
             Case{"59.9\f", std::nullopt},
             Case{"59.9\r", std::nullopt},
             Case{"59,9", std::nullopt},
             Case{"59.9.1", std::nullopt},
             Case{"north", std::nullopt},
             Case{"59.9\xC2\xB0", std::nullopt},       // a degree sign
             Case{"\xD9\xA5\xD9\xA9", std::nullopt},   // Arabic-Indic digits
             Case{std::string("59.9\0" "1", 6), std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseCoordinateNumber(c.text), c.number);
    }
    const auto nan = parseCoordinateNumber("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// The usual decimals are read without strtod; they must read exactly as strtod reads them, also at the edges of
// that shortcut (15 and 16 digits, many decimals, leading zeros, negative zero).
TEST(FootprintTest, DecimalsReadExactlyAsStrtodReadsThem) {
    std::vector<std::string> texts{"0",    "-0",        "-0.0",  "007.50",          "59.",
                                   "180",  "-179.9999999999999", "0.000000000000001", "999999999999999",
                                   "9999999999999999",  "59.913868812345676", "1.7976931348623157e308",
                                   "59.12345678901234", "4.9406564584124654e-324"};
    // A fixed walk over coordinates with 1 to 17 decimals.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double value = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53) * 360.0 - 180.0;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", 1 + i % 17, value);
        texts.emplace_back(text);
    }
    for (const auto& text : texts) {
        char* end = nullptr;
        const double expected = std::strtod(text.c_str(), &end);
        ASSERT_EQ(*end, '\0') << text;
        const auto read = parseCoordinateNumber(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}

TEST(FootprintTest, OnlyPiecesOfTwoNumbersAddPoints) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Coordinate> points;
    };
    for (const auto& c : {
             Case{"three points", "59.9 10.7, 60.0 10.8, 59.8 10.9", {{59.9, 10.7}, {60.0, 10.8}, {59.8, 10.9}}},
             Case{"a comma inside each point and blanks between the points", "59.9,10.7 60.0,10.8 59.8,10.9", {}},
             Case{"a comma inside each point", "59.9,10.7, 60.0,10.8", {}},
             Case{"two blanks between the numbers", "59.9  10.7, 60.0 10.8", {{60.0, 10.8}}},
             Case{"a leading blank", " 59.9 10.7, 60.0 10.8", {{60.0, 10.8}}},
             Case{"a blank after the separator", "59.9 10.7,  60.0 10.8", {{59.9, 10.7}}},
             Case{"a trailing blank after the second number, ignored", "59.9 10.7, 60.0 10.8 ",
                  {{59.9, 10.7}, {60.0, 10.8}}},
             Case{"text after the second number, ignored", "59.9 10.7 0, 60.0 10.8 high", {{59.9, 10.7}, {60.0, 10.8}}},
             Case{"a lone number", "59.9 10.7, 60.0, 59.8 10.9", {{59.9, 10.7}, {59.8, 10.9}}},
             Case{"a trailing separator", "59.9 10.7, 60.0 10.8, ", {{59.9, 10.7}, {60.0, 10.8}}},
             Case{"a second number that is none", "59.9 east, 60.0 10.8", {{60.0, 10.8}}},
             Case{"empty", "", {}},
             Case{"only separators", ", , ", {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFootprintPath(c.text)->coordinates(), c.points);
    }
    // "nan" is a number to strtod: the point is added, with a latitude that is not a number.
    const auto path = parseFootprintPath("nan 10");
    ASSERT_EQ(path->count(), 1u);
    EXPECT_TRUE(std::isnan(path->coordinateAtIndex(0).latitude));
    EXPECT_EQ(path->coordinateAtIndex(0).longitude, 10.0);
    // The service hands out the same reading, each time a new path.
    const auto first = LocationService::getPath("59.9 10.7, 60.0 10.8");
    const auto second = LocationService::getPath("59.9 10.7, 60.0 10.8");
    EXPECT_EQ(first->coordinates(), second->coordinates());
    EXPECT_NE(first, second);
}

// Shorter first; lengths that are not numbers after every number and equal to each other, so sorting any lengths
// is defined.
TEST(FootprintTest, LengthsThatAreNoNumbersComeLastInAStrictWeakOrder) {
    const std::vector<double> lengths{5, kNaN, 1, kInfinity, 3, kNaN, 0};
    for (const double a : lengths) {
        EXPECT_FALSE(compareFootprintLength(a, a)) << a;
        for (const double b : lengths) {
            EXPECT_FALSE(compareFootprintLength(a, b) && compareFootprintLength(b, a)) << a << " " << b;
        }
    }
    EXPECT_TRUE(compareFootprintLength(kInfinity, kNaN));
    EXPECT_FALSE(compareFootprintLength(kNaN, 0));
    auto sorted = lengths;
    std::sort(sorted.begin(), sorted.end(), compareFootprintLength);
    EXPECT_EQ(std::vector<double>(sorted.begin(), sorted.begin() + 5), (std::vector<double>{0, 1, 3, 5, kInfinity}));
    EXPECT_TRUE(std::isnan(sorted[5]) && std::isnan(sorted[6]));
}

// Footprints around Oslo (the fix is 59.91 N 10.75 E): a small one and a larger one, one around Bergen, and
// one with a point that is not a number.
constexpr const char* kSmall = "59.80 10.60, 59.80 10.90, 60.00 10.90, 60.00 10.60";
constexpr const char* kLarge = "59.70 10.40, 59.70 11.10, 60.10 11.10, 60.10 10.40";
constexpr const char* kBergen = "60.46 5.20, 60.46 5.45, 60.32 5.45, 60.32 5.20";
constexpr const char* kNotANumber = "nan 10.6, 59.7 11.2, 60.2 11.2, 60.2 10.3";
const Coordinate kOslo{59.91, 10.75};

vemora::Channel channel(std::int64_t id, std::optional<std::string> footprint) {
    vemora::Channel made;
    made.id = id;
    made.name = "Kanal " + std::to_string(id);
    made.geoFootprint = std::move(footprint);
    return made;
}

double lengthOf(const char* footprint) { return platform::pathLength(*parseFootprintPath(footprint)); }

class LocalChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", feedHost.url("")}});
    }
    void TearDown() override {
        sim.drain();
        testing_support::restoreBundleInformation();
    }

    // Stores a settings feed with "localChannelsPolygonLengthLimit" as given (none: without the key).
    void storeSettings(std::optional<double> limit) {
        platform::Json body = {{"feedUrls", {{"radioChannels", "https://h/c.json"}, {"podcasts", "https://h/p.json"}}}};
        if (limit) body["localChannelsPolygonLengthLimit"] = *limit;
        feedHost.serve("/services/appmetacontent.ashx", 200, body.dump());
        const auto before = vemora::SettingsManager::shared().appSettings();
        vemora::SettingsManager::shared().fetchSettings();
        ASSERT_TRUE(sim.waitUntil([&] { return vemora::SettingsManager::shared().appSettings() != before; }));
        sim.drain();
        ASSERT_EQ(vemora::SettingsManager::shared().appSettings()->localRadioFilter.geometryLengthLimit, limit);
    }

    static std::optional<std::vector<std::int64_t>> localIds() {
        const auto local = LocationService::shared().getLocalChannels();
        if (!local) return std::nullopt;
        std::vector<std::int64_t> ids;
        for (const auto& found : *local) ids.push_back(found.id);
        return ids;
    }

    testing_support::Simulation sim;
    testing_support::LoopbackServer feedHost;
};

TEST_F(LocalChannelsTest, TheChannelsWhoseFootprintCoversTheFixShortestFirstWithinTheLimit) {
    using Ids = std::optional<std::vector<std::int64_t>>;
    auto& channels = vemora::ChannelManager::shared();
    auto& service = LocationService::shared();
    ASSERT_LT(lengthOf(kSmall), lengthOf(kLarge));

    // No channel list yet.
    service.setCurrentLocation(platform::Location{kOslo});
    EXPECT_EQ(localIds(), Ids());
    // No channel with a footprint.
    channels.setChannels({channel(1, std::nullopt), channel(2, std::nullopt)});
    EXPECT_EQ(localIds(), Ids());

    channels.setChannels({channel(1, std::nullopt), channel(2, kLarge), channel(3, kBergen), channel(4, kSmall)});
    struct Case {
        const char* name;
        std::optional<double> limit;
        bool fix;
        Ids ids;
    };
    for (const auto& c : {
             Case{"both covering channels, the shorter first", 1e6, true, Ids(std::vector<std::int64_t>{4, 2})},
             Case{"a limit equal to the small footprint's length keeps it", lengthOf(kSmall), true, Ids(std::vector<std::int64_t>{4})},
             Case{"a footprint a millimetre longer than the limit is dropped", lengthOf(kSmall) - 0.001, true,
                  Ids(std::vector<std::int64_t>{})},
             Case{"without a limit in the settings no footprint passes", std::nullopt, true,
                  Ids(std::vector<std::int64_t>{})},
             Case{"without a fix the list is empty, not absent", 1e6, false, Ids(std::vector<std::int64_t>{})},
         }) {
        SCOPED_TRACE(c.name);
        storeSettings(c.limit);
        service.setCurrentLocation(c.fix ? std::optional(platform::Location{kOslo}) : std::nullopt);
        EXPECT_EQ(localIds(), c.ids);
    }

    // The footprints are those of the list stored last: a channel whose footprint moved away is no longer local,
    // and one that came in is.
    storeSettings(1e6);
    service.setCurrentLocation(platform::Location{kOslo});
    ASSERT_EQ(localIds(), Ids(std::vector<std::int64_t>{4, 2}));
    channels.setChannels({channel(2, kBergen), channel(4, kSmall), channel(5, kLarge)});
    EXPECT_EQ(localIds(), Ids(std::vector<std::int64_t>{4, 5}));
    channels.setChannels({channel(1, std::nullopt)});
    EXPECT_EQ(localIds(), Ids());
}

// A footprint with a point that is not a number takes its place in the order without upsetting it, wherever it
// stands in the list, and the others are chosen as before.
TEST_F(LocalChannelsTest, AFootprintWithAPointThatIsNoNumberNeitherCrashesNorReordersTheOthers) {
    storeSettings(1e6);
    LocationService::shared().setCurrentLocation(platform::Location{kOslo});
    for (std::size_t position = 0; position <= 2; ++position) {
        SCOPED_TRACE(position);
        std::vector<vemora::Channel> list{channel(2, kLarge), channel(4, kSmall)};
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), channel(9, kNotANumber));
        vemora::ChannelManager::shared().setChannels(list);
        const auto ids = localIds();
        ASSERT_TRUE(ids);
        std::vector<std::int64_t> others;
        std::copy_if(ids->begin(), ids->end(), std::back_inserter(others), [](auto id) { return id != 9; });
        EXPECT_EQ(others, (std::vector<std::int64_t>{4, 2}));
    }
}

TEST_F(LocalChannelsTest, AnAreaHoldsTheFixOnlyWhenThereIsOne) {
    auto& service = LocationService::shared();
    const auto area = LocationService::getPath(kSmall);
    service.setCurrentLocation(std::nullopt);
    EXPECT_FALSE(service.isWithinArea(*area));
    service.setCurrentLocation(platform::Location{kOslo});
    EXPECT_TRUE(service.isWithinArea(*area));
    EXPECT_FALSE(service.isWithinArea(*LocationService::getPath(kBergen)));
}

}  // namespace
