/*
 * Tests action-sheet alert controllers presented from a root view controller in a simulated
 * window. They check that buttons stand in display order with cancel in its own group at the
 * bottom, and that only the option in force shows its image. They also check that the popover
 * source is kept and that a tap dismisses the sheet before its handler runs. Other cases cover the
 * animated rise from below the screen and a sheet with neither title nor cancel. SheetStage builds
 * the window, root and anchor, and records which actions were chosen; each test runs inside a
 * Simulation whose advance and drain let transitions finish.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::Simulation;

namespace {

struct SheetStage {
    // 390 × 844 points; the tests expect a sheet's bottom at 844 minus kSheetMargin.
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<View> anchor = std::make_shared<View>(Rect{300, 700, 60, 40});
    // The titles of the actions whose handlers ran, in the order they ran.
    std::vector<std::string> chosen;

    SheetStage() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The anchor lies in the root's view, so its frame can serve as the popover source rect.
        root->view()->addSubview(anchor);
    }

    // A speed sheet: cancel first, then three options, the one in force with a check mark.
    std::shared_ptr<AlertController> speedSheet(const std::shared_ptr<const Image>& check) {
        // Cancel is added first so that display order can be seen to differ from the order added.
        auto sheet = std::make_shared<AlertController>(std::string("Hastighet"), std::string("Nåværende hastighet: 1x"),
                                                       AlertController::Style::ActionSheet);
        auto record = [this](const AlertAction& a) { chosen.push_back(a.title); };
        sheet->addAction({"Avbryt", AlertAction::Style::Cancel, record});
        sheet->addAction({"0.5x", AlertAction::Style::Default, record});
        // Besides the handler, this option is marked as the one in force and given the check
        // image.
        sheet->addAction({"1x (normal)", AlertAction::Style::Default, record, true, check});
        sheet->addAction({"2x", AlertAction::Style::Default, record});
        return sheet;
    }

    void tap(const View& view) {
        // The centre of the view's bounds, converted into window coordinates by passing nullptr as
        // the target.
        const Point p = view.convertTo(view.bounds().center(), nullptr);
        window->sendTouch(TouchPhase::Began, p);
        window->sendTouch(TouchPhase::Ended, p);
    }
};

// A 10-point red square (premultiplied ARGB).
std::shared_ptr<const Image> redSquare() {
    // 0xffff0000 is opaque alpha with full red; 100 pixels make 10 × 10 at scale 1.
    return std::make_shared<Image>(10, 10, 1.0, std::vector<std::uint32_t>(100, 0xffff0000));
}

}  // namespace

TEST(ActionSheet, OptionsStandInTheOrderAddedWithCancelInItsOwnGroupAtTheBottom) {
    Simulation sim;
    SheetStage s;
    auto sheet = s.speedSheet(redSquare());
    sheet->popoverSource() = {s.root->view(), s.anchor->frame()};
    s.root->present(sheet, true);
    // One second of simulated time lets the animated presentation finish.
    sim.advance(1);

    EXPECT_EQ(sheet->actions().front().title, "Avbryt") << "the actions keep the order they were added in";
    // Indices into actions(): options 1 to 3 as added, then cancel (index 0) last.
    EXPECT_EQ(sheet->displayOrder(), (std::vector<std::size_t>{1, 2, 3, 0}));
    // On screen: the options top to bottom, then the cancel button lowest, in a group of its own.
    std::vector<double> tops;
    for (std::size_t i : sheet->displayOrder()) {
        auto button = sheet->buttonForAction(i);
        ASSERT_TRUE(button);
        // Tops in window coordinates, so sorted means the buttons stand top to bottom on screen.
        tops.push_back(button->convertTo(button->bounds(), nullptr).minY());
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    auto cancel = sheet->buttonForAction(0);
    auto lastOption = sheet->buttonForAction(3);
    // A different superview puts cancel in a group apart from the options.
    EXPECT_NE(cancel->superview(), lastOption->superview());
    const Rect cancelInWindow = cancel->convertTo(cancel->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(cancelInWindow.maxY(), 844 - AlertController::kSheetMargin);
    EXPECT_GT(cancelInWindow.minY(), lastOption->convertTo(lastOption->bounds(), nullptr).maxY());
    EXPECT_EQ(cancel->titleLabel()->font().weight, FontWeight::Semibold);

    // Only the option in force carries the image, drawn as it is rather than in the tint.
    auto checked = sheet->buttonForAction(2);
    ASSERT_TRUE(checked->currentImage());
    // false means the image is drawn in its own colours, not as a template in the tint.
    EXPECT_FALSE(checked->imageView()->drawsAsTemplate());
    EXPECT_FALSE(sheet->buttonForAction(1)->currentImage());

    // The popover source is kept as given.
    EXPECT_EQ(sheet->popoverSource().sourceView.lock(), s.root->view());
    EXPECT_EQ(sheet->popoverSource().sourceRect, (Rect{300, 700, 60, 40}));

    // A tap on an option dismisses the sheet, then its handler runs.
    s.tap(*sheet->buttonForAction(3));
    // Advancing by the transition length lets the dismissal finish. The handler then has run, so
    // "2x" is recorded and nothing stays presented.
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.chosen, std::vector<std::string>{"2x"});
    EXPECT_FALSE(s.root->presentedViewController());
}

TEST(ActionSheet, RisesFromTheBottomWhenPresentedWithAnimation) {
    Simulation sim;
    SheetStage s;
    auto sheet = s.speedSheet(nullptr);
    s.root->present(sheet, true);
    sim.drain();
    auto content = sheet->contentView();
    // presentationFrame gives the frame shown at a given clock time, so the rise can be probed at
    // its start, halfway and past its end without advancing the clock.
    const double start = sim.clock().monotonicNow();
    const Rect place = content->frame();
    EXPECT_DOUBLE_EQ(place.maxY(), 844 - AlertController::kSheetMargin);
    // Below the screen at the start, in place once the transition has run.
    EXPECT_GE(content->presentationFrame(start).minY(), 844);
    const double middle = content->presentationFrame(start + ViewController::kTransitionDuration / 2).minY();
    EXPECT_GT(middle, place.minY());
    EXPECT_LT(middle, 844);
    // 0.01 past the transition the shown frame equals the model frame.
    EXPECT_EQ(content->presentationFrame(start + ViewController::kTransitionDuration + 0.01), place);

    // Presented without animation it is in place at once; the cancel button cancels.
    sim.advance(1);
    s.tap(*sheet->buttonForAction(0));
    sim.advance(1);
    EXPECT_EQ(s.chosen, std::vector<std::string>{"Avbryt"});
    auto plain = s.speedSheet(nullptr);
    s.root->present(plain, false);
    sim.drain();
    // Presented with no animation, the sheet is already still at the current time.
    EXPECT_FALSE(plain->contentView()->isAnimating(sim.clock().monotonicNow()));
    EXPECT_DOUBLE_EQ(plain->contentView()->frame().maxY(), 844 - AlertController::kSheetMargin);
}

TEST(ActionSheet, ASheetWithoutTitleOrCancelShowsOnlyItsOptions) {
    Simulation sim;
    SheetStage s;
    auto sheet = std::make_shared<AlertController>(std::nullopt, std::nullopt, AlertController::Style::ActionSheet);
    sheet->addAction({"Høyttaler", AlertAction::Style::Default, {}});
    sheet->addAction({"Hodetelefoner", AlertAction::Style::Default, {}});
    s.root->present(sheet, false);
    sim.drain();
    auto content = sheet->contentView();
    // With no title, message or cancel group, the content is exactly two button heights tall.
    EXPECT_DOUBLE_EQ(content->frame().height(), 2 * AlertController::kSheetButtonHeight);
    // The first option starts at the very top of the content.
    EXPECT_DOUBLE_EQ(sheet->buttonForAction(0)->frame().minY(), 0);
}
