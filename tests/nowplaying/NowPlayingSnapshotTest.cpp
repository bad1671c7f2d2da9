// The radio page drawn: a two-line element with its artwork and sponsors, the radio playing, a wireless speaker
// connected. With VEMORA_SNAPSHOT_DIR set, the picture is also written there as now-playing.png to look at.

#include <cstdlib>
#include <filesystem>

#include "NowPlayingTesting.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "support/LoopbackServer.h"
#include "support/Pixels.h"

using now_playing_testing::NowPlayingTest;
using platform::Image;
using platform::Rect;
using testing_support::inkIn;
using testing_support::near;
using testing_support::pixelAt;

namespace {

// Evening artwork: a vertical blend from dusk blue to a warm orange, 600 x 600 pixels at scale 2.
std::shared_ptr<const Image> eveningArtwork() {
    // A row's colour moves linearly with t = y / 599, from (40, 60, 140) at the top row to (240,
    // 140, 70) at row 599. Row 300 gives roughly (140, 100, 105). Every pixel in a row is the
    // same.
    const int size = 600;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        const double t = static_cast<double>(y) / (size - 1);
        const auto r = static_cast<std::uint32_t>(40 + t * (240 - 40));
        const auto g = static_cast<std::uint32_t>(60 + t * (140 - 60));
        const auto b = static_cast<std::uint32_t>(140 + t * (70 - 140));
        // Each pixel is packed as opaque ARGB: alpha 0xFF, then red, green and blue bytes. For
        // example, (40, 60, 140) becomes 0xFF283C8C.
        for (int x = 0; x < size; ++x) pixels[static_cast<std::size_t>(y) * size + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    return std::make_shared<Image>(size, size, 2.0, std::move(pixels));
}

// A solid logo of one ARGB colour, 70 × 34 pixels at scale 2.
std::shared_ptr<const Image> logo(std::uint32_t argb) {
    return std::make_shared<Image>(70, 34, 2.0, std::vector<std::uint32_t>(70 * 34, argb));
}

class NowPlayingSnapshotTest : public NowPlayingTest {
protected:
    // The Pango measurer is installed before the base SetUp, so the page built there measures text
    // with it. TearDown uninstalls it only after the base has torn down.
    void SetUp() override {
        platform::PangoTextMeasurer::installAsCurrent();
        NowPlayingTest::SetUp();
    }
    void TearDown() override {
        NowPlayingTest::TearDown();
        platform::TextMeasurer::install(nullptr);
    }
    testing_support::LoopbackServer server;
};

}  // namespace

TEST_F(NowPlayingSnapshotTest, ThePageDrawsATwoLineElementWithArtworkAndSponsors) {
    // These colours are checked again at the centre of each logo cell. For example, 0xFFE4002B
    // splits into red 228, green 0 and blue 43.
    const std::vector<std::uint32_t> logoColours = {0xFFE4002B, 0xFF2E7D32, 0xFF1565C0};
    std::string feed = "[";
    for (int i = 0; i < 3; ++i) {
        const std::string logoUrl = "http://127.0.0.1:1/logos/" + std::to_string(i) + ".png";
        // Each logo goes into the shared image cache under the URL the feed names. Port 1 on the
        // loopback address is not served, so the strip can only draw these logos from the cache.
        vemora::ImageCaches::shared().images.setObject(logo(logoColours[i]), logoUrl);
        // Builds one JSON object per sponsor, with commas before all but the first. Only the first
        // sponsor carries a "text", which becomes the strip's caption.
        feed += std::string(i ? "," : "") + R"({"name": "Sponsor", "url": "https://vemora.no/s", "image": {"url": ")" +
                logoUrl + "\"}" + (i == 0 ? R"(, "text": "Sendingen er støttet av")" : "") + "}";
    }
    server.serve("/sponsors.json", 200, feed + "]");

    // The favourite, the stop state and the AirPlay route are all set before the element is
    // announced, so the drawing shows each of them.
    favouriteCurrentChannel();
    post("setNowPlayingFavorite");
    post("togglePlaybackButton", {{"newButtonState", "stop"}});
    platform::AudioSession::shared().setRouteOutputsForTesting(
        std::vector<platform::AudioSessionPortDescription>{{platform::audioSessionPortAirPlay, "Stue"}});

    auto made = now_playing_testing::element("Kveldssol", "Sigrid Aune");
    made.setImage(eveningArtwork());
    made.sponsorUrl = server.url("/sponsors.json");
    announce(made);
    // Waits for the content to fade in; the one-second advance then lets any running animations
    // finish.
    ASSERT_TRUE(sim.waitUntil([this] { return outlet<platform::View>("contentWrapper")->alpha() == 1; }));
    sim.advance(1);  // animations done

    // The snapshot is taken at scale 2 over a white background, and its size is checked against
    // the 390 × 844 screen.
    const auto picture = platform::snapshot(*page, 2, platform::Color::white());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (platform::Size{390, 844}));
    if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR")) {
        std::error_code error;
        EXPECT_TRUE(platform::writePNG(*picture, std::filesystem::path(dir) / "now-playing.png", error)) << error.message();
    }

    // The square artwork fills the width from the top, 390 points high, blue above and orange below.
    EXPECT_TRUE(near(pixelAt(*picture, 195, 2), {40, 60, 140}, 12));
    EXPECT_TRUE(near(pixelAt(*picture, 20, 387), {240, 140, 70}, 12));
    // The title and subtitle lines under it carry text; the strip's caption and the three logos follow.
    const double textTop = 390 + 16;
    EXPECT_GT(inkIn(*picture, {24, textTop, 342, 28}), 40);
    EXPECT_GT(inkIn(*picture, {24, textTop + 32, 342, 22}), 40);
    const auto collection = outlet<platform::CollectionView>("sponsorCollectionView");
    // Converting to the window's coordinates (nullptr) lets the strip's frame index the snapshot.
    // The caption is looked for in the 30 points just above it.
    const auto strip = collection->convertTo(collection->bounds(), nullptr);
    EXPECT_GT(inkIn(*picture, {strip.minX(), strip.minY() - 30, strip.width(), 30}), 20) << "the caption";
    for (int i = 0; i < 3; ++i) {
        auto cell = collection->cellForItem({0, static_cast<std::size_t>(i)});
        ASSERT_TRUE(cell);
        // Each cell's centre is taken in window coordinates and must show its logo's solid colour.
        const auto centre = cell->convertTo(cell->bounds().center(), nullptr);
        const auto colour = logoColours[i];
        EXPECT_TRUE(near(pixelAt(*picture, centre.x, centre.y),
                         {static_cast<int>(colour >> 16 & 0xff), static_cast<int>(colour >> 8 & 0xff),
                          static_cast<int>(colour & 0xff)}))
            << "logo " << i;
    }
    // The controls: the stop button, the selected favourite, the route glyph in the connected blue, its name.
    const auto play = outlet<platform::Button>("playbackButton")
                          ->convertTo(outlet<platform::Button>("playbackButton")->bounds(), nullptr);
    EXPECT_GT(inkIn(*picture, play), 100);
    const auto favourite =
        outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")
            ->convertTo(outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")->bounds(), nullptr);
    EXPECT_GT(inkIn(*picture, favourite), 20);
    const auto& routeButton = page->route().routeButtonWrapper();
    const auto route = routeButton->convertTo(routeButton->bounds(), nullptr);
    bool blue = false;
    // Scans the route wrapper in half-point steps and stops at the first pixel within 30 of (0,
    // 122, 255), the #007AFF connected tint.
    for (double y = route.minY(); y < route.maxY() && !blue; y += 0.5)
        for (double x = route.minX(); x < route.maxX() && !blue; x += 0.5) blue = near(pixelAt(*picture, x, y), {0, 122, 255}, 30);
    EXPECT_TRUE(blue) << "the route glyph takes the connected tint";
    EXPECT_EQ(page->route().airPlayDeviceLabel()->text(), "Stue");
    const auto& nameLabel = page->route().airPlayDeviceLabel();
    const auto name = nameLabel->convertTo(nameLabel->bounds(), nullptr);
    EXPECT_GT(inkIn(*picture, name), 10);
}
