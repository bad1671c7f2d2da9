#pragma once
// The on-air metadata tests' set-up: a loopback feed host that also serves the artwork, a settings feed with
// the two default images on that host, a current channel with on-air metadata, no on-air element, nothing
// published since the radio started, and a log of the notifications the publication posts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SourcePaths.h"
#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/net/URLSession.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackSettingsFeed.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "support/Fixtures.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/UsageLog.h"

namespace metadata_testing {

using playback_testing::kSettingsPath;
inline constexpr const char* kStandardImagePath = "/default/standard.png";
inline constexpr const char* kWideImagePath = "/default/wide.png";
inline constexpr const char* kSettlePath = "/settle";
// The channel with on-air metadata, and one without.
inline constexpr std::int64_t kMetaChannel = 5;
inline constexpr std::int64_t kPlainChannel = 6;

inline vemora::Channel channel(std::int64_t id, std::string name, bool metaContentEnabled) {
    vemora::Channel made;
    made.id = id;
    made.name = std::move(name);
    made.metaContentEnabled = metaContentEnabled;
    return made;
}

// The channel with on-air metadata, as its stream's metadata names it.
inline vemora::Channel metaChannel() { return channel(kMetaChannel, "Kanal Fem", true); }

class MetaDataServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", server.url("")}});
        storeSettings(R"("defaultImage": {"standard": ")" + server.url(kStandardImagePath) + R"(", "wide": ")" +
                      server.url(kWideImagePath) + R"("})");
        vemora::ChannelManager::shared().setChannels(
            {metaChannel(), channel(kPlainChannel, "Kanal Seks", false)});
        vemora::ChannelManager::shared().setCurrentChannel(kMetaChannel);
        testing_support::freshUsageLog(vemora::UsageLog::make());  // no times or waiting record of the settings' store
        vemora::clearOnairElements();
        vemora::MetaDataService::installed()->setHasPublishedElement(false);
        testing_support::freshNowPlayingInfoCenter();
        vemora::MetaDataService::installed()->cancelActivityIndicatorTimer();
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr,
                                                 [this](const platform::PostedNotification& posted) { note(posted); });
        sim.drain();
        events.clear();
        log.clear();
    }

    void TearDown() override {
        sim.drain();
        if (token_) vemora::notificationCenter().removeObserver(*token_);
        vemora::MetaDataService::installed()->cancelActivityIndicatorTimer();
        sim.drain();
        vemora::clearOnairElements();
        testing_support::freshNowPlayingInfoCenter();
        testing_support::restoreBundleInformation();
    }

    void storeSettings(const std::string& extraKeys) { playback_testing::storeSettingsFeed(sim, server, extraKeys); }

    // The posts of the publication, in order: "toggleActivityIndicator" as "spinner on" or "spinner off".
    void note(const platform::PostedNotification& posted) {
        static const std::vector<std::string> watched{"updateNowPlaying", "updateMiniPlayer", "clearNowPlaying",
                                                      "clearMiniPlayer"};
        if (posted.name == "toggleActivityIndicator") {
            const auto enable = posted.userInfo.count("enable") ? posted.userInfo.at("enable").asBool() : std::nullopt;
            events.push_back(!enable ? "spinner ?" : *enable ? "spinner on" : "spinner off");
        } else if (std::find(watched.begin(), watched.end(), posted.name) != watched.end()) {
            events.push_back(posted.name);
        }
    }

    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }

    // Runs `publish` and waits until the element is announced (every publication of these tests ends in one
    // announcement, also when its artwork fails).
    // Elements come at a listener's pace here, each after the artwork spacing: every one has its download at once.
    void publishAndWait(const std::function<void()>& publish, std::size_t announcements = 1) {
        const std::size_t before = count("updateNowPlaying");
        sim.advance(6.0);
        publish();
        ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") >= before + announcements; }))
            << "not announced";
        sim.drain();
    }

    // Waits until the answers of the requests the server has received so far are handled: the session runs
    // completions in the order its transfers end, and this request's answer leaves the server last.
    void settleNetwork() {
        server.delayHeaders(kSettlePath, 0.3, 200, "");
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::URLSession::shared()
            .dataTask(*platform::URL::make(server.url(kSettlePath)), [done](auto&&...) { *done = true; })
            ->resume();
        ASSERT_TRUE(sim.waitUntil([&] { return done->load(); }));
        sim.drain();
    }

    // An element of the current channel's stream.
    static void publishJson(const std::string& json) {
        vemora::MetaDataService::installed()->setElement(platform::Json::parse(json),
                                                        *vemora::ChannelManager::shared().currentChannel());
    }

    // The artwork address as the loader requests it, without the size query.
    std::string artwork(const std::string& path) const { return server.url(path); }

    // The paths of the artwork requests so far (the settings feed left out).
    std::vector<std::string> artworkRequests() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) {
            if (request.path != kSettingsPath && request.path != kSettlePath) paths.push_back(request.path);
        }
        return paths;
    }

    static std::optional<platform::Dictionary> nowPlaying() {
        return platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    }

    testing_support::Simulation sim;
    testing_support::LogCapture log;
    testing_support::LoopbackServer server;
    std::vector<std::string> events;

private:
    std::optional<platform::ObserverToken> token_;
};

}  // namespace metadata_testing
