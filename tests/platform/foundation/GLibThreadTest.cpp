// The GLib thread of the session-bus clients: work runs on the thread, in the order it was posted (also when
// posted before the start), and stopping drops what has not run.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/GLibThread.h"

using platform::GLibThread;

TEST(GLibThread, RunsPostedWorkInOrderOnItsOwnThreadAndStopsCleanly) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    const auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            ran.push_back(n);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
    };

    GLibThread glib;
    glib.post(record(1));
    glib.post(record(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(ran.empty()) << "nothing runs before the start";
    }
    glib.start();
    glib.start();  // a second start changes nothing
    for (int n = 3; n <= 50; ++n) glib.post(record(n));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ran.size() == 50; }));
        for (int n = 1; n <= 50; ++n) EXPECT_EQ(ran[n - 1], n);
        for (const auto id : threads) {
            EXPECT_NE(id, std::this_thread::get_id());
            EXPECT_EQ(id, threads.front());
        }
    }
    glib.stop();
    glib.stop();
    // Posted after the stop: dropped with the thread, never run.
    glib.post(record(51));

    GLibThread neverStarted;
    neverStarted.post(record(52));
    neverStarted.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran.size(), 50u);
}
