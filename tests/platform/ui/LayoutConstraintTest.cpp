/*
 * Checks the layout constraint system end to end: anchors on views make constraints, activation
 * installs each on a view that holds both ends, and a layout pass on that view resolves the
 * frames. The Scene fixture gives a 300 x 600 root with two subviews whose starting frames show
 * which edges and sizes a constraint set leaves alone. The tests cover the constraint forms the
 * screens use, where constraints are installed and dropped, refusal between unrelated views, when
 * a constant change takes effect, frame writes undone by layout, natural sizes from labels, and
 * the visual format parser with its refusals.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "UIPrinting.h"
#include "support/Simulation.h"

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::Rect;
using platform::View;
using testing_support::Simulation;

namespace {

// The starting frames of a (5, 5, 40, 30) and b (7, 7, 20, 10) are what an expectation shows for
// anything no constraint touches, e.g. b stays {7, 7, 20, 10} in every case that constrains only
// a.
struct Scene {
    std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 300, 600});
    std::shared_ptr<View> a = std::make_shared<View>(Rect{5, 5, 40, 30});
    std::shared_ptr<View> b = std::make_shared<View>(Rect{7, 7, 20, 10});
    Scene() {
        root->addSubview(a);
        root->addSubview(b);
    }
};

// One constraint set, applied to a fresh Scene, and the frames a and b must have after the root's
// layout pass.
struct FormCase {
    const char* name;
    std::function<void(Scene&)> constrain;
    Rect expectedA;
    Rect expectedB;
};

}  // namespace

// Each form the screens use, resolved by one layout pass in a 300 x 600 container.
TEST(LayoutConstraint, ResolvesPinsSizesSpacingsCentringAndProportions) {
    const std::vector<FormCase> cases = {
        {"edges pinned with insets",
         [](Scene& s) {
             // Negative constants move the trailing and bottom edges inward: width 300 - 10 - 20 =
             // 270, height 600 - 12 - 40 = 548.
             s.a->leadingAnchor().constraintEqualTo(s.root->leadingAnchor(), 10)->setActive(true);
             s.a->trailingAnchor().constraintEqualTo(s.root->trailingAnchor(), -20)->setActive(true);
             s.a->topAnchor().constraintEqualTo(s.root->topAnchor(), 12)->setActive(true);
             s.a->bottomAnchor().constraintEqualTo(s.root->bottomAnchor(), -40)->setActive(true);
         },
         {10, 12, 270, 548},
         {7, 7, 20, 10}},
        {"fixed size pinned to the bottom right",
         [](Scene& s) {
             // With the size fixed, the far edges place the origin: x = 300 - 100 = 200, y = 600 -
             // 50 = 550.
             s.a->widthAnchor().constraintEqualToConstant(100)->setActive(true);
             s.a->heightAnchor().constraintEqualToConstant(50)->setActive(true);
             s.a->trailingAnchor().constraintEqualTo(s.root->trailingAnchor())->setActive(true);
             s.a->bottomAnchor().constraintEqualTo(s.root->bottomAnchor())->setActive(true);
         },
         {200, 550, 100, 50},
         {7, 7, 20, 10}},
        {"sibling spacing: b follows a by 8, same top, same height",
         [](Scene& s) {
             // b's leading is a's trailing plus 8: 16 + 60 + 8 = 84; its trailing at 300 - 16 =
             // 284 leaves width 200; top 20.5 and height 34 are copied from a, fractions kept.
             s.a->leadingAnchor().constraintEqualTo(s.root->leadingAnchor(), 16)->setActive(true);
             s.a->topAnchor().constraintEqualTo(s.root->topAnchor(), 20.5)->setActive(true);
             s.a->widthAnchor().constraintEqualToConstant(60)->setActive(true);
             s.a->heightAnchor().constraintEqualToConstant(34)->setActive(true);
             s.b->leadingAnchor().constraintEqualTo(s.a->trailingAnchor(), 8)->setActive(true);
             s.b->trailingAnchor().constraintEqualTo(s.root->trailingAnchor(), -16)->setActive(true);
             s.b->topAnchor().constraintEqualTo(s.a->topAnchor())->setActive(true);
             s.b->heightAnchor().constraintEqualTo(s.a->heightAnchor())->setActive(true);
         },
         {16, 20.5, 60, 34},
         {84, 20.5, 200, 34}},
        {"vertical spacing: b below a",
         [](Scene& s) {
             // Only vertical edges are constrained, so a keeps x 5 and width 40; b's top is 100 +
             // 10 = 110 and its bottom at 600 gives height 490.
             s.a->topAnchor().constraintEqualTo(s.root->topAnchor())->setActive(true);
             s.a->heightAnchor().constraintEqualToConstant(100)->setActive(true);
             s.b->topAnchor().constraintEqualTo(s.a->bottomAnchor(), 10)->setActive(true);
             s.b->bottomAnchor().constraintEqualTo(s.root->bottomAnchor())->setActive(true);
         },
         {5, 0, 40, 100},
         {7, 110, 20, 490}},
        {"centred in the container with a fixed size",
         [](Scene& s) {
             // Centre x: (300 - 80) / 2 = 110. Centre y: 300 - 50 = 250, less half the height 20,
             // gives 230.
             s.a->centerXAnchor().constraintEqualTo(s.root->centerXAnchor())->setActive(true);
             s.a->centerYAnchor().constraintEqualTo(s.root->centerYAnchor(), -50)->setActive(true);
             s.a->widthAnchor().constraintEqualToConstant(80)->setActive(true);
             s.a->heightAnchor().constraintEqualToConstant(40)->setActive(true);
         },
         {110, 230, 80, 40},
         {7, 7, 20, 10}},
        {"proportional: half the container's width, a quarter of its height",
         [](Scene& s) {
             // The third argument multiplies the other anchor and the fourth is added: width 0.5 *
             // 300 + 0 = 150, height 0.25 * 600 + 10 = 160.
             s.a->widthAnchor().constraintEqualTo(s.root->widthAnchor(), 0.5, 0)->setActive(true);
             s.a->heightAnchor().constraintEqualTo(s.root->heightAnchor(), 0.25, 10)->setActive(true);
             s.a->leadingAnchor().constraintEqualTo(s.root->leadingAnchor())->setActive(true);
             s.a->topAnchor().constraintEqualTo(s.root->topAnchor())->setActive(true);
         },
         {0, 0, 150, 160},
         {7, 7, 20, 10}},
        {"only a position: the current size stays",
         [](Scene& s) { s.a->topAnchor().constraintEqualTo(s.root->topAnchor(), 100)->setActive(true); },
         {5, 100, 40, 30},
         {7, 7, 20, 10}},
        {"a size known only from the far side: trailing of a fixed by b's leading",
         [](Scene& s) {
             // b's leading is 200, so a's trailing is 190 and with width 50 its x is 140; a's y
             // and height are untouched.
             s.b->leadingAnchor().constraintEqualTo(s.root->leadingAnchor(), 200)->setActive(true);
             s.a->trailingAnchor().constraintEqualTo(s.b->leadingAnchor(), -10)->setActive(true);
             s.a->widthAnchor().constraintEqualToConstant(50)->setActive(true);
         },
         {140, 5, 50, 30},
         {200, 7, 20, 10}},
    };
    // A fresh Scene per case keeps one case's constraints out of the next; SCOPED_TRACE names the
    // failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.constrain(s);
        // Constraints take effect only in this pass; before it the frames are as built.
        s.root->layoutIfNeeded();
        EXPECT_EQ(s.a->frame(), c.expectedA);
        EXPECT_EQ(s.b->frame(), c.expectedB);
    }
}

// A sibling constraint goes on the shared parent, a child-to-parent one on the parent, and inner's
// width-only constraint on its superview a, as the expectations below show.
TEST(LayoutConstraint, IsInstalledOnTheNearestCommonAncestor) {
    Scene s;
    auto inner = std::make_shared<View>(Rect{0, 0, 10, 10});
    s.a->addSubview(inner);
    auto sibling = s.b->leadingAnchor().constraintEqualTo(s.a->trailingAnchor(), 8);
    auto toParent = inner->topAnchor().constraintEqualTo(s.a->topAnchor(), 4);
    auto size = inner->widthAnchor().constraintEqualToConstant(3);
    LayoutConstraint::activate({sibling, toParent, size});
    EXPECT_EQ(sibling->container(), s.root);
    EXPECT_EQ(toParent->container(), s.a);
    EXPECT_EQ(size->container(), s.a);

    // Deactivating takes the constraint out of its container's list, leaving root with none.
    sibling->setActive(false);
    EXPECT_FALSE(sibling->isActive());
    EXPECT_TRUE(s.root->constraints().empty());

    // Removing a view drops the constraints that reach into it from above.
    s.b->leadingAnchor().constraintEqualTo(s.a->trailingAnchor())->setActive(true);
    // Taking a out of root drops the b-to-a constraint held by root, since one end is no longer
    // under it.
    s.a->removeFromSuperview();
    EXPECT_TRUE(s.root->constraints().empty());
}

// lone and other have no superview, so activation is refused: isActive stays false and a log line
// with "share no ancestor" is written, caught by LogCapture.
TEST(LayoutConstraint, ConstraintsBetweenUnrelatedViewsStayInactiveAndSaySo) {
    testing_support::LogCapture log;
    auto lone = std::make_shared<View>();
    auto other = std::make_shared<View>();
    auto c = lone->topAnchor().constraintEqualTo(other->topAnchor());
    c->setActive(true);
    EXPECT_FALSE(c->isActive());
    EXPECT_NE(log.text().find("share no ancestor"), std::string::npos);
}

// In a key, visible window, layout runs on a turn of the simulated main queue, which drain
// performs.
TEST(LayoutConstraint, ChangingTheConstantRelaysOutAtTheNextTurnInAWindow) {
    Simulation sim;
    auto window = std::make_shared<platform::Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto bar = std::make_shared<View>();
    window->addSubview(bar);
    // Height 60 with the bottom at 844 puts the bar at y = 784 across the full 390 width.
    auto bottom = bar->bottomAnchor().constraintEqualTo(window->bottomAnchor(), 0);
    LayoutConstraint::activate({bottom, bar->heightAnchor().constraintEqualToConstant(60),
                                bar->leadingAnchor().constraintEqualTo(window->leadingAnchor()),
                                bar->trailingAnchor().constraintEqualTo(window->trailingAnchor())});
    sim.drain();
    EXPECT_EQ(bar->frame(), (Rect{0, 784, 390, 60}));

    // The bottom moves to 804, so y becomes 744, but only once the queue turns.
    bottom->setConstant(-40);
    EXPECT_EQ(bar->frame().y(), 784) << "a constant change lays out at the next pass, not at once";
    sim.drain();
    EXPECT_EQ(bar->frame(), (Rect{0, 744, 390, 60}));

    // Outside a window the owner lays out when asked.
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<View>();
    root->addSubview(child);
    auto width = child->widthAnchor().constraintEqualToConstant(10);
    width->setActive(true);
    root->layoutIfNeeded();
    // Outside a window nothing lays out by itself; the constant change is picked up by the
    // explicit layoutIfNeeded after it.
    width->setConstant(25);
    root->layoutIfNeeded();
    EXPECT_EQ(child->frame().width(), 25);
}

// setFrame holds until a pass; setNeedsLayout marks root so the next layoutIfNeeded reapplies top
// = 10.
TEST(LayoutConstraint, ADirectFrameWriteLastsUntilTheNextLayoutPass) {
    Scene s;
    s.a->topAnchor().constraintEqualTo(s.root->topAnchor(), 10)->setActive(true);
    s.root->layoutIfNeeded();
    s.a->setFrame({5, 300, 40, 30});
    EXPECT_EQ(s.a->frame().y(), 300);
    s.root->setNeedsLayout();
    s.root->layoutIfNeeded();
    EXPECT_EQ(s.a->frame().y(), 10);
}

TEST(LayoutConstraint, OpenSizesTakeTheNaturalSizeAndWrappingTextItsHeightAtItsWidth) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 400});
    auto label = std::make_shared<platform::Label>();
    root->addSubview(label);
    // With only leading and top pinned the label takes its natural size: 4 * 8.5 = 34 wide and 21
    // high for one line.
    label->setText("abcd");  // 4 characters of 17 pt at the estimate's 8.5 pt each
    LayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 10),
                                label->topAnchor().constraintEqualTo(root->topAnchor(), 10)});
    root->layoutIfNeeded();
    EXPECT_EQ(label->frame(), (Rect{10, 10, 34, 21}));

    // Multi-line text pinned on both sides wraps at the width it is given.
    label->setNumberOfLines(0);
    // Pinned both sides the width is 200 - 10 - 20 = 170; 170 / 8.5 = 20 characters a line, 50
    // characters make 3 lines, 3 * 21 = 63 high.
    label->setText(std::string(50, 'x'));  // 425 pt of text in a 170 pt wide label: 20 per line, 3 lines
    label->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -20)->setActive(true);
    root->layoutIfNeeded();
    EXPECT_EQ(label->frame(), (Rect{10, 10, 170, 63}));
}

// | is the container's edge, (n) or (==n) a fixed size, -n- a spacing and a bare - the default
// spacing, 8 here: a ends at 58, b starts at 66 and reaches 300 - 8, width 226. Without an H: or
// V: prefix the format is horizontal.
TEST(LayoutConstraint, VisualFormatMakesEdgeSizeAndSpacingConstraints) {
    struct Case {
        const char* format;
        Rect expectedA;
        Rect expectedB;
    };
    const std::vector<Case> cases = {
        {"H:|[a]|", {0, 5, 300, 30}, {7, 7, 20, 10}},
        {"V:|[a]|", {5, 0, 40, 600}, {7, 7, 20, 10}},
        {"V:[a(34.0)]", {5, 5, 40, 34}, {7, 7, 20, 10}},
        {"V:|-34.0-[a(0.5)]", {5, 34, 40, 0.5}, {7, 7, 20, 10}},
        {"H:|-8-[a(==50)]-[b]-8-|", {8, 5, 50, 30}, {66, 7, 226, 10}},
        {"|[a][b(10)]", {0, 5, 40, 30}, {40, 7, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Scene s;
        // The dictionary maps names in the format to views; a name missing from it makes the
        // format unreadable.
        auto constraints = LayoutConstraint::constraintsWithVisualFormat(c.format, {{"a", s.a}, {"b", s.b}});
        EXPECT_FALSE(constraints.empty());
        LayoutConstraint::activate(constraints);
        s.root->layoutIfNeeded();
        EXPECT_EQ(s.a->frame(), c.expectedA);
        EXPECT_EQ(s.b->frame(), c.expectedB);
    }
}

TEST(LayoutConstraint, VisualFormatRefusesWhatItCannotRead) {
    Scene s;
    // In order: an unknown name, a size that is no number, a spacing without its closing dash, an
    // unclosed bracket, and braces. Each gives an empty result and a log line containing "layout
    // format".
    for (const char* bad : {"H:|[missing]|", "H:|[a(wide)]|", "H:|-8[a]|", "H:|[a", "H:|{a}|"}) {
        SCOPED_TRACE(bad);
        testing_support::LogCapture log;
        EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat(bad, {{"a", s.a}}).empty());
        EXPECT_NE(log.text().find("layout format"), std::string::npos);
    }
}
