// The web tab with the program's own engines on a display (a private virtual X server): with the browser
// engine's module the page shows in the tab; without a usable module (none there, one of another version, one
// that cannot start) the card shows, one line says why, and the process never loaded GTK or WebKit. Each check
// runs in a fresh process of its own, as a process that loaded the module keeps it.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/Notifications.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopWebEngines.h"
#include "platform/desktop/URLSessionWebEngine.h"
#include "platform/desktop/WebKitEngine.h"
#include "platform/foundation/Bundle.h"
#include "platform/render/Painter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/VirtualDisplay.h"
#include "tabs/WebViewVC.h"
#include "support/TestServices.h"

using namespace platform;
using vemora::WebViewVC;

namespace {

// The browser engine's libraries that the process has mapped.
std::set<std::string> engineLibrariesMapped() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* name : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libsoup-3"}) {
            if (line.find(std::string("/") + name) != std::string::npos) found.insert(name);
        }
    }
    return found;
}

class WebTabEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& display = testing_support::VirtualDisplay::shared();
        if (!display.isRunning()) GTEST_SKIP() << "no display for the browser engine: " << display.problem();
        server.serve("/pages/program.html", 200,
                     "<html><title>Program</title><body style='margin:0;height:100vh;background:#ff0000'></body></html>",
                     "text/html");
        window->makeKeyAndVisible();
        DesktopOptions options;
        options.mode = DesktopOptions::Mode::Window;
        installDesktopWebEngine(options);
    }
    void TearDown() override {
        page.reset();
        window.reset();
        WebView::setEngineFactory({});
        // A test that chose a module of its own hands the program's own back to the tests after it.
        WebKitEngine::useModuleFile(WebKitEngine::moduleFileFor(Bundle::programFolder()));
        sim.drain();
    }

    // The channel's web tab as the container makes it, shown: its page loads.
    void showTab() {
        if (page) page->view()->removeFromSuperview();
        auto& storyboard = Storyboard::named("WebTabEngineTest");
        if (!storyboard.hasScene(WebViewVC::kStoryboardIdentifier)) WebViewVC::registerScene(storyboard, testing_support::screenServices());
        page = std::dynamic_pointer_cast<WebViewVC>(storyboard.instantiateViewController(WebViewVC::kStoryboardIdentifier));
        vemora::Tab tab;
        tab.title = "Program";
        tab.type = "WebView";
        tab.url = server.url("/pages/program.html");
        tab.timeout = 3600;
        page->setTab(tab);
        page->setTabIndex(0);
        page->setTitle(tab.title);
        page->view()->setFrame({0, 0, 390, 700});
        window->addSubview(page->view());
        sim.drain();
        vemora::notificationCenter().post("updateView", nullptr, {{"tabIndex", 0}});
        ASSERT_TRUE(page->wkWebView());
        ASSERT_TRUE(waitFor([&] { return !page->wkWebView()->isLoading() && page->wkWebView()->navigationCount() == 1; }));
    }

    // Runs `check` in a process started afresh from this program (a death test's child, which runs the test's
    // set-up again): once loaded, the engine's module stays in its process for good (GTK and WebKit cannot be
    // unloaded), so only such a process has never loaded it, at every run of the test (under --gtest_repeat
    // too). The child prints its failures on its standard error, which the failure here shows.
    static void inFreshProcess(const std::function<void()>& check) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                ::testing::TestPartResultArray results;
                {
                    const ::testing::ScopedFakeTestPartResultReporter intercept(
                        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                    check();
                }
                bool failed = false;
                for (int i = 0; i < results.size(); ++i) {
                    const auto& result = results.GetTestPartResult(i);
                    if (!result.failed()) continue;
                    failed = true;
                    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                                 result.line_number(), result.message());
                }
                // Without the process's ending work: the engine's threads may still be running.
                std::_Exit(failed ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        return sim.waitUntil(
            [&] {
                WebKitEngine::runPendingWork();
                return done();
            },
            seconds);
    }

    std::uint32_t drawnPixel(Point point) {
        Bitmap bitmap = Bitmap::ofSize(window->bounds().size, 1);
        Painter::paint(*window, bitmap, std::nullopt, 0);
        return bitmap.pixelAtPoint(point);
    }

    testing_support::Simulation sim;
    testing_support::LoopbackServer server;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 700});
    std::shared_ptr<WebViewVC> page;
};

TEST_F(WebTabEngineTest, WithoutAUsableModuleTheCardShowsAndGtkIsNeverLoaded) {
    inFreshProcess([&] {
        const std::filesystem::path fakes = VEMORA_FAKE_WEB_ENGINES;
        struct Case {
            const char* name;
            std::filesystem::path module;
            const char* why;
        };
        const std::vector<Case> cases = {
            {"no module", fakes / "absent.so", "no module at "},
            {"a module of another version", fakes / "fake-web-engine-2.so", "of another version"},
            {"a module that cannot start", fakes / "fake-web-engine-4.so", "cannot start: this stand-in has no screen"},
        };
        testing_support::LogCapture log;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            WebKitEngine::useModuleFile(c.module);
            showTab();
            auto* card = dynamic_cast<URLSessionWebEngine*>(page->wkWebView()->engine());
            ASSERT_TRUE(card) << "the card stands in for the page";
            EXPECT_EQ(card->titleLabel()->text(), "Program");
            EXPECT_EQ(card->hostLabel()->text(), "127.0.0.1");
            EXPECT_NE(WebKitEngine::problem().find(c.why), std::string::npos) << WebKitEngine::problem();
        }
        // One line, for the first page that could not show.
        const auto lines = log.lines();
        const auto told = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Web pages: the browser engine cannot start here (no module at ", 0) == 0 &&
                   line.find("); pages show as cards") != std::string::npos;
        });
        EXPECT_EQ(told, 1) << log.text();
        EXPECT_EQ(engineLibrariesMapped(), std::set<std::string>{});
    });
}

TEST_F(WebTabEngineTest, WithTheModuleThePageShowsInTheTab) {
    inFreshProcess([&] {
        EXPECT_EQ(engineLibrariesMapped(), std::set<std::string>{}) << "nothing of the engine before the first page";
        showTab();
        ASSERT_TRUE(WebKitEngine::canStart()) << WebKitEngine::problem();
        auto* engine = dynamic_cast<WebKitEngine*>(page->wkWebView()->engine());
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->contentView()->accessibilityIdentifier(), "webPageContent");
        EXPECT_TRUE(waitFor([&] { return drawnPixel({195, 350}) == 0xffff0000u; }))
            << std::hex << drawnPixel({195, 350});
        EXPECT_EQ(engineLibrariesMapped(),
                  (std::set<std::string>{"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libsoup-3"}))
            << "loaded with the module";
    });
}

}  // namespace
