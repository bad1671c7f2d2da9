/*
 * Tests view controller lifecycle, modal presentation, child containment, navigation, storyboards
 * and alerts against a simulated clock. Recording writes each appearance callback and segue
 * preparation under its name into a shared log. Stage puts a recording root into a visible window
 * and clears the log, so each test starts with an empty record; take() returns and clears
 * everything logged since. Animated transitions are stepped with Simulation::advance in units of
 * kTransitionDuration, unanimated ones finish on drain, and LogCapture collects the warning text a
 * refused call writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIPrinting.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using platform::ModalPresentationStyle;
using platform::NavigationController;
using platform::Rect;
using platform::Storyboard;
using platform::StoryboardSegue;
using platform::View;
using platform::ViewController;
using platform::Window;
using testing_support::LogCapture;
using testing_support::Simulation;

namespace {

using Log = std::vector<std::string>;

// A view controller that logs every appearance callback as "name.callback" and ignores the
// animated flag.
class Recording : public ViewController {
public:
    Recording(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}

    void viewDidLoad() override { log_->push_back(name_ + ".didLoad"); }
    void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }
    // Logs the segue identifier and the destination's name, so a test can check that preparation
    // comes before the destination appears.
    void prepare(StoryboardSegue& segue, const std::any&) override {
        log_->push_back(name_ + ".prepare:" + segue.identifier() + "->" + segue.destination()->debugName());
    }
    // The framework's warnings use this name, as the refusal text "present second on root" shows.
    std::string debugName() const override { return name_; }

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

// log is declared before root because the initialiser of root calls make, which reads log; members
// are initialised in declaration order.
struct Stage {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<Recording> root = make("root");

    Stage() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Drops the root's didLoad, willAppear and didAppear, so tests see only their own steps.
        log->clear();
    }
    std::shared_ptr<Recording> make(const std::string& name) { return std::make_shared<Recording>(name, log); }
    // Copies the log and then clears it, so consecutive calls return consecutive slices of the
    // record.
    Log take() {
        Log out = *log;
        log->clear();
        return out;
    }
};

}  // namespace

TEST(ViewController, LoadsItsViewOnceOnFirstAccess) {
    auto log = std::make_shared<Log>();
    auto vc = std::make_shared<Recording>("a", log);
    EXPECT_FALSE(vc->isViewLoaded());
    EXPECT_TRUE(log->empty());
    // The first access to view() loads the view and runs didLoad; the second returns the same view
    // without logging again.
    auto view = vc->view();
    EXPECT_EQ(vc->view(), view);
    EXPECT_EQ(view->viewController(), vc);
    EXPECT_EQ(*log, (Log{"a.didLoad"}));
}

TEST(ViewController, RootAppearsWhenTheWindowShows) {
    auto log = std::make_shared<Log>();
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<Recording>("root", log);
    window->setRootViewController(root);
    // Setting the root loads its view at once, but it appears only when the window is shown.
    EXPECT_EQ(*log, (Log{"root.didLoad"}));
    window->makeKeyAndVisible();
    EXPECT_EQ(*log, (Log{"root.didLoad", "root.willAppear", "root.didAppear"}));
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(root->view()->frame(), window->bounds());
}

TEST(ViewController, FullScreenPresentationCoversAndDismissalUncovers) {
    Simulation sim;
    Stage s;
    auto modal = s.make("modal");
    int presented = 0;
    s.root->present(modal, true, [&] { ++presented; });
    EXPECT_EQ(s.take(), (Log{"modal.didLoad", "root.willDisappear", "modal.willAppear"}));
    EXPECT_EQ(s.root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), s.root);
    EXPECT_TRUE(modal->isBeingPresented());

    // At 0.01 before the full duration nothing has finished; the rest of the duration brings both
    // didAppear calls and the completion.
    sim.advance(ViewController::kTransitionDuration - 0.01);
    EXPECT_EQ(presented, 0) << "the completion waits for the transition";
    EXPECT_TRUE(s.take().empty());
    sim.advance(0.01);
    EXPECT_EQ(s.take(), (Log{"modal.didAppear", "root.didDisappear"}));
    EXPECT_EQ(presented, 1);
    // A full-screen cover takes the presenter's view out of the window, and dismissal puts it back
    // at the bottom of the window's subviews.
    EXPECT_FALSE(s.root->view()->window()) << "the covered screen leaves the window";
    EXPECT_EQ(modal->view()->window(), s.window.get());
    EXPECT_EQ(modal->view()->frame(), s.window->bounds());

    int dismissed = 0;
    modal->dismiss(true, [&] { ++dismissed; });
    EXPECT_EQ(s.take(), (Log{"modal.willDisappear", "root.willAppear"}));
    EXPECT_EQ(s.root->view()->window(), s.window.get());
    EXPECT_EQ(s.window->subviews().front(), s.root->view()) << "the uncovered screen is back at the bottom";
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.take(), (Log{"root.didAppear", "modal.didDisappear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(s.root->presentedViewController());
    EXPECT_FALSE(modal->view()->superview());
}

TEST(ViewController, UnanimatedTransitionsFinishOnTheNextTurn) {
    Simulation sim;
    Stage s;
    auto modal = s.make("modal");
    bool done = false;
    // Even unanimated, the completion runs on the next turn of the simulation, not inside present.
    s.root->present(modal, false, [&] { done = true; });
    EXPECT_FALSE(done);
    sim.drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(s.take(), (Log{"modal.didLoad", "root.willDisappear", "modal.willAppear", "modal.didAppear",
                             "root.didDisappear"}));
}

TEST(ViewController, OverFullScreenPresentationLeavesThePresenterOnScreen) {
    Simulation sim;
    Stage s;
    auto overlay = s.make("overlay");
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    s.root->present(overlay, true);
    sim.advance(1);
    // OverFullScreen leaves the root on screen, so the root gets no disappear or appear calls
    // either way.
    EXPECT_EQ(s.take(), (Log{"overlay.didLoad", "overlay.willAppear", "overlay.didAppear"}));
    EXPECT_EQ(s.root->view()->window(), s.window.get());
    overlay->dismiss(true);
    sim.advance(1);
    EXPECT_EQ(s.take(), (Log{"overlay.willDisappear", "overlay.didDisappear"}));
}

TEST(ViewController, ASecondPresentIsRefusedAndLoggedWithoutChangingAnything) {
    Simulation sim;
    Stage s;
    auto first = s.make("first");
    auto second = s.make("second");
    s.root->present(first, true);
    {
        // While the first is still coming in...
        LogCapture log;
        bool ran = false;
        // The first presentation is still animating, so the root is already presenting and the
        // second request is refused.
        EXPECT_FALSE(s.root->present(second, true, [&] { ran = true; })) << "a refusal says so";
        sim.advance(1);
        EXPECT_FALSE(ran);
        EXPECT_NE(log.text().find("Attempt to present second on root which is already presenting first"),
                  std::string::npos)
            << log.text();
    }
    {
        // ...and once it shows; also through a child of the presenter.
        LogCapture log;
        auto child = s.make("child");
        s.root->addChild(child);
        // A child asks its presenter to present for it, so the root refuses again and exactly one
        // warning line is written.
        EXPECT_FALSE(child->present(second, false));
        sim.drain();
        EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_EQ(s.root->presentedViewController(), first);
    EXPECT_FALSE(second->presentingViewController());
    EXPECT_FALSE(second->isViewLoaded());

    {
        // A screen that is already on screen cannot be presented.
        LogCapture log;
        // The root is in the window, so it cannot be presented by anyone.
        EXPECT_FALSE(first->present(s.root, false));
        sim.drain();
        EXPECT_NE(log.text().find("already on screen"), std::string::npos);
        EXPECT_FALSE(first->presentedViewController());
    }

    // The presented screen may present in turn.
    EXPECT_TRUE(first->present(second, false));
    sim.drain();
    EXPECT_EQ(first->presentedViewController(), second);
}

TEST(ViewController, APresentAskedDuringADismissalFollowsItOnceTheDismissedScreenHasGone) {
    Simulation sim;
    Stage s;
    auto leaving = s.make("leaving");
    auto next = s.make("next");
    s.root->present(leaving, false);
    sim.drain();
    bool presented = false;
    std::vector<std::string> order;
    s.root->dismiss(true, [&] { order.push_back("dismissed"); });
    // Half-way through the dismissal the new present is accepted and held, and it begins only
    // after the dismissed screen has gone.
    sim.advance(ViewController::kTransitionDuration / 2);
    LogCapture log;
    EXPECT_TRUE(s.root->present(next, true, [&] {
        presented = true;
        order.push_back("presented");
    })) << "a presentation that follows the dismissal is not refused";
    EXPECT_EQ(s.root->presentedViewController(), leaving) << "nothing changes while the dismissal runs";
    // Total time so far is 1.5 durations: the dismissal ended at 1, and the held presentation ends
    // at 2 after the next advance.
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_FALSE(leaving->presentingViewController());
    EXPECT_FALSE(leaving->view()->window());
    EXPECT_EQ(s.root->presentedViewController(), next);
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_TRUE(presented);
    EXPECT_EQ(order, (std::vector<std::string>{"dismissed", "presented"}));
    EXPECT_TRUE(log.text().empty()) << log.text();

    // While a presentation comes in, a second one is still refused.
    auto third = s.make("third");
    // Clears the stack, then starts two presentations in the same turn; the second meets one still
    // coming in and is refused.
    s.root->dismiss(false);
    sim.drain();
    s.root->present(next, true);
    s.root->present(third, true);
    sim.advance(1);
    EXPECT_EQ(s.root->presentedViewController(), next);
    EXPECT_NE(log.text().find("Attempt to present third"), std::string::npos);
}

TEST(ViewController, DismissingFromBelowTakesTheWholeStackAndRestoresTheRoot) {
    Simulation sim;
    Stage s;
    auto first = s.make("first");
    auto second = s.make("second");
    s.root->present(first, false);
    sim.drain();
    first->present(second, false);
    sim.drain();
    s.take();
    // Dismissing from the root removes both presented screens: only the top one, second, gets
    // disappear calls, and the root reappears.
    s.root->dismiss(true);
    sim.advance(1);
    // The top goes at once; the middle one, covered all along, has nothing to disappear from.
    EXPECT_EQ(s.take(), (Log{"second.willDisappear", "second.didDisappear", "root.willAppear", "root.didAppear"}));
    EXPECT_FALSE(s.root->presentedViewController());
    EXPECT_FALSE(first->presentedViewController());
    ASSERT_EQ(s.window->subviews().size(), 1u);
    EXPECT_EQ(s.window->subviews().front(), s.root->view());
}

TEST(ViewController, TheTopOfThePresentationsIsFoundFromAChildAsFromTheRoot) {
    Simulation sim;
    Stage s;
    auto child = s.make("child");
    s.root->addChild(child);
    s.root->view()->addSubview(child->view());
    child->didMove(s.root.get());
    // With nothing presented, the answer is the top of the parent chain, here the root.
    EXPECT_EQ(child->topPresentedViewController(), s.root) << "nothing presented: the top of the parent chain";

    // The child asks; the root presents for it, so the child itself presents nothing.
    auto first = s.make("first");
    // The child's request is presented by the root, the top of its chain, so the child's own
    // presentedViewController stays empty.
    child->present(first, false);
    sim.drain();
    EXPECT_EQ(first->presentingViewController(), s.root);
    EXPECT_FALSE(child->presentedViewController());
    auto second = s.make("second");
    first->present(second, false);
    sim.drain();
    // The child, the root and the middle screen all find the same top, second.
    for (const auto& asker : {std::static_pointer_cast<ViewController>(child), std::static_pointer_cast<ViewController>(s.root),
                              std::static_pointer_cast<ViewController>(first)}) {
        EXPECT_EQ(asker->topPresentedViewController(), second) << asker->debugName();
    }
}

TEST(ViewController, DismissAskedDuringAPresentationWaitsForIt) {
    Simulation sim;
    Stage s;
    auto modal = s.make("modal");
    s.root->present(modal, true);
    bool dismissed = false;
    // The dismissal waits for the presentation to finish at 1 duration and ends at 2, so the log
    // shows both transitions in full.
    s.root->dismiss(true, [&] { dismissed = true; });
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_FALSE(dismissed);
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(s.take(), (Log{"modal.didLoad", "root.willDisappear", "modal.willAppear", "modal.didAppear",
                             "root.didDisappear", "modal.willDisappear", "root.willAppear", "root.didAppear",
                             "modal.didDisappear"}));

    // With nothing to dismiss the completion still runs.
    bool ran = false;
    // There is nothing to dismiss, and the completion is still run on the next turn.
    s.root->dismiss(false, [&] { ran = true; });
    sim.drain();
    EXPECT_TRUE(ran);
}

TEST(ViewController, ChildrenFollowTheirParentAndAppearWhenAddedOnScreen) {
    Simulation sim;
    Stage s;
    auto child = s.make("child");
    s.root->addChild(child);
    s.root->view()->addSubview(child->view());
    child->didMove(s.root.get());
    // Adding the child's view to a view already on screen gives it appearance calls at once.
    EXPECT_EQ(s.take(), (Log{"child.didLoad", "child.willAppear", "child.didAppear"}));

    // Covered with the parent, and back.
    auto modal = s.make("modal");
    s.root->present(modal, false);
    sim.drain();
    // In each phase the parent's call comes before the child's.
    EXPECT_EQ(s.take(), (Log{"modal.didLoad", "root.willDisappear", "child.willDisappear", "modal.willAppear",
                             "modal.didAppear", "root.didDisappear", "child.didDisappear"}));
    modal->dismiss(false);
    sim.drain();
    EXPECT_EQ(s.take(), (Log{"modal.willDisappear", "root.willAppear", "child.willAppear", "root.didAppear",
                             "child.didAppear", "modal.didDisappear"}));

    // Taken out of the parent's view, it disappears; moved to another parent, it leaves the first.
    child->view()->removeFromSuperview();
    EXPECT_EQ(s.take(), (Log{"child.willDisappear", "child.didDisappear"}));
    auto other = s.make("other");
    // Adding the child to another parent takes it out of the root's children.
    other->addChild(child);
    EXPECT_EQ(child->parent(), other);
    EXPECT_TRUE(s.root->children().empty());
}

TEST(ViewController, AddingAChildAgainMovesItOrKeepsItOnceInFront) {
    // Records its moves between parents, by the parent's name.
    class Page : public ViewController {
    public:
        explicit Page(std::shared_ptr<Log> log) : log_(std::move(log)) {}
        void willMove(ViewController* parent) override { log_->push_back("will:" + name(parent)); }
        void didMove(ViewController* parent) override { log_->push_back("did:" + name(parent)); }

    private:
        static std::string name(ViewController* parent) { return parent ? parent->debugName() : "none"; }
        std::shared_ptr<Log> log_;
    };
    Simulation sim;
    Stage s;
    auto moves = std::make_shared<Log>();
    auto menuA = s.make("menuA");
    auto menuB = s.make("menuB");
    auto page = std::make_shared<Page>(moves);
    auto sibling = std::make_shared<Page>(moves);
    // addChild, then adding the view, then didMove: addChild itself does not report didMove for
    // the new parent, as the log at 631 shows.
    auto place = [](const std::shared_ptr<ViewController>& parent, const std::shared_ptr<ViewController>& child) {
        parent->addChild(child);
        parent->view()->addSubview(child->view());
        child->didMove(parent.get());
    };
    place(menuA, page);
    place(menuA, sibling);
    moves->clear();

    // Added again to its own parent: still one child, now the last, its view in front; no moves reported.
    menuA->addChild(page);
    EXPECT_EQ(menuA->children(), (std::vector<std::shared_ptr<ViewController>>{sibling, page}));
    EXPECT_EQ(menuA->view()->subviews().back(), page->view());
    EXPECT_TRUE(moves->empty());

    // Added to another parent: it leaves the first (told so) and joins the second.
    menuB->addChild(page);
    // Leaving menuA reports will:none and did:none; joining menuB reports only will:menuB, since
    // didMove is left to the caller.
    EXPECT_EQ(*moves, (Log{"will:none", "did:none", "will:menuB"}));
    EXPECT_EQ(page->parent(), menuB);
    EXPECT_EQ(menuA->children(), (std::vector<std::shared_ptr<ViewController>>{sibling}));
    EXPECT_EQ(menuB->children(), (std::vector<std::shared_ptr<ViewController>>{page}));
}

TEST(NavigationController, PushAndPopRunTheAppearanceOfBothScreens) {
    Simulation sim;
    Stage s;
    auto top = s.make("list");
    top->setTitle("Nyheter");
    auto nav = std::make_shared<NavigationController>(top);
    s.root->addChild(nav);
    s.root->view()->addSubview(nav->view());
    nav->didMove(s.root.get());
    EXPECT_EQ(s.take(), (Log{"list.didLoad", "list.willAppear", "list.didAppear"}));
    EXPECT_EQ(nav->topViewController(), top);
    EXPECT_EQ(top->navigationController(), nav);

    auto detail = s.make("detail");
    // The push takes effect at once: detail is on top, and the back button takes the title of the
    // screen below.
    nav->pushViewController(detail, true);
    EXPECT_EQ(nav->topViewController(), detail);
    EXPECT_EQ(nav->backButtonTitle(), "Nyheter");
    sim.advance(ViewController::kTransitionDuration);
    // Both will calls come first, then the outgoing screen's didDisappear before the incoming
    // screen's didAppear.
    EXPECT_EQ(s.take(), (Log{"detail.didLoad", "list.willDisappear", "detail.willAppear", "list.didDisappear",
                             "detail.didAppear"}));
    EXPECT_FALSE(top->view()->superview());

    EXPECT_EQ(nav->popViewController(true), detail);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.take(), (Log{"detail.willDisappear", "list.willAppear", "detail.didDisappear", "list.didAppear"}));
    EXPECT_FALSE(detail->parent());
    // Popping the last screen is refused and returns null.
    EXPECT_FALSE(nav->popViewController(true)) << "the root stays";
}

TEST(NavigationController, TheBarShortensTheBackButtonBeforeTheTitleAndCentresATitleThatFits) {
    struct Case {
        double width;
        std::optional<std::string> back;
        std::string title;
        bool titleWhole;
        bool backWhole;
    };
    // Real text measurement gives the labels true widths; the null install at the end undoes it
    // for later tests.
    platform::PangoTextMeasurer::installAsCurrent();
    const std::string longTitle = "Et navn så langt at det aldri får plass på en linje i linja";
    for (const auto& c : {Case{390, "Meny", "Alle radiokanaler", true, true},
                          Case{265, "Meny", "Alle radiokanaler", true, true},
                          Case{265, "Alle radiokanaler", "Vemora Lokal", true, false},
                          Case{265, "Alle radiokanaler", "Vemora i regionen", true, false},
                          Case{265, std::nullopt, "Alle radiokanaler", true, true},
                          Case{265, "Meny", longTitle, false, true},
                          Case{265, "Alle radiokanaler", longTitle, false, false}}) {
        // Each case gives a bar width, an optional back title and a title, and says whether each
        // should show whole.
        SCOPED_TRACE(std::to_string(c.width) + " " + c.back.value_or("-") + " / " + c.title);
        auto made = std::make_shared<platform::NavigationBar>();
        auto& bar = *made;
        bar.setFrame({0, 0, c.width, platform::NavigationBar::kDefaultHeight});
        bar.titleLabel()->setText(c.title);
        bar.backButton()->setTitle(c.back);
        bar.backButton()->setHidden(!c.back);
        bar.layoutIfNeeded();
        const auto title = bar.titleLabel()->frame();
        // A text is whole when its frame is at least as wide as its measured text width.
        const double titleText = bar.titleLabel()->sizeThatFits({}).width;
        EXPECT_GE(title.minX(), 0);
        EXPECT_LE(title.maxX(), c.width);
        EXPECT_EQ(title.width() >= titleText, c.titleWhole);
        if (c.back) {
            const auto back = bar.backButton()->frame();
            const double backText = bar.backButton()->sizeThatFits({}).width;
            EXPECT_LE(back.maxX(), title.minX()) << "side by side";
            EXPECT_EQ(back.width() >= backText, c.backWhole);
            // A shortened back button still keeps at least its minimum width, or its full text
            // width when the text is narrower.
            EXPECT_GE(back.width(), std::min(backText, platform::NavigationBar::kMinimumBackWidth));
        }
        if (c.titleWhole && c.backWhole) {
            const double leftRoom = c.back ? bar.backButton()->frame().maxX() : 0;
            // Centring is checked only when there is room: for width 390 and a back button ending
            // at 60, a title up to 254 wide must be centred at 195.
            if (c.width / 2 - titleText / 2 >= leftRoom + 8) {
                EXPECT_DOUBLE_EQ(title.midX(), c.width / 2) << "centred where it fits";
            }
        }
    }
    platform::TextMeasurer::install(nullptr);
}

TEST(NavigationController, OrientationQuestionsGoToTheVisibleController) {
    class PortraitOnly : public ViewController {
    public:
        bool shouldAutorotate() const override { return false; }
        platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
            return platform::InterfaceOrientationMask::Portrait;
        }
    };
    // The navigation controller answers orientation questions with the answers of the controller
    // it shows.
    auto nav = std::make_shared<NavigationController>(std::make_shared<PortraitOnly>());
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), platform::InterfaceOrientationMask::Portrait);
    // With no controllers, autorotation is allowed.
    EXPECT_TRUE(std::make_shared<NavigationController>()->shouldAutorotate());
}

TEST(Storyboard, ScenesAndSeguesByIdentifier) {
    Simulation sim;
    Stage s;
    Storyboard& board = Storyboard::named("test");
    // The named storyboard is shared across tests, so it is emptied before and after use.
    board.removeAll();
    auto log = s.log;
    board.registerScene("MainVC", [log] { return std::make_shared<Recording>("main", log); });
    board.registerScene("AboutVC", [log] { return std::make_shared<Recording>("about", log); });
    // The segue presents a navigation controller built around a new "AboutVC" scene.
    board.registerSegue("MainVC", "aboutSegue",
                        {StoryboardSegue::Kind::Present,
                         [&board] { return std::make_shared<NavigationController>(board.instantiateViewController("AboutVC")); },
                         {}});

    auto main = board.instantiateViewController("MainVC");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->storyboardIdentifier(), "MainVC");
    s.window->setRootViewController(main);
    s.take();

    main->performSegue("aboutSegue");
    sim.advance(1);
    auto presented = std::dynamic_pointer_cast<NavigationController>(main->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->topViewController()->debugName(), "about");
    const Log events = s.take();
    ASSERT_FALSE(events.empty());
    // rfind at position 0 equal to 0 means the first log entry starts with the prepare text,
    // before any appearance call.
    EXPECT_EQ(events.front().rfind("main.prepare:aboutSegue->", 0), 0u) << "prepare comes before the presentation";

    LogCapture warnings;
    main->performSegue("noSuchSegue");
    EXPECT_EQ(board.instantiateViewController("NoSuchScene"), nullptr);
    // Two warnings: one for the unknown segue and one for the unknown scene.
    EXPECT_EQ(warnings.lines().size(), 2u);
    board.removeAll();
}

TEST(AlertController, ATappedActionDismissesTheAlertAndItsHandlerRunsOnceItIsGone) {
    Simulation sim;
    Stage s;
    auto alert = std::make_shared<platform::AlertController>(std::string("Tittel"), std::string("Melding"));
    std::vector<std::string> handled;
    alert->addAction({"Slett", platform::AlertAction::Style::Destructive,
                      [&](const platform::AlertAction& a) { handled.push_back(a.title); }});
    alert->addAction({"Avbryt", platform::AlertAction::Style::Cancel,
                      [&](const platform::AlertAction& a) { handled.push_back(a.title); }});
    // Actions are kept in the order they were added; the display order puts the cancel action,
    // index 1, first, on the left.
    EXPECT_EQ(alert->displayOrder(), (std::vector<std::size_t>{1, 0})) << "with two actions, cancel on the left";
    s.root->present(alert, true);
    sim.advance(1);
    EXPECT_TRUE(s.take().empty()) << "the screen below stays on screen";

    // The listener taps the left button of the alert's box.
    auto box = alert->view()->subviews().front();
    // A quarter of the box's width and 22 points above its bottom, converted to window
    // coordinates, lands on the left button.
    const auto left = box->convertTo(platform::Point{box->bounds().width() / 4, box->bounds().height() - 22}, nullptr);
    s.window->sendTouch(platform::TouchPhase::Began, left);
    s.window->sendTouch(platform::TouchPhase::Ended, left);
    // The handler waits until the dismissal has finished.
    EXPECT_TRUE(handled.empty());
    sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(handled, std::vector<std::string>{"Avbryt"});
    EXPECT_FALSE(s.root->presentedViewController());
    // Once the alert has gone, a further tap on an action is refused and no handler runs.
    EXPECT_FALSE(alert->tapAction(0));
    sim.advance(1);
    EXPECT_EQ(handled.size(), 1u);
}

TEST(ViewController, OverCurrentContextCoversTheControllerThatDefinesTheContext) {
    Simulation sim;
    Stage s;
    auto page = s.make("page");
    s.root->addChild(page);
    page->view()->setFrame({0, 100, 390, 600});
    s.root->view()->addSubview(page->view());
    page->didMove(s.root.get());
    // The page defines the context, so a request from its child inner is presented by the page.
    page->setDefinesPresentationContext(true);
    auto inner = s.make("inner");
    page->addChild(inner);
    s.take();

    auto sheet = s.make("sheet");
    sheet->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    inner->present(sheet, false);
    sim.drain();
    EXPECT_EQ(page->presentedViewController(), sheet) << "the context presents, not the child that asked";
    // The sheet takes the page's frame, not the window's, and the page's own screen stays in place
    // without disappear calls.
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, 100, 390, 600}));
    EXPECT_EQ(s.take(), (Log{"sheet.didLoad", "sheet.willAppear", "sheet.didAppear"}));

    // The root, no context of its own, can still present over the whole window.
    auto full = s.make("full");
    // The root defines no context of its own, so its full-screen presentation covers the window's
    // bounds.
    s.root->present(full, false);
    sim.drain();
    EXPECT_EQ(s.root->presentedViewController(), full);
    EXPECT_EQ(full->view()->frame(), s.window->bounds());
}
