/*
 * Tests how VAST documents are read into a playable linear ad, or into an error with the reason
 * there is none, and how a media file is chosen among an ad's files. A VastChain is built for a
 * 780-pixel-wide view and reads one document at a time. Each read answers with an ad, an error, or
 * a wrapper address to follow. resolve keeps feeding the chain the documents its wrappers name, so
 * one chain sees the whole sequence and can join the wrappers' tracking and count them against the
 * limit. chooseMediaFile is tested on its own with hand-built files.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AdsTesting.h"
#include "platform/ads/Vast.h"

using ads_testing::vastFixture;
using ads_testing::wrapperDocument;
using platform::AdError;
using platform::AdErrorCode;
using platform::VastChain;
using platform::VastLinearAd;
using platform::VastMediaFile;

namespace {

// Every expected address in these tests starts with this host, as the fixtures are written with
// it.
const std::string kHost = "http://ads.test";
// The pixel width of a 390-point view at scale 2.
constexpr double kPixelWidth = 780;

using Outcome = std::variant<VastChain::FollowWrapper, VastLinearAd, AdError>;

// Turns any outcome into one line for assertion messages: the ad's media address, the wrapper's
// next address, or the error's message.
std::string describe(const Outcome& outcome) {
    if (const auto* ad = std::get_if<VastLinearAd>(&outcome)) return "ad " + ad->mediaFile.url;
    if (const auto* wrapper = std::get_if<VastChain::FollowWrapper>(&outcome)) return "wrapper " + wrapper->url;
    return "error " + std::get<AdError>(outcome).message;
}

// Runs a chain from `first`, answering each wrapper from `documents` (a missing address answers nothing).
Outcome resolve(const std::string& first, const std::map<std::string, std::string>& documents,
                std::vector<std::string>* followed = nullptr) {
    // One chain is kept across all reads, because it carries the tracking joined so far and the
    // number of wrappers followed.
    VastChain chain(kPixelWidth);
    Outcome outcome = chain.read(first);
    while (const auto* wrapper = std::get_if<VastChain::FollowWrapper>(&outcome)) {
        if (followed) followed->push_back(wrapper->url);
        const auto next = documents.find(wrapper->url);
        // An address with no document is answered with an empty string. The "empty answer" case
        // shows that an empty string reads as malformedResponse.
        outcome = chain.read(next == documents.end() ? std::string() : next->second);
    }
    return outcome;
}

}  // namespace

// resolve is given no further documents here. Each case ends with its first document's own ad, or
// its own error.
TEST(VastReading, DocumentsGiveTheirAdOrTheReasonThereIsNone) {
    struct Case {
        std::string name;
        std::string document;
        // The chosen media file, or the error.
        std::optional<std::string> mediaUrl;
        std::optional<AdErrorCode> error;
        std::vector<std::string> impressions = {};
    };
    // For the v3 fixture, the files exactly 780 wide are passed over because they cannot be played
    // (Flash, and mp4 that is streamed), so the 640 file is chosen. The ad's impressions keep the
    // query separators exactly as the fixture writes them.
    const Case cases[] = {
        // Closest to 780 pixels among the playable files: 640 (the 780-wide ones are Flash and streamed mp4).
        {"VAST 3 inline", vastFixture("inline-v3.xml"), kHost + "/media/ad-640.mp4", std::nullopt,
         {kHost + "/imp/inline?a=1&b=2", kHost + "/imp/inline-second?x=1&y=2"}},
        // Text around CDATA and a bare address, both trimmed.
        {"VAST 2 inline", vastFixture("inline-v2.xml"), kHost + "/media/v2.mp4", std::nullopt, {kHost + "/imp/v2"}},
        // The ad of sequence 1 comes first, though written second; its bitrate range decides between equal
        // widths, and the streamed HLS playlist is playable.
        {"VAST 4 pod", vastFixture("inline-v4.xml"), kHost + "/media/v4/playlist.m3u8", std::nullopt,
         {kHost + "/imp/v4-first"}},
        {"no media file", vastFixture("no-media-file.xml"), std::nullopt, AdErrorCode::noSupportedMediaFile},
        {"only unplayable files", vastFixture("unplayable-media.xml"), std::nullopt,
         AdErrorCode::noSupportedMediaFile},
        {"broken XML", vastFixture("broken.xml"), std::nullopt, AdErrorCode::malformedResponse},
        {"empty answer", "", std::nullopt, AdErrorCode::malformedResponse},
        {"not VAST", vastFixture("not-vast.xml"), std::nullopt, AdErrorCode::malformedResponse},
        {"empty VAST", vastFixture("empty.xml"), std::nullopt, AdErrorCode::noAds},
        {"ads of unknown kinds", R"(<VAST version="3.0"><Ad id="x"><Other/></Ad></VAST>)", std::nullopt,
         AdErrorCode::noAds},
        {"wrapper without an address", wrapperDocument(1, "  "), std::nullopt, AdErrorCode::noAds},
        {"wrapper to a file", wrapperDocument(1, "file:///etc/passwd"), std::nullopt, AdErrorCode::noAds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = resolve(c.document, {});
        if (c.mediaUrl) {
            const auto* ad = std::get_if<VastLinearAd>(&outcome);
            ASSERT_TRUE(ad) << describe(outcome);
            EXPECT_EQ(ad->mediaFile.url, *c.mediaUrl);
            EXPECT_EQ(ad->impressions, c.impressions);
        } else {
            const auto* error = std::get_if<AdError>(&outcome);
            ASSERT_TRUE(error) << describe(outcome);
            EXPECT_EQ(error->code, *c.error);
            // Every error here is a load error and carries a message.
            EXPECT_EQ(error->type, platform::AdErrorType::load);
            EXPECT_FALSE(error->message.empty());
        }
    }
}

TEST(VastReading, AnInlineAdKeepsItsTrackingAndClicks) {
    const auto outcome = resolve(vastFixture("inline-v3.xml"), {});
    const auto* ad = std::get_if<VastLinearAd>(&outcome);
    ASSERT_TRUE(ad) << describe(outcome);
    EXPECT_EQ(ad->id, "inline-1");
    EXPECT_EQ(ad->mediaFile.type, "video/mp4");
    EXPECT_EQ(ad->mediaFile.width, 640);
    EXPECT_EQ(ad->mediaFile.bitrate, 500);
    EXPECT_EQ(ad->trackingUrls("start"), std::vector<std::string>{kHost + "/track/start"});
    EXPECT_EQ(ad->trackingUrls("complete"), std::vector<std::string>{kHost + "/track/complete"});
    EXPECT_EQ(ad->trackingUrls("firstQuartile"), std::vector<std::string>{kHost + "/track/q1"});
    EXPECT_EQ(ad->clickThrough, kHost + "/landing");
    EXPECT_EQ(ad->clickTracking, std::vector<std::string>{kHost + "/track/click"});
}

// The fixture declares entities, including an external one that names a local file and nested
// ones. None are expanded, so the references stay as written and nothing is read from outside.
TEST(VastReading, DeclaredEntitiesStayUnexpandedAndNothingIsFetched) {
    const auto document = vastFixture("entities.xml");
    const auto outcome = resolve(document, {});
    const auto* ad = std::get_if<VastLinearAd>(&outcome);
    ASSERT_TRUE(ad) << describe(outcome);
    // The media file written as an entity is no address; the plain one plays.
    EXPECT_EQ(ad->mediaFile.url, kHost + "/media/plain.mp4");
    EXPECT_EQ(ad->impressions, std::vector<std::string>{kHost + "/imp/entities?v=&secret;"});
    // The external entity names a local file: not read, and no click-through made of it.
    EXPECT_EQ(ad->clickThrough, "");
    // The nested entities stay one short reference.
    EXPECT_EQ(ad->id, "&lol3;");

    // readVast on its own finds one ad with one media file. The file written as an entity is not
    // counted as a media file at all.
    const auto read = platform::readVast(document);
    ASSERT_TRUE(std::holds_alternative<std::vector<platform::VastAd>>(read));
    const auto& ads = std::get<std::vector<platform::VastAd>>(read);
    ASSERT_EQ(ads.size(), 1u);
    ASSERT_EQ(ads[0].mediaFiles.size(), 1u);
}

// chain(n) gives the first wrapper's document, which points to /vast/2, and a map in which each
// /vast/k for k up to n is a wrapper pointing to /vast/(k+1). /vast/(n+1) holds the v2 inline ad.
// For n = 5 the chain runs wrapper 1 through wrapper 5, and then the inline ad at /vast/6.
TEST(VastReading, WrapperChainsJoinTheirTrackingUpToFiveWrappers) {
    // chain(n): n wrappers, then the inline ad.
    const auto chain = [](int wrappers) {
        std::map<std::string, std::string> documents;
        for (int n = 2; n <= wrappers; ++n) {
            documents[kHost + "/vast/" + std::to_string(n)] = wrapperDocument(n, kHost + "/vast/" + std::to_string(n + 1));
        }
        documents[kHost + "/vast/" + std::to_string(wrappers + 1)] = vastFixture("inline-v2.xml");
        return std::make_pair(wrapperDocument(1, kHost + "/vast/2"), documents);
    };
    struct Case {
        int wrappers;
        bool plays;
    };
    // Five wrappers still play. With six, wrappers 1 to 5 are followed, the sixth document is read
    // at /vast/6, and the chain stops there with wrapperLimitReached instead of following it.
    for (const Case& c : {Case{1, true}, Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE(c.wrappers);
        const auto [first, documents] = chain(c.wrappers);
        std::vector<std::string> followed;
        const auto outcome = resolve(first, documents, &followed);
        if (!c.plays) {
            const auto* error = std::get_if<AdError>(&outcome);
            ASSERT_TRUE(error) << describe(outcome);
            EXPECT_EQ(error->code, AdErrorCode::wrapperLimitReached);
            // The sixth wrapper is read but not followed.
            EXPECT_EQ(followed.size(), 5u);
            continue;
        }
        const auto* ad = std::get_if<VastLinearAd>(&outcome);
        ASSERT_TRUE(ad) << describe(outcome);
        EXPECT_EQ(ad->mediaFile.url, kHost + "/media/v2.mp4");
        EXPECT_EQ(followed.size(), static_cast<std::size_t>(c.wrappers));
        // Joined tracking keeps chain order: wrapper 1 first, and the inline ad's own entries
        // last. In this fixture the inline ad adds an impression and a start, but no complete or
        // click tracking.
        std::vector<std::string> impressions, starts, completes, clicks;
        for (int n = 1; n <= c.wrappers; ++n) {
            const auto prefix = kHost + "/track/wrapper-" + std::to_string(n);
            impressions.push_back(kHost + "/imp/wrapper-" + std::to_string(n));
            starts.push_back(prefix + "/start");
            completes.push_back(prefix + "/complete");
            clicks.push_back(prefix + "/click");
        }
        impressions.push_back(kHost + "/imp/v2");
        starts.push_back(kHost + "/track/v2-start");
        EXPECT_EQ(ad->impressions, impressions);
        EXPECT_EQ(ad->trackingUrls("start"), starts);
        EXPECT_EQ(ad->trackingUrls("complete"), completes);
        EXPECT_EQ(ad->clickTracking, clicks);
    }
}

// When the document a wrapper points to fails, the chain ends with that document's own error code.
TEST(VastReading, AWrapperLeadingNowhereEndsTheChain) {
    struct Case {
        std::string name;
        std::string answer;
        AdErrorCode error;
    };
    const Case cases[] = {
        {"empty VAST", vastFixture("empty.xml"), AdErrorCode::noAds},
        {"broken XML", vastFixture("broken.xml"), AdErrorCode::malformedResponse},
        {"no media file", vastFixture("no-media-file.xml"), AdErrorCode::noSupportedMediaFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = resolve(wrapperDocument(1, kHost + "/next"), {{kHost + "/next", c.answer}});
        const auto* error = std::get_if<AdError>(&outcome);
        ASSERT_TRUE(error) << describe(outcome);
        EXPECT_EQ(error->code, c.error);
    }
}

TEST(VastMediaChoice, ClosestWidthThenHigherBitrateAmongPlayableFiles) {
    // Each test file is named by its address under kHost, with a height of width * 9 / 16 (640
    // gives 360).
    const auto file = [](std::string name, std::string type, std::string delivery, int width, int bitrate) {
        return VastMediaFile{kHost + "/" + name, std::move(type), std::move(delivery), width, width * 9 / 16, bitrate};
    };
    struct Case {
        std::string name;
        std::vector<VastMediaFile> files;
        double pixelWidth;
        std::optional<std::string> chosen;
    };
    // The rule being tested: unplayable files are skipped, then the width closest to the pixel
    // width wins, then the higher bitrate, then the earlier file. "Closest above": at 1100, 1280
    // is 180 away and 640 is 460 away. "Same distance": at 800, 600 and 1000 are both 200 away, so
    // a's bitrate of 400 beats b's 300. Type and delivery are compared without regard to case. An
    // empty delivery counts as progressive.
    const Case cases[] = {
        {"closest below",
         {file("a", "video/mp4", "progressive", 1280, 1500), file("b", "video/mp4", "progressive", 640, 500)}, 780,
         "b"},
        {"closest above",
         {file("a", "video/mp4", "progressive", 640, 500), file("b", "video/webm", "progressive", 1280, 900)}, 1100,
         "b"},
        {"same width: higher bitrate",
         {file("a", "video/mp4", "progressive", 640, 500), file("b", "video/mp4", "progressive", 640, 900)}, 780,
         "b"},
        {"same distance either side: higher bitrate",
         {file("a", "video/mp4", "progressive", 600, 400), file("b", "video/mp4", "progressive", 1000, 300)}, 800,
         "a"},
        {"all equal: the first",
         {file("a", "video/mp4", "progressive", 640, 500), file("b", "video/mp4", "progressive", 640, 500)}, 780,
         "a"},
        {"unplayable closest is passed over",
         {file("a", "video/x-flv", "progressive", 780, 900), file("b", "video/mp4", "streaming", 780, 900),
          file("c", "video/mp2t", "progressive", 320, 100)},
         780, "c"},
        {"type and delivery in any case",
         {file("a", "VIDEO/MP4", "Progressive", 640, 500)}, 780, "a"},
        {"missing delivery counts as progressive", {file("a", "video/mp4", "", 640, 500)}, 780, "a"},
        {"HLS playlist streamed",
         {file("a", "application/vnd.apple.mpegurl", "streaming", 1920, 4000)}, 780, "a"},
        {"no width: treated as 0", {file("a", "video/mp4", "progressive", 0, 0)}, 780, "a"},
        {"nothing playable", {file("a", "application/javascript", "progressive", 640, 0)}, 780, std::nullopt},
        {"no files", {}, 780, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = platform::chooseMediaFile(c.files, c.pixelWidth);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->url, kHost + "/" + *c.chosen);
        }
    }
}
