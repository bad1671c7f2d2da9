/*
 * Tests the metadata service, which turns stream metadata blocks, list elements and channel names
 * into the current on-air element. It also loads the element's artwork, drives the spinner and
 * writes the now-playing information. The fixture records the publication's posts in order in
 * `events`. publishAndWait first moves the clock 6 s so each element gets its artwork download at
 * once. Fields flattens an element so whole elements can be compared and printed. One test runs in
 * a process of its own to see the service before any settings exist. The last test installs its
 * own artwork loader and a real now-playing page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "playback/MetaDataService.h"
#include "playback/MetaDataServiceFixture.h"
#include "support/Fixtures.h"
#include "support/LoopbackServer.h"
#include "support/Outlets.h"
#include "support/TestServices.h"

using metadata_testing::kMetaChannel;
using metadata_testing::kPlainChannel;
using metadata_testing::kStandardImagePath;
using metadata_testing::kWideImagePath;
using metadata_testing::metaChannel;
using metadata_testing::MetaDataServiceTest;
using vemora::MetaDataService;
using Events = std::vector<std::string>;

namespace {

// The fields an element carries, for comparing whole elements.
struct Fields {
    // Every member defaults to empty, so cases name only the fields they expect, through
    // designated initialisers.
    std::optional<std::int64_t> id = {};
    std::optional<std::string> title = {}, subtitle = {}, imageUrl = {}, metadataUrl = {}, sponsorUrl = {},
                               copyCode = {}, musicId = {}, type = {};

    // Defaulted comparison covers all nine fields, so an unexpected extra field fails a case.
    bool operator==(const Fields&) const = default;
};

// The values are listed in the order of Fields' members, because the braces initialise them by
// position.
Fields fieldsOf(const vemora::OnairElement& element) {
    return {element.id,          element.title,      element.subtitle, element.imageUrl, element.metadataUrl,
            element.sponsorUrl, element.copyCode, element.musicId,  element.type};
}

// Lets gtest print a Fields on a mismatch: each field as name=value, with "-" when it is empty.
std::ostream& operator<<(std::ostream& out, const Fields& fields) {
    auto show = [&out](const char* name, const auto& value) {
        out << name << "=";
        if (value) out << *value;
        else out << "-";
        out << " ";
    };
    show("id", fields.id);
    show("title", fields.title);
    show("subtitle", fields.subtitle);
    show("imageUrl", fields.imageUrl);
    show("metadataUrl", fields.metadataUrl);
    show("sponsorUrl", fields.sponsorUrl);
    show("copyCode", fields.copyCode);
    show("musicId", fields.musicId);
    show("type", fields.type);
    return out;
}

// The posts of an element announced without the spinner coming on: the publication's "spinner
// off", another when its artwork ends, then both update posts.
const Events kAnnouncedWithArtwork{"spinner off", "spinner off", "updateNowPlaying", "updateMiniPlayer"};

// Returns null when the information has no artwork key or its value is not a NowPlayingArtwork.
std::shared_ptr<const platform::Image> artworkOnLockScreen(const platform::Dictionary& info) {
    const auto found = info.find(platform::nowPlayingArtworkKey);
    if (found == info.end()) return nullptr;
    const auto artwork = found->second.asObject<platform::NowPlayingArtwork>();
    return artwork ? artwork->image() : nullptr;
}

}  // namespace

// ----- The in-band metadata

TEST_F(MetaDataServiceTest, StreamJsonFillsEachFieldByTheKeyTableWithLaterKeysWinning) {
    const std::string art = artwork("/art/a.png");
    struct Case {
        std::string json;
        Fields expected;
    };
    // Each JSON key fills one field. Unknown keys are ignored, and "type" is kept as written
    // ("Music"). For each field the documents below fix which key wins when several are present.
    const Case cases[] = {
        {R"({"metaContentId": 17, "title": "Sang", "artist": "Artist", "imageUrl": ")" + art +
             R"(", "url": "https://v.example/sang", "sponsorUrl": "https://v.example/sponsors", "copyCode": "CC1",
             "musicId": "M-9", "type": "Music", "other": "ignored"})",
         {17, "Sang", "Artist", art, "https://v.example/sang", "https://v.example/sponsors", "CC1", "M-9", "Music"}},
        // The capitalised id wins, wherever it stands in the document.
        {R"({"metaContentId": 1, "MetaContentId": 2})", {.id = 2}},
        {R"({"MetaContentId": 2, "metaContentId": 1})", {.id = 2}},
        // A later key of another kind (or null) leaves the earlier value.
        {R"({"metaContentId": 3, "MetaContentId": "4"})", {.id = 3}},
        {R"({"metaContentId": 3, "MetaContentId": null})", {.id = 3}},
        // Ids are numbers: text is never read as one, a fraction is cut toward zero.
        {R"({"metaContentId": "12"})", {}},
        {R"({"MetaContentId": 12.9})", {.id = 12}},
        // The subtitle: "subTitle", else "subtitle", else "artist".
        {R"({"artist": "A", "subtitle": "S", "subTitle": "T"})", {.subtitle = "T"}},
        {R"({"subTitle": "T", "subtitle": "S", "artist": "A"})", {.subtitle = "T"}},
        {R"({"artist": "A", "subtitle": "S"})", {.subtitle = "S"}},
        {R"({"artist": "A"})", {.subtitle = "A"}},
        {R"({"artist": "A", "subTitle": 5, "subtitle": null})", {.subtitle = "A"}},
        // Texts are texts only; keys match with their case.
        {R"({"musicId": 123, "copyCode": 7, "title": 5, "type": true})", {}},
        {R"({"musicId": "123"})", {.musicId = "123"}},
        {R"({"Title": "Sang", "ImageUrl": "x", "URL": "y", "Type": "music"})", {}},
        {R"({"title": ""})", {.title = ""}},
        // An object without one known key still becomes an element with every field missing.
        {R"({})", {}},
    };
    // Each case is published with the fixture's 6 s spacing and waits for its announcement, so
    // every object yields an element even when all fields are empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Clearing first ensures the element checked is the one this case published.
        vemora::clearOnairElements();
        publishAndWait([&] { publishJson(c.json); });
        const auto current = vemora::currentOnairElement();
        ASSERT_TRUE(current);
        EXPECT_EQ(fieldsOf(*current), c.expected);
    }
}

// Only the case-sensitive "StreamUrl" key is read, and its text must parse to a JSON object.
// Arrays, numbers, strings and null parse but are dropped silently. Truncated or empty text fails
// to parse, and only then is the four-line error block printed. "StreamTitle" plays no part.
TEST_F(MetaDataServiceTest, StreamUrlMustBeTextHoldingAJsonObjectAndOnlyBrokenJsonIsReported) {
    struct Case {
        const char* name;
        platform::StreamMetadata metadata;
        bool makesElement;
        bool printsError;
    };
    const Case cases[] = {
        {"object", {{"StreamUrl", R"({"title":"Sang"})"}, {"StreamTitle", "x"}}, true, false},
        {"array", {{"StreamUrl", R"([{"title":"Sang"}])"}}, false, false},
        {"number", {{"StreamUrl", "12"}}, false, false},
        {"text", {{"StreamUrl", R"("Sang")"}}, false, false},
        {"null", {{"StreamUrl", "null"}}, false, false},
        {"truncated", {{"StreamUrl", R"({"title":"Sang")"}}, false, true},
        {"empty", {{"StreamUrl", ""}}, false, true},
        {"no key", {{"StreamTitle", "Artist - Sang"}}, false, false},
        {"key in another case", {{"streamUrl", R"({"title":"Sang"})"}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::clearOnairElements();
        events.clear();
        log.clear();
        if (c.makesElement) {
            publishAndWait([&] { MetaDataService::installed()->handleStreamMetadata(c.metadata, metaChannel()); });
            ASSERT_TRUE(vemora::currentOnairElement());
            EXPECT_EQ(vemora::currentOnairElement()->title, "Sang");
        } else {
            // Without an element there is no announcement to wait for, so a drain is enough to
            // show nothing was posted.
            MetaDataService::installed()->handleStreamMetadata(c.metadata, metaChannel());
            sim.drain();
            EXPECT_FALSE(vemora::currentOnairElement());
            EXPECT_EQ(events, Events{});
        }
        // The exact lines of the error block, with an empty line before the closing "---".
        const std::vector<std::string> errorBlock{"--- ERROR ---", "Could not parse JSON data from stream metadata",
                                                  "", "---"};
        if (c.printsError) {
            EXPECT_EQ(log.lines(), errorBlock);
        } else {
            EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
        }
    }
}

// What counts is the channel passed with the block, not the channel shown. A channel without
// on-air metadata, or no channel at all, makes no element, no post, no artwork request and no
// published mark.
TEST_F(MetaDataServiceTest, StreamMetadataIsIgnoredWithoutAStreamChannelWithOnAirMetadata) {
    // The channel shown has on-air metadata; what counts is the channel whose stream sent the block.
    const std::optional<vemora::Channel> channels[] = {
        metadata_testing::channel(kPlainChannel, "Kanal Seks", false), std::nullopt};
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel ? channel->name : "no channel");
        events.clear();
        MetaDataService::installed()->handleStreamMetadata({{"StreamUrl", R"({"title":"Sang"})"}}, channel);
        sim.advance(5);
        EXPECT_FALSE(vemora::currentOnairElement());
        EXPECT_EQ(events, Events{});
        EXPECT_EQ(artworkRequests(), std::vector<std::string>{});
        EXPECT_FALSE(vemora::MetaDataService::installed()->hasPublishedElement());
    }
}

// ----- The other builders

TEST_F(MetaDataServiceTest, ListElementAndChannelNameFillOnlyTheirFields) {
    // A list element carries title, subtitle, imageUrl, type and url (as metadataUrl); audioUrl is
    // not copied. A bare element leaves everything but the title empty.
    vemora::Element full;
    full.title = "Nyheter";
    full.subtitle = "Kl. 12";
    full.imageUrl = artwork("/art/news.png");
    full.type = "news";
    full.url = "https://v.example/nyheter";
    full.audioUrl = "https://v.example/nyheter.mp3";
    vemora::Element bare;
    bare.title = "Bare";

    publishAndWait([&] { MetaDataService::installed()->setElement(full); });
    EXPECT_EQ(fieldsOf(*vemora::currentOnairElement()),
              (Fields{.title = "Nyheter", .subtitle = "Kl. 12", .imageUrl = artwork("/art/news.png"),
                      .metadataUrl = "https://v.example/nyheter", .type = "news"}));

    publishAndWait([&] { MetaDataService::installed()->setElement(bare); });
    EXPECT_EQ(fieldsOf(*vemora::currentOnairElement()), (Fields{.title = "Bare"}));

    // The channel element's title is the current channel's name, and the element before it becomes
    // the previous element.
    publishAndWait([] { MetaDataService::installed()->setChannelElement(); });
    EXPECT_EQ(fieldsOf(*vemora::currentOnairElement()), (Fields{.title = "Kanal Fem"}));
    EXPECT_EQ(vemora::previousOnairElement()->title, "Bare");

    // Without a current channel nothing is built.
    vemora::ChannelManager::shared().setCurrentChannel(99);
    sim.drain();
    events.clear();
    MetaDataService::installed()->setChannelElement();
    sim.drain();
    EXPECT_EQ(vemora::currentOnairElement()->title, "Kanal Fem");
    EXPECT_EQ(events, Events{});
}

// An element equal in title and copyCode to the current one is still published and announced:
// three announcements in all. The previous element stays "A", because replacing "B" with its
// repeat does not move "B" into the previous slot.
TEST_F(MetaDataServiceTest, ARepeatedItemIsPublishedAgainAndKeepsThePreviousElement) {
    publishAndWait([] { publishJson(R"({"title": "A", "copyCode": "1"})"); });
    publishAndWait([] { publishJson(R"({"title": "B", "copyCode": "2"})"); });
    publishAndWait([] { publishJson(R"({"title": "B", "copyCode": "2", "artist": "Ny"})"); });
    EXPECT_EQ(count("updateNowPlaying"), 3u);
    EXPECT_EQ(vemora::currentOnairElement()->subtitle, "Ny");
    EXPECT_EQ(vemora::previousOnairElement()->title, "A");
}

// ----- Artwork and the spinner

TEST_F(MetaDataServiceTest, ArtworkAddressIsTheElementsOwnElseTheDefaultForMusicOrTheWideOne) {
    // The element's own imageUrl is used when given. Otherwise a type equal to "music" in any case
    // gets the standard default image, and anything else, including " music" with a leading space
    // or no type, gets the wide one.
    struct Case {
        std::string json;
        std::string requested;
    };
    const Case cases[] = {
        {R"({"title": "x", "type": "music", "imageUrl": ")" + artwork("/art/own.png") + R"("})", "/art/own.png"},
        {R"({"title": "x", "type": "music"})", kStandardImagePath},
        {R"({"title": "x", "type": "MUSIC"})", kStandardImagePath},
        {R"({"title": "x", "type": "Music"})", kStandardImagePath},
        {R"({"title": "x", "type": " music"})", kWideImagePath},
        {R"({"title": "x", "type": "talk"})", kWideImagePath},
        {R"({"title": "x"})", kWideImagePath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::size_t before = server.requestCount();
        publishAndWait([&] { publishJson(c.json); });
        const auto requests = server.requests();
        // Exactly one new request per publication: the artwork, and nothing else.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().path, c.requested);
        // Asked for at the screen's pixel width.
        EXPECT_EQ(requests.back().query, "w=" + std::to_string(vemora::screenPixelWidth()));
    }
}

// The artwork is served at once and comes back within the spinner delay. The element is announced
// without "spinner on", and its image (16 px wide) is the same object put on the lock screen.
TEST_F(MetaDataServiceTest, ArtworkArrivingWithinTheDelayIsSetAndAnnouncedWithoutTheSpinner) {
    server.serveFixture("/art/cover.png", "images/halves.png", 200, "image/png");
    publishAndWait([&] { publishJson(R"({"title": "Sang", "imageUrl": ")" + artwork("/art/cover.png") + R"("})"); });
    EXPECT_EQ(events, kAnnouncedWithArtwork);

    const auto current = vemora::currentOnairElement();
    ASSERT_TRUE(current->image());
    EXPECT_EQ(current->image()->pixelWidth(), 16);
    const auto info = nowPlaying();
    ASSERT_TRUE(info);
    EXPECT_EQ(artworkOnLockScreen(*info), current->image());

    // The cancelled timer never fires.
    sim.advance(10);
    // 10 s later there are still no spinner posts, and the service holds no timer.
    EXPECT_EQ(events, kAnnouncedWithArtwork);
    EXPECT_FALSE(vemora::MetaDataService::installed()->activityIndicatorTimer());
}

TEST_F(MetaDataServiceTest, ArtworkTakingLongerShowsTheSpinnerAfterTheDelayAndThenTheElement) {
    // The artwork's headers are held back 0.8 s.
    server.delayHeaders("/art/slow.png", 0.8, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    publishJson(R"({"title": "Sang", "imageUrl": ")" + artwork("/art/slow.png") + R"("})");
    // At 1.15 s after publishing, only the first "spinner off" has come.
    sim.advance(1.15);
    EXPECT_EQ(events, (Events{"spinner off"}));
    // By 1.25 s the timer, set for 1.2 s, has fired: the now-playing information is cleared and
    // the spinner shown.
    sim.advance(0.1);
    EXPECT_EQ(events, (Events{"spinner off", "clearNowPlaying", "spinner on"}));
    // The spent timer stays referenced until the next cancel.
    EXPECT_TRUE(vemora::MetaDataService::installed()->activityIndicatorTimer());

    // When the artwork arrives, the spinner goes off before the announcement, and the timer is
    // then released.
    ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") == 1; }));
    sim.drain();
    EXPECT_EQ(events, (Events{"spinner off", "clearNowPlaying", "spinner on", "spinner off", "updateNowPlaying",
                              "updateMiniPlayer"}));
    EXPECT_TRUE(vemora::currentOnairElement()->image());
    EXPECT_FALSE(vemora::MetaDataService::installed()->activityIndicatorTimer());
}

// A second publication cancels the first one's spinner timer and starts its own. With publications
// at 0 s and 1.0 s, nothing fires at 1.2 s, and the second fires at 2.2 s, between the checks at
// 2.0 s and 2.5 s.
TEST_F(MetaDataServiceTest, ASecondPublicationReplacesTheFirstSpinnerTimer) {
    server.delayHeaders("/art/a.png", 0.8, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    server.delayHeaders("/art/b.png", 0.8, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    publishJson(R"({"title": "A", "imageUrl": ")" + artwork("/art/a.png") + R"("})");
    sim.advance(1.0);
    publishJson(R"({"title": "B", "imageUrl": ")" + artwork("/art/b.png") + R"("})");
    // The first timer would have fired 1.2 s after the first publication.
    sim.advance(0.5);
    // At 1.5 s, past the first timer's 1.2 s, only the two publications' "spinner off" posts have
    // come.
    EXPECT_EQ(events, (Events{"spinner off", "spinner off"}));
    sim.advance(0.5);
    EXPECT_EQ(events, (Events{"spinner off", "spinner off"}));
    // The second fires 1.2 s after the second.
    sim.advance(0.5);
    // At 2.5 s the second timer, due at 2.2 s, has fired.
    EXPECT_EQ(events, (Events{"spinner off", "spinner off", "clearNowPlaying", "spinner on"}));

    // The first download's end announces nothing (its element is no longer on air); the second ends in the
    // announcement, switching the spinner off.
    ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") == 1; }));
    // Waits until the first download's completion has been handled too, so a late post from it
    // would show up here.
    settleNetwork();
    EXPECT_EQ(events, (Events{"spinner off", "spinner off", "clearNowPlaying", "spinner on", "spinner off",
                              "updateNowPlaying", "updateMiniPlayer"}));
    auto requests = artworkRequests();
    // Sorted, because the two downloads may reach the server in either order.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"/art/a.png", "/art/b.png"}));
    EXPECT_EQ(vemora::currentOnairElement()->title, "B");
    EXPECT_TRUE(vemora::currentOnairElement()->image());
}

// The stream's next element while the artwork of the one before hangs (a server that accepts and does not
// answer): it is loaded and announced as if the other had not been, and the older picture, when it comes at last,
// stays with its own element: no announcement, no spinner change, nothing on the lock screen.
TEST_F(MetaDataServiceTest, ANewerElementNeverWaitsBehindAnOlderElementsArtwork) {
    struct Case {
        const char* what;
        // The newer element's own artwork hangs as well.
        bool newerHangs;
    };
    const Case cases[] = {
        {"the newer artwork comes at once", false},
        {"the newer artwork hangs too", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = c.newerHangs ? "2" : "1";
        // Each case has its own paths, so a request held in one case cannot be answered in the
        // other.
        const std::string olderPath = "/art/older" + tag + ".png", newerPath = "/art/newer" + tag + ".png";
        server.hold(olderPath, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
        if (c.newerHangs) {
            server.hold(newerPath, 200, testing_support::fixtureBytes("images/quadrants.jpg"), "image/jpeg");
        } else {
            server.serveFixture(newerPath, "images/quadrants.jpg", 200, "image/jpeg");
        }
        testing_support::freshNowPlayingInfoCenter();
        // Moves the clock well past the fixture's 6 s artwork spacing, so the older element's
        // download starts at once.
        sim.advance(12.0);
        events.clear();

        publishJson(R"({"title": "Eldre", "imageUrl": ")" + artwork(olderPath) + R"("})");
        const auto older = vemora::currentOnairElement();
        // 1.2 s without an answer: the older element's spinner timer fires.
        sim.advance(1.2);
        ASSERT_EQ(events, (Events{"spinner off", "clearNowPlaying", "spinner on"}));

        publishJson(R"({"title": "Nyere", "imageUrl": ")" + artwork(newerPath) + R"("})");
        const auto newer = vemora::currentOnairElement();
        ASSERT_TRUE(sim.waitUntil([&] {
            const auto requests = artworkRequests();
            return std::find(requests.begin(), requests.end(), newerPath) != requests.end();
        })) << "the newer artwork is asked for at once";
        if (c.newerHangs) {
            sim.advance(1.2);
            // The newer element gets its own 1.2 s timer, which fires in turn, and the now-playing
            // information stays cleared.
            EXPECT_EQ(events, (Events{"spinner off", "clearNowPlaying", "spinner on", "spinner off",
                                      "clearNowPlaying", "spinner on"}));
            EXPECT_FALSE(nowPlaying());
        } else {
            ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") == 1; })) << "announced at once";
            sim.drain();
            ASSERT_TRUE(newer->image());
            // The newer artwork is 32 px wide and the older one 16 px, which tells them apart
            // below.
            EXPECT_EQ(newer->image()->pixelWidth(), 32);
            EXPECT_EQ(nowPlaying()->at(platform::nowPlayingTitleKey), platform::Value("Nyere"));
            EXPECT_EQ(artworkOnLockScreen(*nowPlaying()), newer->image());
        }
        // What was shown before the older picture arrives, compared afterwards to prove that
        // picture changed nothing.
        const auto shownEvents = events;
        const auto shownImage = newer->image();
        const auto shownInfo = nowPlaying();

        // The older picture comes at last.
        server.answerHeld(olderPath);
        // The older picture still ends up on its own element.
        ASSERT_TRUE(sim.waitUntil([&] { return older->image() != nullptr; }));
        sim.advance(2.0);
        EXPECT_EQ(older->image()->pixelWidth(), 16) << "the older element keeps its own picture";
        EXPECT_EQ(vemora::currentOnairElement(), newer);
        EXPECT_EQ(newer->image(), shownImage);
        EXPECT_EQ(events, shownEvents) << "no announcement, the newer element's spinner left as it is";
        EXPECT_EQ(nowPlaying(), shownInfo);
        if (c.newerHangs) {
            // When the newer artwork also hangs, its spinner timer is still held after the older
            // picture arrives.
            EXPECT_TRUE(MetaDataService::installed()->activityIndicatorTimer());
        }
        // The newer element's held request is released and handled, so nothing from this case
        // reaches the next one.
        server.answerHeld(newerPath);
        settleNetwork();
    }
}

// A missing file, an HTML page, a refused connection or an empty address still ends in the full
// announcement sequence. The element has no image and the lock screen has no artwork key. Only the
// refused connection and the empty address print an error block, and an empty address makes no
// request at all.
TEST_F(MetaDataServiceTest, ArtworkThatCannotBeLoadedStillAnnouncesTheElementWithoutAnImage) {
    server.serve("/art/page.png", 200, "<html><body>Not here</body></html>", "text/html");
    struct Case {
        const char* name;
        std::string imageUrl;
        bool printsError;
    };
    const Case cases[] = {
        {"not found", artwork("/art/missing.png"), false},
        {"not an image", artwork("/art/page.png"), false},
        {"refused", testing_support::LoopbackServer::refusedUrl("/art/x.png"), true},
        // An empty address is taken as it is: no default image; the size query alone is no address to load.
        {"empty address", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        log.clear();
        testing_support::freshNowPlayingInfoCenter();
        const std::size_t before = server.requestCount();
        // publishAndWait requires exactly one announcement, so every failure still announces.
        publishAndWait([&] {
            publishJson(R"({"title": "Sang", "artist": "Artist", "imageUrl": ")" + c.imageUrl + R"("})");
        });
        EXPECT_EQ(events, kAnnouncedWithArtwork);
        EXPECT_FALSE(vemora::currentOnairElement()->image());
        const auto info = nowPlaying();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->at(platform::nowPlayingTitleKey), platform::Value("Sang"));
        EXPECT_FALSE(info->count(platform::nowPlayingArtworkKey));
        EXPECT_EQ(log.text().find("--- ERROR ---") != std::string::npos, c.printsError) << log.text();
        if (c.imageUrl.empty()) {
            EXPECT_EQ(server.requestCount(), before);
        }
    }
}

// After one download the picture comes from the image cache. Publishing the same element again, or
// a new element with the same address, gets the same image object, although the server now answers
// 404. Only the first request ever reaches the server.
TEST_F(MetaDataServiceTest, ArtworkLoadedOnceComesFromTheImageCacheWhenPublishedAgain) {
    server.serveFixture("/art/cover.png", "images/halves.png", 200, "image/png");
    publishAndWait([&] { publishJson(R"({"title": "Sang", "imageUrl": ")" + artwork("/art/cover.png") + R"("})"); });
    const auto current = vemora::currentOnairElement();
    const auto image = current->image();
    ASSERT_TRUE(image);

    // The server has lost the picture meanwhile: it is not asked again.
    server.serve("/art/cover.png", 404, "");
    // Publishes the current element object again, without building a new one.
    publishAndWait([] { MetaDataService::installed()->publishCurrentElement(); });
    EXPECT_EQ(vemora::currentOnairElement(), current);
    EXPECT_EQ(current->image(), image);
    publishAndWait([&] { publishJson(R"({"title": "Sang to", "imageUrl": ")" + artwork("/art/cover.png") + R"("})"); });
    EXPECT_EQ(vemora::currentOnairElement()->image(), image);
    // settleNetwork ensures a request made by either later publication would have reached the
    // server before the list is checked.
    settleNetwork();
    EXPECT_EQ(artworkRequests(), std::vector<std::string>{"/art/cover.png"});
}

// With the app in the background, each publication writes the now-playing information, with
// artwork when it loads, but posts no update or clear notification.
TEST_F(MetaDataServiceTest, InTheBackgroundOnlyTheNowPlayingInformationIsWritten) {
    server.serveFixture("/art/cover.png", "images/halves.png", 200, "image/png");
    vemora::AppState::shared().setIsInBackground(true);
    struct Case {
        const char* name;
        std::string imageUrl;
        bool hasArtwork;
    };
    const Case cases[] = {
        {"artwork", artwork("/art/cover.png"), true},
        {"failed artwork", artwork("/art/missing.png"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        testing_support::freshNowPlayingInfoCenter();
        publishJson(R"({"title": ")" + std::string(c.name) + R"(", "imageUrl": ")" + c.imageUrl + R"("})");
        // Without announcements to wait for, the now-playing information appearing marks the
        // publication.
        ASSERT_TRUE(sim.waitUntil([] { return nowPlaying().has_value(); }));
        sim.advance(5);
        const auto info = nowPlaying();
        EXPECT_EQ(info->at(platform::nowPlayingTitleKey), platform::Value(c.name));
        EXPECT_EQ(artworkOnLockScreen(*info) != nullptr, c.hasArtwork);
        EXPECT_EQ(count("updateNowPlaying") + count("updateMiniPlayer") + count("clearNowPlaying"), 0u)
            << testing::PrintToString(events);
    }
}

// ----- Clearing

TEST_F(MetaDataServiceTest, ClearingPostsBothAtOnceAndRewritesTheInformationOnlyWithAnElement) {
    // clearNowPlaying posts both clear notifications before returning, so no drain is needed. With
    // no element it leaves the now-playing information empty.
    MetaDataService::installed()->clearNowPlaying();
    EXPECT_EQ(events, (Events{"clearNowPlaying", "clearMiniPlayer"}));
    EXPECT_FALSE(nowPlaying());

    publishAndWait([] { publishJson(R"({"title": "Sang"})"); });
    // The information is replaced with an empty dictionary, so the check below shows that clearing
    // rewrote it from the current element.
    platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(platform::Dictionary{});
    events.clear();
    MetaDataService::installed()->clearNowPlaying();
    EXPECT_EQ(events, (Events{"clearNowPlaying", "clearMiniPlayer"}));
    EXPECT_EQ(nowPlaying()->at(platform::nowPlayingTitleKey), platform::Value("Sang"));
    // The element and the spinner stay as they were.
    EXPECT_EQ(vemora::currentOnairElement()->title, "Sang");
    // The clear starts nothing later: draining adds no posts.
    sim.drain();
    EXPECT_EQ(events, (Events{"clearNowPlaying", "clearMiniPlayer"}));
}

// ----- Before the settings feed is read

// Runs in a process of its own, where no settings feed has been stored yet.
TEST(MetaDataServiceBeforeSettings, ElementsAreAnnouncedWithTheirOwnArtworkOnlyAndNoDefaultImage) {
    // The threadsafe style runs the child in a new run of the test binary, so it sees a process
    // where no settings feed has been stored.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Assertions inside the child do not reach the parent, so every check is folded into one bool
    // and reported through the exit code. Without settings, an element without an address is
    // announced at once with no request, one with an address loads its artwork, and a hanging
    // download's spinner timer does not clear the next element.
    EXPECT_EXIT(
        {
            bool passed = false;
            {
                testing_support::Simulation sim;
                testing_support::LoopbackServer server;
                server.serveFixture("/art/cover.png", "images/halves.png", 200, "image/png");
                int announced = 0;
                const auto token = vemora::addNotificationObserver(
                    "updateNowPlaying", nullptr, nullptr,
                    [&announced](const platform::PostedNotification&) { ++announced; });
                const bool noSettings = vemora::SettingsManager::shared().appSettings() == nullptr;
                const auto kStream = metadata_testing::channel(kMetaChannel, "Kanal Fem", true);

                // Without an address of its own: no artwork, announced at once.
                MetaDataService::installed()->setElement(platform::Json::parse(R"({"title": "Sang", "type": "music"})"),
                                                         kStream);
                sim.drain();
                const bool announcedAtOnce = announced == 1 && server.requestCount() == 0;

                // With one: loaded and shown as usual.
                MetaDataService::installed()->setElement(
                    platform::Json::parse(R"({"title": "B", "imageUrl": ")" + server.url("/art/cover.png") + R"("})"),
                    kStream);
                const bool loaded = sim.waitUntil([&] { return announced == 2; });
                const bool withImage = loaded && vemora::currentOnairElement()->image() != nullptr;

                // One whose artwork hangs, then one without an address, shown at once: the spinner timer of the one
                // before never clears it.
                server.hold("/art/hangs.png", 200, "", "image/png");
                int cleared = 0;
                const auto clearToken = vemora::addNotificationObserver(
                    "clearNowPlaying", nullptr, nullptr,
                    [&cleared](const platform::PostedNotification&) { ++cleared; });
                MetaDataService::installed()->setElement(
                    platform::Json::parse(R"({"title": "C", "imageUrl": ")" + server.url("/art/hangs.png") + R"("})"),
                    kStream);
                MetaDataService::installed()->setElement(platform::Json::parse(R"({"title": "D"})"), kStream);
                sim.advance(2.0);
                const bool staysShown = announced == 3 && cleared == 0;

                vemora::notificationCenter().removeObserver(token);
                vemora::notificationCenter().removeObserver(clearToken);
                passed = noSettings && announcedAtOnce && withImage && staysShown;
            }
            // The server and its threads go before the process exits: none may still be answering while the
            // exit destroys what it reads.
            std::exit(passed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ----- A newly chosen channel after a stream that changes its element every second

// The stream before has spent the artwork's pace; the new channel's first element is shown on the page within a
// second of the switch all the same. Every download takes 0.2 s on the manual clock.
TEST_F(MetaDataServiceTest, ANewChannelAfterAStreamChangingEverySecondShowsOnThePageWithinASecond) {
    // A loader of its own: each download takes 0.2 s on the manual clock and fills a shared cache.
    // The test can then count downloads and see that the page shows artwork within a second of a
    // channel switch.
    std::vector<std::string> downloads;
    auto loaded = std::make_shared<std::map<std::string, std::shared_ptr<const platform::Image>>>();
    vemora::ArtworkLoader loader;
    // Returns the image from an earlier download, or null when that address was never loaded.
    loader.cached = [loaded](const std::string& url) -> std::shared_ptr<const platform::Image> {
        const auto found = loaded->find(url);
        return found == loaded->end() ? nullptr : found->second;
    };
    // Records the address at once, then after 0.2 s stores a 16×16 image (256 pixels of one
    // colour) in the cache and calls `done` with it.
    loader.load = [&downloads, loaded](const std::string& url, auto done) {
        downloads.push_back(url);
        platform::DispatchQueue::main().asyncAfter(0.2, [loaded, url, done] {
            auto image = std::make_shared<const platform::Image>(16, 16, 1.0, std::vector<std::uint32_t>(256, 0xFF3A6EA5));
            (*loaded)[url] = image;
            done(image);
        });
    };
    // Replaced again by freshAppServices at the end of the test.
    vemora::MetaDataService::installed()->setArtworkLoader(loader);

    // Channel 7 has on-air metadata and is the switch target of the first case.
    const auto sju = metadata_testing::channel(7, "Kanal Sju", true);
    vemora::ChannelManager::shared().setChannels(
        {metaChannel(), metadata_testing::channel(kPlainChannel, "Kanal Seks", false), sju});

    // The page as the window's root, as the container shows it.
    auto page = std::make_shared<vemora::NowPlayingVC>(testing_support::screenServices());
    // The window is given a phone-sized frame, then the page is shown as its key window's root.
    auto window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    sim.drain();
    // The page shows the title label when it is visible, else the large label. If both are hidden
    // the result is "", which is what a cleared page shows.
    const auto shownTitle = [&page]() -> std::string {
        if (!testing_support::outlet<platform::Label>(*page, "titleLabel")->isHidden())
            return testing_support::outlet<platform::Label>(*page, "titleLabel")->text();
        return testing_support::outlet<platform::Label>(*page, "largeLabel")->isHidden()
                   ? ""
                   : testing_support::outlet<platform::Label>(*page, "largeLabel")->text();
    };

    struct Case {
        const char* name;
        std::function<void()> switchOver;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"to a channel with on-air metadata, whose first block comes 0.3 s after the switch",
         [&] {
             vemora::ChannelManager::shared().setCurrentChannel(7);
             sim.advance(0.3);
             MetaDataService::installed()->handleStreamMetadata(
                 {{"StreamUrl", R"({"title": "Nyheter", "artist": "Kanal Sju", "imageUrl": "https://img.test/sju.png"})"}},
                 sju);
         },
         "Nyheter"},
        {"to a channel without on-air metadata, shown by its name",
         [] {
             vemora::ChannelManager::shared().setCurrentChannel(kPlainChannel);
             MetaDataService::installed()->setChannelElement();
         },
         "Kanal Seks"},
    };
    // `n` runs on across both cases, so no title or artwork address repeats, and no download is a
    // cache hit.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::ChannelManager::shared().setCurrentChannel(kMetaChannel);
        // A minute of a new element with a new picture every second: its artwork keeps to the pace.
        downloads.clear();
        // Sixty elements, one per second, each with a new picture.
        for (int second = 0; second < 60; ++second, ++n) {
            MetaDataService::installed()->handleStreamMetadata(
                {{"StreamUrl", R"({"title": "Sang )" + std::to_string(n) + R"(", "imageUrl": "https://img.test/)" +
                                   std::to_string(n) + R"(.png"})"}},
                metaChannel());
            sim.advance(1.0);
        }
        // At most 12 downloads in those 60 s, so artwork keeps to the service's pace instead of
        // following every element.
        EXPECT_LE(downloads.size(), 12u);
        // The container clears the page as it builds the new channel's pages; the radio starts the new stream.
        const double switched = sim.clock().monotonicNow();
        // ResetView clears the page before the switch, so a title seen afterwards can only come
        // from the new channel.
        vemora::post<vemora::notes::ResetView>();
        sim.drain();
        ASSERT_EQ(shownTitle(), "");
        c.switchOver();
        // In the first case the switch has already used 0.3 s, so the clock moves on by only the
        // rest of the second.
        sim.advance(switched + 1.0 - sim.clock().monotonicNow());
        EXPECT_EQ(shownTitle(), c.shown);
        EXPECT_TRUE(testing_support::outlet<platform::ImageView>(*page, "imageView")->image()) << "with its artwork";
        // The stream before left nothing that comes back over it.
        sim.advance(10);
        // Ten seconds later the page still shows the new channel's element.
        EXPECT_EQ(shownTitle(), c.shown);
    }
    // The window is released before the page, and a drain then lets the queued work for both run
    // before the services are reset.
    window.reset();
    page.reset();
    sim.drain();
    // The composition's own artwork loader again, for the tests after this one.
    testing_support::freshAppServices();
}
