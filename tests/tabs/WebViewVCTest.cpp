// The web page: when a showing loads the tab's address (the refresh rule, resets, addressing), which addresses
// load at all, the spinner and the status bar's activity indicator through a navigation's reports, and the room
// made for the mini player.

#include <gtest/gtest.h>

#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "support/ScriptableWebEngine.h"
#include "support/Simulation.h"
#include "tabs/WebViewVC.h"
#include "support/TestServices.h"

using platform::Application;
using platform::Dictionary;
using testing_support::ScriptableWebEngines;
using vemora::Tab;
using vemora::WebViewVC;

namespace {

// Every page in these tests shows a WebView tab with the same title; only the address, which may
// be absent, and the time-out vary.
Tab webTab(std::optional<std::string> url, double timeout) {
    Tab tab;
    tab.title = "Nettside";
    tab.type = "WebView";
    tab.url = std::move(url);
    tab.timeout = timeout;
    return tab;
}

class WebViewVCTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The indicator belongs to the shared Application and outlives each test, so it is turned
        // off both before and after each one to keep a test's activity from reaching the next.
        Application::shared().setNetworkActivityIndicatorVisible(false);
        window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The pages go before the window, and the drain then runs the work they left behind.
        pages.clear();
        window.reset();
        sim.drain();
        Application::shared().setNetworkActivityIndicatorVisible(false);
    }

    // A page as the container makes it: from the storyboard, with its tab, index and title, its view loaded.
    std::shared_ptr<WebViewVC> makePage(std::optional<Tab> tab, std::int64_t index = 0) {
        // One storyboard per test program, so the scene is registered only once, by the first page
        // any test makes.
        auto& storyboard = platform::Storyboard::named("WebViewVCTest");
        if (!storyboard.hasScene(WebViewVC::kStoryboardIdentifier)) WebViewVC::registerScene(storyboard, testing_support::screenServices());
        auto page = std::dynamic_pointer_cast<WebViewVC>(
            storyboard.instantiateViewController(WebViewVC::kStoryboardIdentifier));
        page->setTab(std::move(tab));
        page->setTabIndex(index);
        // A page made with no tab gets no title, which is what
        // APageWhoseTabWasNeverSetLoadsNothing relies on.
        if (page->tab()) page->setTitle(page->tab()->title);
        page->view()->setFrame({0, 0, 390, 700});
        window->addSubview(page->view());
        pages.push_back(page);
        // The drain lets the view's loading work finish before a test posts its first
        // notification.
        sim.drain();
        return page;
    }

    static void post(const std::string& name, Dictionary userInfo = {}) {
        vemora::notificationCenter().post(name, nullptr, std::move(userInfo));
    }

    bool indicatorShows() const { return Application::shared().isNetworkActivityIndicatorVisible(); }

    testing_support::Simulation sim;
    // Records each engine that a web view makes, together with its loads, and lets a test make an
    // engine report a start, a commit, a finish or a failure.
    ScriptableWebEngines engines;
    std::shared_ptr<platform::Window> window;
    std::vector<std::shared_ptr<WebViewVC>> pages;
};

// A reload needs strictly more than the time-out since the last load: at 300 with 300 seconds
// passed it does not reload, while 300.001 does; a time-out of zero or below lets any later moment
// reload.
TEST_F(WebViewVCTest, AShowingLoadsOnlyWhenTheTimeOutHasPassedSinceTheLastLoadRequest) {
    struct Case {
        const char* name;
        double timeout;
        double secondsLater;
        bool loadsAgain;
    };
    const std::vector<Case> cases = {
        {"within the time-out", 300, 10, false},
        {"exactly the time-out", 300, 300, false},
        {"just past the time-out", 300, 300.001, true},
        {"no time-out", 0, 0.001, true},
        {"a negative time-out", -5, 0.001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = makePage(webTab("https://vemora.example/nyheter", c.timeout));
        page->loadData();
        ASSERT_TRUE(page->wkWebView());
        // Each case makes a new page, so the last engine made belongs to this case's web view.
        auto* engine = engines.engines().back().get();
        ASSERT_EQ(engine->loads().size(), 1u);
        sim.clock().advance(c.secondsLater);
        EXPECT_EQ(page->checkTimeToLoadData(), c.loadsAgain);
        page->loadData();
        EXPECT_EQ(engine->loads().size(), c.loadsAgain ? 2u : 1u);
        EXPECT_EQ(engines.engines().back().get(), engine) << "one web view, one engine, for every reload";
    }
}

// resetView clears the stored load time, so the next updateView loads again before 300 seconds
// have passed, and it does so in the same web view, still inside the page's webViewContainer.
TEST_F(WebViewVCTest, AResetLetsTheNextShowingReloadInTheSameWebView) {
    auto page = makePage(webTab("https://vemora.example/nyheter", 300));
    post("updateView");
    const auto webView = page->wkWebView();
    ASSERT_EQ(engines.loadCount(), 1u);

    post("resetView");
    EXPECT_FALSE(page->timeoutInterval());
    EXPECT_EQ(engines.loadCount(), 1u) << "a reset loads nothing by itself";
    post("updateView");
    EXPECT_EQ(engines.loadCount(), 2u);
    EXPECT_EQ(page->wkWebView(), webView);
    EXPECT_EQ(webView->superview(), page->view()->viewWithIdentifier("webViewContainer"));
}

// With no address the time is still stored, so another try waits out the time-out: nothing changes
// at 100 seconds, and at 300.5 seconds the stamp moves on, though still no web view is made.
TEST_F(WebViewVCTest, ATabWithoutAnAddressIsStampedAndMakesNoWebView) {
    auto page = makePage(webTab(std::nullopt, 300));
    post("updateView");
    EXPECT_FALSE(page->wkWebView());
    ASSERT_TRUE(page->timeoutInterval());
    const double stamped = *page->timeoutInterval();

    sim.clock().advance(100);
    post("updateView");
    EXPECT_EQ(*page->timeoutInterval(), stamped) << "the next try waits for the time-out";
    sim.clock().advance(200.5);
    post("updateView");
    EXPECT_GT(*page->timeoutInterval(), stamped);
    EXPECT_FALSE(page->wkWebView());
    EXPECT_EQ(engines.loadCount(), 0u);
}

// Only the http and https schemes load, in any letter case, and the web view is given the address
// unchanged; every other address, including one with no scheme and an empty one, loads nothing.
TEST_F(WebViewVCTest, OnlyWebAddressesLoad) {
    struct Case {
        const char* url;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"https://vemora.example/side", true},
        {"HTTP://vemora.example/side", true},
        {"file:///etc/passwd", false},
        {"javascript:x", false},
        {"vemora.example/side", false},
        {"", false},
        {"ftp://vemora.example/fil", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto page = makePage(webTab(c.url, 300));
        const auto before = engines.loadCount();
        page->loadData();
        EXPECT_TRUE(page->timeoutInterval()) << "the time is stored either way";
        EXPECT_EQ(engines.loadCount() - before, c.loads ? 1u : 0u);
        if (c.loads) {
            EXPECT_EQ(engines.engines().back()->loads().back().url.absoluteString(), c.url);
        }
    }
}

TEST_F(WebViewVCTest, APageWhoseTabWasNeverSetLoadsNothing) {
    auto page = makePage(std::nullopt);
    post("updateView");
    EXPECT_FALSE(page->timeoutInterval());
    EXPECT_FALSE(page->wkWebView());
}

// With a whole-number tabIndex only the named page loads; each time-out is 0, so every page may
// load again one second later.
TEST_F(WebViewVCTest, UpdateViewReachesOnlyThePageItNames) {
    for (std::int64_t i = 0; i < 4; ++i) makePage(webTab("https://vemora.example/" + std::to_string(i), 0), i);
    post("updateView", {{"tabIndex", 2}});
    for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<bool>(pages[i]->wkWebView()), i == 2) << i;

    // No dictionary, an empty one, or one that is not all whole numbers: addressed to every page.
    const std::vector<Dictionary> everyone = {{}, {{"tabIndex", 2}, {"x", true}}, {{"tabIndex", "2"}}};
    for (const auto& userInfo : everyone) {
        const auto before = engines.loadCount();
        // One second passes before each post, so a time-out of 0 has strictly passed for all four
        // pages.
        sim.clock().advance(1);
        post("updateView", userInfo);
        EXPECT_EQ(engines.loadCount() - before, 4u);
    }
}

// A later layout at 320 by 500 and a later load leave the web view at the frame it was made with.
TEST_F(WebViewVCTest, TheWebViewKeepsTheFrameItWasMadeWith) {
    auto page = makePage(webTab("https://vemora.example/side", 0));
    post("updateView");
    ASSERT_TRUE(page->wkWebView());
    EXPECT_EQ(page->wkWebView()->frame(), (platform::Rect{0, 0, 390, 700}));
    page->view()->setFrame({0, 0, 320, 500});
    page->view()->layoutIfNeeded();
    sim.clock().advance(1);
    post("updateView");
    EXPECT_EQ(page->wkWebView()->frame(), (platform::Rect{0, 0, 390, 700}));
}

TEST_F(WebViewVCTest, TheSpinnerAndTheIndicatorFollowTheNavigation) {
    auto page = makePage(webTab("https://vemora.example/side", 0));
    post("updateView");
    auto& engine = *engines.engines().back();
    EXPECT_FALSE(page->spinner()->isAnimating()) << "nothing shows before the engine reports a start";

    // The spinner and the shared indicator come on only when the engine reports a start, and the
    // window's indicator follows the shared one.
    engine.start();
    EXPECT_TRUE(page->spinner()->isAnimating());
    EXPECT_TRUE(indicatorShows());
    EXPECT_TRUE(window->networkActivityIndicator());
    engine.commit("https://vemora.example/side/");
    EXPECT_TRUE(page->spinner()->isAnimating());
    engine.finish();
    EXPECT_FALSE(page->spinner()->isAnimating());
    EXPECT_FALSE(indicatorShows());
    EXPECT_FALSE(window->networkActivityIndicator());

    // A second navigation in the same page commits without a start of its own: on again until it ends.
    sim.clock().advance(1);
    // One second on, the time-out of 0 has passed, so this updateView loads again in the same
    // engine.
    post("updateView");
    engine.commit();
    EXPECT_TRUE(page->spinner()->isAnimating());
    EXPECT_TRUE(indicatorShows());
    engine.finish();
    EXPECT_FALSE(indicatorShows());

    // Failures end the activity as a finish does, before and after the commit; the load time stays.
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "failed after the commit" : "failed before the commit");
        sim.clock().advance(1);
        post("updateView");
        engine.start();
        if (committed) engine.commit();
        EXPECT_TRUE(indicatorShows());
        const auto stamped = page->timeoutInterval();
        engine.fail();
        EXPECT_FALSE(page->spinner()->isAnimating());
        EXPECT_FALSE(indicatorShows());
        EXPECT_EQ(page->timeoutInterval(), stamped);
    }
}

// True lowers the page's bottom by miniPlayerHeight after half a second; false restores it at the
// next pass of the run loop.
TEST_F(WebViewVCTest, AdjustViewHeightMakesRoomForTheMiniPlayer) {
    auto page = makePage(webTab("https://vemora.example/side", 0));
    auto& constraint = *page->wrapperViewBottomConstraint();

    post("adjustViewHeight", {{"reduceHeight", true}});
    // At 0.49 seconds nothing has moved yet, and at exactly 0.5 seconds the constant becomes
    // miniPlayerHeight.
    sim.advance(0.49);
    EXPECT_EQ(constraint.constant(), 0);
    sim.advance(0.01);
    EXPECT_EQ(constraint.constant(), vemora::miniPlayerHeight);
    page->view()->layoutIfNeeded();
    // The container's parent view shrinks from 700 to 700 minus miniPlayerHeight once layout runs.
    EXPECT_EQ(page->view()->viewWithIdentifier("webViewContainer")->superview()->frame().height(), 700 - vemora::miniPlayerHeight);

    post("adjustViewHeight", {{"reduceHeight", false}});
    EXPECT_EQ(constraint.constant(), vemora::miniPlayerHeight) << "false applies on the next pass";
    sim.drain();
    EXPECT_EQ(constraint.constant(), 0);

    // Shapes that change nothing.
    for (const Dictionary& userInfo : std::vector<Dictionary>{{}, {{"reduceHeight", "yes"}}, {{"other", true}},
                                                              {{"reduceHeight", true}, {"x", 1}}}) {
        // No key, a value that is not a boolean, another key on its own, or an extra key beside
        // reduceHeight: after a second the constant is still 0.
        post("adjustViewHeight", userInfo);
        sim.advance(1);
        EXPECT_EQ(constraint.constant(), 0);
    }

    // True then false within the half second: 0 at once, then the late true wins.
    post("adjustViewHeight", {{"reduceHeight", true}});
    // False comes 0.2 seconds after true: the drain applies false at once, and the delayed true
    // lands 0.3 seconds later, half a second after it was posted.
    sim.advance(0.2);
    post("adjustViewHeight", {{"reduceHeight", false}});
    sim.drain();
    EXPECT_EQ(constraint.constant(), 0);
    sim.advance(0.3);
    EXPECT_EQ(constraint.constant(), vemora::miniPlayerHeight);
}

}  // namespace
