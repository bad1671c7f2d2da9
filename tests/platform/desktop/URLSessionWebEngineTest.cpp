// The web engine without a display: navigations over the URL session against a loopback server (redirects,
// error pages, stalls, refused addresses) and the card with its button to the user's browser.

#include <gtest/gtest.h>

#include "platform/desktop/URLSessionWebEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "support/LoopbackServer.h"
#include "support/ScriptableWebEngine.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::LoopbackServer;
using testing_support::NavigationRecorder;

namespace {

class URLSessionWebEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebView::setEngineFactory([this](WebView& view) {
            auto engine = std::make_shared<URLSessionWebEngine>(view, session);
            made = engine;
            return engine;
        });
        page->setTitle("Trafikk");
        page->view()->setFrame({0, 0, 390, 600});
        webView = std::make_shared<WebView>(Rect{0, 0, 390, 600});
        page->view()->addSubview(webView);
        webView->setNavigationDelegate(recorder);
    }
    void TearDown() override {
        webView.reset();
        page.reset();
        WebView::setEngineFactory({});
        Application::shared().setURLOpener({});
        sim.drain();
    }

    // Loads the address and waits for the navigation to end.
    std::vector<std::string> navigate(const std::string& address) {
        recorder->clear();
        webView->load(URLRequest(*URL::make(address)));
        EXPECT_TRUE(sim.waitUntil([&] { return recorder->ended(); }, 10)) << address;
        return recorder->events;
    }

    testing_support::Simulation sim;
    LoopbackServer server;
    std::shared_ptr<URLSession> session = URLSession::make({.requestTimeout = 0.5, .resourceTimeout = 5});
    std::shared_ptr<ViewController> page = std::make_shared<ViewController>();
    std::shared_ptr<WebView> webView;
    std::shared_ptr<NavigationRecorder> recorder = std::make_shared<NavigationRecorder>();
    std::weak_ptr<URLSessionWebEngine> made;
};

TEST_F(URLSessionWebEngineTest, ARedirectChainEndsInOneCommitAndOneFinishOnTheFinalAddress) {
    server.redirect("/a", server.url("/b"));
    server.redirect("/b", server.url("/c"), 301);
    server.serve("/c", 200, "<html><title>C</title></html>", "text/html");
    EXPECT_EQ(navigate(server.url("/a")),
              (std::vector<std::string>{"start", "commit " + server.url("/c"), "finish"}));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.requests().front().method, "GET");
}

TEST_F(URLSessionWebEngineTest, AnErrorPageFinishesAsInABrowser) {
    EXPECT_EQ(navigate(server.url("/missing")),
              (std::vector<std::string>{"start", "commit " + server.url("/missing"), "finish"}));
    server.serve("/broken", 500, "", "text/html");
    EXPECT_EQ(navigate(server.url("/broken")),
              (std::vector<std::string>{"start", "commit " + server.url("/broken"), "finish"}));
}

TEST_F(URLSessionWebEngineTest, TransportFailuresFailTheNavigation) {
    const auto timedOut = std::to_string(static_cast<int>(URLErrorCode::TimedOut));
    // No answer at all: fails before the commit, after the shortened wait.
    server.delayHeaders("/late", 30, 200, "late", "text/html");
    EXPECT_EQ(navigate(server.url("/late")), (std::vector<std::string>{"start", "fail provisional " + timedOut}));
    // A body that stops: fails after the commit.
    server.stall("/stalled", "<html>", 5000);
    EXPECT_EQ(navigate(server.url("/stalled")),
              (std::vector<std::string>{"start", "commit " + server.url("/stalled"), "fail " + timedOut}));
    // Nobody listening.
    const auto refused = navigate(LoopbackServer::refusedUrl("/"));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_TRUE(refused[1].starts_with("fail provisional"));
    server.release();
}

TEST_F(URLSessionWebEngineTest, RedirectsStopAtTenAndStayWithinTheWeb) {
    for (int i = 0; i < 11; ++i) server.redirect("/r" + std::to_string(i), server.url("/r" + std::to_string(i + 1)));
    server.serve("/r11", 200, "end", "text/html");
    const auto tooMany = std::to_string(static_cast<int>(URLErrorCode::HTTPTooManyRedirects));
    EXPECT_EQ(navigate(server.url("/r1")), (std::vector<std::string>{"start", "commit " + server.url("/r11"), "finish"}))
        << "ten redirects are followed";
    EXPECT_EQ(navigate(server.url("/r0")), (std::vector<std::string>{"start", "fail provisional " + tooMany}));

    server.redirect("/to-file", "file:///etc/passwd");
    const auto toFile = navigate(server.url("/to-file"));
    ASSERT_FALSE(toFile.empty());
    EXPECT_TRUE(toFile.back().starts_with("fail")) << toFile.back();
}

TEST_F(URLSessionWebEngineTest, AddressesOutsideTheWebAreRefusedWithoutARequest) {
    const auto unsupported = std::to_string(static_cast<int>(URLErrorCode::UnsupportedURL));
    for (const char* address : {"file:///etc/passwd", "javascript:x", "ftp://127.0.0.1/"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(navigate(address), (std::vector<std::string>{"fail provisional " + unsupported}));
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(URLSessionWebEngineTest, TheCardShowsTheScreenTitleAndFinalHostAndItsButtonHandsTheFinalAddressOn) {
    std::vector<std::string> opened;
    Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The final address is on another host name of the same server.
    const std::string finalAddress = "http://localhost:" + std::to_string(server.port()) + "/side";
    server.redirect("/start", finalAddress);
    server.serve("/side", 200, "<html></html>", "text/html");
    navigate(server.url("/start"));
    auto engine = made.lock();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->card()->superview(), webView);
    EXPECT_EQ(engine->card()->frame(), webView->bounds());
    EXPECT_EQ(engine->titleLabel()->text(), "Trafikk");
    EXPECT_EQ(engine->hostLabel()->text(), "localhost");
    EXPECT_EQ(engine->openButton()->currentTitle(), URLSessionWebEngine::kOpenInBrowserTitle);

    webView->layoutIfNeeded();
    engine->openButton()->sendActions(ControlEvent::TouchUpInside);
    EXPECT_EQ(opened, (std::vector<std::string>{finalAddress}));
}

}  // namespace
