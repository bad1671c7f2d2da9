/*
 * Sends a batch of records to a Firehose delivery stream and sorts the service's answer into what
 * the caller should do next. putRecordBatch stamps the current Unix second, and makeRequest writes
 * the JSON body with each record Base64-encoded and signs it for the region. The session task's
 * result goes through readAnswer to the completion. readAnswer yields Cancelled, Failed,
 * RetryLater, or Answered with one refused flag per record in request order. recordCost and
 * requestOverhead let a caller size a batch before building it.
 */
#include "platform/cloud/DeliveryStreamClient.h"

#include <cmath>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"

namespace platform {

namespace {

constexpr const char* kTarget = "Firehose_20150804.PutRecordBatch";
constexpr const char* kService = "firehose";
// {"Data":""} and the comma between records.
constexpr std::size_t kRecordFraming = 12;

// The error type of a refused call: the "x-amzn-ErrorType" field ("Type:detail") or the body's "__type"
// ("namespace#Type") or "code".
std::string errorType(const std::optional<Json>& json, const HTTPURLResponse& response) {
    // The header takes precedence, and its part before ':' is the type. In the body, "__type" is
    // tried before "code", and only the text after its last '#' is kept, so
    // "ns#ThrottlingException" gives "ThrottlingException".
    if (const auto field = response.value("x-amzn-ErrorType")) return field->substr(0, field->find(':'));
    if (json && json->is_object()) {
        for (const char* key : {"__type", "code"}) {
            const auto found = json->find(key);
            if (found != json->end() && found->is_string()) {
                const std::string type = found->get<std::string>();
                const auto hash = type.rfind('#');
                return hash == std::string::npos ? type : type.substr(hash + 1);
            }
        }
    }
    return {};
}

std::string errorMessage(const std::optional<Json>& json) {
    if (!json || !json->is_object()) return {};
    for (const char* key : {"message", "Message"}) {
        const auto found = json->find(key);
        if (found != json->end() && found->is_string()) {
            std::string message = found->get<std::string>();
            // A long service message is cut to 200 bytes so the error description stays short.
            if (message.size() > 200) message = message.substr(0, 200) + "...";
            return message;
        }
    }
    return {};
}

bool isThrottling(std::string_view type) {
    // Compared exactly, case included; readAnswer consults this only for status 400.
    for (const char* name : {"ThrottlingException", "Throttling", "ThrottledException", "RequestThrottledException",
                             "TooManyRequestsException", "ProvisionedThroughputExceededException",
                             "RequestLimitExceeded", "LimitExceededException", "SlowDown"}) {
        if (type == name) return true;
    }
    return false;
}

using BatchResult = DeliveryStreamClient::BatchResult;

BatchResult outcome(BatchResult::Kind kind, std::optional<Error> error) {
    BatchResult result;
    result.kind = kind;
    result.error = std::move(error);
    return result;
}

}  // namespace

Error makeDeliveryStreamError(DeliveryStreamErrorCode code, std::string description) {
    return Error{kDeliveryStreamErrorDomain, static_cast<int>(code), std::move(description)};
}

bool isValidDeliveryStreamName(std::string_view name) {
    // Accepts 1 to 64 ASCII letters, digits, '_', '.' or '-'.
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '.' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::size_t DeliveryStreamClient::BatchResult::refusedCount() const {
    std::size_t count = 0;
    for (const bool flag : refused) count += flag ? 1 : 0;
    return count;
}

DeliveryStreamClient::DeliveryStreamClient(URL endpoint, std::string region, SigningCredentials credentials,
                                           std::shared_ptr<URLSession> session)
    : endpoint_(std::move(endpoint)),
      region_(std::move(region)),
      credentials_(std::move(credentials)),
      session_(std::move(session)) {}

// Base64 fills whole 4-character groups: 10 bytes give 4 × 4 = 16 characters, plus 12 of framing,
// for 28.
std::size_t DeliveryStreamClient::recordCost(std::size_t dataBytes) { return 4 * ((dataBytes + 2) / 3) + kRecordFraming; }

// The fixed text is 36 bytes. For one or more records, 35 plus their recordCost equals the body's
// length, because the first record's cost counts a comma the body does not have.
std::size_t DeliveryStreamClient::requestOverhead(std::string_view streamName) {
    // {"DeliveryStreamName":"<name>","Records":[]} with the name as JSON text.
    return compactJson(Json(std::string(streamName))).size() + 35;
}

URLRequest DeliveryStreamClient::makeRequest(std::string_view streamName, const std::vector<const Data*>& records,
                                             std::int64_t unixTime) const {
    std::string body = "{\"DeliveryStreamName\":" + compactJson(Json(std::string(streamName))) + ",\"Records\":[";
    // The 2 counts the closing "]}"; reserving the estimate up front keeps the loop from
    // reallocating on large batches.
    std::size_t size = body.size() + 2;
    for (const Data* record : records) size += recordCost(record->size());
    body.reserve(size);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) body += ',';
        body += "{\"Data\":\"";
        body += encodeBase64(*records[i]);
        body += "\"}";
    }
    body += "]}";

    return makeSignedJsonRequest({"POST", endpoint_, kTarget, std::move(body)}, credentials_, region_, kService,
                                 unixTime);
}

std::shared_ptr<DataTask> DeliveryStreamClient::putRecordBatch(std::string_view streamName,
                                                               const std::vector<const Data*>& records,
                                                               Completion completion) const {
    // Clock counts from a reference date; the offset moves it to Unix time, and the signature uses
    // whole seconds.
    const double unixNow = Clock::current().now() + kReferenceDateUnixOffset;
    const auto unixTime = static_cast<std::int64_t>(std::floor(unixNow));
    const std::size_t count = records.size();
    // The records are copied into the body here, so their pointers need not outlive this call;
    // only the count is kept, for checking the answer.
    auto task = session_->dataTask(makeRequest(streamName, records, unixTime),
                                   [count, completion = std::move(completion)](auto body, auto response, auto error) {
                                       completion(readAnswer(body, response, error, count));
                                   });
    // The returned task can be cancelled, and readAnswer reports that as Cancelled.
    task->resume();
    return task;
}

DeliveryStreamClient::BatchResult DeliveryStreamClient::readAnswer(const std::optional<Data>& body,
                                                                   const std::optional<HTTPURLResponse>& response,
                                                                   const std::optional<Error>& error,
                                                                   std::size_t recordCount) {
    using Kind = BatchResult::Kind;
    if (error || !response) {
        // A missing response without an error counts as an unknown URL error, and so as
        // RetryLater.
        const Error failure = error.value_or(makeURLError(URLErrorCode::Unknown));
        if (failure.domain == kURLErrorDomain) {
            switch (static_cast<URLErrorCode>(failure.code)) {
                case URLErrorCode::Cancelled: return outcome(Kind::Cancelled, failure);
                // A malformed or unsupported address will not improve on retry, so these fail
                // outright; every other transport failure is retried.
                case URLErrorCode::BadURL:
                case URLErrorCode::UnsupportedURL: return outcome(Kind::Failed, failure);
                default: break;
            }
        }
        return outcome(Kind::RetryLater, failure);
    }

    const std::string text = body ? std::string(body->begin(), body->end()) : std::string();
    const std::optional<Json> json = parseJson(text);
    const int status = response->statusCode;
    if (status != 200) {
        const std::string type = errorType(json, *response);
        const std::string message = errorMessage(json);
        std::string description = "The delivery stream answered " + std::to_string(status);
        if (!type.empty()) description += " (" + type + ")";
        if (!message.empty()) description += ": " + message;
        Error failure = makeDeliveryStreamError(DeliveryStreamErrorCode::ServiceError, std::move(description));
        // Server errors, 429, and a 400 with a throttling type are retried, and any other status
        // fails. For example, 400 with "ThrottlingException" and message "Rate exceeded" gives
        // RetryLater with "The delivery stream answered 400 (ThrottlingException): Rate exceeded".
        const bool retry = status >= 500 || status == 429 || (status == 400 && isThrottling(type));
        return outcome(retry ? Kind::RetryLater : Kind::Failed, std::move(failure));
    }

    const auto unreadable = [] {
        return outcome(Kind::Failed, makeDeliveryStreamError(DeliveryStreamErrorCode::UnreadableAnswer,
                                                             "The delivery stream's answer could not be read"));
    };
    if (!json || !json->is_object()) return unreadable();
    const auto responses = json->find("RequestResponses");
    // The flags only line up with the records when there is exactly one entry per record sent, so
    // any other length is unreadable.
    if (responses == json->end() || !responses->is_array() || responses->size() != recordCount) return unreadable();

    BatchResult result;
    result.kind = Kind::Answered;
    result.refused.reserve(recordCount);
    for (const auto& entry : *responses) {
        // One malformed entry makes the whole answer unreadable, discarding the flags gathered so
        // far.
        if (!entry.is_object()) return unreadable();
        const auto code = entry.find("ErrorCode");
        const auto id = entry.find("RecordId");
        const bool hasCode = code != entry.end() && code->is_string() && !code->get<std::string>().empty();
        const bool accepted = !hasCode && id != entry.end() && id->is_string();
        result.refused.push_back(!accepted);
        // The batch stays Answered even with refusals. The error holds only the first refused
        // record's reason, and refusedCount tells how many were refused.
        if (!accepted && !result.error) {
            std::string reason = hasCode ? code->get<std::string>() : std::string("no record id");
            result.error = makeDeliveryStreamError(DeliveryStreamErrorCode::RecordsRejected, std::move(reason));
        }
    }
    return result;
}

}  // namespace platform
