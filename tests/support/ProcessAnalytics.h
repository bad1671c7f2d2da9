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
};

class ProcessAnalyticsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ProcessAnalytics::shared(); }
};

}  // namespace testing_support
