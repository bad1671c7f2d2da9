// The developer screen's four coloured pages drawn under the channel pages' title bar, before and after a move.
// With VEMORA_SNAPSHOT_DIR set, the pictures are also written there as page-menu-*.png to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/Pixels.h"
#include "support/Simulation.h"
#include "devscreens/PageMenuTestScreen.h"
#include "support/TestServices.h"

using platform::Image;
using platform::Rect;
using testing_support::inkIn;
using testing_support::near;
using testing_support::pixelAt;
using testing_support::RGB;

namespace {

RGB fromColor(platform::Color c) {
    return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
            static_cast<int>(std::lround(c.blue * 255))};
}

class FanrullSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Screen::main().configure({390, 844}, 2);
        platform::PangoTextMeasurer::installAsCurrent();
        screen = std::static_pointer_cast<vemora::PageMenuTestScreen>(
            [] {
                platform::Storyboard storyboard;
                vemora::PageMenuTestScreen::registerScene(storyboard, testing_support::screenServices());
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
    auto& menu = *screen->pageMenu();
    ASSERT_EQ(menu.menuItems().size(), 4u);
    const RGB brand{0, 0, 0};  // no main channel is known: the app's tint
    const RGB red = fromColor(platform::Color{0.89, 0.31, 0.27, 1});
    const RGB blue = fromColor(platform::Color{0.20, 0.42, 0.75, 1});

    const auto first = picture("page-menu-first.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (platform::Size{390, 844}));
    // The titles lie centred in the 24-point bar, each carrying text, and white around them; the wider
    // underline's 20 points count in the bar's content, so they stand 10 points left of the middle.
    const double left = menu.menuItems().front()->frame().minX();
    const double right = menu.menuItems().back()->frame().maxX();
    EXPECT_NEAR((390 - right) - left, 20, 1e-9);
    for (const auto& item : menu.menuItems()) EXPECT_GT(inkIn(*first, item->frame(), 200), 20);
    EXPECT_TRUE(near(pixelAt(*first, 2, 10), {255, 255, 255}));
    EXPECT_TRUE(near(pixelAt(*first, 388, 10), {255, 255, 255}));
    // The underline, 2 points high at the bottom of the bar, in the brand colour; the first page below it.
    const Rect underline = menu.selectionIndicatorView()->frame();
    EXPECT_EQ(underline.minY(), 22);
    EXPECT_TRUE(near(pixelAt(*first, underline.midX(), 23), brand));
    EXPECT_TRUE(near(pixelAt(*first, 195, 400), red));
    EXPECT_TRUE(near(pixelAt(*first, 195, 30), red));

    menu.moveToPage(2, true);
    sim.advance(1);
    const auto third = picture("page-menu-third.png");
    ASSERT_TRUE(third);
    EXPECT_TRUE(near(pixelAt(*third, 195, 400), blue));
    const Rect title = menu.menuItems()[2]->frame();
    // The wider underline: 5 points left of the title to 10 beyond it.
    EXPECT_TRUE(near(pixelAt(*third, title.minX() - 4, 23), brand));
    EXPECT_TRUE(near(pixelAt(*third, title.maxX() + 9, 23), brand));
    EXPECT_TRUE(near(pixelAt(*third, title.minX() - 7, 23), {255, 255, 255}));
    EXPECT_TRUE(near(pixelAt(*third, title.maxX() + 12, 23), {255, 255, 255}));
}
