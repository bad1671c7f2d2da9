// The web view's bookkeeping of navigations (which reports reach the delegate, as what) and the status bar's
// network activity indicator.

#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/ScriptableWebEngine.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::NavigationRecorder;

namespace {

// Dereferences the result of URL::make, so only addresses that parse may be passed; every caller
// here passes a well-formed https address.
URLRequest request(const std::string& address) { return URLRequest(*URL::make(address)); }

TEST(WebViewTest, ReportsReachTheDelegateOnlyForTheCurrentNavigationAndOnlyUntilItEnds) {
    testing_support::Simulation sim;
    // The collection records each engine the web views create, letting the test drive navigation
    // reports by hand.
    testing_support::ScriptableWebEngines engines;
    auto view = std::make_shared<WebView>(Rect{0, 0, 100, 100});
    auto recorder = std::make_shared<NavigationRecorder>();
    view->setNavigationDelegate(recorder);

    EXPECT_FALSE(view->url());
    // load sets url to the requested address at once; a later commit replaces it with the
    // committed address.
    view->load(request("https://a.example/"));
    auto& engine = *engines.engines().at(0);
    EXPECT_EQ(view->url()->absoluteString(), "https://a.example/");
    engine.start();
    EXPECT_TRUE(view->isLoading());
    engine.commit("https://a.example/home");
    EXPECT_EQ(view->url()->absoluteString(), "https://a.example/home") << "the final address from the commit";
    // Failing after a commit ends navigation 1 as an ordinary failure; the finish that follows
    // comes after the end and is not reported.
    engine.fail();
    EXPECT_FALSE(view->isLoading());
    engine.finish();  // after the end: not told

    // A new load ends the one before: the old navigation's late reports are dropped.
    view->load(request("https://b.example/"));
    // Each load starts a new navigation number; this report names navigation 1, which the load of
    // b ended, so it is dropped.
    view->engineDidFinishNavigation(1);
    // This failure belongs to navigation 2, which had not committed, so the delegate hears a
    // provisional failure.
    engine.fail();
    view->load(request("https://c.example/"));
    // A commit for navigation 2 after the load of c began navigation 3 is dropped.
    view->engineDidCommitNavigation(2, *URL::make("https://b.example/"));
    engine.commit();  // a commit without a start counts as both
    engine.finish();

    const auto timedOut = std::to_string(static_cast<int>(URLErrorCode::TimedOut));
    // The events pair with the navigation numbers below: three for navigation 1, one for 2 and
    // three for 3.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"start", "commit https://a.example/home", "fail " + timedOut,
                                        "fail provisional " + timedOut, "start", "commit https://c.example/", "finish"}));
    EXPECT_EQ(recorder->navigations, (std::vector<std::uint64_t>{1, 1, 1, 2, 3, 3, 3}));
    EXPECT_EQ(engines.engines().size(), 1u) << "one engine per view";
}

TEST(WebViewTest, WithoutAnEngineEveryLoadFails) {
    testing_support::Simulation sim;
    ASSERT_FALSE(WebView::hasEngineFactory());
    auto view = std::make_shared<WebView>(Rect{0, 0, 100, 100});
    auto recorder = std::make_shared<NavigationRecorder>();
    view->setNavigationDelegate(recorder);
    view->load(request("https://a.example/"));
    // The test drains queued work before reading the events; the one failure carries the
    // UnsupportedURL code.
    sim.drain();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{
                                    "fail provisional " + std::to_string(static_cast<int>(URLErrorCode::UnsupportedURL))}));
}

TEST(WebViewTest, TheScreenTitleIsTheTitleOfTheScreenTheViewIsOn) {
    testing_support::Simulation sim;
    auto controller = std::make_shared<ViewController>();
    controller->setTitle("Trafikk");
    auto holder = std::make_shared<View>();
    controller->view()->addSubview(holder);
    auto view = std::make_shared<WebView>();
    holder->addSubview(view);
    // The title comes from the view controller whose view is an ancestor, here two levels up
    // through holder.
    EXPECT_EQ(view->screenTitle(), "Trafikk");
    view->removeFromSuperview();
    EXPECT_FALSE(view->screenTitle());
}

TEST(StatusBarTest, TheKeyWindowShowsTheNetworkActivityIndicatorAboveEveryScreen) {
    testing_support::Simulation sim;
    auto& app = Application::shared();
    // The application is shared by all tests, so the indicator is switched off at the start and
    // again at the end.
    app.setNetworkActivityIndicatorVisible(false);
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_FALSE(window->networkActivityIndicator());
    // Only the root controller's view is a subview until there is an indicator to show.
    EXPECT_EQ(window->subviews().size(), 1u) << "no status bar view while there is nothing to show";

    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    auto indicator = window->networkActivityIndicator();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isAnimating());
    // The indicator sits at a fixed frame as the window's last, front-most subview.
    EXPECT_EQ(indicator->frame(), Window::kNetworkActivityIndicatorFrame);
    EXPECT_EQ(window->subviews().back(), indicator);

    // A screen shown later goes under it, and touches pass through it.
    auto cover = std::make_shared<View>(Rect{0, 0, 390, 844});
    window->addSubview(cover);
    // A view added later still goes below the indicator.
    EXPECT_EQ(window->subviews().back(), indicator);
    // Hit testing passes through the indicator, so a touch at its centre reaches the cover
    // beneath.
    EXPECT_EQ(window->hitTest(Window::kNetworkActivityIndicatorFrame.center()), cover);

    app.setNetworkActivityIndicatorVisible(false);
    EXPECT_FALSE(window->networkActivityIndicator());
    EXPECT_EQ(window->subviews().back(), cover);

    // A window made key later shows the recorded state.
    app.setNetworkActivityIndicatorVisible(true);
    auto second = std::make_shared<Window>(Rect{0, 0, 390, 844});
    // The application records the visible state, so a window made key later builds its indicator
    // at once.
    second->makeKeyAndVisible();
    EXPECT_TRUE(second->networkActivityIndicator());
    app.setNetworkActivityIndicatorVisible(false);
}

}  // namespace
