#pragma once
// What the app sends to the stand-in services, one line per record, event or write, so that a user of the demo
// sees the usage arrive: "delivery stream: play_radio channel 1", "analytics: event stream/play-started",
// "cloud: PATCH users/<id>/favorites".

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/AnalyticsStandIn.h"
#include "support/CloudStandIn.h"
#include "support/DeliveryStreamStandIn.h"

namespace demo {

// The line for one usage record (the JSON text the delivery stream took).
std::string deliveryStreamLine(std::string_view record);
// The line for one analytics hit.
std::string analyticsLine(const testing_support::AnalyticsStandIn::Hit& hit);
// The line for one request to the cloud: writes, sign-ups and token refreshes; empty for reads.
std::string cloudLine(const testing_support::CloudRequest& request);

// Watches the three stand-ins and writes a line for everything new that reached them, until destroyed.
class UsageReporter {
public:
    using Output = std::function<void(std::string_view line)>;

    UsageReporter(const testing_support::DeliveryStreamStandIn& deliveryStream,
                  const testing_support::AnalyticsStandIn& analytics, const testing_support::CloudStandIn& cloud,
                  Output output);
    ~UsageReporter();
    UsageReporter(const UsageReporter&) = delete;
    UsageReporter& operator=(const UsageReporter&) = delete;

    // Writes the lines of what arrived since the last report.
    void report();

private:
    const testing_support::DeliveryStreamStandIn& deliveryStream_;
    const testing_support::AnalyticsStandIn& analytics_;
    const testing_support::CloudStandIn& cloud_;
    Output output_;
    std::mutex reportMutex_;
    std::size_t records_ = 0, hits_ = 0, requests_ = 0, faults_ = 0, analyticsFaults_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace demo
