// The radio page as the content container shows it: at every artwork height, with and without the on-air
// overlay, no text of the page lies over another. With VEMORA_SNAPSHOT_DIR set, each case's picture is also
// written there (radio-page-<height>[-overlay].png) to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/ContentFixture.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingOverlay.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "support/Outlets.h"

using namespace platform;
using shell_testing::tab;

namespace {

// A label's text paired with its frame in window coordinates, as collectTexts gathers it for the
// overlap check.
struct ShownText {
    std::string what;
    Rect frame;
};

// Formats a rect as "(x, y, w x h)" so a failed check names both frames that collide.
std::string describe(const Rect& r) {
    return "(" + std::to_string(r.minX()) + ", " + std::to_string(r.minY()) + ", " + std::to_string(r.width()) + " x " +
           std::to_string(r.height()) + ")";
}

// True when `inner` lies wholly inside `outer`; shared edges count as inside, so a label flush
// with the area's border still passes.
bool within(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// Walks from `view` up through its superviews and stops with false at the first hidden or fully
// transparent one; views above `top` are never checked, and a chain that ends without meeting
// `top` still counts as shown.
bool showsIn(const View& view, const View& top) {
    for (const View* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() <= 0) return false;
        if (v == &top) return true;
    }
    return true;
}

// Every label under `view` that shows text, with its frame in the window.
void collectTexts(const View& view, const View& top, std::vector<ShownText>& found) {
    // Only labels with non-empty text that show are kept, but the walk still descends into every
    // child, because showsIn filters each label by its own ancestor chain.
    if (const auto* label = dynamic_cast<const Label*>(&view)) {
        if (!label->text().empty() && showsIn(view, top)) {
            found.push_back({label->text(), label->convertTo(label->bounds(), nullptr)});
        }
    }
    for (const auto& child : view.subviews()) collectTexts(*child, top, found);
}

class RadioPageLayout : public shell_testing::ContentFixture {
protected:
    // The Pango measurer goes in before the fixture's own SetUp and comes out only after its
    // TearDown, so every layout in between measures text with it.
    void SetUp() override {
        PangoTextMeasurer::installAsCurrent();
        ContentFixture::SetUp();
    }
    void TearDown() override {
        vemora::clearOnairElements();
        ContentFixture::TearDown();
        TextMeasurer::install(nullptr);
    }

    // The first NowPlayingVC among the page menu's controllers, or null when the stored tabs hold
    // no radio page.
    std::shared_ptr<vemora::NowPlayingVC> radioPage() const {
        for (const auto& page : content->pageMenu()->controllerArray()) {
            if (auto radio = std::dynamic_pointer_cast<vemora::NowPlayingVC>(page)) return radio;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(RadioPageLayout, NoTextLiesOverAnotherAtAnyArtworkHeightWithOrWithoutTheOverlay) {
    // The channel gets two tabs, so the radio page sits in the container beside another page
    // rather than alone.
    storeChannel(std::vector<vemora::Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter")});
    setChannel({{"channelId", 1}});
    simulation.advance(1);
    const auto page = radioPage();
    ASSERT_TRUE(page);

    // Three artwork heights times two overlay states make six cases; each one resets the page's
    // view and starts from a freshly set element.
    for (const double height : {220.0, 300.0, 390.0}) {
        for (const bool overlay : {false, true}) {
            SCOPED_TRACE("artwork " + std::to_string(static_cast<int>(height)) + (overlay ? " with" : " without") +
                         " the overlay");
            page->resetView();
            vemora::clearOnairElements();
            vemora::OnairElement element;
            element.title = "Kveldssol over fjorden";
            element.subtitle = "Sigrid Aune";
            // The artwork is 390 points wide at scale 1, and the assertion below expects the
            // wrapper's height to equal the image's height, e.g. a 390 x 300 image gives a
            // constraint of 300.
            const int width = 390;
            element.setImage(std::make_shared<Image>(
                width, static_cast<int>(height), 1.0,
                std::vector<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<int>(height), 0xFF3A6EA5)));
            element.setAsCurrent();
            vemora::notificationCenter().post("updateNowPlaying");
            simulation.advance(1);
            ASSERT_EQ(testing_support::namedConstraint(*page, "imageViewWrapperHeight")->constant(), height);
            if (overlay) {
                vemora::notificationCenter().post("setOverlayLabelText");
                vemora::notificationCenter().post("showOnairOverlay");
                // Time runs one second past the reveal delay, so the overlay has had time to show
                // before its label is read.
                simulation.advance(vemora::NowPlayingOverlay::kOverlayRevealDelay + 1);
                ASSERT_FALSE(page->overlay().overlayWrapper()->isHidden());
                ASSERT_EQ(testing_support::outlet<platform::Label>(*page, "overlayLabel")->text(),
                          vemora::NowPlayingOverlay::kOverlayTextResume);
            }
            // Layout runs before any frame is read, so the frames reflect the new height
            // constraint and the overlay.
            window->layoutIfNeeded();

            std::vector<ShownText> texts;
            collectTexts(*page->view(), *page->view(), texts);
            std::vector<std::string> shown;
            for (const auto& text : texts) shown.push_back(text.what);
            EXPECT_NE(std::find(shown.begin(), shown.end(), "Kveldssol over fjorden"), shown.end());
            EXPECT_NE(std::find(shown.begin(), shown.end(), "Sigrid Aune"), shown.end());
            // The overlay's text must be among the shown texts exactly when this case turns the
            // overlay on, and be absent otherwise.
            EXPECT_EQ(std::find(shown.begin(), shown.end(), vemora::NowPlayingOverlay::kOverlayTextResume) != shown.end(),
                      overlay);
            // Each pair of texts is compared once (i below j), so n texts give n(n-1)/2 checks,
            // e.g. 4 texts give 6.
            for (std::size_t i = 0; i < texts.size(); ++i) {
                for (std::size_t j = i + 1; j < texts.size(); ++j) {
                    EXPECT_FALSE(texts[i].frame.intersects(texts[j].frame))
                        << '"' << texts[i].what << "\" " << describe(texts[i].frame) << " and \"" << texts[j].what
                        << "\" " << describe(texts[j].frame);
                }
            }
            // The invitation stays on the page, above the controls.
            if (overlay) {
                // Both frames are converted to window coordinates so the label and the content
                // area are compared in one space.
                const auto overlayLabel = testing_support::outlet<platform::Label>(*page, "overlayLabel");
                const Rect label = overlayLabel->convertTo(overlayLabel->bounds(), nullptr);
                const Rect area =
                    testing_support::outlet<platform::View>(*page, "mainContentWrapper")
                        ->convertTo(testing_support::outlet<platform::View>(*page, "mainContentWrapper")->bounds(),
                                    nullptr);
                EXPECT_TRUE(within(label, area)) << describe(label) << " in " << describe(area);
            }

            // Pictures are written only when the variable names a folder; each is rendered at
            // scale 2 on white, and a failed write reports its error message.
            if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR")) {
                const auto picture = snapshot(*window, 2, Color::white());
                std::error_code error;
                const std::string name = "radio-page-" + std::to_string(static_cast<int>(height)) +
                                         (overlay ? "-overlay" : "") + ".png";
                EXPECT_TRUE(writePNG(*picture, std::filesystem::path(dir) / name, error)) << error.message();
            }
        }
    }
}
