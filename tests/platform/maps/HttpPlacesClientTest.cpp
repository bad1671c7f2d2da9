// The places client against the maps services stand-in and a loopback server of hostile answers: the queries as
// sent, which answers succeed and which fail with what, nothing of the key or the typed text in any printed line
// or error, and one completion per call on the main queue.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/maps/HttpPlacesClient.h"
#include "platform/net/URLSession.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/standins/MapsServicesStandIn.h"

using platform::AutocompleteFilter;
using platform::Coordinate;
using platform::Error;
using platform::HttpPlacesClient;
using platform::PlaceDetails;
using platform::PlacePrediction;
using platform::PlaceResult;
using platform::PredictionsResult;
using testing_support::LoopbackServer;
using testing_support::MapsServicesStandIn;

namespace {

// The key the service accepts. Every error description and log line is checked for not containing
// it.
constexpr const char* kKey = "AIzaPlacesKey-0123456789abcdefghijklmnop";
// The country filter sent as components=country:no.
const AutocompleteFilter kNorway{"no"};

// What one call delivered: how often, whether on the main queue, and the last result.
template <class Result>
struct Outcome {
    int calls = 0;
    bool onMainQueue = true;
    std::optional<Result> result;

    std::function<void(Result)> completion() {
        return [this](Result delivered) {
            ++calls;
            onMainQueue = onMainQueue && platform::DispatchQueue::main().isCurrent();
            result = std::move(delivered);
        };
    }
};

// std::get throws if the result is an Error, so calling this on a failure makes the test fail
// loudly.
std::vector<std::string> textsOf(const PredictionsResult& result) {
    std::vector<std::string> texts;
    for (const auto& prediction : std::get<std::vector<PlacePrediction>>(result)) texts.push_back(prediction.text);
    return texts;
}

class HttpPlacesClientTest : public ::testing::Test {
protected:
    // Waits for the first completion, then drains to catch a second one. If nothing came, the
    // caller gets an Error "no completion", so its checks fail without crashing.
    PredictionsResult predictions(HttpPlacesClient& client, const std::string& typed,
                                  const AutocompleteFilter& filter = kNorway) {
        Outcome<PredictionsResult> outcome;
        client.findAutocompletePredictions(typed, filter, "token-1", outcome.completion());
        EXPECT_TRUE(sim.waitUntil([&] { return outcome.calls > 0; }));
        sim.drain();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainQueue);
        return outcome.result.value_or(Error{"none", 0, "no completion"});
    }

    PlaceResult place(HttpPlacesClient& client, const std::string& placeId) {
        Outcome<PlaceResult> outcome;
        client.fetchPlace(placeId, "token-1", outcome.completion());
        EXPECT_TRUE(sim.waitUntil([&] { return outcome.calls > 0; }));
        sim.drain();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainQueue);
        return outcome.result.value_or(Error{"none", 0, "no completion"});
    }

    testing_support::Simulation sim;
    // maps is declared before client because client is built from maps.host().
    MapsServicesStandIn maps{kKey};
    HttpPlacesClient client{maps.host(), kKey};
};

TEST_F(HttpPlacesClientTest, TheQueriesCarryEveryValueEncodedWithFilterLanguageTokenAndKey) {
    // A trailing "/" of the host is dropped; the typed text goes as UTF-8, escapes and all.
    HttpPlacesClient slashed(maps.host() + "/", kKey);
    Outcome<PredictionsResult> typed;
    // UTF-8 ø becomes %C3%B8, a space becomes %20, & becomes %26 and = becomes %3D. A raw & or =
    // would otherwise split into a new parameter a=b.
    slashed.findAutocompletePredictions("Fjø 1&a=b", kNorway, "tok/en 1", typed.completion());
    Outcome<PlaceResult> chosen;
    slashed.fetchPlace("stand-in-fjosveien-3", "tok/en 1", chosen.completion());
    ASSERT_TRUE(sim.waitUntil([&] { return typed.calls > 0 && chosen.calls > 0; }));

    const auto requests = maps.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two calls run concurrently and may reach the service in either order, so each request is
    // picked by its path.
    const auto autocomplete = requests[0].path == MapsServicesStandIn::kAutocompletePath ? requests[0] : requests[1];
    const auto details = requests[0].path == MapsServicesStandIn::kDetailsPath ? requests[0] : requests[1];
    EXPECT_EQ(autocomplete.path, "/maps/api/place/autocomplete/json");
    EXPECT_EQ(autocomplete.query, std::string("input=Fj%C3%B8%201%26a%3Db&components=country%3Ano&language=no"
                                              "&sessiontoken=tok%2Fen%201&key=") + kKey);
    EXPECT_EQ(autocomplete.parameter("input"), "Fjø 1&a=b");
    EXPECT_EQ(autocomplete.parameter("components"), "country:no");
    EXPECT_EQ(details.path, "/maps/api/place/details/json");
    EXPECT_EQ(details.query, std::string("place_id=stand-in-fjosveien-3&fields=formatted_address%2Cgeometry"
                                         "&language=no&sessiontoken=tok%2Fen%201&key=") + kKey);
    EXPECT_EQ(details.parameter("fields"), "formatted_address,geometry");
    EXPECT_EQ(details.parameter("sessiontoken"), autocomplete.parameter("sessiontoken"));
    EXPECT_EQ(details.key, kKey);

    // A filter without a country sends no "components" (which the stand-in refuses).
    const auto unfiltered = predictions(client, "Fjø", AutocompleteFilter{});
    EXPECT_FALSE(maps.requests().back().parameter("components"));
    ASSERT_TRUE(std::holds_alternative<Error>(unfiltered));
    EXPECT_EQ(std::get<Error>(unfiltered).description, "The places services answered INVALID_REQUEST.");
}

TEST_F(HttpPlacesClientTest, PredictionsAreTheAnswersMatchesInOrder) {
    // The typed text is upper-case, yet both matches come back in the service's order.
    const auto found = predictions(client, "FJØ");
    EXPECT_EQ(textsOf(found),
              (std::vector<std::string>{"Fjøsveien 3, 0150 Oslo, Norge", "Fjøsveien 14, 0150 Oslo, Norge"}));
    EXPECT_EQ(std::get<std::vector<PlacePrediction>>(found).front().placeId, "stand-in-fjosveien-3");
    EXPECT_EQ(textsOf(predictions(client, "østre aker vei 9")),
              (std::vector<std::string>{"Østre Aker vei 9, 0581 Oslo, Norge"}));
    EXPECT_TRUE(textsOf(predictions(client, "Karl Johans gate")).empty()) << "ZERO_RESULTS is an empty list";
}

TEST_F(HttpPlacesClientTest, DetailsGiveTheFormattedAddressAndTheLocation) {
    // The third argument false makes place b come back without an address. Its coordinate sits on
    // the edge of the valid range and must still be accepted.
    maps.setPlaces({{"a", "Storgata 1, 0155 Oslo, Norge", Coordinate{59.9127, 10.749}},
                    {"b", "Storgata 2, 0155 Oslo, Norge", Coordinate{-90, 180}, false}});
    const auto first = place(client, "a");
    ASSERT_TRUE(std::holds_alternative<PlaceDetails>(first));
    EXPECT_EQ(std::get<PlaceDetails>(first).formattedAddress, "Storgata 1, 0155 Oslo, Norge");
    EXPECT_EQ(std::get<PlaceDetails>(first).coordinate, (Coordinate{59.9127, 10.749}));

    const auto withoutAddress = place(client, "b");
    ASSERT_TRUE(std::holds_alternative<PlaceDetails>(withoutAddress));
    EXPECT_FALSE(std::get<PlaceDetails>(withoutAddress).formattedAddress);
    EXPECT_EQ(std::get<PlaceDetails>(withoutAddress).coordinate, (Coordinate{-90, 180})) << "the bounds are in range";
}

// Every way a call fails, each with the description the screen's error block would print.
TEST_F(HttpPlacesClientTest, FailuresNameTheStatusOrTheTransportAndNeverTheQueryOrTheKey) {
    // The loopback server returns whatever body serve sets, on both paths, for cases the maps
    // service cannot produce.
    LoopbackServer hostile;
    const std::string autocomplete = HttpPlacesClient::kAutocompletePath;
    const std::string details = HttpPlacesClient::kDetailsPath;
    const auto serve = [&](const std::string& body, int status = 200) {
        hostile.serve(autocomplete, status, body);
        hostile.serve(details, status, body);
    };
    const std::string typed = "Fjøsveien hemmelig 7";
    const std::string placeId = "stand-in-fjosveien-3";

    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Which server the calls go to, and with which key.
        bool toHostile;
        std::string key;
        // Set when the autocomplete succeeds with this many predictions; else its error's description.
        std::optional<std::size_t> predictionCount;
        std::string autocompleteFailure;
        // Set when the details succeed; else their error's description.
        bool detailsSucceed;
        std::string detailsFailure;
        std::string domain = platform::kPlacesErrorDomain;
    };
    const std::string denied = "The places services answered REQUEST_DENIED.";
    // The first four cases, and the dropped-connection and HTML-page cases, use the maps service.
    // The rest send hand-written bodies to the hostile server.
    const std::vector<Case> cases = {
        {"OK", [] {}, false, kKey, 1, "", true, ""},
        {"a wrong key", [] {}, false, "wrong-key-42", std::nullopt, denied, false, denied},
        {"another status", [&] { maps.setPlacesStatus("OVER_QUERY_LIMIT"); }, false, kKey, std::nullopt,
         "The places services answered OVER_QUERY_LIMIT.", false, "The places services answered OVER_QUERY_LIMIT."},
        {"a status that is no status word", [&] { maps.setPlacesStatus("Fjøsveien hemmelig 7 " + std::string(kKey)); },
         false, kKey, std::nullopt, "The places services answered an unrecognised status.", false,
         "The places services answered an unrecognised status."},
        {"a dropped connection", [&] { maps.answerWith(MapsServicesStandIn::Answer::dropConnection); }, false, kKey,
         std::nullopt, "The network connection was lost (GET " + maps.host() + autocomplete + ").", false,
         "The network connection was lost (GET " + maps.host() + details + ").", platform::kURLErrorDomain},
        {"an HTML page", [&] { maps.answerWith(MapsServicesStandIn::Answer::htmlErrorPage); }, false, kKey,
         std::nullopt, "The places services' answer is no JSON object (HTTP 502).", false,
         "The places services' answer is no JSON object (HTTP 502)."},
        {"a JSON array", [&] { serve("[{\"status\":\"OK\"}]"); }, true, kKey, std::nullopt,
         "The places services' answer is no JSON object (HTTP 200).", false,
         "The places services' answer is no JSON object (HTTP 200)."},
        {"no status", [&] { serve("{\"predictions\":[]}"); }, true, kKey, std::nullopt,
         "The places services answered no status.", false, "The places services answered no status."},
        {"predictions without id or text, and details without geometry",
         [&] {
             // Five of these six predictions are dropped: one lacks an id, one lacks a text, one
             // has an empty id, one has a numeric id, and one is a bare string. Only "ok" remains.
             // The details have an address but no geometry, so they fail.
             serve(R"({"status":"OK","result":{"formatted_address":"Fjøsveien 3, 0150 Oslo, Norge"},
                       "predictions":[{"description":"Fjøsveien 3"},{"place_id":"x"},{"place_id":"","description":"y"},
                                      {"place_id":7,"description":"z"},"Fjøsveien",
                                      {"place_id":"ok","description":"Fjøsveien 5, 0150 Oslo, Norge"}]})");
         },
         true, kKey, 1, "", false, "The place's details carry no location."},
        {"a location out of range, predictions not a list",
         [&] { serve(R"({"status":"OK","predictions":{},"result":{"geometry":{"location":{"lat":91,"lng":10}}}})"); },
         true, kKey, 0, "", false, "The place's details carry no location."},
        {"a location without its longitude",
         [&] { serve(R"({"status":"OK","result":{"geometry":{"location":{"lat":59.9}}}})"); }, true, kKey,
         0, "", false, "The place's details carry no location."},
        {"a location as text",
         [&] { serve(R"({"status":"OK","result":{"geometry":{"location":{"lat":"59.9","lng":10}}}})"); }, true,
         kKey, 0, "", false, "The place's details carry no location."},
        {"ZERO_RESULTS", [&] { serve(R"({"status":"ZERO_RESULTS","predictions":[]})"); }, true, kKey, 0, "", false,
         "The place's details carry no location."},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the service's answer mode and status before each case, so one case's arrange
        // cannot leak into the next.
        maps.answerWith(MapsServicesStandIn::Answer::canned);
        maps.setPlacesStatus(std::nullopt);
        c.arrange();
        HttpPlacesClient caller(c.toHostile ? "http://127.0.0.1:" + std::to_string(hostile.port()) : maps.host(),
                                c.key);
        testing_support::LogCapture log;
        // Calls to the hostile server type the text containing "hemmelig", so the checks below
        // would catch it if it were echoed back.
        const auto found = predictions(caller, c.toHostile ? typed : "Fjøsveien 3");
        const auto chosen = place(caller, placeId);
        // Covers both calls, including every failure path: the client writes nothing to the log.
        EXPECT_EQ(log.text(), "") << "the client prints nothing";

        if (c.predictionCount) {
            ASSERT_TRUE(std::holds_alternative<std::vector<PlacePrediction>>(found));
            EXPECT_EQ(std::get<std::vector<PlacePrediction>>(found).size(), *c.predictionCount);
        } else {
            ASSERT_TRUE(std::holds_alternative<Error>(found));
            EXPECT_EQ(std::get<Error>(found).description, c.autocompleteFailure);
            EXPECT_EQ(std::get<Error>(found).domain, c.domain);
        }
        if (c.detailsSucceed) {
            EXPECT_TRUE(std::holds_alternative<PlaceDetails>(chosen));
        } else {
            ASSERT_TRUE(std::holds_alternative<Error>(chosen));
            EXPECT_EQ(std::get<Error>(chosen).description, c.detailsFailure);
        }
        // Every error is checked for the key, the typed text and the query. "Fj" matches both
        // typed texts, and '?' would reveal a URL printed with its query. The unrecognised-status
        // case sends both the key and the text as its status and still passes.
        for (const auto* error : {std::get_if<Error>(&found), std::get_if<Error>(&chosen)}) {
            if (!error) continue;
            EXPECT_EQ(error->description.find(c.key), std::string::npos);
            EXPECT_EQ(error->description.find("hemmelig"), std::string::npos);
            EXPECT_EQ(error->description.find("Fj"), std::string::npos);
            EXPECT_EQ(error->description.find('?'), std::string::npos);
        }
    }
    // The first case's prediction is the one with both an id and a text.
    serve(R"({"status":"OK","predictions":[{"place_id":"x"},{"place_id":"ok","description":"Fjøsveien 5"}]})");
    HttpPlacesClient caller("http://127.0.0.1:" + std::to_string(hostile.port()), kKey);
    const auto kept = predictions(caller, typed);
    ASSERT_EQ(std::get<std::vector<PlacePrediction>>(kept).size(), 1u);
    EXPECT_EQ(std::get<std::vector<PlacePrediction>>(kept)[0].placeId, "ok");
}

TEST_F(HttpPlacesClientTest, TransportFailuresComeOnceOnTheMainQueueWithoutTheQuery) {
    // A URL that refuses connections. The error names the method, host and path but none of the
    // query.
    const std::string refused = LoopbackServer::refusedUrl("");
    HttpPlacesClient nowhere(refused, kKey);
    testing_support::LogCapture log;
    const auto found = predictions(nowhere, "Fjøsveien");
    ASSERT_TRUE(std::holds_alternative<Error>(found));
    EXPECT_EQ(std::get<Error>(found).domain, platform::kURLErrorDomain);
    EXPECT_EQ(std::get<Error>(found).description,
              "Could not connect to the server (GET " + refused + HttpPlacesClient::kAutocompletePath + ").");

    // A host that makes no URL fails as well, still through the main queue.
    HttpPlacesClient blank("http://exa mple", kKey);
    Outcome<PlaceResult> outcome;
    blank.fetchPlace("a", "t", outcome.completion());
    EXPECT_EQ(outcome.calls, 0) << "never before the call returns";
    sim.drain();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainQueue);
    EXPECT_EQ(std::get<Error>(*outcome.result).description, "bad URL");
    EXPECT_EQ(log.text(), "");
}

TEST_F(HttpPlacesClientTest, AHeldAnswerCompletesOnceAfterTheClientIsGone) {
    // Holds every answer until release() is called.
    maps.delayAnswers(-1);
    Outcome<PredictionsResult> outcome;
    {
        // The client is destroyed while its request is still held. The completion must still
        // arrive, once, after the release.
        HttpPlacesClient shortLived(maps.host(), kKey);
        shortLived.findAutocompletePredictions("Storgata", kNorway, "t", outcome.completion());
        ASSERT_TRUE(sim.waitUntil([&] { return !maps.requests().empty(); }));
    }
    sim.drain();
    // Nothing is delivered before the release, even after draining.
    EXPECT_EQ(outcome.calls, 0);
    maps.release();
    ASSERT_TRUE(sim.waitUntil([&] { return outcome.calls > 0; }));
    sim.drain();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainQueue);
    EXPECT_EQ(textsOf(*outcome.result), (std::vector<std::string>{"Storgata 1, 0155 Oslo, Norge"}));
}

}  // namespace
