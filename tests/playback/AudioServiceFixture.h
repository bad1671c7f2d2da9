#pragma once
// The players' test set-up: scripted stream and media players, the usage log on (its records read from the
// print, as the usage-log tests do), analytics on with a tracker of the process's own (events read from their
// print, hits from a loopback collector), channels A (1) and B (2) with B current and A the one before, no
// cast session, and a recorder of the button and screen notifications the players post.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "platform/cloud/AnalyticsTracker.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/CastSender.h"
#include "playback/MetaDataService.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"
#include "support/ProcessAnalytics.h"
#include "support/ProgramLaunch.h"
#include "support/TestServices.h"
#include "support/standins/AnalyticsStandIn.h"
#include "telemetry/AmazonLogManagerFixture.h"
#include "telemetry/GoogleAnalyticsManager.h"

namespace playback_testing {

using platform::StreamPlayerState;
using testing_support::FakeMediaPlayer;
using testing_support::FakeStreamPlayer;

using testing_support::ProcessAnalytics;
using testing_support::ProcessAnalyticsEnvironment;

// The notifications of the play buttons and of the screens that the players post.
inline const std::set<std::string>& playerNotificationNames() {
    static const std::set<std::string> names = {
        "togglePlaybackButtonEnabled", "togglePlaybackButton", "toggleCarmodePlaybackButton",
        "toggleAudioClipPlaybackButton", "setOverlayLabelText", "showOnairOverlay", "playRadio", "activateCarmode",
    };
    return names;
}

// One post as the tests compare it: its name and dictionary (the sender is always none).
struct Post {
    std::string name;
    platform::Dictionary userInfo;
    bool operator==(const Post&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Post& post) {
    return out << post.name << " " << platform::Value(post.userInfo).description();
}

// The usage records' actions and the analytics events ("category/action") written since the last look.
struct Logged {
    std::vector<std::string> records;
    std::vector<std::string> events;
};

class PlaybackTest : public usage_log_testing::UsageLogTest {
protected:
    void SetUp() override {
        UsageLogTest::SetUp();
        ProcessAnalytics::shared();
        fetchSettings(R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},
                         "enableAwsKinesis": true, "enableGoogleAnalytics": true})",
                      /*signedIn=*/false);
        // The sign-in completes, as at a start: the records the fetch made before it go now, before the test's.
        vemora::AmazonLogManager::userSignedIn();
        vemora::CastSender::install(nullptr);
        // Launched as the program launches, so that the analytics' events reach the tracker.
        testing_support::launchProgram();
        // Timings left running by an earlier test in this process.
        for (std::int64_t id : {1, 2, 3}) {
            vemora::GoogleAnalyticsManager::shared().stopTimedEvent("stream", "played-total", id);
        }
        sim.drain();
        log.clear();
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            if (!playerNotificationNames().contains(posted.name)) return;
            EXPECT_EQ(posted.object, nullptr) << posted.name;
            posts.push_back({posted.name, posted.userInfo});
        });
    }

    void TearDown() override {
        vemora::notificationCenter().removeObserver(*token_);
        testing_support::freshRadio();
        vemora::CastSender::install(nullptr);
        // What the launch and the test handed the analytics goes out while this test's simulation runs.
        ProcessAnalytics::shared().deliver(sim);
        UsageLogTest::TearDown();
    }

    // The posts so far, and forgets them.
    std::vector<Post> takePosts() {
        auto taken = std::move(posts);
        posts.clear();
        return taken;
    }

    // The players' records' actions and the analytics events since the last look; forgets them.
    Logged logged() {
        Logged seen;
        const std::string marker = "Category '";
        for (const auto& line : log.lines()) {
            if (line.rfind(marker, 0) != 0) continue;
            const auto categoryEnd = line.find('\'', marker.size());
            const auto actionStart = line.find("action '", categoryEnd);
            if (categoryEnd == std::string::npos || actionStart == std::string::npos) continue;
            const auto actionEnd = line.find('\'', actionStart + 8);
            seen.events.push_back(line.substr(marker.size(), categoryEnd - marker.size()) + "/" +
                                  line.substr(actionStart + 8, actionEnd - actionStart - 8));
        }
        // The players' own records (the on-air element's records are the metadata service's).
        static const std::set<std::string> playerActions = {"play_radio",       "switch_radio", "stop_radio",
                                                            "stream_buffering", "stream_error", "volume_up",
                                                            "volume_down"};
        for (const auto& action : handedActions()) {
            if (playerActions.contains(action)) seen.records.push_back(action);
        }
        return seen;
    }

    // How many times the clip player printed its start (true) or its release (false) as "audioClipIsPlaying: "
    // and the value, in the log so far.
    std::size_t clipPrints(bool value) const {
        const std::string line = std::string("audioClipIsPlaying: ") + (value ? "true" : "false");
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // How many closed "played-total" timings were sent since the last look at the log.
    std::size_t closedTimings() const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("timedEventWithName: stream | played-total |", 0) == 0;
        }));
    }

    bool timingRuns(std::int64_t channelId) const {
        for (const auto& event : vemora::GoogleAnalyticsManager::shared().timedEvents()) {
            if (event.name == "played-total" && event.channelId == channelId) return true;
        }
        return false;
    }

    // The service's stream player now, as the scripted player it is.
    std::shared_ptr<FakeStreamPlayer> streamPlayer() const {
        return std::dynamic_pointer_cast<FakeStreamPlayer>(vemora::AudioService::shared().player());
    }

    // Starts the radio on `url` and lets the new player reach the playing state.
    std::shared_ptr<FakeStreamPlayer> startRadio(const std::string& url = "https://radio.test/b.mp3") {
        auto& radio = vemora::AudioService::shared();
        radio.setUrl(url);
        radio.play();
        auto player = streamPlayer();
        if (player) player->moveTo(StreamPlayerState::playing);
        sim.drain();
        return player;
    }

    // A failure in the order the real player reports it: the error state's report, then the unexpected error,
    // run on the main thread while the player waits.
    void failAsReported(const std::shared_ptr<FakeStreamPlayer>& player, int code = 3) {
        player->moveTo(StreamPlayerState::error);
        sim.drain();
        vemora::AudioService::shared().streamPlayerUnexpectedError(*player, code);
        sim.drain();
    }

    // A failure as reported, then the time for the longest wait before a replay.
    void failAndWaitForReplay(const std::shared_ptr<FakeStreamPlayer>& player, int code = 3) {
        failAsReported(player, code);
        sim.advance(vemora::kLaterReplayDelay);
    }

    // A podcast episode loaded on a scripted player, playing or paused.
    std::shared_ptr<FakeMediaPlayer> loadPodcast(bool playing, const std::string& url = "https://pod.test/e1.mp3") {
        auto& podcast = vemora::PodcastService::shared();
        podcast.setUrl(platform::URL::make(url));
        podcast.play();
        auto player = players.lastMediaPlayer();
        if (!playing) player->pause();
        sim.drain();
        return player;
    }

    // A news clip loaded on a scripted player, playing or paused.
    std::shared_ptr<FakeMediaPlayer> loadClip(bool playing, const std::string& url = "https://news.test/c1.mp3") {
        vemora::Element element;
        element.title = "News at nine";
        vemora::AudioClipService::shared().setAudioClipElement(element);
        vemora::AudioClipService::shared().setAudioClipChannelId(2);
        vemora::AudioClipService::shared().setAudioClipUrl(url);
        vemora::AudioClipService::shared().play();
        auto player = players.lastMediaPlayer();
        if (!playing) player->pause();
        sim.drain();
        return player;
    }

    testing_support::FakePlayers players;
    std::vector<Post> posts;

private:
    std::optional<platform::ObserverToken> token_;
};

}  // namespace playback_testing
