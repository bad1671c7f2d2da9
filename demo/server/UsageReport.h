#pragma once
// What the app sends to the stand-in services, one line per record, event or write, so that a user of the demo
// sees the usage arrive: "delivery stream: play_radio Vemora (1)", "analytics: event stream/play Vemora (1)",
// "cloud: PATCH users/<id> {"channels":"1,2,5"}". Whatever a line quotes, it stays one line.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "support/standins/AnalyticsStandIn.h"
#include "support/standins/CloudStandIn.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/standins/FunctionStandIn.h"

namespace demo {

class Catalogue;

// The names of the feeds' channels and podcasts by id, for the lines to name what a record or event is about.
struct FeedNames {
    std::map<std::string, std::string> channels;
    std::map<std::string, std::string> podcasts;

    static FeedNames of(const Catalogue& catalogue);
};

// The line for one usage record (the JSON text the delivery stream took): its action and the channel or podcast
// it is about, by name and id, with the episode and its elapsed milliseconds when the record carries them, and the
// mode and place of a record that carries a location ("location (location_service) at 59.90626,10.70000").
std::string deliveryStreamLine(std::string_view record, const FeedNames& names = {});
// The line for one analytics hit; an event's number names its channel when it is one of the feed's.
std::string analyticsLine(const testing_support::AnalyticsStandIn::Hit& hit, const FeedNames& names = {});
// `text` as one line of at most `limit` bytes: line breaks and other control characters become spaces, and a
// longer text is cut at a character's start and ends in "...".
std::string oneLine(std::string_view text, std::size_t limit = 400);
// The line for one request to the cloud: writes with what they write, sign-ups and token refreshes; empty for reads.
std::string cloudLine(const testing_support::CloudRequest& request);

// Watches the three stand-ins and writes a line for everything new that reached them, until destroyed.
class UsageReporter {
public:
    using Output = std::function<void(std::string_view line)>;

    UsageReporter(const testing_support::DeliveryStreamStandIn& deliveryStream,
                  const testing_support::AnalyticsStandIn& analytics, const testing_support::CloudStandIn& cloud,
                  const testing_support::FunctionStandIn& functions, FeedNames names, Output output);
    ~UsageReporter();
    UsageReporter(const UsageReporter&) = delete;
    UsageReporter& operator=(const UsageReporter&) = delete;

    // Writes the lines of what arrived since the last report.
    void report();

private:
    const testing_support::DeliveryStreamStandIn& deliveryStream_;
    const testing_support::AnalyticsStandIn& analytics_;
    const testing_support::CloudStandIn& cloud_;
    const testing_support::FunctionStandIn& functions_;
    const FeedNames names_;
    Output output_;
    std::mutex reportMutex_;
    // The number of the next entry of each stand-in's log to report.
    std::size_t batches_ = 0, hitBatches_ = 0, requests_ = 0, faults_ = 0, analyticsFaults_ = 0, calls_ = 0,
                functionFaults_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace demo
