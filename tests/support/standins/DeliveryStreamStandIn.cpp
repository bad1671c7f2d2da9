/*
 * Plays the delivery stream service over loopback HTTP for tests. Every POST goes to one handler,
 * which counts the call, may hold it, and otherwise hands method, path, headers and body to
 * handle(). handle() checks the call against the service's rules in a fixed order, logs any broken
 * rule to faults_, then takes the next scripted answer or the standing one and, on acceptance,
 * stores a Batch in accepted_. All mutable state sits behind mutex_, which the server's threads
 * and the test's calls share.
 */
#include "support/standins/DeliveryStreamStandIn.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <httplib.h>


#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSON.h"
#include "support/standins/SignatureCheck.h"

namespace testing_support {

using platform::Json;

namespace {

std::string errorBody(const std::string& type, const std::string& message) {
    return platform::compactJson(Json{{"__type", type}, {"message", message}});
}

}  // namespace

platform::SigningCredentials DeliveryStreamStandIn::testCredentials() {
    return {"AKIDLOOPBACKTEST0001", "loopback/test/secret/0000000000000000000", std::nullopt};
}

DeliveryStreamStandIn::DeliveryStreamStandIn(platform::SigningCredentials credentials, std::string region,
                                             int port)
    : credentials_(std::move(credentials)), region_(std::move(region)), server_(std::make_unique<httplib::Server>()) {
    // One request per connection, so that tearing the stand-in down never waits for an idle connection.
    server_->set_keep_alive_max_count(1);
    // The pattern matches every path, so a wrong path still reaches handle() and is logged as a
    // fault instead of being turned away by the library.
    server_->Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        {
            // This lock ends before handle() runs, because handle() locks mutex_ itself and
            // std::mutex is not recursive. Counting comes first, so held and invalid calls show in
            // callCount() too.
            std::unique_lock lock(mutex_);
            ++calls_;
            if (holdSeconds_ > 0) {
                // Waits out the hold, or until the destructor sets ending_. holdCalls(0) does not
                // wake a call that is already waiting, because only the destructor notifies
                // released_. A held call never reaches handle(), so it uses no script entry and
                // records nothing.
                released_.wait_for(lock, std::chrono::duration<double>(holdSeconds_), [this] { return ending_; });
                res.status = 503;
                res.set_content(errorBody("ServiceUnavailableException", "held"), "application/x-amz-json-1.1");
                return;
            }
        }
        std::vector<std::pair<std::string, std::string>> headers(req.headers.begin(), req.headers.end());
        const Reply reply = handle(req.method, req.path, headers, req.body);
        res.status = reply.status;
        res.set_content(reply.body, "application/x-amz-json-1.1");
    });
    serving_.start(*server_, port, "delivery stream stand-in");
}

DeliveryStreamStandIn::~DeliveryStreamStandIn() {
    {
        // ending_ is set under the lock before every waiter is woken, so held calls stop waiting
        // at once instead of running out their seconds while the server stops.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    released_.notify_all();
    serving_.stop();
}

std::string DeliveryStreamStandIn::endpoint() const { return "http://127.0.0.1:" + std::to_string(serving_.port()); }

// Appends to the script: answerNext({Throttle}) followed by answerNext({ServerError}) makes the
// next two valid calls throttle and then fail with 500.
void DeliveryStreamStandIn::answerNext(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
}

void DeliveryStreamStandIn::answerThereafter(Answer answer) {
    std::lock_guard lock(mutex_);
    thereafter_ = answer;
}

void DeliveryStreamStandIn::refuseRecords(std::function<bool(std::string_view)> refuse, std::string errorCode) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(refuse);
    refuseCode_ = std::move(errorCode);
}

void DeliveryStreamStandIn::holdCalls(double seconds) {
    std::lock_guard lock(mutex_);
    holdSeconds_ = seconds;
}

std::size_t DeliveryStreamStandIn::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<DeliveryStreamStandIn::Batch> DeliveryStreamStandIn::acceptedBatches() const {
    std::lock_guard lock(mutex_);
    return accepted_.kept();
}

// Flattens the kept batches in arrival order. Refused records never entered a batch, so they are
// absent here.
std::vector<std::string> DeliveryStreamStandIn::acceptedRecords() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> records;
    for (const auto& batch : accepted_.keptEntries()) records.insert(records.end(), batch.records.begin(), batch.records.end());
    return records;
}

std::vector<std::string> DeliveryStreamStandIn::faults() const {
    std::lock_guard lock(mutex_);
    return faults_.kept();
}

void DeliveryStreamStandIn::keepAtMost(std::size_t count) {
    std::lock_guard lock(mutex_);
    accepted_.keepAtMost(count);
    faults_.keepAtMost(count);
}

RecentLog<DeliveryStreamStandIn::Batch>::Since DeliveryStreamStandIn::acceptedBatchesSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return accepted_.since(from);
}

RecentLog<std::string>::Since DeliveryStreamStandIn::faultsSince(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return faults_.since(from);
}

std::string DeliveryStreamStandIn::checkSignature(const std::string& method, const std::string& path,
                                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                                  const std::string& body) const {
    return checkSignatureV4(method, path, headers, body, credentials_, region_, "firehose",
                            {"content-type", "host", "x-amz-date", "x-amz-target"});
}

DeliveryStreamStandIn::Reply DeliveryStreamStandIn::handle(
    const std::string& method, const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers,
    const std::string& body) {
    std::lock_guard lock(mutex_);
    // Only the first broken rule is logged and answered 400, and a faulty call takes no scripted
    // answer.
    auto fault = [this](const std::string& type, const std::string& reason) {
        faults_.add(reason);
        return Reply{400, errorBody(type, reason)};
    };

    if (path != "/") return fault("UnknownOperationException", "path " + path);
    if (headerField(headers, "X-Amz-Target") != "Firehose_20150804.PutRecordBatch") {
        return fault("UnknownOperationException", "target " + headerField(headers, "X-Amz-Target"));
    }
    if (headerField(headers, "Content-Type") != "application/x-amz-json-1.1") {
        return fault("SerializationException", "content type " + headerField(headers, "Content-Type"));
    }
    if (const std::string reason = checkSignature(method, path, headers, body); !reason.empty()) {
        return fault("InvalidSignatureException", reason);
    }
    if (body.size() > platform::kDeliveryStreamMaxBatchBytes) {
        return fault("InvalidArgumentException", "a body of " + std::to_string(body.size()) + " bytes");
    }
    const auto json = platform::parseJson(body);
    if (!json || !json->is_object() || !json->contains("DeliveryStreamName") ||
        !(*json)["DeliveryStreamName"].is_string() || !json->contains("Records") || !(*json)["Records"].is_array()) {
        return fault("SerializationException", "a body without a stream name and records");
    }
    const auto& records = (*json)["Records"];
    if (records.empty() || records.size() > platform::kDeliveryStreamMaxRecordsPerBatch) {
        return fault("InvalidArgumentException", std::to_string(records.size()) + " records in one call");
    }
    std::vector<std::string> decoded;
    for (const auto& record : records) {
        if (!record.is_object() || !record.contains("Data") || !record["Data"].is_string()) {
            return fault("SerializationException", "a record without data");
        }
        // The size limit applies to the decoded bytes, not to the base64 text.
        const auto data = platform::decodeBase64(record["Data"].get<std::string>());
        if (!data) return fault("SerializationException", "record data that is not base64");
        if (data->size() > platform::kDeliveryStreamMaxRecordBytes) {
            return fault("InvalidArgumentException", "a record of " + std::to_string(data->size()) + " bytes");
        }
        decoded.emplace_back(data->begin(), data->end());
    }

    // A script entry is used up by the first call that passes every check, whatever the entry is.
    // Answers other than Accept record no batch.
    Answer answer = thereafter_;
    if (!script_.empty()) {
        answer = script_.front();
        script_.pop_front();
    }
    switch (answer) {
        case Answer::ServerError: return {500, errorBody("InternalFailure", "stand-in server error")};
        case Answer::Throttle: return {400, errorBody("ThrottlingException", "Rate exceeded")};
        case Answer::NoSuchStream: return {400, errorBody("ResourceNotFoundException", "no such stream")};
        case Answer::Accept: break;
    }

    // recordsSent counts every record of the call, refused ones included, while records keeps only
    // the accepted ones. A call with all its records refused still adds a batch, with records
    // empty.
    Batch batch;
    batch.streamName = (*json)["DeliveryStreamName"].get<std::string>();
    batch.recordsSent = decoded.size();
    batch.bodyBytes = body.size();
    Json responses = Json::array();
    std::size_t failed = 0;
    for (auto& data : decoded) {
        if (refuse_ && refuse_(data)) {
            ++failed;
            responses.push_back({{"ErrorCode", refuseCode_}, {"ErrorMessage", "refused by the stand-in"}});
        } else {
            // IDs run on across calls and skip refused records. Two calls of three records, each
            // with its middle record refused, give record-1 and record-2, then record-3 and
            // record-4.
            responses.push_back({{"RecordId", "record-" + std::to_string(nextRecordId_++)}});
            batch.records.push_back(std::move(data));
        }
    }
    accepted_.add(std::move(batch));
    return {200, platform::compactJson(
                     Json{{"FailedPutCount", failed}, {"Encrypted", false}, {"RequestResponses", responses}})};
}

}  // namespace testing_support
