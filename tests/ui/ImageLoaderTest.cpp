/*
 * Tests the loader that puts a server image into an image view, asks for it at a size through `w`
 * and `h` query parameters, and keeps it in the shared image cache under that sized address. Each
 * fixture test begins and ends with an empty cache and a loopback server that serves two 16 x 8
 * images and a 404 page. Every load goes through `load`, whose completion records how often it ran
 * and on which queue. `waitFor` runs the simulation until that first completion and then drains
 * it, so a second completion would be counted too. A separate test checks `imageRequestURL`, which
 * builds the sized address.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/URLSession.h"
#include "platform/ui/ImageView.h"
#include "support/TestServices.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/Fixtures.h"
#include "ui/ImageLoader.h"
#include "SourcePaths.h"

using platform::DispatchQueue;
using platform::Image;
using platform::ImageView;
using platform::Rect;
using platform::URLSession;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::imageFromServerURL;

namespace {

// What one call's completion saw.
struct Completion {
    // Each test expects this to end at exactly 1, so a completion that runs twice is caught.
    int calls = 0;
    // Both flags hold what the latest call saw. Failures are expected on the session queue and
    // successes on the main queue.
    bool onMain = false;
    bool onSessionQueue = false;
};

// The fixture keeps one simulation and one loopback server for each test.
class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is shared by the whole process and the tests count its entries, so it is
        // emptied here and again in TearDown so that entries do not carry from one test to the
        // next.
        vemora::ImageCaches::shared().images.removeAllObjects();
        // halves.png and halves.jpg are both 16 x 8 pixels.
        server.serve("/logo.png", 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
        server.serve("/photo.jpg", 200, testing_support::fixtureBytes("images/halves.jpg"), "image/jpeg");
        // A 404 answer with an HTML body, used to check that an error page never reaches the view
        // or the cache.
        server.serve("/missing.png", 404, "<html><body>Not Found</body></html>", "text/html");
    }
    void TearDown() override { vemora::ImageCaches::shared().images.removeAllObjects(); }

    // Passes its arguments straight to imageFromServerURL and returns the record its completion
    // fills. The callback holds the record through a shared_ptr, so the record stays valid even
    // when the callback runs after this call has returned.
    std::shared_ptr<Completion> load(const std::shared_ptr<ImageView>& view, const std::string& url,
                                     std::optional<int> width, std::optional<int> height, bool resizeFrame,
                                     bool cacheImage) {
        auto done = std::make_shared<Completion>();
        // On a cache hit or an address that is not a URL, the completion runs before this call
        // returns, which is why tests check `calls` right after `load`.
        imageFromServerURL(vemora::screenImageLoader(testing_support::screenServices()), view, url, width, height, resizeFrame, cacheImage, [done] {
            ++done->calls;
            // The current queue can only be read from inside the callback, so it is recorded here
            // at the moment it runs.
            done->onMain = DispatchQueue::main().isCurrent();
            done->onSessionQueue = URLSession::shared().delegateQueue().isCurrent();
        });
        return done;
    }

    void waitFor(const std::shared_ptr<Completion>& done) {
        // waitUntil returns false when no completion arrives in time. A failing ASSERT here leaves
        // only this helper, and the calling test goes on.
        ASSERT_TRUE(sim.waitUntil([&] { return done->calls > 0; })) << "no completion";
        // Draining runs any work still queued, so a second completion would show up as `calls ==
        // 2` in the next check.
        sim.drain();
        EXPECT_EQ(done->calls, 1);
    }

    // Members are built in declaration order, so the simulation exists before the server and
    // outlives it.
    Simulation sim;
    LoopbackServer server;
};

TEST(ImageRequestURL, AddsTheSizeAsOneValidQuery) {
    const struct {
        const char* url;
        std::optional<int> width;
        std::optional<int> height;
        const char* expected;
    } cases[] = {
        {"http://img/a.png", 300, std::nullopt, "http://img/a.png?w=300"},
        {"http://img/a.png", std::nullopt, 100, "http://img/a.png?h=100"},
        {"http://img/a.png", 300, 100, "http://img/a.png?w=300&h=100"},
        {"http://img/a.png", std::nullopt, std::nullopt, "http://img/a.png"},
        // An address with a query of its own keeps it, and the size joins it with "&".
        {"http://img/a.png?v=2", 780, std::nullopt, "http://img/a.png?v=2&w=780"},
        {"http://img/a.png?v=2", 300, 100, "http://img/a.png?v=2&w=300&h=100"},
        {"http://img/a.png?v=2", std::nullopt, std::nullopt, "http://img/a.png?v=2"},
        // The size goes into the query, not into the fragment.
        {"http://img/a.png#top", std::nullopt, 150, "http://img/a.png?h=150#top"},
        {"", 300, std::nullopt, "?w=300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vemora::imageRequestURL(c.url, c.width, c.height), c.expected) << c.url;
    }
}

// With height 100 only, the request carries "h=100" and the image is cached under url + "?h=100".
// With resizeFrame true, the view keeps its origin (5, 7) and takes the image's 16 x 8 size.
TEST_F(ImageLoaderTest, DownloadsSetsCachesUnderTheSizedAddressThenServesFromTheCache) {
    auto view = std::make_shared<ImageView>(Rect{5, 7, 1, 1});
    const std::string url = server.url("/logo.png");

    auto first = load(view, url, std::nullopt, 100, true, true);
    // A download always completes later, never inside the call.
    EXPECT_EQ(first->calls, 0);
    waitFor(first);
    EXPECT_TRUE(first->onMain);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->frame(), (Rect{5, 7, 16, 8}));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].query, "h=100");
    EXPECT_EQ(vemora::ImageCaches::shared().images.object(url + "?h=100"), view->image());
    // The bare address has no entry, which shows that the size is part of the key.
    EXPECT_FALSE(vemora::ImageCaches::shared().images.object(url));

    // Again, into another view: from the cache, before the call returns, without a request.
    auto other = std::make_shared<ImageView>(Rect{1, 2, 3, 3});
    auto second = load(other, url, std::nullopt, 100, true, true);
    // The cache hit completes on the main queue before `load` returns, and the server still counts
    // one request.
    EXPECT_EQ(second->calls, 1);
    EXPECT_TRUE(second->onMain);
    EXPECT_EQ(other->image(), view->image());
    EXPECT_EQ(other->frame(), (Rect{1, 2, 16, 8}));
    EXPECT_EQ(server.requestCount(), 1u);
}

// cacheImage false still reads the cache; it only skips storing.
TEST_F(ImageLoaderTest, CacheImageFalseReadsTheCacheButStoresNothing) {
    auto view = std::make_shared<ImageView>();
    const std::string url = server.url("/logo.png");

    auto artwork = load(view, url, 780, std::nullopt, false, false);
    waitFor(artwork);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(vemora::ImageCaches::shared().images.count(), 0u);

    // Nothing was stored by the first load, so this one downloads again, making two requests in
    // all.
    auto stored = load(view, url, 780, std::nullopt, false, true);
    waitFor(stored);
    EXPECT_EQ(vemora::ImageCaches::shared().images.count(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);

    // This hit comes from the entry stored by the second load, even though this call has
    // cacheImage false.
    auto hit = load(view, url, 780, std::nullopt, false, false);
    EXPECT_EQ(hit->calls, 1);
    EXPECT_EQ(server.requestCount(), 2u);
    // Other sizes are other entries.
    auto larger = load(view, url, 1170, std::nullopt, false, true);
    waitFor(larger);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(vemora::ImageCaches::shared().images.count(), 2u);
    EXPECT_TRUE(vemora::ImageCaches::shared().images.object(url + "?w=1170"));
}

// All three loads start before any answer comes back, so none of them finds a cache entry and each
// makes its own request. All three store under the same sized address, which leaves one entry.
TEST_F(ImageLoaderTest, ConcurrentLoadsOfOneAddressFillEveryViewAndLeaveOneEntry) {
    const std::string url = server.url("/photo.jpg");
    std::shared_ptr<ImageView> views[] = {std::make_shared<ImageView>(), std::make_shared<ImageView>(),
                                          std::make_shared<ImageView>()};
    std::shared_ptr<Completion> done[3];
    for (int i = 0; i < 3; ++i) done[i] = load(views[i], url, 300, 100, false, true);
    // The test waits for all three completions, because they may finish in any order.
    ASSERT_TRUE(sim.waitUntil([&] { return done[0]->calls && done[1]->calls && done[2]->calls; }));
    sim.drain();

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(done[i]->calls, 1) << i;
        EXPECT_TRUE(views[i]->image()) << i;
    }
    EXPECT_EQ(server.requestCount(), 3u);
    for (const auto& request : server.requests()) EXPECT_EQ(request.query, "w=300&h=100");
    EXPECT_EQ(vemora::ImageCaches::shared().images.count(), 1u);
    EXPECT_TRUE(vemora::ImageCaches::shared().images.object(url + "?w=300&h=100"));
}

// The slow address holds its headers back for 0.3 seconds, so the earlier request answers after
// the later one has already been shown.
TEST_F(ImageLoaderTest, AReusedViewShowsOnlyItsLatestRequest) {
    // The first request answers late, after the second has been shown.
    server.delayHeaders("/slow.png", 0.3, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    auto view = std::make_shared<ImageView>();
    const std::string slow = server.url("/slow.png");
    const std::string fast = server.url("/photo.jpg");

    auto earlier = load(view, slow, 300, std::nullopt, false, true);
    auto latest = load(view, fast, 300, std::nullopt, false, true);
    // Waiting for the latest load first, then the earlier one, makes sure the late answer has
    // arrived before the view is checked.
    waitFor(latest);
    waitFor(earlier);

    EXPECT_EQ(view->image(), vemora::ImageCaches::shared().images.object(fast + "?w=300"));
    // The earlier image still went into the cache.
    EXPECT_TRUE(vemora::ImageCaches::shared().images.object(slow + "?w=300"));

    // The same when the latest request is a cache hit.
    auto again = load(view, slow, 640, std::nullopt, false, true);
    auto hit = load(view, fast, 300, std::nullopt, false, true);
    EXPECT_EQ(hit->calls, 1);
    waitFor(again);
    EXPECT_EQ(view->image(), vemora::ImageCaches::shared().images.object(fast + "?w=300"));
}

// A placeholder image and a 50 x 50 frame are set first, so any change to the view by a failed
// load would show.
TEST_F(ImageLoaderTest, FailuresLeaveTheViewAsItWasAndCompleteOnTheSessionQueue) {
    auto view = std::make_shared<ImageView>(Rect{0, 0, 50, 50});
    auto placeholder = std::make_shared<Image>(1, 1, 1.0, std::vector<std::uint32_t>{0xff00ff00u});
    view->setImage(placeholder);

    const struct {
        const char* name;
        std::string url;
        bool printsError;
    } cases[] = {
        {"refused connection", LoopbackServer::refusedUrl("/logo.png"), true},
        {"404 page", server.url("/missing.png"), false},
        {"empty body", server.url("/empty"), false},
        {"not an image", server.url("/text"), false},
    };
    // Both addresses are registered before any load runs. One gives an empty body and the other
    // gives text that is not an image, both marked as PNG.
    server.serve("/empty", 200, "", "image/png");
    server.serve("/text", 200, "plain words", "image/png");

    for (const auto& c : cases) {
        // A new capture for each case keeps each case's log lines separate.
        LogCapture log;
        auto done = load(view, c.url, 300, std::nullopt, true, true);
        waitFor(done);
        // A failed load completes on the session's delegate queue, not on the main queue.
        EXPECT_TRUE(done->onSessionQueue) << c.name;
        EXPECT_FALSE(done->onMain) << c.name;
        EXPECT_EQ(view->image(), placeholder) << c.name;
        EXPECT_EQ(view->frame(), (Rect{0, 0, 50, 50})) << c.name;
        // Only the refused connection prints an error block. The HTTP answers that fail, such as
        // the 404, the empty body and the non-image, print nothing.
        if (c.printsError) {
            ASSERT_GE(log.lines().size(), 4u) << c.name;
            EXPECT_EQ(log.lines().front(), "--- ERROR ---") << c.name;
            EXPECT_EQ(log.lines().back(), "---") << c.name;
            // The error names the address it went to, but never its query (the image's size here, a key elsewhere).
            EXPECT_NE(log.text().find(c.url), std::string::npos) << c.name;
            // Width 300 put "w=300" in the request's query, so finding no "?w=" shows that the
            // printed address had its query removed.
            EXPECT_EQ(log.text().find("?w="), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(log.text(), "") << c.name;
        }
    }
    // No failed load stores anything in the cache.
    EXPECT_EQ(vemora::ImageCaches::shared().images.count(), 0u);
}

// An empty string, a space and angle brackets each fail to form a URL. The completion then runs at
// once with no log and no request.
TEST_F(ImageLoaderTest, AnAddressThatIsNoURLCompletesAtOnceWithoutARequest) {
    auto view = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
    for (const char* url : {"", "http://img/a b.png", "http://img/<logo>.png"}) {
        LogCapture log;
        auto done = load(view, url, std::nullopt, std::nullopt, true, true);
        EXPECT_EQ(done->calls, 1) << url;
        EXPECT_EQ(log.text(), "") << url;
    }
    // Draining shows that no queued work touches the view afterwards.
    sim.drain();
    EXPECT_FALSE(view->image());
    EXPECT_EQ(view->frame(), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
