#pragma once
// A stand-in for the delivery stream on 127.0.0.1: it takes `PutRecordBatch` calls, checks each one as the
// service would (method, target, content type, the Signature Version 4 signature under its own key pair, the
// body's form and the limits of 500 records, 1,024,000 bytes per record and 4 MiB per request) and records
// the batches it accepts. A call that breaks any rule is answered 400 and listed in `faults()`, so a test can
// insist there were none.
//
// Valid calls get the scripted answers in order (accept, a server error, throttling), then acceptance. Within
// an accepted call, records can be refused one by one (a partial failure).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/SigV4.h"
#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

class DeliveryStreamStandIn {
public:
    enum class Answer {
        Accept,
        // 500 InternalFailure
        ServerError,
        // 400 ThrottlingException
        Throttle,
        // 400 ResourceNotFoundException: a refusal that no retry changes
        NoSuchStream,
    };

    struct Batch {
        std::string streamName;
        // The records the stand-in accepted, decoded, in the order of the call.
        std::vector<std::string> records;
        // How many records the call carried, and its body's size.
        std::size_t recordsSent = 0;
        std::size_t bodyBytes = 0;
    };

    // Made-up keys for loopback tests only.
    static platform::SigningCredentials testCredentials();
    static constexpr const char* kRegion = "eu-central-1";

    // On `port` of 127.0.0.1, or on a free one when it is 0.
    explicit DeliveryStreamStandIn(platform::SigningCredentials credentials = testCredentials(),
                                   std::string region = kRegion, int port = 0);
    ~DeliveryStreamStandIn();
    DeliveryStreamStandIn(const DeliveryStreamStandIn&) = delete;
    DeliveryStreamStandIn& operator=(const DeliveryStreamStandIn&) = delete;

    // "http://127.0.0.1:<port>"
    std::string endpoint() const;

    // The answers to the next valid calls, after those already scripted.
    void answerNext(std::vector<Answer> answers);
    // The answer once the script is used up (acceptance at first).
    void answerThereafter(Answer answer);
    // Within accepted calls, refuses the records for which `refuse` holds, with `errorCode`; none clears it.
    void refuseRecords(std::function<bool(std::string_view data)> refuse,
                       std::string errorCode = "ServiceUnavailableException");

    // Every call from now on is held unanswered for `seconds` (or until the stand-in ends), then answered 503
    // with nothing recorded: a stream that does not answer. 0: calls are answered at once again.
    void holdCalls(double seconds);

    // Every call that reached the stand-in, valid or not (held ones included).
    std::size_t callCount() const;
    // The calls answered 200, with the records accepted in each.
    std::vector<Batch> acceptedBatches() const;
    // Every record accepted so far, in order of arrival.
    std::vector<std::string> acceptedRecords() const;
    // One line per call that broke a rule of the service.
    std::vector<std::string> faults() const;

    // From now on only the newest `count` accepted batches and faults are kept (all of them at first); the
    // numbers below count every one that arrived.
    void keepAtMost(std::size_t count);
    // The accepted batches (or faults) numbered `from` and later, in order of arrival.
    RecentLog<Batch>::Since acceptedBatchesSince(std::size_t from) const;
    RecentLog<std::string>::Since faultsSince(std::size_t from) const;

private:
    struct Reply {
        int status = 200;
        std::string body;
    };
    Reply handle(const std::string& method, const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
    // The reason the call breaks a rule of the service, or empty.
    std::string checkSignature(const std::string& method, const std::string& path,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body) const;

    const platform::SigningCredentials credentials_;
    const std::string region_;
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    double holdSeconds_ = 0;
    bool ending_ = false;
    std::deque<Answer> script_;
    Answer thereafter_ = Answer::Accept;
    std::function<bool(std::string_view)> refuse_;
    std::string refuseCode_;
    std::size_t calls_ = 0;
    std::size_t nextRecordId_ = 1;
    RecentLog<Batch> accepted_;
    RecentLog<std::string> faults_;
};

}  // namespace testing_support
