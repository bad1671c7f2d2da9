#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>

#include "InterstitialTesting.h"
#include "platform/ads/Interstitial.h"
#include "platform/foundation/Value.h"
#include "support/LoopbackServer.h"

using interstitial_testing::Calls;
using interstitial_testing::Harness;
using interstitial_testing::kAdUnit;
using platform::Interstitial;
using platform::InterstitialErrorCode;
using platform::InterstitialRequest;
using testing_support::InterstitialStandIn;
using testing_support::LoopbackServer;

namespace {

using Targeting = std::map<std::string, std::string>;

}  // namespace

// The targeting pairs are written as key=value joined by &, each part percent-encoded, and then
// the whole string is encoded again as one query value. So a comma becomes %2C and then %252C, and
// the = between pairs becomes %3D once. Pairs go out in the map's sorted key order, which is why
// "audiences" comes before "keys". Slashes in the ad unit become %2F. The accuracy keeps its ".0".
// With no targeting, an empty "targeting=" is still sent.
TEST(Interstitial, SendsTheAdUnitTheTargetingAndTheLocationPercentEncoded) {
    struct Case {
        std::string name;
        Targeting targeting;
        bool withLocation;
        // The query as it must go out.
        std::string query;
    };
    const Case cases[] = {
        {"channel and audiences, with a location",
         {{"keys", "Riruruda,Vemora P1)"}, {"audiences", "12,34"}},
         true,
         "adUnit=%2F1002003%2Fvemora%2Fapp-interstitial"
         "&targeting=audiences%3D12%252C34%26keys%3DRiruruda%252CVemora%2520P1%2529"
         "&lat=59.9139&lon=10.7522&accuracy=1000.0"},
        {"no channel, no audiences, no location",
         {{"keys", "Riruruda,)"}},
         false,
         "adUnit=%2F1002003%2Fvemora%2Fapp-interstitial&targeting=keys%3DRiruruda%252C%2529"},
        {"a value with the pair separators and letters beyond ASCII",
         {{"keys", "a=b&c"}, {"navn", "Bl\xc3\xa5"}},
         false,
         "adUnit=%2F1002003%2Fvemora%2Fapp-interstitial"
         "&targeting=keys%3Da%253Db%2526c%26navn%3DBl%25C3%25A5"},
        {"no targeting", {}, false, "adUnit=%2F1002003%2Fvemora%2Fapp-interstitial&targeting="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        InterstitialRequest request;
        request.setCustomTargeting(c.targeting);
        // The location is optional. Without it, the query ends after the targeting.
        if (c.withLocation) request.setLocation(59.9139, 10.7522, 1000.0);
        h.load(request);

        const auto requests = h.standIn.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].query, c.query);
        EXPECT_EQ(requests[0].adUnit, kAdUnit);
        // The stand-in reads back exactly the pairs that were set.
        EXPECT_EQ(requests[0].customTargeting, c.targeting);
        EXPECT_EQ(requests[0].latitude.has_value(), c.withLocation);
        if (c.withLocation) {
            EXPECT_EQ(requests[0].latitude, "59.9139");
            EXPECT_EQ(requests[0].longitude, "10.7522");
            EXPECT_EQ(requests[0].accuracy, "1000.0");
        }
        EXPECT_EQ(h.recorder->calls, Calls{"received"});
        EXPECT_TRUE(h.ad->isReady());
    }
}

TEST(Interstitial, ALocationThatIsNoNumberIsLeftOut) {
    Harness h;
    InterstitialRequest request;
    request.setLocation(std::numeric_limits<double>::quiet_NaN(), 10.0, 1000.0);
    h.load(request);
    const auto requests = h.standIn.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].latitude);
    EXPECT_EQ(requests[0].query.find("lat="), std::string::npos);
}

TEST(Interstitial, EachAnswerOfTheStandInEndsInOneOutcome) {
    struct Case {
        std::string name;
        InterstitialStandIn::Answer answer;
        // None: received.
        std::optional<InterstitialErrorCode> error;
        std::size_t imageFetches;
    };
    const Case cases[] = {
        {"an ad", InterstitialStandIn::Answer::fill, std::nullopt, 1},
        {"no fill", InterstitialStandIn::Answer::noFill, InterstitialErrorCode::noFill, 0},
        {"server error", InterstitialStandIn::Answer::serverError, InterstitialErrorCode::requestFailed, 0},
        {"no ad in the answer", InterstitialStandIn::Answer::brokenAnswer, InterstitialErrorCode::invalidAnswer, 0},
        {"a broken picture", InterstitialStandIn::Answer::brokenImage, InterstitialErrorCode::imageFailed, 1},
        {"a missing picture", InterstitialStandIn::Answer::missingImage, InterstitialErrorCode::imageFailed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.standIn.answerWith(c.answer);
        // A fresh ad starts idle, before load is called.
        EXPECT_EQ(h.ad->state(), Interstitial::State::idle);
        h.load();
        EXPECT_EQ(h.standIn.imageFetches(), c.imageFetches);
        EXPECT_EQ(h.ad->isReady(), !c.error);
        if (!c.error) {
            EXPECT_EQ(h.recorder->calls, Calls{"received"});
            continue;
        }
        EXPECT_EQ(h.recorder->calls, Calls{"failed to receive"});
        EXPECT_EQ(h.recorder->errors[0].domain, platform::kInterstitialErrorDomain);
        EXPECT_EQ(h.recorder->errors[0].code, static_cast<int>(*c.error));
        EXPECT_EQ(h.ad->state(), Interstitial::State::failed);
        // Nothing more comes.
        h.sim.drain();
        EXPECT_EQ(h.recorder->calls.size(), 1u);
    }
}

TEST(Interstitial, AnswersThatAreNoAdOrPointElsewhereFail) {
    // Answers of other servers: each must fail without a picture being fetched from anywhere but the web.
    struct Case {
        std::string name;
        int status;
        std::string body;
        InterstitialErrorCode error;
    };
    const std::string click = R"("clickUrl":"https://example.com/","impressionUrl":"https://example.com/i")";
    const Case cases[] = {
        {"a file as the picture", 200, R"({"imageUrl":"file:///etc/passwd",)" + click + "}",
         InterstitialErrorCode::invalidAnswer},
        {"no picture", 200, "{" + click + "}", InterstitialErrorCode::invalidAnswer},
        {"no click address", 200, R"({"imageUrl":"http://127.0.0.1:1/a.png","impressionUrl":"https://e.com/"})",
         InterstitialErrorCode::invalidAnswer},
        {"a number as the impression", 200,
         R"({"imageUrl":"http://127.0.0.1:1/a.png","clickUrl":"https://e.com/","impressionUrl":7})",
         InterstitialErrorCode::invalidAnswer},
        {"an array", 200, "[]", InterstitialErrorCode::invalidAnswer},
        {"an empty body", 200, "", InterstitialErrorCode::invalidAnswer},
        {"not found", 404, "{}", InterstitialErrorCode::requestFailed},
        {"a redirect's page", 302, "", InterstitialErrorCode::requestFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        LoopbackServer server;
        server.serve("/interstitial", c.status, c.body);
        // The ad is built directly on the loopback server's address instead of through
        // Harness::make. The delegate therefore has to be set again by hand.
        h.ad = std::make_shared<Interstitial>(kAdUnit, platform::InterstitialSettings{platform::URL::make(server.url(""))});
        h.ad->setDelegate(h.recorder);
        h.load();
        EXPECT_EQ(h.recorder->calls, Calls{"failed to receive"});
        EXPECT_EQ(h.recorder->errors[0].code, static_cast<int>(c.error));
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST(Interstitial, WithoutAServerOrReachableServerNothingIsReceived) {
    struct Case {
        std::string name;
        std::optional<std::string> server;
        InterstitialErrorCode error;
    };
    // With no server configured the load fails as notConfigured. A server that refuses the
    // connection gives requestFailed. Neither case leaves the ad ready.
    const Case cases[] = {
        {"no server", std::nullopt, InterstitialErrorCode::notConfigured},
        {"refused", LoopbackServer::refusedUrl(""), InterstitialErrorCode::requestFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        platform::InterstitialSettings settings;
        if (c.server) settings.server = platform::URL::make(*c.server);
        h.ad = std::make_shared<Interstitial>(kAdUnit, settings);
        h.ad->setDelegate(h.recorder);
        h.load();
        EXPECT_EQ(h.recorder->calls, Calls{"failed to receive"});
        EXPECT_EQ(h.recorder->errors[0].code, static_cast<int>(c.error));
        EXPECT_FALSE(h.ad->isReady());
    }
}

// fromDeployment reads the "InterstitialAdServer" entry of the deployment dictionary. Only http
// and https strings become a server, with port and path kept. An ftp address, an empty string, a
// number, a missing entry and a null dictionary all leave the server unset.
TEST(Interstitial, TheServerSettingIsAWebAddressOfTheDeployment) {
    struct Case {
        std::optional<platform::Value> value;
        std::optional<std::string> server;
    };
    const Case cases[] = {
        {platform::Value(std::string("https://ads.example.com:8443/v1")), "https://ads.example.com:8443/v1"},
        {platform::Value(std::string("http://127.0.0.1:18561")), "http://127.0.0.1:18561"},
        {platform::Value(std::string("ftp://ads.example.com")), std::nullopt},
        {platform::Value(std::string("")), std::nullopt},
        {platform::Value(7), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        platform::Dictionary info;
        if (c.value) info["InterstitialAdServer"] = *c.value;
        const auto settings = platform::InterstitialSettings::fromDeployment(&info);
        ASSERT_EQ(settings.server.has_value(), c.server.has_value()) << c.server.value_or("none");
        if (c.server) {
            EXPECT_EQ(settings.server->absoluteString(), *c.server);
        }
    }
    EXPECT_FALSE(platform::InterstitialSettings::fromDeployment(nullptr).server);
    // A path in the setting stays in front of the request's.
    const auto url = platform::interstitialAddress(*platform::URL::make("https://ads.example.com/v1/?k=1"), "u", {});
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://ads.example.com/v1/interstitial?k=1&adUnit=u&targeting=");
}

TEST(Interstitial, LoadsOnceAndASlowAnswerKeepsItLoading) {
    Harness h;
    h.standIn.delayAnswers(-1);
    h.ad->load({});
    ASSERT_TRUE(h.sim.waitUntil([&] { return h.standIn.requests().size() == 1; }));
    h.sim.drain();
    EXPECT_EQ(h.ad->state(), Interstitial::State::loading);
    EXPECT_FALSE(h.ad->isReady());
    // A second load while the first waits asks nothing.
    h.ad->load({});
    h.sim.drain();
    EXPECT_EQ(h.recorder->calls, Calls{"failed to receive"});
    EXPECT_EQ(h.recorder->errors[0].code, static_cast<int>(InterstitialErrorCode::alreadyUsed));

    h.standIn.release();
    ASSERT_TRUE(h.sim.waitUntil([&] { return h.recorder->calls.size() == 2; }));
    EXPECT_EQ(h.recorder->calls, (Calls{"failed to receive", "received"}));
    EXPECT_TRUE(h.ad->isReady());
    // Loaded, it loads no more either.
    h.ad->load({});
    h.sim.drain();
    EXPECT_EQ(h.recorder->calls.back(), "failed to receive");
    EXPECT_TRUE(h.ad->isReady());
    EXPECT_EQ(h.standIn.requests().size(), 1u);
}

TEST(Interstitial, AnInterstitialLetGoWhileLoadingTellsNothing) {
    Harness h;
    // The answer is delayed 0.2 and the wait lasts 0.6, so the answer does arrive after the ad is
    // dropped. Yet nothing reaches the recorder.
    h.standIn.delayAnswers(0.2);
    h.ad->load({});
    ASSERT_TRUE(h.sim.waitUntil([&] { return h.standIn.requests().size() == 1; }));
    h.ad.reset();
    // The answer comes and goes unheard.
    h.sim.waitUntil([] { return false; }, 0.6);
    h.sim.drain();
    EXPECT_TRUE(h.recorder->calls.empty());
}
