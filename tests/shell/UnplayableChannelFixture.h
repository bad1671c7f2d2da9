#pragma once
// The screens of a whole start on the demo feeds, with the usage log signed in, for the tests of a channel without a
// stream the app can play: Vemora Klassisk is given other streams (none, or only of types the app does not play).

#include <cstdint>
#include <vector>

#include "ProgramScreensFixture.h"
#include "RadioRecords.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "playback/AudioService.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/TestServices.h"
#include "telemetry/UsageLog.h"

namespace shell_testing {

inline constexpr std::int64_t kVemora = 1;
inline constexpr std::int64_t kKlassisk = 3;

class UnplayableChannelFixture : public ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        useSignedInUsageLog(folder.path());
        serveDemoFeeds();
        storeSettings();
        start(false);
        content->startup().appIsReady = true;
        simulation.drain();
    }

    void TearDown() override {
        vemora::AudioService::shared().stop();
        simulation.drain();
        testing_support::freshUsageLog(vemora::UsageLog::make());
        ListenerStartFixture::TearDown();
    }

    // The demo channels, Klassisk with `streams` in place of its own.
    void storeChannels(const std::vector<vemora::Stream>& streams) {
        auto channels = vemora::Channel::list(*platform::parseJson(demoFeed("channels.json")));
        for (auto& channel : channels) {
            if (channel.id == kKlassisk) channel.streams = streams;
        }
        vemora::ChannelManager::shared().setChannels(channels);
        simulation.drain();
    }

    // Episode 7, "Morgenpraten 12. mai", played from its address.
    static void playEpisode() {
        vemora::PodcastItem episode;
        episode.id = 7;
        episode.title = "Morgenpraten 12. mai";
        episode.duration = 1800;
        vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
        vemora::PodcastService::shared().setUrl(platform::URL::make("https://pod.test/7.mp3"));
        vemora::PodcastService::shared().play();
    }
};

}  // namespace shell_testing
