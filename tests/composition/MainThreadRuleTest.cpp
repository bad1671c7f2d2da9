// The main-thread rule where other threads meet the screens. The notification centre delivers on the posting
// thread, and the screens' set is reached from network completions: a screen's handler reached from the work of
// another queue, or a main-thread-only service asked for there, stops the program and names the method, instead
// of changing views or car mode's state beside the main thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "location/MapServices.h"
#include "location/Place.h"
#include "platform/foundation/DispatchQueue.h"
#include "shell/ProgramScreensFixture.h"

using platform::Dictionary;

namespace {

class MainThreadRuleDeathTest : public shell_testing::ProgramScreensFixture {
protected:
    // Runs `work` as the work of a serial queue of its own (as a network completion or the reachability queue).
    void offTheMainThread(std::function<void()> work) {
        const auto queue = platform::DispatchQueue::makeSerial();
        queue->async(std::move(work));
        simulation.drain();
    }
};

TEST_F(MainThreadRuleDeathTest, WhatSaysMainThreadOnlyStopsTheProgramWhenReachedFromAnotherQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start(false);
    storeDemoChannels();
    // The channel's pages (its now-playing, list and web pages) built, as the start-up's "setChannel" builds them.
    vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}});
    simulation.advance(1.0);
    ASSERT_TRUE(content->pageMenu());

    const auto services = testing_support::screenServices();
    // Held on the main thread, as car mode holds them.
    auto& history = services->placeHistory();
    auto& maps = services->maps();

    struct Case {
        const char* what;
        std::function<void()> work;
        const char* names;
    };
    const Case cases[] = {
        {"the set's destination history", [&] { (void)services->placeHistory(); }, "Set::placeHistory\\(\\) const"},
        {"the set's live TV, whose first ask starts its poll", [&] { (void)services->liveTV(); },
         "Set::liveTV\\(\\) const"},
        {"the destination history's places", [&] { (void)history.places(); }, "PlaceHistory::places\\(\\) const"},
        {"a client of the places services", [&] { (void)maps.makePlacesClient(); },
         "MapServices::makePlacesClient\\(\\) const"},
        {"a post to the content container",
         [] { vemora::notificationCenter().post("toggleMiniPlayer", nullptr, Dictionary{{"show", true}}); },
         "ContentVC::toggleMiniPlayer\\(.*\\)"},
        {"a post to the channel's pages", [] { vemora::notificationCenter().post("resetView"); },
         "(NowPlayingVC|ListVC|WebViewVC)::resetView\\(\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(offTheMainThread(c.work), std::string(c.names) + " must run on the main thread");
    }
}

}  // namespace
