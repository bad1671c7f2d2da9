#pragma once
// A stand-in for the analytics collector's batch address on 127.0.0.1. It checks each call as the collector
// would (POST to the batch path, at most 20 hits and 16 KiB of body, every hit at most 8 KiB and with the
// version, tracking id, client id and hit type) and records the hits of the calls it accepts, decoded. A call
// that breaks a rule is answered 400 and listed in `faults()`. Scripted answers (a server error, or refusing
// another status) let tests show that hits are kept and tried again.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

class AnalyticsStandIn {
public:
    using Hit = std::map<std::string, std::string>;

    struct Batch {
        std::vector<Hit> hits;
        std::size_t bodyBytes = 0;
    };

    // On `port` of 127.0.0.1, or on a free one when it is 0.
    explicit AnalyticsStandIn(int port = 0);
    ~AnalyticsStandIn();
    AnalyticsStandIn(const AnalyticsStandIn&) = delete;
    AnalyticsStandIn& operator=(const AnalyticsStandIn&) = delete;

    // "http://127.0.0.1:<port>/batch"
    std::string endpoint() const;

    // The status codes of the next valid calls (a 2xx accepts); after them every valid call is accepted.
    void answerNext(std::vector<int> statuses);

    std::size_t callCount() const;
    std::vector<Batch> acceptedBatches() const;
    // Every accepted hit, in order of arrival.
    std::vector<Hit> acceptedHits() const;
    std::vector<std::string> faults() const;

    // From now on only the newest `count` accepted batches and faults are kept (all of them at first); the
    // numbers below count every one that arrived.
    void keepAtMost(std::size_t count);
    // The accepted batches (or faults) numbered `from` and later, in order of arrival.
    RecentLog<Batch>::Since acceptedBatchesSince(std::size_t from) const;
    RecentLog<std::string>::Since faultsSince(std::size_t from) const;

private:
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::deque<int> script_;
    std::size_t calls_ = 0;
    RecentLog<Batch> accepted_;
    RecentLog<std::string> faults_;
};

}  // namespace testing_support
