#pragma once
// The analytics collector and the tracker the analytics manager of a test program uses. The manager takes the
// default tracker at its launch (support/ProgramLaunch.h), so the tracker is installed before any test runs
// (register the environment below) and kept for the process.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/AnalyticsTracker.h"
#include "platform/foundation/DispatchQueue.h"
#include "support/standins/AnalyticsStandIn.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

namespace testing_support {

struct ProcessAnalytics {
    AnalyticsStandIn collector;
    TempFolder folder;
    std::shared_ptr<platform::AnalyticsTracker> tracker;

    static ProcessAnalytics& shared() {
        static ProcessAnalytics* made = [] {
            auto* analytics = new ProcessAnalytics;
            madeOne() = analytics;
            platform::AnalyticsSettings chosen;
            chosen.trackingId = "UA-000000-1";
            chosen.endpoint = analytics->collector.endpoint();
            chosen.storeFile = analytics->folder / "Analytics.sqlite";
            chosen.clientIdFile = analytics->folder / "AnalyticsClientId";
            analytics->tracker = std::make_shared<platform::AnalyticsTracker>(chosen);
            platform::Analytics::shared().setDefaultTrackerForTesting(analytics->tracker);
            return analytics;
        }();
        return *made;
    }

    // The program's one when it was made (its environment registered, or a test asked for it), else null.
    static ProcessAnalytics* ifMade() { return madeOne(); }

    // Hands every hit the tracker holds to the collector; gives the number of hits the collector has accepted.
    std::size_t deliver(Simulation& simulation) {
        simulation.drain();
        // The tracker stores a hit on its own queue: what was handed to it is counted once that has run.
        tracker->queue().sync([] {});
        tracker->dispatch();
        EXPECT_TRUE(simulation.waitUntil([&] { return tracker->pendingHitCount() == 0; }));
        return collector.acceptedHits().size();
    }

    // Delivers, then gives the events the collector accepted from hit number `first` on, as "category/action".
    std::vector<std::string> eventsFrom(std::size_t first, Simulation& simulation) {
        deliver(simulation);
        std::vector<std::string> events;
        const auto hits = collector.acceptedHits();
        for (std::size_t i = first; i < hits.size(); ++i) {
            if (hits[i].at("t") == "event") events.push_back(hits[i].at("ec") + "/" + hits[i].at("ea"));
        }
        return events;
    }

private:
    static ProcessAnalytics*& madeOne() {
        static ProcessAnalytics* made = nullptr;
        return made;
    }
};

// For the end of a test that launched the app: hands the hits of the launch and of the test over to the collector
// under the test's simulation, so that no batch is still on its way when the simulation ends (the tracker would
// wait for its answer through the tests after this one). Nothing when the program has no tracker of its own.
inline void deliverProcessAnalytics(Simulation& simulation) {
    if (auto* analytics = ProcessAnalytics::ifMade()) analytics->deliver(simulation);
}

class ProcessAnalyticsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ProcessAnalytics::shared(); }
};

}  // namespace testing_support
