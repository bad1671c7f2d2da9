// The requests the delivery stream and the function invoker send, byte for byte: both build them the same way
// (the signed fields first, the signer's after them, then an empty "Expect"), and what the services check (the
// address, the fields, the body and the signature over them) must not change under them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/JSON.h"
#include "platform/net/SigV4.h"

using platform::Data;
using platform::HTTPHeaders;
using platform::Json;
using platform::SigningCredentials;
using platform::URL;
using platform::URLRequest;

namespace {

// A fixed signing time makes the dates and signatures reproducible.
constexpr std::int64_t kTime = 1700000000;  // 20231114T221320Z

// Both clients use one key pair. Only with a token does a session token come along, which adds one
// header and one signed header name.
SigningCredentials credentials(bool withToken) {
    return {"AKIDLOOPBACKTEST0001", "loopback-secret",
            withToken ? std::optional<std::string>("session-token-1") : std::nullopt};
}

URLRequest deliveryRequest(const std::string& endpoint, bool withToken) {
    const platform::DeliveryStreamClient client(*URL::make(endpoint), "eu-central-1", credentials(withToken), nullptr);
    const std::string text = "{\"a\":1}\n";
    const Data record(text.begin(), text.end());
    // One record, the stream name and the fixed time make the request deterministic.
    return client.makeRequest("tovekast-stream", {&record}, kTime);
}

// Returns optional because the invoker may refuse to build a request at all.
std::optional<URLRequest> invokerRequest(const std::string& endpoint, bool withToken) {
    platform::FunctionInvokerSettings settings;
    settings.endpoint = endpoint;
    settings.credentials = credentials(withToken);
    const platform::FunctionInvoker invoker(std::move(settings));
    return invoker.makeRequest("userDetails", Json{{"userId", "uid-1"}, {"deviceId", "device-1"}, {"channelId", 5}},
                               kTime);
}

std::string text(const std::optional<Data>& body) { return body ? std::string(body->begin(), body->end()) : "<none>"; }

TEST(SignedRequestTest, BothCloudClientsSendTheSameBytesAsBefore) {
    const std::string deliveryBody = R"({"DeliveryStreamName":"tovekast-stream","Records":[{"Data":"eyJhIjoxfQo="}]})";
    // The body lists keys alphabetically, not in the order the payload was written.
    const std::string invokerBody = R"({"channelId":5,"deviceId":"device-1","userId":"uid-1"})";
    // The credential scope carries the key id, the date taken from kTime, the region and the
    // service name. The signed header names follow in lowercase and sorted order.
    const std::string firehoseScope = "AWS4-HMAC-SHA256 Credential=AKIDLOOPBACKTEST0001/20231114/eu-central-1/firehose/"
                                      "aws4_request, SignedHeaders=";
    const std::string lambdaScope = "AWS4-HMAC-SHA256 Credential=AKIDLOOPBACKTEST0001/20231114/eu-central-1/lambda/"
                                    "aws4_request, SignedHeaders=";
    struct Case {
        const char* name;
        bool delivery;
        std::string endpoint;
        bool withToken;
        std::string url;
        std::string host;
        std::string authorization;
    };
    // The delivery stream posts to the endpoint exactly as given, path and query included. The
    // invoker appends its function path under the endpoint's path and drops the query. Host always
    // keeps the port and the IPv6 brackets.
    const std::vector<Case> cases = {
        {"delivery stream", true, "http://127.0.0.1:8082", false, "http://127.0.0.1:8082", "127.0.0.1:8082",
         firehoseScope + "content-type;host;x-amz-date;x-amz-target, "
                         "Signature=a0d1c4ebcbcb454d3ead0ac70dfdeb44dd518b766e7ee782023b937421c2dc6f"},
        {"delivery stream with a path, a query and a session token", true,
         "https://firehose.example:8443/base/?tag=a%20b", true, "https://firehose.example:8443/base/?tag=a%20b",
         "firehose.example:8443",
         firehoseScope + "content-type;host;x-amz-date;x-amz-security-token;x-amz-target, "
                         "Signature=e0a7aea63447539d0e770535471617f31faa6063cf709f2a08d5112eef930066"},
        {"delivery stream on IPv6", true, "http://[::1]:8082/", false, "http://[::1]:8082/", "[::1]:8082",
         firehoseScope + "content-type;host;x-amz-date;x-amz-target, "
                         "Signature=60573f0f2868ff43835fb3cfd511cc706cc2def90967df50536ad0c90add57fb"},
        {"function invoker", false, "http://127.0.0.1:8084", false,
         "http://127.0.0.1:8084/2015-03-31/functions/userDetails/invocations", "127.0.0.1:8084",
         lambdaScope + "content-type;host;x-amz-date, "
                       "Signature=44db8ec7793215e39f4fb7517c9f0287d77556e1cd070d2fd19fbaa30ea5d3dd"},
        {"function invoker under a path, its query left out, with a session token", false,
         "https://lambda.example:8443/base/?x=1", true,
         "https://lambda.example:8443/base/2015-03-31/functions/userDetails/invocations", "lambda.example:8443",
         lambdaScope + "content-type;host;x-amz-date;x-amz-security-token, "
                       "Signature=33984a49903059719d799f226a86ec0fe38512d59d21f60f95a343465a795d94"},
        {"function invoker on IPv6", false, "http://[::1]:8084/", false,
         "http://[::1]:8084/2015-03-31/functions/userDetails/invocations", "[::1]:8084",
         lambdaScope + "content-type;host;x-amz-date, "
                       "Signature=73f1bc76233d3c46b11b09619d618a8d6576699b94719b1e40d5ad8a4cb8f147"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<URLRequest> request =
            c.delivery ? deliveryRequest(c.endpoint, c.withToken) : invokerRequest(c.endpoint, c.withToken);
        ASSERT_TRUE(request);
        // Headers are compared as an ordered list: Host, content type (and target), date, optional
        // token, Authorization, then an empty Expect last. Reordering any of them fails the test.
        HTTPHeaders expected = {{"Host", c.host}};
        if (c.delivery) {
            expected.emplace_back("Content-Type", "application/x-amz-json-1.1");
            expected.emplace_back("X-Amz-Target", "Firehose_20150804.PutRecordBatch");
        } else {
            expected.emplace_back("Content-Type", "application/json");
        }
        expected.emplace_back("X-Amz-Date", "20231114T221320Z");
        if (c.withToken) expected.emplace_back("X-Amz-Security-Token", "session-token-1");
        expected.emplace_back("Authorization", c.authorization);
        expected.emplace_back("Expect", "");

        EXPECT_EQ(request->httpMethod, "POST");
        EXPECT_EQ(request->url.absoluteString(), c.url);
        EXPECT_EQ(request->headers, expected);
        EXPECT_EQ(text(request->httpBody), c.delivery ? deliveryBody : invokerBody);
    }
}

TEST(SignedRequestTest, TheInvokerMakesNoRequestItCouldNotSend) {
    platform::FunctionInvokerSettings settings;
    settings.endpoint = "http://127.0.0.1:8084";
    // Without credentials, no request is made.
    EXPECT_FALSE(platform::FunctionInvoker(settings).makeRequest("userDetails", Json::object(), kTime))
        << "without credentials";
    settings.credentials = credentials(false);
    const platform::FunctionInvoker invoker(settings);
    // A name with a slash and dots is refused.
    EXPECT_FALSE(invoker.makeRequest("user/../Details", Json::object(), kTime)) << "a name that is no name";
    // An endpoint with no host is refused too.
    settings.endpoint = "file:///functions";
    EXPECT_FALSE(platform::FunctionInvoker(settings).makeRequest("userDetails", Json::object(), kTime))
        << "an endpoint without a host";
}

}  // namespace
