#pragma once
// A stand-in for the cloud functions on 127.0.0.1: it takes invocations
// (POST /2015-03-31/functions/<name>/invocations), checks each one as the service would (method, path, content
// type, the Signature Version 4 signature for "lambda" under its own key pair, a JSON payload) and records the
// calls it accepts. A call that breaks a rule is answered 400 and listed in `faults()`, so a test can insist
// there were none.
//
// Valid calls get the scripted answers in order, then the standing answer (the result null at first). Answers
// can be held back until a test lets them go, to keep a call in flight.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/JSON.h"
#include "platform/net/SigV4.h"
#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

class FunctionStandIn {
public:
    struct Answer {
        int status = 200;
        // Sent as is.
        std::string body = "null";
        // The "X-Amz-Function-Error" field, when set.
        std::optional<std::string> functionError;

        // The function's result.
        static Answer result(const platform::Json& json);
        // The function ran and failed with `type` and `message`.
        static Answer failure(const std::string& type, const std::string& message);
        // The service refused the call.
        static Answer refusal(int status, const std::string& type, const std::string& message);
    };

    struct Call {
        std::string functionName;
        platform::Json payload;
    };

    // Made-up keys for loopback tests only (the same pair as the delivery stream's stand-in).
    static platform::SigningCredentials testCredentials();
    static constexpr const char* kRegion = "eu-central-1";

    // On `port` of 127.0.0.1, or on a free one when it is 0.
    explicit FunctionStandIn(platform::SigningCredentials credentials = testCredentials(),
                             std::string region = kRegion, int port = 0);
    ~FunctionStandIn();
    FunctionStandIn(const FunctionStandIn&) = delete;
    FunctionStandIn& operator=(const FunctionStandIn&) = delete;

    // "http://127.0.0.1:<port>"
    std::string endpoint() const;

    // The answers to the next valid calls, after those already scripted.
    void answerNext(std::vector<Answer> answers);
    // The answer once the script is used up.
    void answerThereafter(Answer answer);
    // While held, valid calls are recorded at once but wait for their answer until `release()`.
    void hold();
    void release();

    // Every call that reached the stand-in, valid or not.
    std::size_t callCount() const;
    // The valid calls, in order of arrival.
    std::vector<Call> calls() const;
    // One line per call that broke a rule of the service.
    std::vector<std::string> faults() const;

    // From now on only the newest `count` valid calls and faults are kept (all of them at first); the numbers
    // below count every one that arrived.
    void keepAtMost(std::size_t count);
    // The valid calls (or faults) numbered `from` and later, in order of arrival.
    RecentLog<Call>::Since callsSince(std::size_t from) const;
    RecentLog<std::string>::Since faultsSince(std::size_t from) const;

private:
    Answer handle(const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
    std::string checkSignature(const std::string& method, const std::string& path,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body) const;

    const platform::SigningCredentials credentials_;
    const std::string region_;
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::deque<Answer> script_;
    Answer thereafter_;
    std::size_t callCount_ = 0;
    RecentLog<Call> calls_;
    RecentLog<std::string> faults_;
};

}  // namespace testing_support
