// The developer screen's four coloured pages drawn under the channel pages' title bar, before and after a move.
// With VEMORA_SNAPSHOT_DIR set, the pictures are also written there as page-menu-*.png to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"
#include "tabs/PageMenuTestScreen.h"

using platform::Image;
using platform::Rect;

namespace {

struct RGB {
    int r, g, b;
};

RGB at(const Image& image, double x, double y) {
    const auto p = image.pixels()[static_cast<std::size_t>(y * image.scale()) * image.pixelWidth() +
                                  static_cast<std::size_t>(x * image.scale())];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

bool near(RGB c, RGB expected, int tolerance = 8) {
    return std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance &&
           std::abs(c.b - expected.b) <= tolerance;
}

RGB fromColor(platform::Color c) {
    return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
            static_cast<int>(std::lround(c.blue * 255))};
}

// Pixels of a rectangle (points) clearly darker than white.
int inkIn(const Image& image, Rect rect) {
    int count = 0;
    for (double y = rect.minY(); y < rect.maxY(); y += 0.5)
        for (double x = rect.minX(); x < rect.maxX(); x += 0.5) {
            const RGB c = at(image, x, y);
            if (c.r + c.g + c.b < 3 * 200) ++count;
        }
    return count;
}

class FanrullSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Screen::main().configure({390, 844}, 2);
        platform::PangoTextMeasurer::installAsCurrent();
        screen = std::static_pointer_cast<vemora::PageMenuTestScreen>(
            [] {
                platform::Storyboard storyboard;
                vemora::PageMenuTestScreen::registerScene(storyboard);
                return storyboard.instantiateViewController(vemora::PageMenuTestScreen::kStoryboardIdentifier);
            }());
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override { platform::TextMeasurer::install(nullptr); }

    std::shared_ptr<const Image> picture(const char* name) {
        window->layoutIfNeeded();
        auto image = platform::snapshot(*screen->view(), 2, platform::Color::white());
        if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR"); dir && image) {
            std::error_code error;
            EXPECT_TRUE(platform::writePNG(*image, std::filesystem::path(dir) / name, error)) << error.message();
        }
        return image;
    }

    testing_support::Simulation sim;
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<vemora::PageMenuTestScreen> screen;
};

}  // namespace

TEST_F(FanrullSnapshotTest, FourColouredPagesUnderACentredTitleBar) {
    ASSERT_TRUE(screen);
    auto& menu = *screen->pageMenu;
    ASSERT_EQ(menu.menuItems.size(), 4u);
    const RGB brand{0, 0, 0};  // no main channel is known: the app's tint
    const RGB red = fromColor(platform::Color{0.89, 0.31, 0.27, 1});
    const RGB blue = fromColor(platform::Color{0.20, 0.42, 0.75, 1});

    const auto first = picture("page-menu-first.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (platform::Size{390, 844}));
    // The titles lie centred in the 24-point bar, each carrying text, and white around them; the wider
    // underline's 20 points count in the bar's content, so they stand 10 points left of the middle.
    const double left = menu.menuItems.front()->frame().minX();
    const double right = menu.menuItems.back()->frame().maxX();
    EXPECT_NEAR((390 - right) - left, 20, 1e-9);
    for (const auto& item : menu.menuItems) EXPECT_GT(inkIn(*first, item->frame()), 20);
    EXPECT_TRUE(near(at(*first, 2, 10), {255, 255, 255}));
    EXPECT_TRUE(near(at(*first, 388, 10), {255, 255, 255}));
    // The underline, 2 points high at the bottom of the bar, in the brand colour; the first page below it.
    const Rect underline = menu.selectionIndicatorView->frame();
    EXPECT_EQ(underline.minY(), 22);
    EXPECT_TRUE(near(at(*first, underline.midX(), 23), brand));
    EXPECT_TRUE(near(at(*first, 195, 400), red));
    EXPECT_TRUE(near(at(*first, 195, 30), red));

    menu.moveToPage(2, true);
    sim.advance(1);
    const auto third = picture("page-menu-third.png");
    ASSERT_TRUE(third);
    EXPECT_TRUE(near(at(*third, 195, 400), blue));
    const Rect title = menu.menuItems[2]->frame();
    // The wider underline: 5 points left of the title to 10 beyond it.
    EXPECT_TRUE(near(at(*third, title.minX() - 4, 23), brand));
    EXPECT_TRUE(near(at(*third, title.maxX() + 9, 23), brand));
    EXPECT_TRUE(near(at(*third, title.minX() - 7, 23), {255, 255, 255}));
    EXPECT_TRUE(near(at(*third, title.maxX() + 12, 23), {255, 255, 255}));
}
