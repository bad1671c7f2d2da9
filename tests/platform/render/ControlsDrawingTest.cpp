/*
 * Renders screens into pictures at scale 2 and samples pixels at point positions to check how
 * controls are drawn. The checks cover a template slider thumb drawn in the tint, the track on
 * each side of the thumb, a progress bar's fill, an HTML description's ink and link colour, an
 * action sheet with an untinted check mark over a dimmed screen, and a disabled button's faded
 * image. The fixture installs the Pango text measurer before each test and installs none after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/HTML.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/Pixels.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::inkIn;
using testing_support::near;
using testing_support::pixelAt;
using testing_support::RGB;

namespace {

// The same pink twice: as a Color in the 0 to 1 range, and as the RGB that pixels are compared
// with.
const Color kPink = Color::fromRGBA(253 / 255.0, 50 / 255.0, 89 / 255.0, 1);
const RGB kPinkRGB{253, 50, 89};
const RGB kWhiteRGB{255, 255, 255};

// A 12-point disc, white on clear, as a template thumb.
std::shared_ptr<const Image> disc() {
    // 24 × 24 pixels at scale 2 make a 12-point image. Pixels within 11 of the centre 11.5 are
    // opaque white and all others stay clear; corner (0,0) lies 11.5² × 2 = 264.5 > 121 away, so
    // it stays clear.
    std::vector<std::uint32_t> pixels(24 * 24, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if ((x - 11.5) * (x - 11.5) + (y - 11.5) * (y - 11.5) <= 11 * 11) pixels[y * 24 + x] = 0xffffffff;
    return std::make_shared<Image>(24, 24, 2.0, std::move(pixels));
}

// A player row and an episode row: a slider with a template thumb at 30 %, a progress bar at 60 %, and a
// description read from HTML with its link.
class ControlsScreen : public ViewController {
public:
    void loadView() override {
        auto root = std::make_shared<View>(Rect{0, 0, 320, 160});
        root->setBackgroundColor(Color::white());
        slider = std::make_shared<Slider>(Rect{10, 10, 300, 30});
        root->addSubview(slider);
        // As a template the thumb is drawn in the tint colour, which is why its centre is expected
        // to be pink.
        slider->setThumbImage(disc()->withRenderingMode(Image::RenderingMode::AlwaysTemplate));
        slider->setTintColor(kPink);
        slider->setValue(0.3);

        progress = std::make_shared<ProgressView>(Rect{10, 50, 300, 4});
        root->addSubview(progress);
        progress->setProgressTintColor(Color::fromRGBA(0, 0, 0, 1));
        progress->setProgress(0.6);

        label = std::make_shared<AttributedLabel>(Rect{10, 70, 300, 80});
        label->setNumberOfLines(0);
        label->setDetectsLinks(true);
        TextAttributes link;
        link.foregroundColor = Color::fromRGBA(0, 0, 1, 1);
        link.underlineStyle = UnderlineStyle::Single;
        label->setLinkAttributes(link);
        // Entities are decoded: &lt;b&gt; becomes the literal text "<b>", not bold. std::get
        // throws if the result is not attributed text.
        auto text = std::get<AttributedText>(attributedTextFromHTML(
            "<p>Hør &laquo;Nordlys&raquo; &lt;b&gt;nå&lt;/b&gt;</p><p>Mer: <a href=\"https://x.no\">lytt her</a></p>"));
        TextAttributes font;
        font.font = Font::system(16, FontWeight::Light);
        // The light 16-point font is applied over the whole text, from 0 to its length.
        text.addAttributes(font, 0, text.length());
        label->setAttributedText(text);
        root->addSubview(label);
        setView(root);
    }

    std::shared_ptr<Slider> slider;
    std::shared_ptr<ProgressView> progress;
    std::shared_ptr<AttributedLabel> label;
};

class ControlsDrawing : public ::testing::Test {
protected:
    void SetUp() override { PangoTextMeasurer::installAsCurrent(); }
    void TearDown() override { TextMeasurer::install(nullptr); }
    testing_support::Simulation sim;
};

}  // namespace

TEST_F(ControlsDrawing, SliderProgressAndLinkedDescriptionAreDrawn) {
    ControlsScreen screen;
    const auto picture = snapshot(screen, 2.0);
    ASSERT_TRUE(picture);

    // The thumb, its template drawn in the tint, at 30 % of the travel; the track before it in the tint, a
    // grey after it.
    const Rect thumb = screen.slider->convertTo(screen.slider->thumbRect(), nullptr);
    // 10 + 0.3 × 288 = 96.4, where 288 is the slider's 300 points less the 12-point thumb.
    EXPECT_NEAR(thumb.minX(), 10 + 0.3 * 288, 0.01);
    EXPECT_TRUE(near(pixelAt(*picture, thumb.midX(), thumb.midY()), kPinkRGB));
    // The thumb rectangle's corner lies outside the disc, so the white background shows through
    // there.
    EXPECT_TRUE(near(pixelAt(*picture, thumb.minX() + 0.5, thumb.minY() + 0.5), kWhiteRGB)) << "outside the disc";
    // Samples the track's vertical middle, at 25.5 in a slider from 10 to 40: x 30 lies before the
    // thumb, x 280 after it.
    EXPECT_TRUE(near(pixelAt(*picture, 30, 25.5), kPinkRGB));
    const RGB after = pixelAt(*picture, 280, 25.5);
    EXPECT_FALSE(near(after, kPinkRGB));
    EXPECT_FALSE(near(after, kWhiteRGB));

    // The progress bar: filled to 60 %.
    EXPECT_TRUE(near(pixelAt(*picture, 180, 52), {0, 0, 0}));
    EXPECT_FALSE(near(pixelAt(*picture, 200, 52), {0, 0, 0}, 40));

    // The description: its text in ink, "<b>" written out, and the link in blue.
    EXPECT_EQ(screen.label->text().find("<b>nå</b>") != std::string::npos, true);
    // The top 40 points of the label must carry more than 100 of ink.
    EXPECT_GT(inkIn(*picture, {10, 70, 300, 40}), 100);
    int blue = 0;
    // Counts half-point samples that are clearly blue, from the link attributes, across the
    // label's 300 × 80 points.
    for (double y = 70; y < 150; y += 0.5)
        for (double x = 10; x < 310; x += 0.5) {
            const RGB c = pixelAt(*picture, x, y);
            if (c.b > 180 && c.r < 120 && c.g < 120) ++blue;
        }
    EXPECT_GT(blue, 20);
}

TEST_F(ControlsDrawing, AnActionSheetShowsItsCheckMarkInItsOwnColours) {
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setBackgroundColor(Color::white());
    auto sheet = std::make_shared<AlertController>(std::string("Avspillingshastighet"),
                                                   std::string("Nåværende hastighet: 1x (normal)"),
                                                   AlertController::Style::ActionSheet);
    // A green check mark that is not a template.
    auto check = std::make_shared<Image>(20, 20, 1.0, std::vector<std::uint32_t>(400, 0xff00c000));
    sheet->addAction({"Avbryt", AlertAction::Style::Cancel, {}});
    sheet->addAction({"0.5x", AlertAction::Style::Default, {}});
    sheet->addAction({"1x (normal)", AlertAction::Style::Default, {}, true, check});
    sheet->addAction({"2x", AlertAction::Style::Default, {}});
    // Presented without animation; drain() and layoutIfNeeded() settle the sheet before the
    // snapshot.
    root->present(sheet, false);
    sim.drain();
    window->layoutIfNeeded();
    const auto picture = snapshot(*window, 2.0);
    ASSERT_TRUE(picture);
    auto checked = sheet->buttonForAction(2);
    const Rect image = checked->imageView()->convertTo(checked->imageView()->bounds(), nullptr);
    // Index 2 is the "1x (normal)" action, whose image must keep its own green rather than take a
    // tint.
    EXPECT_TRUE(near(pixelAt(*picture, image.midX(), image.midY()), {0, 192, 0})) << "not tinted";
    // The sheet's groups stand out from the dimmed screen at the bottom.
    const Rect cancel = sheet->buttonForAction(0)->convertTo(sheet->buttonForAction(0)->bounds(), nullptr);
    EXPECT_TRUE(near(pixelAt(*picture, cancel.minX() + 20, cancel.midY()), kWhiteRGB));
    // Point (195, 100) lies near the top of the screen, outside the sheet, where the dimming must
    // show.
    EXPECT_FALSE(near(pixelAt(*picture, 195, 100), kWhiteRGB)) << "the screen above is dimmed";
}

// A play button that cannot act looks so: disabled, its image is drawn faded on the white behind it, unless the
// button has an image of its own for that state; enabled again, it is drawn as before.
TEST_F(ControlsDrawing, ADisabledButtonDrawsItsImageFadedUnlessItHasOneForThatState) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 60});
    root->setBackgroundColor(Color::white());
    auto button = std::make_shared<Button>(Button::Type::Custom, Rect{10, 10, 40, 40});
    root->addSubview(button);
    button->setImage(std::make_shared<Image>(20, 20, 1.0, std::vector<std::uint32_t>(400, 0xff000000)));
    // Lays out and snapshots the root, then samples (30, 30), the middle of the button at 10,10
    // sized 40 × 40. Without a picture it returns {-1, -1, -1}, which matches no expected colour.
    const auto middle = [&] {
        root->layoutIfNeeded();
        const auto picture = snapshot(*root, 2.0);
        return picture ? pixelAt(*picture, 30, 30) : RGB{-1, -1, -1};
    };
    // Black drawn at alpha kDisabledImageAlpha over white gives 255 × (1 − alpha), rounded by
    // adding 0.5; with an alpha of 0.5 that is 127.5 + 0.5, truncated to 128.
    const int faded = static_cast<int>(255 * (1 - Button::kDisabledImageAlpha) + 0.5);
    struct Case {
        const char* what;
        bool enabled;
        bool ownDisabledImage;
        RGB drawn;
    };
    // The cases run in order on the same button, so "enabled again" checks that the fade is
    // undone, and the last case sets a disabled-state image before disabling.
    const std::vector<Case> cases = {
        {"enabled", true, false, {0, 0, 0}},
        {"disabled", false, false, {faded, faded, faded}},
        {"enabled again", true, false, {0, 0, 0}},
        {"disabled, with an image of its own for that state", false, true, kPinkRGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ownDisabledImage) {
            // This image is meant to show as kPinkRGB, the colour the last case expects in the
            // middle.
            button->setImage(std::make_shared<Image>(20, 20, 1.0, std::vector<std::uint32_t>(400, 0xfffd3259)),
                             ControlState::Disabled);
        }
        button->setEnabled(c.enabled);
        const RGB drawn = middle();
        EXPECT_TRUE(near(drawn, c.drawn)) << drawn.r << "," << drawn.g << "," << drawn.b;
    }
}
