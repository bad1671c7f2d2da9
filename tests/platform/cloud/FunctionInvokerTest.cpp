// The function invoker against the loopback stand-in: signed calls carry the payload, results of every JSON
// kind come back, and every failure (a failed function, a refused call, an unreadable result, no service, no
// keys) reaches the completion as an error, on the invoker's own queue.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "support/standins/FunctionStandIn.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Dictionary;
using platform::Error;
using platform::FunctionInvoker;
using platform::FunctionInvokerErrorCode;
using platform::FunctionInvokerSettings;
using platform::Json;
using testing_support::FunctionStandIn;
using testing_support::Simulation;
using Answer = testing_support::FunctionStandIn::Answer;

namespace {

// Collects what one completion handed back. onInvokerQueue is filled inside the completion itself,
// so it records the queue the completion actually ran on.
struct Outcome {
    bool done = false;
    std::optional<Error> error;
    std::optional<Json> result;
    bool onInvokerQueue = false;
};

// Each test gets its own Simulation, which run() uses to wait for completions.
class FunctionInvokerTest : public ::testing::Test {
protected:
    FunctionInvokerSettings settingsFor(const std::string& endpoint) {
        FunctionInvokerSettings settings;
        settings.endpoint = endpoint;
        settings.credentials = FunctionStandIn::testCredentials();
        return settings;
    }

    // Starts one invocation and waits through the simulation until the completion has set done.
    // The completion captures the local outcome and the invoker by reference, and run waits for it
    // before it returns a copy.
    Outcome run(FunctionInvoker& invoker, const std::string& name, const Json& payload) {
        Outcome outcome;
        invoker.invoke(name, payload, [&outcome, &invoker](std::optional<Error> error, std::optional<Json> result) {
            outcome.done = true;
            outcome.error = std::move(error);
            outcome.result = std::move(result);
            // Evaluated inside the completion, so it tells whether the invoker called back on its
            // own queue rather than on the caller's.
            outcome.onInvokerQueue = invoker.queue().isCurrent();
        });
        // A false return fails the test, but run still returns whatever the outcome holds at that
        // point.
        EXPECT_TRUE(sim.waitUntil([&] { return outcome.done; }));
        return outcome;
    }

    Simulation sim;
};

TEST_F(FunctionInvokerTest, ASignedCallCarriesThePayloadAndResultsOfEveryKindComeBack) {
    FunctionStandIn standIn;
    FunctionInvoker invoker(settingsFor(standIn.endpoint()));
    // Covers each JSON kind once: an object holding an array and an empty array, a mixed array, a
    // number, a string with non-ASCII text, a boolean and null. The same invoker answers all of
    // them in turn.
    const std::vector<Json> results = {
        Json{{"channels", {1, 2, 3}}, {"podcasts", Json::array()}},
        Json::array({"a", 1}),
        Json(42),
        Json("tekst æøå"),
        Json(true),
        Json(nullptr),
    };
    const Json payload = {{"userId", "uid-1"}, {"deviceId", "device-1"}, {"channelId", 5}};
    for (const auto& expected : results) {
        // Puts the expected value's text on any failure, so a failure shows which kind broke.
        SCOPED_TRACE(expected.dump());
        // Queues exactly one answer for the next call, so each loop pass consumes the answer it
        // set up.
        standIn.answerNext({Answer::result(expected)});
        const Outcome outcome = run(invoker, "userDetails", payload);
        // gtest evaluates the streamed message only when the check fails, so the description is
        // read only when an error is present.
        EXPECT_FALSE(outcome.error) << outcome.error->description;
        // ASSERT leaves the test before the dereference below if no result came back.
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(*outcome.result, expected);
        EXPECT_TRUE(outcome.onInvokerQueue);
    }
    // As above, front() is reached only when the check fails, which is when the list is non-empty.
    EXPECT_TRUE(standIn.faults().empty()) << standIn.faults().front();
    const auto calls = standIn.calls();
    // One recorded call per invocation, six here, each with the same function name and an
    // unchanged payload.
    ASSERT_EQ(calls.size(), results.size());
    for (const auto& call : calls) {
        EXPECT_EQ(call.functionName, "userDetails");
        EXPECT_EQ(call.payload, payload);
    }
}

TEST_F(FunctionInvokerTest, FailuresReachTheCompletionAsErrors) {
    // described lists fragments that must all occur somewhere in the error's description, in any
    // order. An empty list checks the code alone.
    struct Case {
        const char* name;
        Answer answer;
        FunctionInvokerErrorCode code;
        std::vector<std::string> described;
    };
    // A function failure counts as FunctionError even at status 200 when the answer's third field
    // is set, as with "Unhandled". Refusals at 404, 429 and 500 are ServiceError. A 200 whose body
    // is cut-off JSON or empty is UnreadableResult.
    const std::vector<Case> cases = {
        {"a failed function", Answer::failure("KeyError", "no such user"), FunctionInvokerErrorCode::FunctionError,
         {"userDetails", "KeyError", "no such user"}},
        {"a failed function without details", Answer{200, "", std::string("Unhandled")},
         FunctionInvokerErrorCode::FunctionError, {"Unhandled"}},
        {"an unknown function", Answer::refusal(404, "ResourceNotFoundException", "Function not found"),
         FunctionInvokerErrorCode::ServiceError, {"404", "ResourceNotFoundException", "Function not found"}},
        {"throttling", Answer::refusal(429, "TooManyRequestsException", "Rate exceeded"),
         FunctionInvokerErrorCode::ServiceError, {"429", "TooManyRequestsException"}},
        {"a server error", Answer{500, "", std::nullopt}, FunctionInvokerErrorCode::ServiceError, {"500"}},
        {"a result that is not JSON", Answer{200, "{\"channels\":[1,", std::nullopt},
         FunctionInvokerErrorCode::UnreadableResult, {"userDetails"}},
        {"an empty result", Answer{200, "", std::nullopt}, FunctionInvokerErrorCode::UnreadableResult, {}},
    };
    FunctionStandIn standIn;
    FunctionInvoker invoker(settingsFor(standIn.endpoint()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.answerNext({c.answer});
        const Outcome outcome = run(invoker, "userDetails", Json::object());
        EXPECT_FALSE(outcome.result);
        ASSERT_TRUE(outcome.error);
        // Every failure here is in the invoker's own error domain, unlike the transport failure
        // further down, which reports the URL error domain.
        EXPECT_EQ(outcome.error->domain, platform::kFunctionInvokerErrorDomain);
        EXPECT_EQ(outcome.error->code, static_cast<int>(c.code));
        for (const auto& text : c.described) EXPECT_NE(outcome.error->description.find(text), std::string::npos);
        EXPECT_TRUE(outcome.onInvokerQueue);
    }
    EXPECT_TRUE(standIn.faults().empty());
}

TEST_F(FunctionInvokerTest, CallsThatCannotBeMadeOrAreRefusedSayWhyWithoutTheSecret) {
    FunctionStandIn standIn;
    // Kept so that every case can check that the secret never shows up in an error description.
    const std::string secret = FunctionStandIn::testCredentials().secretAccessKey;
    struct Case {
        const char* name;
        // nullopt stands for no keys at all.
        std::optional<platform::SigningCredentials> credentials;
        std::string region;
        std::string function;
        std::size_t callsMade;
        FunctionInvokerErrorCode code;
    };
    const std::vector<Case> cases = {
        {"no keys", std::nullopt, "eu-central-1", "userDetails", 0, FunctionInvokerErrorCode::MissingCredentials},
        {"a name that is no function name", FunctionStandIn::testCredentials(), "eu-central-1", "../admin", 0,
         FunctionInvokerErrorCode::InvalidFunctionName},
        {"an empty name", FunctionStandIn::testCredentials(), "eu-central-1", "", 0,
         FunctionInvokerErrorCode::InvalidFunctionName},
        {"a wrong secret", platform::SigningCredentials{"AKIDLOOPBACKTEST0001", "not-the-stand-ins-secret", {}},
         "eu-central-1", "userDetails", 1, FunctionInvokerErrorCode::ServiceError},
        {"another region", FunctionStandIn::testCredentials(), "us-east-1", "userDetails", 1,
         FunctionInvokerErrorCode::ServiceError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = standIn.callCount();
        FunctionInvokerSettings settings = settingsFor(standIn.endpoint());
        settings.credentials = c.credentials;
        settings.region = c.region;
        // Each case needs different settings, so each builds its own invoker.
        FunctionInvoker invoker(settings);
        const Outcome outcome = run(invoker, c.function, Json::object());
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.result);
        EXPECT_TRUE(outcome.onInvokerQueue);
        EXPECT_EQ(outcome.error->code, static_cast<int>(c.code));
        // This holds for refusals made before sending and for refusals from the service.
        EXPECT_EQ(outcome.error->description.find(secret), std::string::npos);
        EXPECT_EQ(standIn.callCount() - before, c.callsMade);
    }
    EXPECT_EQ(standIn.faults().size(), 2u);
}

TEST_F(FunctionInvokerTest, AServiceThatIsNotThereIsATransportError) {
    // The server is destroyed at the end of the block, leaving a port number with no listener
    // behind it.
    int port = 0;
    {
        testing_support::LoopbackServer closed;
        port = closed.port();
    }
    FunctionInvoker invoker(settingsFor("http://127.0.0.1:" + std::to_string(port)));
    const Outcome outcome = run(invoker, "userDetails", Json::object());
    ASSERT_TRUE(outcome.error);
    // A connection failure comes from the transport, so it carries the URL error domain rather
    // than the invoker's.
    EXPECT_EQ(outcome.error->domain, platform::kURLErrorDomain);
    EXPECT_TRUE(outcome.onInvokerQueue);
}

TEST(FunctionInvokerSettingsTest, SettingsComeFromTheDeploymentAndTheEnvironment) {
    struct Case {
        const char* name;
        // nullopt makes fromDeployment receive a null dictionary, as when there is no deployment
        // info.
        std::optional<Dictionary> info;
        std::map<std::string, std::string> environment;
        std::string region;
        std::string endpoint;
        std::optional<std::pair<std::string, std::string>> credentials;
    };
    // With nothing set, the region is eu-central-1, the endpoint is the loopback port 8084, and
    // there are no credentials. A full key pair from the environment replaces the bundle's pair. A
    // key id without its secret gives no credentials. An empty region string and a number where
    // the endpoint string belongs both fall back to the defaults.
    const std::vector<Case> cases = {
        {"nothing set", std::nullopt, {}, "eu-central-1", "http://127.0.0.1:8084", std::nullopt},
        {"the deployment's values",
         Dictionary{{"FunctionRegion", std::string("eu-north-1")},
                    {"FunctionEndpoint", std::string("https://functions.example.test")},
                    {"DeliveryStreamAccessKeyId", std::string("AKIDFROMBUNDLE")},
                    {"DeliveryStreamSecretAccessKey", std::string("bundle-secret")}},
         {}, "eu-north-1", "https://functions.example.test", std::make_pair("AKIDFROMBUNDLE", "bundle-secret")},
        {"the environment wins over the bundle",
         Dictionary{{"DeliveryStreamAccessKeyId", std::string("AKIDFROMBUNDLE")},
                    {"DeliveryStreamSecretAccessKey", std::string("bundle-secret")}},
         {{"VEMORA_DELIVERY_ACCESS_KEY_ID", "AKIDFROMENV"}, {"VEMORA_DELIVERY_SECRET_ACCESS_KEY", "env-secret"}},
         "eu-central-1", "http://127.0.0.1:8084", std::make_pair("AKIDFROMENV", "env-secret")},
        {"half a key pair is none", Dictionary{{"DeliveryStreamAccessKeyId", std::string("AKIDFROMBUNDLE")}}, {},
         "eu-central-1", "http://127.0.0.1:8084", std::nullopt},
        {"empty and mistyped values are ignored",
         Dictionary{{"FunctionRegion", std::string("")}, {"FunctionEndpoint", 8084}}, {}, "eu-central-1",
         "http://127.0.0.1:8084", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is passed as a lookup function, so the test never touches the process
        // environment. A name the case does not list yields nullopt.
        const auto settings = FunctionInvokerSettings::fromDeployment(
            c.info ? &*c.info : nullptr, [&](const std::string& name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                if (found == c.environment.end()) return std::nullopt;
                return found->second;
            });
        EXPECT_EQ(settings.region, c.region);
        EXPECT_EQ(settings.endpoint, c.endpoint);
        // ASSERT first, because the branch below dereferences the credentials.
        ASSERT_EQ(settings.credentials.has_value(), c.credentials.has_value());
        if (c.credentials) {
            EXPECT_EQ(settings.credentials->accessKeyId, c.credentials->first);
            EXPECT_EQ(settings.credentials->secretAccessKey, c.credentials->second);
        }
    }
}

}  // namespace
