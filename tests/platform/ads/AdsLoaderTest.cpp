/*
 * Checks that AdsLoader sends an ad tag to a loopback server, follows VAST wrappers and reports
 * exactly one outcome to a Recorder delegate, and checks which characters adTagURL escapes in a
 * tag. Each case builds a fresh Harness whose request call sends the tag and then runs the
 * simulation until the recorder has heard something. The tests then compare the requests the
 * server received with the recorder's calls, errors and the manager it was handed. On success the
 * recorder holds an AdsManager in the loaded state, and on failure it holds an error with a code,
 * a type and a message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdsTesting.h"
#include "platform/ads/VideoAds.h"
#include "platform/ui/View.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using ads_testing::Recorder;
using ads_testing::vastFixture;
using ads_testing::wrapperDocument;
using platform::AdDisplayContainer;
using platform::AdErrorCode;
using platform::AdsLoader;
using platform::AdsRequest;
using platform::ContentPlayhead;
using testing_support::LoopbackServer;
using testing_support::Simulation;

namespace {

// The ad tag as the radio page writes it, audiences last.
std::string adTag(const LoopbackServer& server, const std::string& audiences) {
    // The audiences are appended after the already escaped "audiences%3D" exactly as given, so a
    // test can check that the caller's text reaches the server byte for byte.
    return server.url(
        "/gampad/ads?sz=400x300|640x480&iu=/21812345/Video&impl=s&gdfp_req=1&env=vp&output=vast"
        "&unviewed_position_start=1&url=[referrer_url]&description_url=[description_url]&correlator=[timestamp]"
        "&hl=no&cust_params=audiences%3D" +
        audiences);
}

// A new Harness for each case keeps server requests and recorder calls from one case out of the
// next.
struct Harness {
    Simulation sim;
    LoopbackServer server;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<platform::View> adView = std::make_shared<platform::View>(platform::Rect{0, 0, 390, 844});
    std::shared_ptr<AdsLoader> loader = std::make_shared<AdsLoader>();

    // The delegate is set before any request, so the first outcome is already recorded.
    Harness() { loader->setDelegate(recorder); }

    // Sends `tag` and runs the queues until the delegate heard the outcome.
    void request(const std::string& tag) {
        // The playhead holds an empty weak pointer, so no content player is attached; loading
        // needs none.
        loader->requestAds(AdsRequest(tag, std::make_shared<AdDisplayContainer>(adView),
                                      std::make_shared<ContentPlayhead>(std::weak_ptr<platform::MediaPlayer>())));
        // drain then runs what is still queued, so a second delegate call posted after the first
        // would also be seen, and the tests can assert that exactly one call came.
        EXPECT_TRUE(sim.waitUntil([this] { return !recorder->calls.empty(); }, 20)) << "no outcome";
        sim.drain();
    }
};

}  // namespace

TEST(AdsLoader, SendsTheAdTagAsWrittenAndHandsOverTheChosenAd) {
    struct Case {
        std::string audiences;
    };
    // The cases are an ordinary list, an empty list, and text that is already escaped; "%20" and
    // "%2C" must arrive as they are and not as "%2520" or "%252C".
    for (const Case& c : {Case{"12,34"}, Case{""}, Case{"a%20b%2Cc"}}) {
        SCOPED_TRACE(c.audiences);
        Harness h;
        // The fixture's "{host}" is filled with the server's own address, so the media files the
        // ad names point back at the loopback server.
        h.server.serve("/gampad/ads", 200, vastFixture("inline-v3.xml", h.server.url("")), "application/xml");
        h.request(adTag(h.server, c.audiences));

        const auto requests = h.server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, "/gampad/ads");
        // Only the "|", which no URL carries, is escaped; the audiences come through untouched.
        EXPECT_EQ(requests[0].query,
                  "sz=400x300%7C640x480&iu=/21812345/Video&impl=s&gdfp_req=1&env=vp&output=vast"
                  "&unviewed_position_start=1&url=[referrer_url]&description_url=[description_url]"
                  "&correlator=[timestamp]&hl=no&cust_params=audiences%3D" +
                      c.audiences);

        ASSERT_EQ(h.recorder->calls, std::vector<std::string>{"loaded"});
        ASSERT_TRUE(h.recorder->manager);
        // 390 points at scale 2: the 640-pixel rendition.
        EXPECT_EQ(h.recorder->manager->ad().mediaFile.url, h.server.url("/media/ad-640.mp4"));
        EXPECT_EQ(h.recorder->manager->state(), platform::AdsManager::State::loaded);
    }
}

// There are three hops: /gampad/ads serves wrapper 1, which leads to /vast/second?id=7; that
// wrapper 2 leads to /vast/inline, which holds the inline ad. Impressions come out in chain order,
// outermost wrapper first and the inline ad's last.
TEST(AdsLoader, FollowsWrappersOverHttpAndJoinsTheirImpressions) {
    Harness h;
    const auto host = h.server.url("");
    h.server.serve("/gampad/ads", 200, wrapperDocument(1, host + "/vast/second?id=7", host), "application/xml");
    h.server.serve("/vast/second", 200, wrapperDocument(2, host + "/vast/inline", host), "text/xml");
    h.server.serve("/vast/inline", 200, vastFixture("inline-v2.xml", host), "application/xml");
    h.request(h.server.url("/gampad/ads"));

    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/vast/second");
    // The wrapper's own query has to survive the hop.
    EXPECT_EQ(requests[1].query, "id=7");
    EXPECT_EQ(requests[2].path, "/vast/inline");
    ASSERT_EQ(h.recorder->calls, std::vector<std::string>{"loaded"});
    EXPECT_EQ(h.recorder->manager->ad().impressions,
              (std::vector<std::string>{host + "/imp/wrapper-1", host + "/imp/wrapper-2", host + "/imp/v2"}));
}

TEST(AdsLoader, EveryFailureEndsInOneFailedToLoadWithItsReason) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        AdErrorCode error;
        std::string message;
    };
    // A 404 carrying a valid VAST body still fails as a request, so the status is judged before
    // the body. An empty 200 body counts as malformed XML and not as an empty ad.
    const Case cases[] = {
        {"not found", 404, vastFixture("inline-v3.xml"), AdErrorCode::requestFailed,
         "The ad server answered with HTTP status 404"},
        {"server error", 503, "", AdErrorCode::requestFailed, "The ad server answered with HTTP status 503"},
        {"broken XML", 200, vastFixture("broken.xml"), AdErrorCode::malformedResponse,
         "The ad response is not well-formed XML"},
        {"empty body", 200, "", AdErrorCode::malformedResponse, "The ad response is not well-formed XML"},
        {"empty VAST", 200, vastFixture("empty.xml"), AdErrorCode::noAds, "The ad response holds no ad"},
        {"no media file", 200, vastFixture("no-media-file.xml"), AdErrorCode::noSupportedMediaFile,
         "The ad has no video this app can play"},
        {"wrapper to a missing document", 200, "", AdErrorCode::requestFailed,
         "The ad server answered with HTTP status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // In this case the expected 404 comes from the follow-up request for /missing, which
        // nothing serves, and the case's status and body fields go unused.
        if (c.name.starts_with("wrapper")) {
            h.server.serve("/gampad/ads", 200, wrapperDocument(1, h.server.url("/missing")), "application/xml");
        } else {
            h.server.serve("/gampad/ads", c.status, c.body, "application/xml");
        }
        h.request(h.server.url("/gampad/ads?x=1"));
        ASSERT_EQ(h.recorder->calls, std::vector<std::string>{"failed to load"});
        EXPECT_EQ(h.recorder->errors[0].code, c.error);
        EXPECT_EQ(h.recorder->errors[0].type, platform::AdErrorType::load);
        // Only the start of the message is compared, so text may follow the reason.
        EXPECT_TRUE(h.recorder->errors[0].message.starts_with(c.message)) << h.recorder->errors[0].message;
        EXPECT_FALSE(h.recorder->manager);
    }
}

TEST(AdsLoader, UnreachableServersAndUnusableTagsFailWithoutAnAddressInTheMessage) {
    struct Case {
        std::string name;
        std::string tag;
        AdErrorCode error;
    };
    const Case cases[] = {
        {"refused", LoopbackServer::refusedUrl("/gampad/ads?secret=1"), AdErrorCode::requestFailed},
        {"empty tag", "", AdErrorCode::invalidAdTag},
        {"not http", "ftp://127.0.0.1/gampad/ads?secret=1", AdErrorCode::invalidAdTag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.request(c.tag);
        ASSERT_EQ(h.recorder->calls, std::vector<std::string>{"failed to load"});
        EXPECT_EQ(h.recorder->errors[0].code, c.error);
        EXPECT_EQ(h.recorder->errors[0].message.find("secret"), std::string::npos) << h.recorder->errors[0].message;
    }
}

// contentComplete only sets a flag: it sends no request and makes no delegate call.
TEST(AdsLoader, ContentCompleteIsRecordedAndSendsNothing) {
    Harness h;
    EXPECT_FALSE(h.loader->isContentComplete());
    h.loader->contentComplete();
    h.sim.drain();
    EXPECT_TRUE(h.loader->isContentComplete());
    EXPECT_EQ(h.server.requestCount(), 0u);
    EXPECT_TRUE(h.recorder->calls.empty());
}

TEST(AdTagURL, EscapesOnlyWhatAURLCannotCarry) {
    struct Case {
        std::string tag;
        std::optional<std::string> sent;
    };
    // "|", spaces, quotes and braces are percent-encoded, while bracketed macros and valid escapes
    // such as "%3D" stay. A "%" without two hex digits after it becomes "%25": "%4" at the end has
    // only one digit and so becomes "%254". UTF-8 bytes are encoded in upper-case hex. Only the
    // first "#" starts the fragment, and each later one becomes "%23". An empty tag gives no URL.
    const Case cases[] = {
        {"https://ads.test/a?sz=1|2&c=audiences%3D12,34", "https://ads.test/a?sz=1%7C2&c=audiences%3D12,34"},
        {"https://ads.test/a?u=[referrer_url]&t=[timestamp]", "https://ads.test/a?u=[referrer_url]&t=[timestamp]"},
        {"https://ads.test/a?p=50%&q=%zz&r=%4", "https://ads.test/a?p=50%25&q=%25zz&r=%254"},
        {"https://ads.test/a?x=a b\"{}", "https://ads.test/a?x=a%20b%22%7B%7D"},
        {"https://ads.test/a?x=\xc3\xa6", "https://ads.test/a?x=%C3%A6"},
        {"https://ads.test/a?x=1#one#two", "https://ads.test/a?x=1#one%23two"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto url = platform::adTagURL(c.tag);
        // Whether a URL was made has to match before its text is compared.
        ASSERT_EQ(url.has_value(), c.sent.has_value());
        if (url) {
            EXPECT_EQ(url->absoluteString(), *c.sent);
        }
    }
}
