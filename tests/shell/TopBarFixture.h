#pragma once
// The content container with its top bar on screen, a scriptable cast sender installed before they load (or none),
// channel 1 (the main channel) and channel 2 with streams and logos, and two podcasts.

#include <gtest/gtest.h>

#include "app/ProcessValues.h"
#include "platform/foundation/Clock.h"
#include "shell/TopBarVC.h"
#include "ContentFixture.h"
#include "TopBarFakeCast.h"

namespace shell_testing {

class TopBarFixture : public ContentFixture {
protected:
    // Whether a cast sender is installed before the screens load.
    virtual bool withCastSender() const { return true; }

    void SetUp() override {
        if (withCastSender()) {
            cast = std::make_shared<FakeCastSender>();
            vemora::CastSender::install(cast);
        }
        ContentFixture::SetUp();
        bar = content->topBar();
        ASSERT_TRUE(bar);
    }

    void TearDown() override {
        bar.reset();
        ContentFixture::TearDown();
        vemora::CastSender::install(nullptr);
    }

    // Channel 1 with `streams`, its logo at `logo`; channel 2 with one "low" aac stream and no logo.
    void storeChannels(std::vector<vemora::Stream> streams, std::optional<std::string> logo = std::nullopt) {
        vemora::Channel one;
        one.id = 1;
        one.name = "En";
        one.mainColor = "#d7263d";
        one.tabs = std::vector<vemora::Tab>{tab("NowPlaying", "På lufta")};
        one.streams = std::move(streams);
        if (logo) one.logo = vemora::Logo{logo, std::nullopt};
        one.jsonStringRepresentable = R"({"id":1,"name":"En"})";
        vemora::Channel two;
        two.id = 2;
        two.name = "To";
        two.mainColor = "#2e4087";
        two.tabs = one.tabs;
        two.streams = std::vector<vemora::Stream>{{"aac", "low", server.url("/stream/2-low")}};
        two.jsonStringRepresentable = R"({"id":2,"name":"To"})";
        vemora::ChannelManager::shared().setChannels({one, two});
        simulation.drain();
        clearPosts();
    }

    void switchTo(std::int64_t channelId, bool autostart = false) {
        setChannel(platform::Dictionary{{"channelId", channelId}, {"autostart", autostart}});
        simulation.drain();
    }

    // Channel 1 playing on the fake stream player.
    void playChannelOne() {
        switchTo(1, true);
        ASSERT_FALSE(players.streamPlayers.empty());
        players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
        simulation.drain();
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
        clearPosts();
    }

    void choosePodcast(std::int64_t id = 12) {
        storePodcasts();
        vemora::notificationCenter().post("setPodcast", nullptr, platform::Dictionary{{"podcastId", id}});
        simulation.drain();
    }

    // The "enabled" values of "togglePlaybackButtonEnabled" posted since the last clearPosts, in order.
    std::vector<bool> buttonsEnabled() const {
        std::vector<bool> values;
        for (const auto& post : posts()) {
            if (post.notification.name != "togglePlaybackButtonEnabled") continue;
            const auto found = post.notification.userInfo.find("enabled");
            if (found != post.notification.userInfo.end() && found->second.isBool()) values.push_back(*found->second.asBool());
        }
        return values;
    }

    std::shared_ptr<FakeCastSender> cast;
    std::shared_ptr<vemora::TopBarVC> bar;
};

}  // namespace shell_testing
