/*
 * Plays the cloud function service over loopback HTTP for tests. Every POST goes to handle(),
 * which counts the call and checks path, content type, signature and payload in that order. It
 * logs the first broken rule to faults_, and records each valid call before choosing its answer
 * from the script or the standing answer. hold() and release() share released_ with handle(), so a
 * valid call can be kept waiting for its answer while the test inspects it.
 */
#include "support/standins/FunctionStandIn.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <httplib.h>


#include "support/standins/DeliveryStreamStandIn.h"
#include "support/standins/SignatureCheck.h"

namespace testing_support {

using platform::Json;

namespace {

}  // namespace

FunctionStandIn::Answer FunctionStandIn::Answer::result(const Json& json) {
    return Answer{200, platform::compactJson(json), std::nullopt};
}

// A failed run still has status 200; what marks it is the "Unhandled" value sent in the
// X-Amz-Function-Error header. refusal(), by contrast, sets the status itself.
FunctionStandIn::Answer FunctionStandIn::Answer::failure(const std::string& type, const std::string& message) {
    return Answer{200, platform::compactJson(Json{{"errorType", type}, {"errorMessage", message}}), "Unhandled"};
}

FunctionStandIn::Answer FunctionStandIn::Answer::refusal(int status, const std::string& type,
                                                         const std::string& message) {
    return Answer{status, platform::compactJson(Json{{"Type", "User"}, {"__type", type}, {"message", message}}),
                  std::nullopt};
}

platform::SigningCredentials FunctionStandIn::testCredentials() { return DeliveryStreamStandIn::testCredentials(); }

FunctionStandIn::FunctionStandIn(platform::SigningCredentials credentials, std::string region, int port)
    : credentials_(std::move(credentials)), region_(std::move(region)), server_(std::make_unique<httplib::Server>()) {
    // One request per connection, so that tearing the stand-in down never waits for an idle connection.
    server_->set_keep_alive_max_count(1);
    server_->Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::vector<std::pair<std::string, std::string>> headers(req.headers.begin(), req.headers.end());
        const Answer answer = handle(req.method, req.path, headers, req.body);
        res.status = answer.status;
        if (answer.functionError) res.set_header("X-Amz-Function-Error", *answer.functionError);
        res.set_content(answer.body, "application/json");
    });
    serving_.start(*server_, port, "function stand-in");
}

// Releasing first lets any call still held return its answer before the server stops.
FunctionStandIn::~FunctionStandIn() {
    release();
    serving_.stop();
}

std::string FunctionStandIn::endpoint() const { return "http://127.0.0.1:" + std::to_string(serving_.port()); }

void FunctionStandIn::answerNext(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
}

void FunctionStandIn::answerThereafter(Answer answer) {
    std::lock_guard lock(mutex_);
    thereafter_ = std::move(answer);
}

void FunctionStandIn::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FunctionStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

std::size_t FunctionStandIn::callCount() const {
    std::lock_guard lock(mutex_);
    return callCount_;
}

std::vector<FunctionStandIn::Call> FunctionStandIn::calls() const {
    std::lock_guard lock(mutex_);
    return calls_.kept();
}

std::vector<std::string> FunctionStandIn::faults() const {
    std::lock_guard lock(mutex_);
    return faults_.kept();
}

void FunctionStandIn::keepAtMost(std::size_t count) {
    std::lock_guard lock(mutex_);
    calls_.keepAtMost(count);
    faults_.keepAtMost(count);
}

RecentLog<FunctionStandIn::Call>::Since FunctionStandIn::callsSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return calls_.since(from);
}

RecentLog<std::string>::Since FunctionStandIn::faultsSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return faults_.since(from);
}

std::string FunctionStandIn::checkSignature(const std::string& method, const std::string& path,
                                            const std::vector<std::pair<std::string, std::string>>& headers,
                                            const std::string& body) const {
    return checkSignatureV4(method, path, headers, body, credentials_, region_, "lambda",
                            {"content-type", "host", "x-amz-date"});
}

FunctionStandIn::Answer FunctionStandIn::handle(const std::string& method, const std::string& path,
                                                const std::vector<std::pair<std::string, std::string>>& headers,
                                                const std::string& body) {
    // The counter goes up before any check, so faulty calls count too.
    std::unique_lock lock(mutex_);
    ++callCount_;
    auto fault = [this](const std::string& type, const std::string& reason) {
        faults_.add(reason);
        return Answer::refusal(400, type, reason);
    };

    const std::string prefix = "/2015-03-31/functions/";
    const std::string suffix = "/invocations";
    // The name is what lies between prefix and suffix, and it must be non-empty and free of
    // slashes. "/2015-03-31/functions/f/invocations" gives "f", while ".../functions//invocations"
    // and ".../functions/a/b/invocations" are faults.
    if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() <= prefix.size() + suffix.size()) {
        return fault("UnknownOperationException", "path " + path);
    }
    const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (name.find('/') != std::string::npos) return fault("UnknownOperationException", "path " + path);
    // Compared case-insensitively and as a prefix, so "application/json; charset=utf-8" passes
    // too.
    if (lowercasedASCII(headerField(headers, "Content-Type")).rfind("application/json", 0) != 0) {
        return fault("UnsupportedMediaTypeException", "content type " + headerField(headers, "Content-Type"));
    }
    if (const std::string reason = checkSignature(method, path, headers, body); !reason.empty()) {
        return fault("InvalidSignatureException", reason);
    }
    // Fragments are allowed, so a bare payload such as 42 or "text" is valid.
    auto payload = platform::parseJson(body, platform::JsonReading::FragmentsAllowed);
    if (!payload) return fault("InvalidRequestContentException", "a payload that is not JSON");
    // Recorded before the answer is chosen and before any hold, so calls() already shows a call
    // that is still waiting.
    calls_.add(Call{name, std::move(*payload)});

    Answer answer = thereafter_;
    if (!script_.empty()) {
        answer = script_.front();
        script_.pop_front();
    }
    // The answer is chosen before waiting, so held calls keep their arrival order in the script.
    // wait() gives up mutex_ while blocked, so other calls, the getters and release() go on.
    // Faulty calls return earlier and are never held.
    released_.wait(lock, [this] { return !held_; });
    return answer;
}

}  // namespace testing_support
