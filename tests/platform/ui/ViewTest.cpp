/*
 * Tests for the view tree and its helpers, each test building its own views and checking them
 * through public accessors. Animation and display tests run under a Simulation whose clock gives
 * the base time for reading presentation values, animation ends and dirty regions, and whose
 * advance call runs completion handlers as they fall due. Other tests cover point conversion and
 * hit testing, subview order, inherited tint, gradient stops, button state fallback and weak
 * targets, text runs on byte offsets, text measurement, content placement and the view-making
 * helpers. Tests that change process-wide settings, the button appearance and the installed text
 * measurer, put them back before they end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UIPrinting.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewMaking.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using platform::AttributedText;
using platform::Button;
using platform::Color;
using platform::ContentMode;
using platform::ControlState;
using platform::Font;
using platform::Image;
using platform::Label;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::TextAttributes;
using platform::UnderlineStyle;
using platform::View;
using platform::Window;
using testing_support::Simulation;

namespace {

// Builds an opaque image of w by h pixels, every pixel the same packed value; scale sets how many
// pixels make one point, so 100 by 100 pixels at scale 2 is 50 by 50 points.
std::shared_ptr<const Image> solidImage(int w, int h, double scale = 1) {
    return std::make_shared<Image>(w, h, scale, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0xff000000u));
}

}  // namespace

TEST(View, AnimationAppliesFinalValuesAtOnceAndCompletesAfterDelayPlusDuration) {
    Simulation sim;
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    const double t0 = sim.clock().monotonicNow();
    std::vector<bool> finished;
    // The first number is the duration and the second the delay: with 0.4 and 0.3 the change holds
    // its start value until t0 + 0.3, is half done at t0 + 0.5 and ends at t0 + 0.7, when the
    // completion receives true.
    View::animate(0.4, 0.3, [&] {
        view->setAlpha(0);
        view->setFrame({0, 200, 100, 100});
        view->setHidden(true);
    }, [&](bool f) { finished.push_back(f); });

    // The model values change as soon as the block returns; only the presentation values, read at
    // a given time, move gradually.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->frame(), (Rect{0, 200, 100, 100}));
    EXPECT_TRUE(view->isHidden()) << "hidden is never animated";

    // What the renderer shows on the way.
    EXPECT_EQ(view->presentationAlpha(t0 + 0.2), 1) << "the delay holds the start value";
    // At t0 + 0.5 the animation is 0.2 of its 0.4 seconds in, progress 0.5, which the ease-in-out
    // curve maps to 0.5, so alpha is 0.5 and y is half of 0 to 200.
    EXPECT_NEAR(view->presentationAlpha(t0 + 0.5), 0.5, 1e-9) << "half way on the ease-in-out curve";
    EXPECT_NEAR(view->presentationFrame(t0 + 0.5).y(), 100, 1e-9);
    EXPECT_EQ(view->presentationAlpha(t0 + 0.7), 0);
    EXPECT_TRUE(view->isAnimating(t0 + 0.69));
    EXPECT_FALSE(view->isAnimating(t0 + 0.7));

    // Advancing 0.69 leaves the completion unrun; the extra 0.01 reaches the end at 0.7 exactly.
    sim.advance(0.69);
    EXPECT_TRUE(finished.empty());
    sim.advance(0.01);
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST(View, ChangesOutsideAnAnimationEndTheAnimationOfThatProperty) {
    Simulation sim;
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    // The form without a delay argument animates at once; the frame change that follows is made
    // outside any animation, so only the alpha animation remains.
    View::animate(1.0, [&] { view->setAlpha(0); });
    View::performWithoutAnimation([&] { view->setFrame({5, 5, 10, 10}); });
    const double now = sim.clock().monotonicNow();
    EXPECT_EQ(view->animations(now).size(), 1u) << "the frame changed without animation";
    // Setting alpha outside an animation ends that property's running animation at once, so the
    // presentation value equals the new model value.
    view->setAlpha(0.5);
    EXPECT_TRUE(view->animations(now).empty());
    EXPECT_EQ(view->presentationAlpha(now + 0.5), 0.5);
}

TEST(View, ASmallChangeMarksOnlyItsRegionOfTheWindow) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    int requests = 0;
    // The counter shows that the first additions ask for display once and the text change asks
    // once more.
    window->setDisplayRequestHandler([&] { ++requests; });
    window->makeKeyAndVisible();
    auto panel = std::make_shared<View>(Rect{0, 100, 390, 300});
    auto label = std::make_shared<Label>(Rect{20, 30, 200, 20});
    panel->addSubview(label);
    window->addSubview(panel);
    const double now = sim.clock().monotonicNow();
    // takeDirtyRect returns the marked region and clears it; the first call covers the whole
    // window, after which nothing needs display.
    EXPECT_EQ(window->takeDirtyRect(now), (Rect{0, 0, 390, 844}));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(window->needsDisplayAt(now));

    label->setText("Nå spilles");
    // The label's origin {20, 30} inside the panel at y 100 is {20, 130} in window coordinates, so
    // only that 200 by 20 area is marked.
    EXPECT_EQ(window->takeDirtyRect(now), (Rect{20, 130, 200, 20}));
    EXPECT_EQ(requests, 2);

    // A shadow widens the area; a move marks where the view was and where it goes.
    label->layer().setShadowOffset({0, 0});
    label->layer().setShadowRadius(3);
    // The rect taken here is discarded so the next one shows only what raising the opacity marks.
    window->takeDirtyRect(now);
    label->layer().setShadowOpacity(0.16);
    // With radius 3 and no offset the marked area grows by 6 on each side: x 20 − 6 = 14, width
    // 200 + 12 = 212, and likewise y 124 and height 32.
    EXPECT_EQ(window->takeDirtyRect(now), (Rect{14, 124, 212, 32}));
    label->layer().setShadowOpacity(0);
    window->takeDirtyRect(now);
    label->setFrame({20, 60, 200, 20});
    // Moving from y 130 to y 160 in the window marks the union of the old and new frames, 130 to
    // 180, a height of 50.
    EXPECT_EQ(window->takeDirtyRect(now), (Rect{20, 130, 200, 50}));

    // An animation keeps its path marked until it ends, and one drawn part way is drawn once more after its end.
    View::animate(0.3, [&] { label->setAlpha(0.2); });
    window->takeDirtyRect(now);
    EXPECT_TRUE(window->needsDisplayAt(now + 0.1));
    // While the fade runs, each take returns the label's area again although no property is set in
    // between.
    EXPECT_EQ(window->takeDirtyRect(now + 0.1), (Rect{20, 160, 200, 20}));
    EXPECT_TRUE(window->needsDisplayAt(now + 0.3));
    // At now + 0.3 the animation has ended, but the last draw showed it part way, so one more rect
    // is given; after that the window is clean.
    EXPECT_EQ(window->takeDirtyRect(now + 0.3), (Rect{20, 160, 200, 20}));
    EXPECT_FALSE(window->needsDisplayAt(now + 0.3));

    // A spinning indicator keeps its region drawn.
    auto spinner = std::make_shared<platform::ActivityIndicator>();
    spinner->setCenter({100, 100});
    window->addSubview(spinner);
    spinner->startAnimating();
    const double later = now + 1;  // the fade above has ended
    // This take clears the spinner's addition; the window still needs display afterwards because a
    // spinning indicator keeps its region marked.
    window->takeDirtyRect(later);
    EXPECT_TRUE(window->needsDisplayAt(later));
    spinner->stopAnimating();
    // Stopping hides the indicator, after which one take leaves nothing to draw.
    EXPECT_TRUE(spinner->isHidden());
    window->takeDirtyRect(later);
    EXPECT_FALSE(window->needsDisplayAt(later));
}

TEST(View, ConvertsPointsThroughFramesAndScrollOffsets) {
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    auto scroller = std::make_shared<View>(Rect{10, 100, 300, 300});
    auto item = std::make_shared<View>(Rect{50, 400, 20, 20});
    root->addSubview(scroller);
    scroller->addSubview(item);
    // Moving the bounds origin to y 350 scrolls the content: the item's origin {50, 400} maps to
    // {10 + 50, 100 + 400 − 350} = {60, 150} in the root, the topmost view, which is what
    // converting to nullptr yields here.
    scroller->setBounds({0, 350, 300, 300});  // scrolled down by 350
    EXPECT_EQ(item->convertTo(Point{0, 0}, nullptr), (Point{60, 150}));
    EXPECT_EQ(item->convertFrom(Point{60, 150}, root.get()), (Point{0, 0}));
    // {65, 155} lies 5 points inside the item after the scroll, so hit testing returns the item
    // rather than the scroller.
    EXPECT_EQ(root->hitTest({65, 155}), item);
}

TEST(View, SubviewOrderAndTreeOperations) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    // Subviews are ordered back to front, so inserting below a places c directly before it;
    // bringing c to the front moves it to the end.
    root->insertSubviewBelow(c, *a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->bringSubviewToFront(*c);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));
    // Adding a view that already has a superview takes it out of the old one first.
    a->addSubview(b);  // moves
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, c}));
    EXPECT_EQ(b->superview(), a);
    // root is an ancestor of b, so adding it under b would make a cycle; the call leaves the tree
    // as it was.
    b->addSubview(root);  // would make a loop: ignored
    EXPECT_FALSE(root->superview());
    b->setTag(7);
    b->setAccessibilityIdentifier("favourite");
    // Lookups by tag and identifier search the whole subtree: b is found from root through a.
    EXPECT_EQ(root->viewWithTag(7), b);
    EXPECT_EQ(root->viewWithIdentifier("favourite"), b);
    b->removeFromSuperview();
    EXPECT_TRUE(a->subviews().empty());
}

TEST(View, TintComesFromTheNearestViewThatSetsOne) {
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 100});
    auto parent = std::make_shared<View>();
    auto child = std::make_shared<View>();
    window->addSubview(parent);
    parent->addSubview(child);
    // With no tint set anywhere, the colour is red 0, green 122/255, blue 1 at full alpha.
    EXPECT_EQ(child->tintColor(), (Color{0, 122.0 / 255.0, 1, 1}));
    window->setTintColor(Color::black());
    EXPECT_EQ(child->tintColor(), Color::black());
    // The nearest ancestor with its own tint wins, so the parent's white hides the window's black.
    parent->setTintColor(Color::white());
    EXPECT_EQ(child->tintColor(), Color::white());
}

TEST(Layer, GradientSublayerStopsAndRemoval) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 50});
    auto gradient = std::make_shared<platform::GradientLayer>();
    // Three colours with no locations are spread evenly, giving stops at 0, 0.5 and 1.
    gradient->setColors({Color::black().withAlpha(0), Color::black().withAlpha(0.6), Color::black()});
    gradient->setFrame({0, 0, 100, 50});
    view->layer().addSublayer(gradient);
    // Adding a sublayer to a view's layer records that view as its host; removal clears it.
    EXPECT_EQ(gradient->hostView(), view.get());
    using Stops = std::vector<std::pair<double, Color>>;
    EXPECT_EQ(gradient->stops(), (Stops{{0, Color::black().withAlpha(0)}, {0.5, Color::black().withAlpha(0.6)}, {1, Color::black()}}));
    gradient->setLocations({0, 0.2, 1});
    EXPECT_EQ(gradient->stops()[1].first, 0.2);
    // Two locations for three colours do not match, so they are ignored and even spacing returns
    // the middle stop to 0.5.
    gradient->setLocations({0, 1});  // one per colour or none
    EXPECT_EQ(gradient->stops()[1].first, 0.5);
    gradient->removeFromSuperlayer();
    EXPECT_TRUE(view->layer().sublayers().empty());
    EXPECT_EQ(gradient->hostView(), nullptr);
}

TEST(Button, ShowsTheImageAndTitleOfItsStateFallingBackToNormal) {
    auto button = std::make_shared<Button>();
    auto play = solidImage(20, 20);
    auto pause = solidImage(20, 20);
    auto favourite = solidImage(30, 30);
    button->setImage(play);
    button->setImage(pause, ControlState::Highlighted);
    button->setImage(favourite, ControlState::Selected);
    button->setTitle("Spill");
    struct Case {
        bool highlighted, selected, enabled;
        std::shared_ptr<const Image> image;
    };
    // Selected outranks highlighted, so with both set the selected image shows; a state with no
    // image of its own, such as disabled, falls back to the normal image.
    const std::vector<Case> cases = {
        {false, false, true, play},    {true, false, true, pause},     {false, true, true, favourite},
        {true, true, true, favourite}, {false, false, false, play},
    };
    for (const auto& c : cases) {
        button->setEnabled(c.enabled);
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        EXPECT_EQ(button->currentImage(), c.image);
        EXPECT_EQ(button->imageView()->image(), c.image) << "the image view shows the current image";
        EXPECT_EQ(button->currentTitle(), "Spill");
    }
    // image(state) returns only what was set for that exact state, with no fallback.
    EXPECT_EQ(button->image(ControlState::Disabled), nullptr);
    EXPECT_EQ(button->subviews().size(), 3u);
}

TEST(Button, TargetsAreHeldWeakly) {
    struct Target {
        int taps = 0;
        void tapped(Button&) { ++taps; }
    };
    auto button = std::make_shared<Button>();
    auto target = std::make_shared<Target>();
    // The button keeps the target weakly together with a member function pointer and calls it when
    // the given event is sent.
    button->addTarget(target, &Target::tapped, platform::ControlEvent::TouchUpInside);
    button->sendActions(platform::ControlEvent::TouchUpInside);
    EXPECT_EQ(target->taps, 1);
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired()) << "the button keeps no target alive";
    // The target has expired, so this send must skip it.
    button->sendActions(platform::ControlEvent::TouchUpInside);
}

TEST(Button, TheAppearanceTintAppliesToButtonsMadeAfterwards) {
    // The appearance is process-wide, so it is copied here and restored at the end for later
    // tests.
    const auto saved = Button::appearance();
    auto before = std::make_shared<Button>();
    Button::appearance().tintColor = Color{1, 0, 0, 1};
    auto after = std::make_shared<Button>(Button::Type::System);
    EXPECT_EQ(after->tintColor(), (Color{1, 0, 0, 1}));
    // A button made before the appearance changed gets no tint of its own; the appearance reaches
    // only buttons made afterwards.
    EXPECT_FALSE(before->ownTintColor());
    after->setTitle("OK");
    // A system button draws its title in its tint colour.
    EXPECT_EQ(after->currentTitleColor(), (Color{1, 0, 0, 1})) << "a system button's title takes the tint";
    Button::appearance() = saved;
}

TEST(AttributedText, SplitsIntoRunsAndKeepsRangesOnWholeCharacters) {
    // Locations and lengths are byte offsets into the UTF-8 text, where "å" takes the two bytes 9
    // and 10.
    AttributedText text("Les mer på nett");
    TextAttributes underline;
    underline.underlineStyle = UnderlineStyle::Single;
    underline.foregroundColor = Color::white();
    text.addAttributes(underline, 4, 3);  // "mer"
    TextAttributes red;
    red.foregroundColor = Color{1, 0, 0, 1};
    // Bytes 6 to 9 end inside "å", so the range is widened to end at 11, after the whole
    // character; byte 6 also overlaps the underlined "mer".
    text.addAttributes(red, 6, 4);  // "r p" and half of "å": widened to the whole character
    const auto runs = text.runs();
    // The five runs are 0–4 plain, 4–6 underline only, 6–7 both, 7–11 red only, and 11 to the end
    // plain.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ((std::pair{runs[0].location, runs[0].length}), (std::pair<std::size_t, std::size_t>{0, 4}));
    EXPECT_EQ(runs[0].attributes, TextAttributes{});
    EXPECT_EQ((std::pair{runs[1].location, runs[1].length}), (std::pair<std::size_t, std::size_t>{4, 2}));
    EXPECT_EQ(runs[1].attributes, underline);
    EXPECT_EQ((std::pair{runs[2].location, runs[2].length}), (std::pair<std::size_t, std::size_t>{6, 1}));
    EXPECT_EQ(runs[2].attributes.foregroundColor, (Color{1, 0, 0, 1})) << "the later addition wins";
    EXPECT_EQ(runs[2].attributes.underlineStyle, UnderlineStyle::Single) << "on the overlap, both apply";
    EXPECT_EQ((std::pair{runs[3].location, runs[3].length}), (std::pair<std::size_t, std::size_t>{7, 4}))
        << "the range ends after the whole two-byte character";
    EXPECT_EQ(runs[3].attributes, red);
    EXPECT_EQ(runs[4].location, 11u);
    // A range starting past the end adds nothing and leaves the runs unchanged.
    text.addAttributes(red, 100, 5);  // past the end: nothing
    EXPECT_EQ(text.runs().size(), 5u);
}

TEST(TextMeasurer, UsesTheInstalledMeasurerAndTheEstimateWithoutOne) {
    Label label;
    label.setFont(Font::system(10));
    label.setText("12345");
    // Without an installed measurer the estimate gives 5 points per character at size 10 and a
    // line height of 12, so "12345" is 25 by 12.
    EXPECT_EQ(label.intrinsicContentSize(), (Size{25, 12}));

    class Fixed : public platform::TextMeasurer {
    public:
        Size measure(const AttributedText&, const Font&, Size, int, platform::LineBreakMode) const override {
            return {42, 7};
        }
        double lineHeight(const Font&) const override { return 7; }
    };
    // The measurer is process-wide; installing nullptr restores the estimate so later tests are
    // unaffected.
    platform::TextMeasurer::install(std::make_shared<Fixed>());
    EXPECT_EQ(label.intrinsicContentSize(), (Size{42, 7}));
    platform::TextMeasurer::install(nullptr);
    EXPECT_EQ(label.intrinsicContentSize(), (Size{25, 12}));

    // sizeToFit shows a single line whole; several lines wrap at the width the label has.
    auto wide = std::make_shared<Label>(Rect{0, 0, 10, 10});
    wide->setFont(Font::system(10));
    wide->setText("1234567890");
    // With the default single line, sizeToFit ignores the 10-point width and fits the whole text:
    // 10 characters × 5 = 50.
    wide->sizeToFit();
    EXPECT_EQ(wide->frame().size, (Size{50, 12}));
    wide->setNumberOfLines(0);
    wide->setFrame({0, 0, 20, 10});
    // With unlimited lines it keeps the 20-point width: 20 / 5 = 4 characters a line, so 10
    // characters need 3 lines, 3 × 12 = 36.
    wide->sizeToFit();
    EXPECT_EQ(wide->frame().size, (Size{20, 36})) << "4 characters a line, 3 lines of 12";
    // Empty text measures zero in both directions, not one empty line.
    EXPECT_EQ(platform::measureText("", Font::system(10), {1000, 1000}), (Size{0, 0}));
}

TEST(ContentMode, PlacesContentInTheBounds) {
    const Rect bounds{0, 0, 200, 100};
    const Size content{50, 50};
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    // For 50 by 50 content in 200 by 100, AspectFit scales by min(4, 2) = 2 to 100 by 100 centred
    // at x 50, AspectFill scales by max = 4 to 200 by 200 at y −50, and Center, Top and Right keep
    // the size and centre it on each axis they do not pin.
    const std::vector<Case> cases = {
        {ContentMode::ScaleToFill, {0, 0, 200, 100}}, {ContentMode::AspectFit, {50, 0, 100, 100}},
        {ContentMode::AspectFill, {0, -50, 200, 200}}, {ContentMode::Center, {75, 25, 50, 50}},
        {ContentMode::Top, {75, 0, 50, 50}},           {ContentMode::Right, {150, 25, 50, 50}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::contentRect(c.mode, content, bounds), c.expected);
    // Zero-size content gives an empty rect in an aspect mode.
    EXPECT_TRUE(platform::contentRect(ContentMode::AspectFit, {0, 0}, bounds).isEmpty());

    auto imageView = std::make_shared<platform::ImageView>(Rect{0, 0, 200, 100});
    imageView->setContentMode(ContentMode::AspectFit);
    // 100 by 100 pixels at scale 2 are 50 by 50 points, which AspectFit doubles to 100 by 100 and
    // centres at x 50.
    imageView->setImage(solidImage(100, 100, 2));
    EXPECT_EQ(imageView->imageRect(), (Rect{50, 0, 100, 100}));
    EXPECT_EQ(imageView->intrinsicContentSize(), (Size{50, 50})) << "points, not pixels";
}

TEST(ViewMaking, AViewIsMadeNamedAndAddedLastAndALabelTakesItsStyle) {
    View parent(Rect{0, 0, 100, 100});
    // addView constructs the view from the trailing arguments, sets the name as its accessibility
    // identifier and appends it to the parent.
    auto first = platform::addView<View>(parent, "first", Rect{1, 2, 3, 4});
    // An empty name leaves the identifier empty.
    auto unnamed = platform::addView<Button>(parent, "", Button::Type::System);
    ASSERT_EQ(parent.subviews().size(), 2u);
    EXPECT_EQ(parent.subviews()[0], first);
    EXPECT_EQ(parent.subviews()[1], unnamed) << "added as the last subview";
    EXPECT_EQ(first->frame(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(parent.viewWithIdentifier("first"), first);
    EXPECT_EQ(unnamed->accessibilityIdentifier(), "");

    // The fields in order are font, text colour, number of lines and alignment.
    const platform::LabelStyle style{Font::system(13), Color{1, 0, 0, 1}, 0, platform::TextAlignment::Center};
    auto label = platform::addLabel(parent, "caption", style);
    EXPECT_EQ(parent.viewWithIdentifier("caption"), label);
    EXPECT_EQ(label->font(), Font::system(13));
    EXPECT_EQ(label->textColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->textAlignment(), platform::TextAlignment::Center);

    // The default style is a label's own.
    auto plain = platform::makeLabel({});
    Label fresh;
    EXPECT_EQ(plain->font(), fresh.font());
    EXPECT_EQ(plain->textColor(), fresh.textColor());
    EXPECT_EQ(plain->numberOfLines(), fresh.numberOfLines());
    EXPECT_EQ(plain->textAlignment(), fresh.textAlignment());
    EXPECT_FALSE(plain->superview());
}
