/*
 * Tests NotificationCenter. Observers are registered with an owner object, an optional name
 * (nullopt matches every name) and an optional sender matched by address. A post delivers
 * synchronously in registration order. The tests cover removal by name and altogether, setObserver
 * never doubling a registration, and owners that are released, or added or removed while a post
 * runs. They check that the owner stays alive during its handler. Handler-only observers run on
 * the posting thread or their queue and are managed by tokens. Posts and registration changes from
 * several threads must all be delivered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/Simulation.h"

using platform::Dictionary;
using platform::DispatchQueue;
using platform::NotificationCenter;
using platform::PostedNotification;
using testing_support::Simulation;

namespace {
// Serves as the owner whose lifetime governs a registration. Only one test uses seen.
struct Observer {
    std::vector<std::string> seen;
};
}  // namespace

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderWithItsDictionary) {
    NotificationCenter center;
    std::vector<std::string> order;
    auto a = std::make_shared<Observer>();
    auto b = std::make_shared<Observer>();
    // b is registered first and runs first. a has no name filter, so it also gets "pong". "pong"
    // carries no dictionary, so intValue gives nothing and no id is appended.
    center.addObserver(b, [&](const PostedNotification& n) { order.push_back("b:" + n.name); }, "ping");
    center.addObserver(a, [&](const PostedNotification& n) {
        const auto id = platform::intValue(n.userInfo, "channelId");
        order.push_back("a:" + n.name + (id ? ":" + std::to_string(*id) : ""));
    }, std::nullopt);
    center.post("ping", nullptr, Dictionary{{"channelId", 7}});
    center.post("pong");
    EXPECT_EQ(order, (std::vector<std::string>{"b:ping", "a:ping:7", "a:pong"}));
}

TEST(NotificationCenter, SenderFilterMatchesByIdentity) {
    NotificationCenter center;
    int one = 0, two = 0;
    std::vector<std::string> seen;
    auto observer = std::make_shared<Observer>();
    // The first registration matches only posts whose sender is the address &one. Posting with
    // &two or with no sender reaches only the second registration, so the result is "from one"
    // followed by three "any".
    center.addObserver(observer, [&](const PostedNotification&) { seen.push_back("from one"); }, "n", &one);
    center.addObserver(observer, [&](const PostedNotification&) { seen.push_back("any"); }, "n");
    center.post("n", &one);
    center.post("n", &two);
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"from one", "any", "any", "any"}));
}

TEST(NotificationCenter, RemovalByNameCoversEverySenderAndNoNameCoversEveryName) {
    NotificationCenter center;
    int sender = 0;
    int calls = 0;
    auto observer = std::make_shared<Observer>();
    auto count = [&](const PostedNotification&) { ++calls; };
    center.addObserver(observer, count, "a", &sender);
    center.addObserver(observer, count, "a");
    center.addObserver(observer, count, "b");
    // Removing by name drops both "a" registrations, the one with a sender and the one without.
    // The later removal with no name drops "b" as well.
    center.removeObserver(observer, "a");
    center.post("a", &sender);
    center.post("a");
    EXPECT_EQ(calls, 0);
    center.post("b");
    EXPECT_EQ(calls, 1);
    center.removeObserver(observer);
    center.post("b");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, SetObserverNeverDoublesARegistration) {
    NotificationCenter center;
    int calls = 0;
    auto observer = std::make_shared<Observer>();
    // Three calls leave one registration, so one post makes exactly one call.
    for (int i = 0; i < 3; ++i) center.setObserver(observer, [&](const PostedNotification&) { ++calls; }, "n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ReleasedObserverReceivesNothing) {
    NotificationCenter center;
    int calls = 0;
    auto observer = std::make_shared<Observer>();
    center.addObserver(observer, [&](const PostedNotification&) { ++calls; }, "n");
    // Once the last outside owner is gone, its handler is skipped.
    observer.reset();
    center.post("n");
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, ChangesDuringAPostAreSafe) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto first = std::make_shared<Observer>();
    auto second = std::make_shared<Observer>();
    auto third = std::make_shared<Observer>();
    auto late = std::make_shared<Observer>();

    // This handler removes second, releases third and adds late, all before second and third get
    // their turn, and then removes itself. The first post therefore calls only first. The second
    // post calls only late.
    center.addObserver(first, [&](const PostedNotification&) {
        seen.push_back("first");
        center.removeObserver(second);  // removed before its turn: not called
        third.reset();                  // released before its turn: not called
        center.addObserver(late, [&](const PostedNotification&) { seen.push_back("late"); }, "n");
        center.removeObserver(first);  // removing oneself while running is fine
    }, "n");
    center.addObserver(second, [&](const PostedNotification&) { seen.push_back("second"); }, "n");
    center.addObserver(third, [&](const PostedNotification&) { seen.push_back("third"); }, "n");

    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"first"})) << "an observer added during a post waits for the next";
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenter, ObserverIsKeptAliveWhileItsHandlerRuns) {
    NotificationCenter center;
    auto observer = std::make_shared<Observer>();
    std::weak_ptr<Observer> weak = observer;
    Observer* raw = observer.get();
    // The handler drops the test's own shared_ptr. The center must hold the owner while the
    // handler runs, so raw stays valid and weak is not yet expired. Afterwards nothing keeps the
    // owner alive.
    center.addObserver(observer, [&](const PostedNotification&) {
        observer.reset();  // the last outside owner lets go mid-handler
        raw->seen.push_back("still here");
        EXPECT_FALSE(weak.expired());
    }, "n");
    center.post("n");
    EXPECT_TRUE(weak.expired());
}

TEST(NotificationCenter, BlockObserversRunOnThePostingThreadOrOnTheirQueue) {
    Simulation sim;
    NotificationCenter center;
    std::thread::id ranOn;
    bool queuedRan = false;
    // This form takes a name, a sender, a queue and the handler, and returns a token. A null queue
    // runs the handler on the thread that posts.
    auto direct = center.addObserver("n", nullptr, nullptr, [&](const PostedNotification&) {
        ranOn = std::this_thread::get_id();
    });
    auto queued = center.addObserver("n", nullptr, &DispatchQueue::main(), [&](const PostedNotification& n) {
        queuedRan = n.name == "n" && DispatchQueue::main().isCurrent();
    });

    std::thread poster([&] { center.post("n"); });
    // The id is taken before join, since a joined std::thread reports a default id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(ranOn, posterId);
    // The queued handler has only been scheduled on the main queue. It runs at drain, where
    // isCurrent confirms the main queue.
    EXPECT_FALSE(queuedRan);
    sim.drain();
    EXPECT_TRUE(queuedRan);

    // Removing by token stops both handlers, so after another post and drain neither has run.
    center.removeObserver(direct);
    center.removeObserver(queued);
    ranOn = {};
    queuedRan = false;
    center.post("n");
    sim.drain();
    EXPECT_EQ(ranOn, std::thread::id{});
    EXPECT_FALSE(queuedRan);
}

TEST(NotificationCenter, DroppingATokenKeepsTheRegistration) {
    NotificationCenter center;
    int calls = 0;
    { center.addObserver("n", nullptr, nullptr, [&](const PostedNotification&) { ++calls; }); }
    center.post("n");
    EXPECT_EQ(calls, 1);
}

// Four threads post 500 times each, so stable must be called exactly 2000 times while another
// thread adds and removes observers.
TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    auto stable = std::make_shared<Observer>();
    center.addObserver(stable, [&](const PostedNotification&) { ++calls; }, "n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) center.post("n");
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
            auto churn = std::make_shared<Observer>();
            center.addObserver(churn, [](const PostedNotification&) {}, "n");
            // Odd rounds remove the observer. Even rounds leave it to lapse when churn goes out of
            // scope at the end of the round.
            if (i % 2) center.removeObserver(churn);
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 2000);
}
