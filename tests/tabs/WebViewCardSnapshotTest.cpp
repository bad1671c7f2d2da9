// The web page drawn without a browser engine: the card with the tab's title, the page's host and the button
// to the user's browser, after a navigation over the URL session. With VEMORA_SNAPSHOT_DIR set, the picture is
// also written there as web-card.png to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/Notifications.h"
#include "platform/desktop/URLSessionWebEngine.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/LoopbackServer.h"
#include "support/Pixels.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "tabs/WebViewVC.h"

using namespace platform;
using testing_support::inkIn;

namespace {

TEST(WebViewCardSnapshotTest, TheCardShowsTheTabTitleTheHostAndTheButton) {
    testing_support::Simulation sim;
    // Pango measures the labels' text here, and the ink checks below look inside the labels'
    // frames, so those frames depend on this measurer.
    PangoTextMeasurer::installAsCurrent();
    testing_support::LoopbackServer server;
    server.serve("/pages/program.html", 200, "<html><title>Program</title></html>", "text/html");
    // Each WebView made from here on gets a URLSessionWebEngine, so the page is drawn as the card
    // and not by a browser engine; the factory is emptied again at the end so that it does not
    // carry over to later tests.
    WebView::setEngineFactory([](WebView& view) { return std::make_shared<URLSessionWebEngine>(view); });

    auto window = std::make_shared<Window>(Rect{0, 0, 390, 700});
    auto page = std::make_shared<vemora::WebViewVC>(testing_support::screenServices());
    vemora::Tab tab;
    tab.title = "Program";
    tab.type = "WebView";
    tab.url = server.url("/pages/program.html");
    tab.timeout = 3600;
    page->setTab(tab);
    page->setTabIndex(0);
    page->setTitle(tab.title);
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    // The page's view is laid out before the notification, so the web view is made at the page's
    // size and not at a zero frame.
    page->view()->layoutIfNeeded();
    sim.drain();

    // Tab index 0 matches setTabIndex(0) above, so this notification reaches this page and starts
    // its one load.
    vemora::notificationCenter().post("updateView", nullptr, {{"tabIndex", 0}});
    // The snapshot waits for a settled page: one finished navigation, the spinner stopped and the
    // status bar's indicator off, so neither of them draws over the card.
    ASSERT_TRUE(sim.waitUntil([&] { return page->wkWebView() && !page->wkWebView()->isLoading() &&
                                           page->wkWebView()->navigationCount() == 1 && !page->spinner()->isAnimating() &&
                                           !Application::shared().isNetworkActivityIndicatorVisible(); }));
    auto* engine = dynamic_cast<URLSessionWebEngine*>(page->wkWebView()->engine());
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->titleLabel()->text(), "Program");
    EXPECT_EQ(engine->hostLabel()->text(), "127.0.0.1");

    auto picture = snapshot(*window, 2, Color::black());
    ASSERT_TRUE(picture);
    // Each control's frame must hold more than 50 units of ink as inkIn counts it at level 200.
    EXPECT_GT(inkIn(*picture, engine->titleLabel()->frame(), 200), 50) << "the title is drawn";
    EXPECT_GT(inkIn(*picture, engine->hostLabel()->frame(), 200), 50) << "the host is drawn";
    EXPECT_GT(inkIn(*picture, engine->openButton()->frame(), 200), 50) << "the button is drawn";
    // The band from the window's top down to one point above the title must hold no ink at all.
    EXPECT_EQ(inkIn(*picture, {0, 0, 390, engine->titleLabel()->frame().minY() - 1}, 200), 0) << "a clean card above";

    if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR")) {
        std::error_code error;
        EXPECT_TRUE(writePNG(*picture, std::filesystem::path(dir) / "web-card.png", error)) << error.message();
    }
    // The page and the window are released before the factory is emptied and the simulation
    // drained, so the drain runs with no view left that still uses the factory's engine.
    page.reset();
    window.reset();
    WebView::setEngineFactory({});
    sim.drain();
}

}  // namespace
