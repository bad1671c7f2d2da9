#pragma once
// Catches what a typed feed fetch hands its completion, for the tests of the record fetches.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "feeds/FeedFetcher.h"
#include "platform/net/URLSession.h"
#include "support/Simulation.h"

namespace feed_probe {

template <class Result>
struct Received {
    int calls = 0;
    std::optional<Result> result;
    bool onSessionQueue = false;
};

// Calls `fetch` with a completion that records into the returned value.
template <class Result, class Fetch>
std::shared_ptr<Received<Result>> start(Fetch fetch) {
    auto received = std::make_shared<Received<Result>>();
    fetch(vemora::FeedCompletion<Result>([received](std::optional<Result> result) {
        ++received->calls;
        received->result = std::move(result);
        received->onSessionQueue = platform::URLSession::shared().delegateQueue().isCurrent();
    }));
    return received;
}

// Starts the fetch and waits for its completion; the queues are drained afterwards, so a second call would
// have been seen.
template <class Result, class Fetch>
std::shared_ptr<Received<Result>> fetchAndWait(testing_support::Simulation& sim, Fetch fetch) {
    auto received = start<Result>(std::move(fetch));
    EXPECT_TRUE(sim.waitUntil([&] { return received->calls > 0; })) << "no completion";
    sim.drain();
    EXPECT_EQ(received->calls, 1);
    EXPECT_TRUE(received->onSessionQueue);
    return received;
}

}  // namespace feed_probe
