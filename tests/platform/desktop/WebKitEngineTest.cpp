// The browser engine on a display (a private virtual X server): navigations against a loopback server
// (redirects, error pages, a stalled server), the page's pixels in the view's drawing, a click handed to the
// page, addresses outside the web refused, and new windows handed to the user's browser.

#include <gtest/gtest.h>

#include "platform/desktop/WebKitEngine.h"
#include "platform/render/Painter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "support/LoopbackServer.h"
#include "support/ScriptableWebEngine.h"
#include "support/Simulation.h"
#include "support/VirtualDisplay.h"

using namespace platform;
using testing_support::LoopbackServer;
using testing_support::NavigationRecorder;

namespace {

// Red (premultiplied ARGB) and blue as the page paints them.
constexpr std::uint32_t kRed = 0xffff0000u;
constexpr std::uint32_t kBlue = 0xff0000ffu;

class WebKitEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& display = testing_support::VirtualDisplay::shared();
        if (!display.isRunning()) GTEST_SKIP() << "no display for the browser engine: " << display.problem();
        if (!WebKitEngine::canStart()) GTEST_SKIP() << "the browser engine cannot open the display " << display.name();
        WebView::setEngineFactory([this](WebView& view) -> std::shared_ptr<WebEngine> {
            auto engine = WebKitEngine::make(view, {.requestTimeout = 1.0, .resourceTimeout = 10});
            made = engine;
            return engine;
        });
        window = std::make_shared<Window>(Rect{0, 0, 200, 120});
        webView = std::make_shared<WebView>(Rect{0, 0, 200, 120});
        window->addSubview(webView);
        window->makeKeyAndVisible();
        webView->setNavigationDelegate(recorder);
    }
    void TearDown() override {
        webView.reset();
        window.reset();
        WebView::setEngineFactory({});
        Application::shared().setURLOpener({});
        sim.drain();
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return sim.waitUntil(
            [&] {
                WebKitEngine::runPendingWork();
                return done();
            },
            seconds);
    }

    std::vector<std::string> navigate(const std::string& address) {
        recorder->clear();
        webView->load(URLRequest(*URL::make(address)));
        EXPECT_TRUE(waitFor([&] { return recorder->ended(); })) << address;
        return recorder->events;
    }

    // The view's drawing at a point, as the window's painter draws it.
    std::uint32_t drawnPixel(Point point) {
        Bitmap bitmap = Bitmap::ofSize(window->bounds().size, 1);
        Painter::paint(*window, bitmap, std::nullopt, 0);
        return bitmap.pixelAtPoint(point);
    }

    testing_support::Simulation sim;
    LoopbackServer server;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> webView;
    std::shared_ptr<NavigationRecorder> recorder = std::make_shared<NavigationRecorder>();
    std::weak_ptr<WebKitEngine> made;
};

TEST_F(WebKitEngineTest, RedirectsEndInOneCommitAndOneFinishAndAnErrorPageFinishes) {
    server.redirect("/a", server.url("/b"));
    server.redirect("/b", server.url("/c"));
    server.serve("/c", 200, "<html><body>C</body></html>", "text/html");
    EXPECT_EQ(navigate(server.url("/a")),
              (std::vector<std::string>{"start", "commit " + server.url("/c"), "finish"}));
    server.serve("/gone", 404, "<html><body>Not here</body></html>", "text/html");
    EXPECT_EQ(navigate(server.url("/gone")),
              (std::vector<std::string>{"start", "commit " + server.url("/gone"), "finish"}));
}

TEST_F(WebKitEngineTest, AStalledServerFailsTheNavigationAfterTheTimeOut) {
    server.delayHeaders("/late", 60, 200, "late", "text/html");
    const auto events = navigate(server.url("/late"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "fail provisional " + std::to_string(static_cast<int>(URLErrorCode::TimedOut)));
    server.release();
}

TEST_F(WebKitEngineTest, ThePagesPixelsReachTheViewsDrawingAndAClickReachesThePage) {
    server.serve("/page", 200,
                 "<html><body style='margin:0;height:100vh;background:#ff0000'"
                 " onclick=\"document.body.style.background='#0000ff'\"></body></html>",
                 "text/html");
    navigate(server.url("/page"));
    ASSERT_TRUE(waitFor([&] { return drawnPixel({100, 60}) == kRed; })) << std::hex << drawnPixel({100, 60});
    auto engine = made.lock();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->contentView()->superview(), webView);

    window->sendTouch(TouchPhase::Began, {100, 60});
    window->sendTouch(TouchPhase::Ended, {100, 60});
    EXPECT_TRUE(waitFor([&] { return drawnPixel({100, 60}) == kBlue; })) << std::hex << drawnPixel({100, 60});
}

TEST_F(WebKitEngineTest, TheWheelScrollsThePageAndKeysTypeIntoTheFieldLastTouched) {
    // A red screen over a blue one; typing into the field turns the page green.
    server.serve("/long", 200,
                 "<html><body style='margin:0'>"
                 "<input id='field' style='position:fixed;left:0;top:0;width:100%;height:30px;border:0'"
                 " oninput=\"document.body.style.background='#00ff00';"
                 "document.getElementById('top').style.background='#00ff00';"
                 "document.getElementById('bottom').style.background='#00ff00'\">"
                 "<div id='top' style='height:100vh;background:#ff0000'></div>"
                 "<div id='bottom' style='height:100vh;background:#0000ff'></div>"
                 "</body></html>",
                 "text/html");
    navigate(server.url("/long"));
    ASSERT_TRUE(waitFor([&] { return drawnPixel({100, 100}) == kRed; })) << std::hex << drawnPixel({100, 100});

    EXPECT_FALSE(window->sendScroll({100, 100}, {200, 0})) << "sideways swipes are left to the views around";
    EXPECT_TRUE(window->sendScroll({100, 100}, {0, 200}));
    EXPECT_TRUE(waitFor([&] { return drawnPixel({100, 100}) == kBlue; })) << std::hex << drawnPixel({100, 100});

    window->sendTouch(TouchPhase::Began, {100, 10});
    window->sendTouch(TouchPhase::Ended, {100, 10});
    waitFor([] { return false; }, 0.5);
    window->sendKeyPress(KeyPress{.key = {}, .text = "a"});
    EXPECT_TRUE(waitFor([&] { return drawnPixel({100, 100}) == 0xff00ff00u; })) << std::hex << drawnPixel({100, 100});
}

TEST_F(WebKitEngineTest, AddressesOutsideTheWebAreRefusedAndNewWindowsGoToTheUsersBrowser) {
    std::vector<std::string> opened;
    Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    server.serve("/links", 200,
                 "<html><body style='margin:0'>"
                 "<a id='out' href='" + server.url("/other") + "' target='_blank'"
                 " style='display:block;height:100vh'>ut</a>"
                 "<script>setTimeout(function(){ location.href = 'file:///etc/passwd'; }, 10);"
                 "setTimeout(function(){ location.href = 'ftp://127.0.0.1/fil'; }, 200);</script>"
                 "</body></html>",
                 "text/html");
    navigate(server.url("/links"));
    auto engine = made.lock();
    ASSERT_TRUE(engine);
    // WebKit keeps a web page from local files on its own; other schemes are refused by our policy.
    ASSERT_TRUE(waitFor([&] { return engine->refusedNavigations() > 0; }));
    EXPECT_EQ(webView->url()->absoluteString(), server.url("/links"));
    EXPECT_EQ(recorder->events.back(), "finish") << "no navigation started";

    window->sendTouch(TouchPhase::Began, {100, 60});
    window->sendTouch(TouchPhase::Ended, {100, 60});
    EXPECT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{server.url("/other")}));
    EXPECT_EQ(webView->url()->absoluteString(), server.url("/links")) << "the page stays";

    // The engine itself loads nothing outside the web.
    EXPECT_EQ(navigate("file:///etc/passwd"),
              (std::vector<std::string>{"fail provisional " + std::to_string(static_cast<int>(URLErrorCode::UnsupportedURL))}));
}

}  // namespace
