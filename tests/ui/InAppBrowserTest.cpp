// The in-app browser with the program's own web engines: on a display (a private virtual X server) the page
// shows in the app and a button hands it to the user's browser; a link to a file in the page opens nothing;
// headless, the card stays and the page goes to the user's browser.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopWebEngines.h"
#include "platform/desktop/WebKitEngine.h"
#include "platform/render/Painter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/VirtualDisplay.h"
#include "ui/UIHelper.h"
#include "ui/WebBrowserViewController.h"
#include "support/TestServices.h"

using namespace platform;
using vemora::UIHelper;
using vemora::WebBrowserViewController;

namespace {

constexpr std::uint32_t kRed = 0xffff0000u;
constexpr std::uint32_t kBlue = 0xff0000ffu;

class InAppBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::freshAppState();
        Application::shared().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // A red page whose whole area is a link to a file; a while after a click it turns blue, so the test
        // knows the click was handled.
        server.serve("/page", 200,
                     "<html><body style='margin:0'><a id='link' href='file:///etc/hostname' style='display:block;"
                     "height:100vh;background:#ff0000' onclick=\"setTimeout(function(){"
                     "document.getElementById('link').style.background='#0000ff'}, 300)\"></a></body></html>",
                     "text/html");
    }
    void TearDown() override {
        if (auto shown = browser()) shown->close();
        sim.advance(1);
        WebView::setEngineFactory({});
        Application::shared().setURLOpener({});
        testing_support::freshAppState();
        sim.drain();
    }

    std::shared_ptr<WebBrowserViewController> browser() const {
        return std::dynamic_pointer_cast<WebBrowserViewController>(root->presentedViewController());
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return sim.waitUntil(
            [&] {
                if (WebKitEngine::canStart()) WebKitEngine::runPendingWork();
                return done();
            },
            seconds);
    }

    std::uint32_t drawnPixel(Point point) {
        Bitmap bitmap = Bitmap::ofSize(window->bounds().size, 1);
        Painter::paint(*window, bitmap, std::nullopt, Clock::current().monotonicNow());
        return bitmap.pixelAtPoint(point);
    }

    testing_support::Simulation sim;
    testing_support::LogCapture quiet;
    testing_support::LoopbackServer server;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(InAppBrowserTest, OnADisplayThePageShowsInTheAppAndItsButtonHandsItToTheUsersBrowser) {
    auto& display = testing_support::VirtualDisplay::shared();
    if (!display.isRunning()) GTEST_SKIP() << "no display for the browser engine: " << display.problem();
    if (!WebKitEngine::canStart()) GTEST_SKIP() << "the browser engine cannot open the display " << display.name();
    DesktopOptions options;
    options.mode = DesktopOptions::Mode::Window;
    installDesktopWebEngine(options);

    const std::string address = server.url("/page");
    UIHelper::openUrl(address, root, testing_support::screenServices());
    sim.advance(1);
    auto shown = browser();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->showsPageInApp());
    ASSERT_TRUE(waitFor([&] { return !shown->webView()->isLoading() && shown->webView()->navigationCount() == 1; }));
    EXPECT_TRUE(opened.empty()) << "the page shows in the app, not in the user's browser";

    // The page's red fills the web view under the bar.
    const Rect page = shown->webView()->convertTo(shown->webView()->bounds(), nullptr);
    EXPECT_GT(page.minY(), 0);
    const Point middle = page.center();
    EXPECT_TRUE(waitFor([&] { return drawnPixel(middle) == kRed; })) << std::hex << drawnPixel(middle);

    // A tap on the link to a file: nothing opens, in the app or outside it.
    window->sendTouch(TouchPhase::Began, middle);
    window->sendTouch(TouchPhase::Ended, middle);
    ASSERT_TRUE(waitFor([&] { return drawnPixel(middle) == kBlue; })) << std::hex << drawnPixel(middle);
    EXPECT_FALSE(shown->webView()->isLoading());
    EXPECT_EQ(shown->webView()->url()->absoluteString(), address);
    EXPECT_EQ(shown->webView()->navigationCount(), 1u);
    EXPECT_TRUE(opened.empty());

    // "Åpne i nettleseren" hands the page shown to the user's browser; the browser stays.
    const auto button = shown->openButton();
    ASSERT_TRUE(button);
    const Point centre = button->convertTo(button->bounds().center(), nullptr);
    window->sendTouch(TouchPhase::Began, centre);
    window->sendTouch(TouchPhase::Ended, centre);
    sim.drain();
    EXPECT_EQ(opened, std::vector<std::string>{address});
    EXPECT_EQ(browser(), shown);
}

TEST_F(InAppBrowserTest, HeadlessTheCardStaysAndThePageGoesToTheUsersBrowser) {
    DesktopOptions options;
    options.mode = DesktopOptions::Mode::Headless;
    installDesktopWebEngine(options);
    const std::string address = server.url("/page");
    UIHelper::openUrl(address, root, testing_support::screenServices());
    sim.advance(1);
    auto shown = browser();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->showsPageInApp());
    EXPECT_EQ(opened, std::vector<std::string>{address});
    EXPECT_EQ(shown->statusText(), WebBrowserViewController::kOpenedText);
    EXPECT_EQ(shown->addressLabel()->text(), address);

    // A file's address opens nothing at all.
    shown->close();
    sim.advance(1);
    opened.clear();
    UIHelper::openUrl("file:///etc/hostname", root, testing_support::screenServices());
    sim.advance(1);
    EXPECT_FALSE(browser());
    EXPECT_TRUE(opened.empty());
}
