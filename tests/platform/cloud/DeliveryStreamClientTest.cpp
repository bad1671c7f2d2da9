// The delivery stream's wire format: record data in base64, the request body whose size the batching relies
// on, and how each kind of answer is read (accepted, refused in part, retry later, failed).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSON.h"

using platform::Data;
using platform::DeliveryStreamClient;
using platform::Error;
using platform::HTTPURLResponse;
using platform::URL;
using platform::URLErrorCode;
using Kind = platform::DeliveryStreamClient::BatchResult::Kind;

namespace {

// Copies the characters as bytes one for one; an empty view gives empty Data.
Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

// Dereferences the result without a check, so it is only given well-formed addresses.
URL makeURL(const std::string& text) { return *URL::make(text); }

TEST(DeliveryStreamClientTest, RequestIsASignedJsonCallWhoseSizeTheBatchingCanPredict) {
    // The secret "loopback-secret" is passed here so the last check of this test can make sure no
    // header carries it.
    DeliveryStreamClient client(makeURL("http://127.0.0.1:8082"), "eu-central-1",
                                {"AKIDLOOPBACKTEST0001", "loopback-secret", std::nullopt}, nullptr);
    const Data first = bytes("{\"a\":1}\n");
    // An empty record is included so the cost formula is also checked at zero length.
    const Data second = bytes("");
    const Data third(1000, 0xAB);
    // The records are passed by pointer and the time as seconds. The time sets the X-Amz-Date
    // header and the date part of the credential scope checked below.
    const auto request = client.makeRequest("tovekast-stream", {&first, &second, &third}, 1700000000);

    ASSERT_TRUE(request.httpBody);
    const std::string body(request.httpBody->begin(), request.httpBody->end());
    const auto json = platform::parseJson(body);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["DeliveryStreamName"], "tovekast-stream");
    ASSERT_EQ((*json)["Records"].size(), 3u);
    EXPECT_EQ(platform::decodeBase64((*json)["Records"][0]["Data"].get<std::string>()), first);
    EXPECT_EQ(platform::decodeBase64((*json)["Records"][2]["Data"].get<std::string>()), third);
    // The body length must equal a fixed overhead for the stream name plus one cost per record.
    // This lets the recorder size a batch from record lengths alone, without building the request.
    EXPECT_EQ(body.size(), DeliveryStreamClient::requestOverhead("tovekast-stream") +
                               DeliveryStreamClient::recordCost(first.size()) +
                               DeliveryStreamClient::recordCost(second.size()) +
                               DeliveryStreamClient::recordCost(third.size()));

    EXPECT_EQ(request.httpMethod, "POST");
    auto fieldOf = [&](const std::string& name) {
        for (const auto& [key, value] : request.headers) {
            if (key == name) return value;
        }
        return std::string("<none>");
    };
    EXPECT_EQ(fieldOf("Host"), "127.0.0.1:8082");
    EXPECT_EQ(fieldOf("Content-Type"), "application/x-amz-json-1.1");
    EXPECT_EQ(fieldOf("X-Amz-Target"), "Firehose_20150804.PutRecordBatch");
    EXPECT_EQ(fieldOf("X-Amz-Date"), "20231114T221320Z");
    // Only the start of the Authorization value is fixed; the signature after "Signature=" depends
    // on the whole request.
    EXPECT_TRUE(fieldOf("Authorization")
                    .starts_with("AWS4-HMAC-SHA256 Credential=AKIDLOOPBACKTEST0001/20231114/eu-central-1/firehose/"
                                 "aws4_request, SignedHeaders=content-type;host;x-amz-date;x-amz-target, Signature="));
    // The secret must appear in no header value, the Authorization one included.
    for (const auto& [key, value] : request.headers) EXPECT_EQ(value.find("loopback-secret"), std::string::npos) << key;
}

TEST(DeliveryStreamClientTest, AnswersAreToldApart) {
    struct Case {
        std::string name;
        std::optional<int> status;  // none: a transport error
        std::string body;
        std::optional<URLErrorCode> transportError;
        std::size_t records;
        Kind kind;
        std::vector<bool> refused;
        int errorCode;  // 0: no error expected
    };
    const std::string accepted2 = R"({"FailedPutCount":0,"RequestResponses":[{"RecordId":"a"},{"RecordId":"b"}]})";
    const std::string partial = R"({"FailedPutCount":1,"RequestResponses":[{"RecordId":"a"},)"
                                R"({"ErrorCode":"ServiceUnavailableException","ErrorMessage":"busy"},{"RecordId":"c"}]})";
    // The expected codes are taken from the enum, so the table does not depend on their numbers.
    const auto records = static_cast<int>(platform::DeliveryStreamErrorCode::RecordsRejected);
    const auto service = static_cast<int>(platform::DeliveryStreamErrorCode::ServiceError);
    const auto unreadable = static_cast<int>(platform::DeliveryStreamErrorCode::UnreadableAnswer);
    // Throttling is recognised by the error type, also after a '#' namespace prefix. It is retried
    // like a 5xx or 429 answer, while other 4xx answers fail at once. A body that is not JSON, or
    // that has fewer entries than records, is unreadable. An entry without a record id counts as
    // refused.
    const std::vector<Case> cases = {
        {"all accepted", 200, accepted2, {}, 2, Kind::Answered, {false, false}, 0},
        {"one refused", 200, partial, {}, 3, Kind::Answered, {false, true, false}, records},
        {"entry without an id", 200, R"({"RequestResponses":[{}]})", {}, 1, Kind::Answered, {true}, records},
        {"fewer answers than records", 200, accepted2, {}, 3, Kind::Failed, {}, unreadable},
        {"not JSON", 200, "<html>", {}, 1, Kind::Failed, {}, unreadable},
        {"server error", 500, R"({"__type":"InternalFailure"})", {}, 1, Kind::RetryLater, {}, service},
        {"unavailable", 503, "", {}, 1, Kind::RetryLater, {}, service},
        {"too many requests", 429, "", {}, 1, Kind::RetryLater, {}, service},
        {"throttled", 400, R"({"__type":"ThrottlingException","message":"Rate exceeded"})", {}, 1, Kind::RetryLater,
         {}, service},
        {"throttled, namespaced type", 400, R"({"__type":"com.amazon.coral#ThrottlingException"})", {}, 1,
         Kind::RetryLater, {}, service},
        {"no such stream", 400, R"({"__type":"ResourceNotFoundException"})", {}, 1, Kind::Failed, {}, service},
        {"bad signature", 403, R"({"__type":"InvalidSignatureException"})", {}, 1, Kind::Failed, {}, service},
        {"timed out", {}, "", URLErrorCode::TimedOut, 1, Kind::RetryLater, {}, -1001},
        {"connection refused", {}, "", URLErrorCode::CannotConnectToHost, 1, Kind::RetryLater, {}, -1004},
        {"offline", {}, "", URLErrorCode::NotConnectedToInternet, 1, Kind::RetryLater, {}, -1009},
        {"cancelled", {}, "", URLErrorCode::Cancelled, 1, Kind::Cancelled, {}, -999},
        {"bad address", {}, "", URLErrorCode::UnsupportedURL, 1, Kind::Failed, {}, -1002},
    };
    for (const auto& c : cases) {
        std::optional<Data> body;
        std::optional<HTTPURLResponse> response;
        std::optional<Error> error;
        // A case with a status gets a body and a response and no error. A case without one gets
        // only the URL error, as a failed transport would give.
        if (c.status) {
            body = bytes(c.body);
            response = HTTPURLResponse{makeURL("http://127.0.0.1:8082"), *c.status, {}};
        } else {
            error = platform::makeURLError(*c.transportError);
        }
        const auto result = DeliveryStreamClient::readAnswer(body, response, error, c.records);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.refused, c.refused) << c.name;
        // A transport failure keeps the URL error's own code as the result's code; cases that
        // expect no error compare against 0.
        EXPECT_EQ(result.error ? result.error->code : 0, c.errorCode) << c.name;
    }
}

TEST(DeliveryStreamClientTest, TheErrorTypeFieldCountsLikeTheBody) {
    HTTPURLResponse response{makeURL("http://127.0.0.1:8082"), 400,
                             {{"x-amzn-ErrorType", "ThrottlingException:http://internal.example/"}}};
    // The body "{}" names no type, so only the header can make this answer a throttle.
    const auto result = DeliveryStreamClient::readAnswer(bytes("{}"), response, std::nullopt, 1);
    EXPECT_EQ(result.kind, Kind::RetryLater);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->description, "The delivery stream answered 400 (ThrottlingException)");
}

TEST(DeliveryStreamClientTest, StreamNamesAreThoseTheServiceTakes) {
    // The last good name is 64 characters and the longest bad one 65, so 64 is the bound,
    // inclusive.
    for (const char* good : {"tovekast-stream", "a", "A_b.c-9", "0123456789012345678901234567890123456789012345678901234567890123"}) {
        EXPECT_TRUE(platform::isValidDeliveryStreamName(good)) << good;
    }
    for (const char* bad : {"", "with blank", "slash/name", "01234567890123456789012345678901234567890123456789012345678901234",
                            "str\xc3\xb8m", "quote\""}) {
        EXPECT_FALSE(platform::isValidDeliveryStreamName(bad)) << bad;
    }
}

}  // namespace
