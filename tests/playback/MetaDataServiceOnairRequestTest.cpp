/*
 * Tests loadOnairElement, which asks the feed host for the current channel's on-air element and
 * publishes what comes back. It builds on the on-air metadata fixture: `events` records the
 * publication's posts, publishAndWait waits for the announcement, and settleNetwork waits until
 * earlier answers are handled. The fixture adds a count of requests to the on-air path. TearDown
 * resets the radio, so a player set by one test does not reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "playback/AudioService.h"
#include "playback/MetaDataService.h"
#include "playback/MetaDataServiceFixture.h"
#include "support/Fixtures.h"
#include "support/FakePlayers.h"
#include "support/TestServices.h"

using metadata_testing::kMetaChannel;
using metadata_testing::kPlainChannel;
using platform::StreamPlayerState;
using vemora::MetaDataService;
using Events = std::vector<std::string>;

namespace {

// The path of the on-air element request on the loopback feed host.
constexpr const char* kOnairPath = "/services/AppMetaContent.ashx";

class OnairRequestTest : public metadata_testing::MetaDataServiceTest {
protected:
    void TearDown() override {
        // Clears any player set for testing before the base fixture's own cleanup.
        testing_support::freshRadio();
        MetaDataServiceTest::TearDown();
    }

    // Counts only on-air requests; settings, artwork and settle requests on the same server are
    // left out.
    std::size_t onairRequests() const {
        std::size_t made = 0;
        for (const auto& request : server.requests()) made += request.path == kOnairPath;
        return made;
    }

    testing_support::FakePlayers players;
};

}  // namespace

// The request is a GET with the query "m=onair-element&nograce=1&channelid=<current id>". The
// answer's subTitle, url and image.url fill subtitle, metadataUrl and imageUrl. The type "Music"
// is stored as "music", and an absent copyCode stays empty.
TEST_F(OnairRequestTest, AsksForTheCurrentChannelsElementAndPublishesIt) {
    server.serve(kOnairPath, 200,
                 R"({"title": "Nyheter", "subTitle": "Kl. 12", "type": "Music", "url": "https://v.example/n",
                     "image": {"url": ")" + artwork("/art/news.png") + R"("}})");
    // The current channel is switched to channel 6, which has no on-air metadata, so the query
    // shows channelid=6.
    vemora::ChannelManager::shared().setCurrentChannel(kPlainChannel);
    sim.drain();

    publishAndWait([] { MetaDataService::installed()->loadOnairElement(); });
    const auto requests = server.requests();
    const auto request = std::find_if(requests.begin(), requests.end(),
                                      [](const auto& made) { return made.path == kOnairPath; });
    ASSERT_NE(request, requests.end());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->query, "m=onair-element&nograce=1&channelid=6");
    EXPECT_EQ(onairRequests(), 1u);

    const auto current = vemora::currentOnairElement();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->title, "Nyheter");
    EXPECT_EQ(current->subtitle, "Kl. 12");
    EXPECT_EQ(current->imageUrl, artwork("/art/news.png"));
    EXPECT_EQ(current->metadataUrl, "https://v.example/n");
    EXPECT_EQ(current->type, "music");
    EXPECT_FALSE(current->copyCode);
}

// Each call makes one request unless the radio's player is in the playing state. In that state
// loadOnairElement neither asks nor posts anything.
TEST_F(OnairRequestTest, IsMadeOncePerCallUnlessTheLiveStreamPlaysHere) {
    server.serve(kOnairPath, 200, R"({"title": "Nyheter"})");
    struct Case {
        const char* name;
        std::optional<StreamPlayerState> state;
        bool requests;
    };
    const Case cases[] = {
        {"no player", std::nullopt, true},
        {"running", StreamPlayerState::running, true},
        {"buffering", StreamPlayerState::buffering, true},
        {"paused", StreamPlayerState::paused, true},
        {"stopped", StreamPlayerState::stopped, true},
        {"error", StreamPlayerState::error, true},
        {"playing", StreamPlayerState::playing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh radio, so the previous case's player is gone; the "no
        // player" case relies on this.
        testing_support::freshRadio();
        if (c.state) {
            auto player = std::make_shared<testing_support::FakeStreamPlayer>();
            player->moveTo(*c.state);
            vemora::AudioService::shared().setPlayerForTesting(player);
        }
        sim.drain();
        const std::size_t before = onairRequests();
        if (c.requests) {
            publishAndWait([] { MetaDataService::installed()->loadOnairElement(); });
            EXPECT_EQ(onairRequests(), before + 1);
        } else {
            events.clear();
            MetaDataService::installed()->loadOnairElement();
            // settleNetwork and 5 more seconds make sure any request or publication would have
            // shown up before the counts are checked.
            settleNetwork();
            sim.advance(5);
            EXPECT_EQ(onairRequests(), before);
            EXPECT_EQ(events, Events{});
        }
    }
}

// A body without a title, a list, non-JSON or a server error publishes nothing. The request is
// still made in each case. With an unknown current channel, no on-air request is made at all.
TEST_F(OnairRequestTest, AnswersWithoutAnElementOrWithoutAChannelPublishNothing) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"no title", 200, R"({"subTitle": "Kl. 12"})"},
        {"list", 200, R"([{"title": "Nyheter"}])"},
        {"not json", 200, "<html></html>"},
        {"server error", 500, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(kOnairPath, c.status, c.body);
        const std::size_t before = onairRequests();
        MetaDataService::installed()->loadOnairElement();
        // Waiting for the request shows it was made, so an empty `events` means the answer was
        // dropped and not that no request went out.
        ASSERT_TRUE(sim.waitUntil([&] { return onairRequests() == before + 1; }));
        settleNetwork();
        sim.advance(5);
        EXPECT_FALSE(vemora::currentOnairElement());
        EXPECT_EQ(events, Events{});
    }

    // Id 99 is not in the channel list, so there is no current channel.
    vemora::ChannelManager::shared().setCurrentChannel(99);
    sim.drain();
    const std::size_t before = server.requestCount();
    MetaDataService::installed()->loadOnairElement();
    settleNetwork();
    // The one new request is settleNetwork's own /settle request, so loadOnairElement asked for
    // nothing.
    EXPECT_EQ(server.requestCount(), before + 1);
}

TEST_F(OnairRequestTest, AnElementOfTheRequestNeverShowsTheSpinner) {
    // Published on the network queue, which runs no run loop for the spinner timer.
    server.serve(kOnairPath, 200, R"({"title": "Nyheter", "image": {"url": ")" + artwork("/art/slow.png") + R"("}})");
    // The artwork's headers are held back 0.8 s, so the download is still running when 2 s have
    // passed after the element appears.
    server.delayHeaders("/art/slow.png", 0.8, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    MetaDataService::installed()->loadOnairElement();
    ASSERT_TRUE(sim.waitUntil([] { return vemora::currentOnairElement() != nullptr; }));
    // 2 s is past the spinner's delay, yet only the publication's first "spinner off" has been
    // posted, never "spinner on".
    sim.advance(2);
    EXPECT_EQ(events, (Events{"spinner off"}));

    ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") == 1; }));
    sim.drain();
    // The finished artwork adds a second "spinner off" before the announcement.
    EXPECT_EQ(events, (Events{"spinner off", "spinner off", "updateNowPlaying", "updateMiniPlayer"}));
    EXPECT_TRUE(vemora::currentOnairElement()->image());
}
