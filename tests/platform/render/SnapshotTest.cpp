#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/render/Painter.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"
#include "SourcePaths.h"

using namespace platform;

namespace {

struct RGBA {
    int r, g, b, a;
};

RGBA rgba(std::uint32_t p) {
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff),
            static_cast<int>(p >> 24)};
}

RGBA at(const Image& image, double x, double y) {
    const int px = static_cast<int>(x * image.scale());
    const int py = static_cast<int>(y * image.scale());
    return rgba(image.pixels()[static_cast<std::size_t>(py) * image.pixelWidth() + px]);
}

bool near(RGBA c, RGBA expected, int tolerance = 6) {
    return std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance &&
           std::abs(c.b - expected.b) <= tolerance && std::abs(c.a - expected.a) <= tolerance;
}

// Counts the pixels of a rectangle (in points) darker than mid-grey.
int darkPixels(const Image& image, Rect rect) {
    int count = 0;
    for (int y = static_cast<int>(rect.minY() * image.scale()); y < static_cast<int>(rect.maxY() * image.scale()); ++y)
        for (int x = static_cast<int>(rect.minX() * image.scale()); x < static_cast<int>(rect.maxX() * image.scale()); ++x) {
            const RGBA c = rgba(image.pixels()[static_cast<std::size_t>(y) * image.pixelWidth() + x]);
            if (c.r + c.g + c.b < 3 * 100) ++count;
        }
    return count;
}

std::shared_ptr<const Image> fixtureImage(const std::string& name) {
    std::ifstream in(std::string(VEMORA_FIXTURES) + "/images/" + name, std::ios::binary);
    return Image::decode(Data(std::istreambuf_iterator<char>(in), {}));
}

const RGBA kWhite{255, 255, 255, 255};
const RGBA kRed{230, 25, 25, 255};

// A small screen: a title, an image, a rounded button with a title, a half-transparent band, and a view that
// is hidden.
class SmallScreen : public ViewController {
public:
    void loadView() override {
        auto root = std::make_shared<View>(Rect{0, 0, 200, 120});
        root->setBackgroundColor(Color::white());

        title = std::make_shared<Label>(Rect{10, 8, 180, 30});
        title->setText("Vemora");
        title->setFont(Font::system(22, FontWeight::Bold));
        title->setTextColor(Color::black());
        root->addSubview(title);

        // halves.png: 16 x 8 pixels, red on the left, blue at half alpha on the right, stretched to 32 x 16.
        image = std::make_shared<ImageView>(Rect{10, 50, 32, 16});
        image->setImage(fixtureImage("halves.png"));
        root->addSubview(image);

        button = std::make_shared<Button>(Button::Type::Custom, Rect{100, 50, 90, 40});
        button->setBackgroundColor(Color::fromRGBA(230 / 255.0, 25 / 255.0, 25 / 255.0, 1));
        button->layer().setCornerRadius(12);
        button->setTitle("Spill");
        button->setTitleColor(Color::white());
        root->addSubview(button);

        auto band = std::make_shared<View>(Rect{0, 100, 200, 10});
        band->setBackgroundColor(Color::black());
        band->setAlpha(0.5);
        root->addSubview(band);

        auto hidden = std::make_shared<View>(Rect{10, 75, 40, 20});
        hidden->setBackgroundColor(Color::fromRGBA(0, 1, 0, 1));
        hidden->setHidden(true);
        root->addSubview(hidden);

        setView(root);
    }

    std::shared_ptr<Label> title;
    std::shared_ptr<ImageView> image;
    std::shared_ptr<Button> button;
};

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { PangoTextMeasurer::installAsCurrent(); }
    void TearDown() override { TextMeasurer::install(nullptr); }
    testing_support::Simulation sim;
};

TEST_F(Drawing, ASmallScreenShowsItsTextImageAndButton) {
    SmallScreen screen;
    const auto picture = snapshot(screen, 2.0);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->pixelWidth(), 400);
    ASSERT_EQ(picture->pixelHeight(), 240);

    // The title's text is drawn at its left, in the label's height, and nothing of it at the far right.
    EXPECT_GT(darkPixels(*picture, {10, 8, 80, 30}), 100);
    EXPECT_EQ(darkPixels(*picture, {150, 8, 40, 30}), 0);
    EXPECT_TRUE(near(at(*picture, 5, 20), kWhite));

    // The image, stretched: red on its left half; blue at half alpha over white on its right half.
    EXPECT_TRUE(near(at(*picture, 14, 58), {255, 0, 0, 255}));
    EXPECT_TRUE(near(at(*picture, 38, 58), {127, 127, 255, 255}, 8));
    EXPECT_TRUE(near(at(*picture, 45, 58), kWhite));

    // The button: red inside, white beyond its rounded corner, and its white title in the middle.
    EXPECT_TRUE(near(at(*picture, 104, 70), kRed));
    EXPECT_TRUE(near(at(*picture, 100.5, 50.5), kWhite));
    int whiteInButton = 0;
    for (double x = 120; x < 170; x += 0.5)
        for (double y = 62; y < 78; y += 0.5)
            if (near(at(*picture, x, y), kWhite, 40)) ++whiteInButton;
    EXPECT_GT(whiteInButton, 20);

    // Half-transparent black over white; the hidden view leaves the background.
    EXPECT_TRUE(near(at(*picture, 100, 105), {128, 128, 128, 255}, 3));
    EXPECT_TRUE(near(at(*picture, 20, 85), kWhite));

    // The same picture comes back from its PNG.
    const auto png = pngData(*picture);
    ASSERT_TRUE(png);
    const auto decoded = Image::decode(*png, 2.0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels(), picture->pixels());
}

// Drawing only the area a change marked gives the same picture as drawing everything again.
TEST_F(Drawing, RedrawingTheMarkedAreaMatchesAFullRedraw) {
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 120});
    auto screen = std::make_shared<SmallScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();

    const double now = Clock::current().monotonicNow();
    Bitmap partial = Bitmap::ofSize({200, 120}, 2);
    Painter::paint(*window, partial, std::nullopt, now);
    (void)window->takeDirtyRect(now);

    screen->title->setText("Vemora P2");
    screen->button->setTitle("Stopp");
    window->layoutIfNeeded();
    const auto dirty = window->takeDirtyRect(now);
    ASSERT_TRUE(dirty);
    EXPECT_LT(dirty->width() * dirty->height(), 200 * 120 * 0.8);
    Painter::paint(*window, partial, dirty, now);

    Bitmap full = Bitmap::ofSize({200, 120}, 2);
    Painter::paint(*window, full, std::nullopt, now);
    EXPECT_EQ(partial.pixels(), full.pixels());
}

// A scrolled list draws only inside its own bounds: its rows scrolled above it leave the strip over it alone,
// also when only the area a scroll marked is drawn again. A scroll view asked not to clip shows them.
TEST_F(Drawing, AScrollViewDrawsItsContentOnlyWithinItsBounds) {
    for (const bool clips : {true, false}) {
        SCOPED_TRACE(clips ? "clipping (the default)" : "not clipping");
        auto window = std::make_shared<Window>(Rect{0, 0, 200, 160});
        auto root = std::make_shared<View>(Rect{0, 0, 200, 160});
        root->setBackgroundColor(Color::white());
        window->addSubview(root);
        auto list = std::make_shared<ScrollView>(Rect{0, 40, 200, 120});
        if (!clips) list->setClipsToBounds(false);
        list->setContentSize({200, 400});
        root->addSubview(list);
        for (int row = 0; row < 10; ++row) {
            auto cell = std::make_shared<View>(Rect{0, row * 40.0, 200, 40});
            cell->setBackgroundColor(row % 2 ? Color::black() : Color{0.9, 0.1, 0.1, 1});
            list->addSubview(cell);
        }
        window->makeKeyAndVisible();
        window->layoutIfNeeded();

        const double now = Clock::current().monotonicNow();
        Bitmap bitmap = Bitmap::ofSize({200, 160}, 2);
        Painter::paint(*window, bitmap, std::nullopt, now);
        (void)window->takeDirtyRect(now);

        list->setContentOffset({0, 60}, false);
        const auto dirty = window->takeDirtyRect(now);
        ASSERT_TRUE(dirty);
        Painter::paint(*window, bitmap, dirty, now);
        Bitmap full = Bitmap::ofSize({200, 160}, 2);
        Painter::paint(*window, full, std::nullopt, now);

        for (const Bitmap* picture : {&bitmap, &full}) {
            const auto image = picture->makeImage();
            // Row 1 (black) now spans content 40..80, shown at 20..60: its part above the list is the strip's.
            EXPECT_TRUE(near(at(*image, 100, 30), clips ? kWhite : RGBA{0, 0, 0, 255}));
            EXPECT_TRUE(near(at(*image, 100, 50), {0, 0, 0, 255}));
            EXPECT_TRUE(near(at(*image, 100, 70), {230, 25, 25, 255}));
        }
    }
}

}  // namespace
