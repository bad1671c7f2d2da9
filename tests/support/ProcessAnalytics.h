#pragma once
// The analytics collector and the tracker the analytics manager of a test program uses. The manager takes the
// default tracker once, when it is made, so the tracker is installed before any test runs (register the
// environment below) and kept for the process.

#include <gtest/gtest.h>

#include <memory>

#include "platform/cloud/AnalyticsTracker.h"
#include "support/standins/AnalyticsStandIn.h"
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
};

class ProcessAnalyticsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ProcessAnalytics::shared(); }
};

}  // namespace testing_support
