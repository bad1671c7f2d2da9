// The radio's listening records when another player takes the sound: a news clip, a podcast episode or live TV.
// Each listening has one start ("play_radio", "stream/play-started") and one end ("stream/play-stopped", the
// "played-total" timing, "stop_radio"), at the moments on the manual clock when the radio started and was
// silenced, and no time of another player is counted as radio (timing or element heard).

#include <map>

#include "platform/foundation/TimeZone.h"
#include "playback/AudioServiceFixture.h"
#include "playback/PlaybackCoordinator.h"
#include "support/TestServices.h"

using playback_testing::StreamPlayerState;

namespace {

[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

class ListeningRecordsTest : public playback_testing::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // The channels carry on-air metadata, as the broadcaster's do: the elements come from the stream.
        auto a = usage_log_testing::channel(1, "Kanal A");
        auto b = usage_log_testing::channel(2, "Kanal B");
        a.metaContentEnabled = b.metaContentEnabled = true;
        vemora::ChannelManager::shared().setChannels({a, b});
        vemora::ChannelManager::shared().setCurrentChannel(1);
        vemora::ChannelManager::shared().setCurrentChannel(2);
        sim.drain();
        log.clear();
        start_ = sim.clock().now();
    }

    // Moves the manual clock to `second` after the test's start.
    void at(double second) { sim.advance(start_ + second - sim.clock().now()); }

    // An on-air element arriving with the stream.
    void elementArrives(const std::string& title) {
        vemora::MetaDataService::setElement(platform::Json{{"title", title}});
        sim.drain();
    }

    // What went out since the last look, in order: usage records as "<action> @<second>" (an element heard with
    // its title and elapsed milliseconds), analytics events as "<category>/<action>", timings as
    // "<name> <milliseconds>".
    std::vector<std::string> timeline() {
        std::map<std::string, int> seconds;
        for (int second = 0; second <= 120; ++second) {
            seconds[platform::timestampText(start_ + second, platform::TimeZone::current()).substr(0, 19)] = second;
        }
        std::vector<std::string> seen;
        const auto lines = log.lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            if (line == "--- AWS Kinesis Record ---" && i + 1 < lines.size()) {
                const auto record = platform::parseJson(lines[++i]);
                if (!record) continue;
                const std::string stamp = record->value("timestamp", std::string()).substr(0, 19);
                std::string entry = record->value("action", std::string("?")) + " @" +
                                    (seconds.contains(stamp) ? std::to_string(seconds[stamp]) : stamp);
                const auto& channels = record->value("channels", platform::Json::array());
                if (record->value("action", std::string()) == "heard_element" && !channels.empty()) {
                    const auto& element = channels.back().value("metadataElement", platform::Json::object());
                    entry += " " + element.value("title", std::string("?")) + " " +
                             std::to_string(element.value("elapsed", std::int64_t{-1}));
                }
                seen.push_back(entry);
            } else if (line.rfind("Category '", 0) == 0) {
                const auto categoryEnd = line.find('\'', 10);
                const auto actionStart = line.find("action '", categoryEnd) + 8;
                seen.push_back(line.substr(10, categoryEnd - 10) + "/" +
                               line.substr(actionStart, line.find('\'', actionStart) - actionStart));
            } else if (line.rfind("timedEventWithName: stream | ", 0) == 0) {
                const auto name = line.substr(29, line.find(" | ", 29) - 29);
                seen.push_back(name + " " + line.substr(line.rfind(" | ") + 3));
            }
        }
        log.clear();
        return seen;
    }

private:
    double start_ = 0;
};

using Timeline = std::vector<std::string>;

TEST_F(ListeningRecordsTest, EachListeningHasOnePlayAndOneStopAtItsOwnTimesWhateverTakesTheSoundOver) {
    struct Step {
        double second;
        std::function<void()> action;
        Timeline expected;
    };
    const auto radio = [this] { startRadio(); };
    const auto radioStops = [] { vemora::AudioService::shared().stop(); };
    const auto element = [this](const char* title) { return [this, title] { elementArrives(title); }; };
    const auto clip = [this](const char* url) { return [this, url] { loadClip(/*playing=*/true, url); }; };
    const auto podcast = [this] { loadPodcast(/*playing=*/true); };
    // What the live-TV control does before its player shows.
    const auto liveTV = [] { vemora::PlaybackCoordinator::pauseEveryPlayer(); };

    const Timeline started = {"play_radio @0", "stream/play-started"};
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"radio, a clip, another clip, the radio again",
         {
             {0, radio, started},
             {3, element("Sang A"), {}},
             {8, element("Sang B"), {"heard_element @8 Sang A 8000"}},
             {12, clip("https://news.test/c1.mp3"), {"stream/play-stopped", "played-total 12000", "stop_radio @12"}},
             {20, clip("https://news.test/c2.mp3"), {}},
             {34, radio, {"play_radio @34", "stream/play-started"}},
             {36, element("Sang C"), {}},
             {39, element("Sang D"), {"heard_element @39 Sang C 5000"}},
             {40, radioStops, {"stream/play-stopped", "played-total 6000", "stop_radio @40"}},
         }},
        {"radio, then a podcast episode",
         {
             {0, radio, started},
             {10, podcast, {"stream/play-stopped", "played-total 10000", "stop_radio @10"}},
             {25, radioStops, {}},
         }},
        {"radio, then live TV, then the radio again",
         {
             {0, radio, started},
             {4, element("Sang A"), {}},
             {15, liveTV, {"stream/play-stopped", "played-total 15000", "stop_radio @15"}},
             {50, radio, {"play_radio @50", "stream/play-started"}},
             {53, radioStops, {"stream/play-stopped", "played-total 3000", "stop_radio @53"}},
         }},
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {
            // A fresh start for each case.
            TearDown();
            SetUp();
        }
        for (const auto& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.second) + " s");
            at(step.second);
            step.action();
            sim.drain();
            EXPECT_EQ(timeline(), step.expected);
        }
        EXPECT_FALSE(timingRuns(2)) << "every listening's timing was closed";
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
    }
}

TEST_F(ListeningRecordsTest, AHandOverWhileTheRadioIsStoppedOrAbsentRecordsNothing) {
    // Never started, then started and stopped: a clip finds nothing to end.
    loadClip(/*playing=*/true, "https://news.test/c1.mp3");
    sim.drain();
    EXPECT_EQ(timeline(), Timeline{});
    startRadio();
    vemora::AudioService::shared().stop();
    sim.drain();
    timeline();
    loadClip(/*playing=*/true, "https://news.test/c2.mp3");
    sim.drain();
    EXPECT_EQ(timeline(), Timeline{});
    testing_support::freshClipService();
}

}  // namespace
