// The radio's listening records when another player takes the sound (a news clip, a podcast episode or live TV)
// and when the app quits. Each listening has one start ("play_radio", "stream/play-started") and one end
// ("stream/play-stopped", the "played-total" timing, "stop_radio"), at the moments on the manual clock when the
// radio started and was silenced, and no time of another player is counted as radio (timing or element heard).

#include <map>

#include "composition/AppDelegate.h"
#include "platform/foundation/JSON.h"
#include "platform/media/NowPlayingInfoCenter.h"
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

    // An on-air element arriving with the stream that plays.
    void elementArrives(const std::string& title) {
        streamPlayer()->sendMetadata({{"StreamUrl", platform::compactJson(platform::Json{{"title", title}})}});
        sim.drain();
    }

    // What went out since the last look, in order: usage records as "<action> @<second>" (a switch with its
    // channel entry's name and element title, "-" for none; an element heard with its channel's name, its title
    // and elapsed milliseconds), analytics events as "<category>/<action>", timings as "<name> <milliseconds>".
    std::vector<std::string> timeline() {
        std::map<std::string, int> seconds;
        for (int second = 0; second <= 300; ++second) {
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
                const std::string action = record->value("action", std::string());
                if ((action == "heard_element" || action == "switch_radio") && !channels.empty()) {
                    const auto& channel = channels.back();
                    const auto& element = channel.value("metadataElement", platform::Json::object());
                    entry += " " + channel.value("name", std::string("?")) + "/" +
                             element.value("title", std::string("-"));
                    if (action == "heard_element") {
                        entry += " " + std::to_string(element.value("elapsed", std::int64_t{-1}));
                    }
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

    // The title of the element each record of `action` sent since the last look carried on its channel entry,
    // "-" for none.
    std::vector<std::string> elementsOf(const std::string& action) const {
        std::vector<std::string> titles;
        const auto lines = log.lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != "--- AWS Kinesis Record ---") continue;
            const auto record = platform::parseJson(lines[i + 1]);
            if (!record || record->value("action", std::string()) != action) continue;
            const auto& channels = record->value("channels", platform::Json::array());
            if (channels.empty()) continue;
            const auto& element = channels.back().value("metadataElement", platform::Json::object());
            titles.push_back(element.value("title", std::string("-")));
        }
        return titles;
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
    const auto liveTV = [] { vemora::PlaybackCoordinator::installed()->pauseEveryPlayer(); };
    // The program's end: the application delegate's termination steps, as the shutdown runs them.
    const auto quits = [] {
        std::make_shared<vemora::AppDelegate>()->applicationWillTerminate(platform::Application::shared());
    };
    // The network holds the stream up: it buffers, its listening still going on.
    const auto stalls = [this] { streamPlayer()->moveTo(StreamPlayerState::buffering); };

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
             {8, element("Sang B"), {"heard_element @8 Kanal B/Sang A 8000"}},
             {12, clip("https://news.test/c1.mp3"), {"stream/play-stopped", "played-total 12000", "stop_radio @12"}},
             {20, clip("https://news.test/c2.mp3"), {}},
             {34, radio, {"play_radio @34", "stream/play-started"}},
             {36, element("Sang C"), {}},
             {39, element("Sang D"), {"heard_element @39 Kanal B/Sang C 5000"}},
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
        {"radio, then the app quits",
         {
             {0, radio, started},
             {4, element("Sang A"), {}},
             {30, quits, {"stream/play-stopped", "played-total 30000", "stop_radio @30", "app/shutdown"}},
         }},
        {"radio held up by the network, then the app quits",
         {
             {0, radio, started},
             {5, stalls, {"stream_buffering @5"}},
             {40, quits, {"stream/play-stopped", "played-total 40000", "stop_radio @40", "app/shutdown"}},
         }},
        {"radio stopped, then the app quits",
         {
             {0, radio, started},
             {10, radioStops, {"stream/play-stopped", "played-total 10000", "stop_radio @10"}},
             {20, quits, {"app/shutdown"}},
         }},
        {"radio, then a podcast episode, then the app quits",
         {
             {0, radio, started},
             {10, podcast, {"stream/play-stopped", "played-total 10000", "stop_radio @10"}},
             {25, quits, {"app/shutdown"}},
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

// Every record of a listening names the channel that played and an element that channel's stream carried, or
// is not sent: not an element of the on-air request of a channel only shown, not one of the channel played
// before, not one heard to its end already. Another quality of the channel that plays is the same listening.
TEST_F(ListeningRecordsTest, RecordsNameTheChannelThatPlayedAndAnElementItCarried) {
    auto vemora = usage_log_testing::channel(1, "Vemora");
    auto pop = usage_log_testing::channel(2, "Kanal B");
    auto oslo = usage_log_testing::channel(11, "Vemora Oslo");
    vemora.metaContentEnabled = pop.metaContentEnabled = true;
    struct Step {
        double second;
        std::function<void()> action;
        Timeline expected;
    };
    // The channel shown without starting the radio: its element comes from the on-air request.
    const auto show = [](std::int64_t id, const char* onAir) {
        return [id, onAir] {
            vemora::ChannelManager::shared().setCurrentChannel(id);
            vemora::Element element;
            element.title = onAir;
            vemora::MetaDataService::installed()->setElement(element);
        };
    };
    // The listener chooses a channel, or another quality of the one that plays: its stream starts.
    const auto choose = [this](std::int64_t id, const char* url) {
        return [this, id, url] {
            vemora::ChannelManager::shared().setCurrentChannel(id);
            startRadio(url);
        };
    };
    const auto quality = [this](const char* url) { return [this, url] { startRadio(url); }; };
    const auto element = [this](const char* title) { return [this, title] { elementArrives(title); }; };
    const auto publishedAgain = [] { vemora::MetaDataService::installed()->publishCurrentElement(); };

    const Timeline started = {"play_radio @0", "stream/play-started"};
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a channel without metadata after one only shown, then another quality twice",
         {
             {0, show(1, "Kveldssol"), {}},
             {0, choose(11, "https://radio.test/oslo-lav.mp3"), started},
             {125, quality("https://radio.test/oslo-hoy.mp3"), {}},
             {140, publishedAgain, {}},
             {170, quality("https://radio.test/oslo-lav.mp3"), {}},
         }},
        {"from a channel with metadata to one without and back",
         {
             {0, choose(2, "https://radio.test/b.mp3"), started},
             {3, element("Sang A"), {}},
             {8, element("Sang B"), {"heard_element @8 Kanal B/Sang A 8000"}},
             {20, choose(11, "https://radio.test/oslo.mp3"),
              {"switch_radio @20 Vemora Oslo/Sang A", "heard_element @20 Kanal B/Sang B 12000"}},
             {30, quality("https://radio.test/oslo-hoy.mp3"), {}},
             {50, choose(2, "https://radio.test/b.mp3"),
              {"switch_radio @50 Kanal B/-", "heard_element @50 Vemora Oslo/Vemora Oslo 30000"}},
             // Kanal B's name stands in from the switch until its first element: no element heard of its own.
             {50.5, [] { EXPECT_EQ(vemora::currentOnairElement()->title, "Kanal B"); }, {}},
             {53, element("Sang C"), {}},
             {60, element("Sang D"), {"heard_element @60 Kanal B/Sang C 10000"}},
         }},
        {"another quality of a channel with metadata",
         {
             {0, choose(2, "https://radio.test/b.mp3"), started},
             {4, element("Sang A"), {}},
             {10, quality("https://radio.test/b-hoy.mp3"), {}},
             {11, element("Sang A"), {}},
             {16, element("Sang B"), {"heard_element @16 Kanal B/Sang A 16000"}},
         }},
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // A fresh start for each case.
        TearDown();
        SetUp();
        vemora::ChannelManager::shared().setChannels({vemora, pop, oslo});
        vemora::clearOnairElements();
        sim.drain();
        timeline();
        for (const auto& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.second) + " s");
            at(step.second);
            step.action();
            sim.drain();
            auto seen = timeline();
            // The analytics of the starts and timings are the other tests' subject.
            std::erase_if(seen, [](const std::string& entry) {
                return entry.rfind("played-total", 0) == 0 || entry == "stream/play-stopped";
            });
            EXPECT_EQ(seen, step.expected);
        }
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

// An episode (paused or playing) or a news clip held when the radio starts: from the start on, the strip, the
// media panel and the records name the radio, not what played before, also when the radio stops again before its
// stream names its first item.
TEST_F(ListeningRecordsTest, TheRadioStartedAfterAnEpisodeOrAClipNamesNeitherBeforeItsStreamDoes) {
    auto oslo = usage_log_testing::channel(11, "Vemora Oslo");
    vemora::PodcastItem episode;
    episode.id = 41;
    episode.title = "Morgenpraten 12. mai";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::int64_t channel;
        // What the strip and the panel name while the radio plays: missing for nothing yet.
        std::optional<std::string> named;
    };
    const auto podcast = [this, episode](bool playing) {
        return [this, episode, playing] {
            vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
            loadPodcast(playing);
            ASSERT_EQ(vemora::currentOnairElement()->title, episode.title);
        };
    };
    const auto clip = [this] {
        loadClip(/*playing=*/false);
        ASSERT_EQ(vemora::currentOnairElement()->title, "News at nine");
    };
    const std::vector<Case> cases = {
        {"an episode paused, a channel with metadata", podcast(false), 2, std::nullopt},
        {"an episode playing, a channel with metadata", podcast(true), 2, std::nullopt},
        {"a clip paused, a channel with metadata", clip, 2, std::nullopt},
        {"an episode paused, a channel without metadata", podcast(false), 11, "Vemora Oslo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto channels = vemora::ChannelManager::shared().channels().value_or(std::vector<vemora::Channel>{});
        channels.push_back(oslo);
        vemora::ChannelManager::shared().setChannels(channels);
        c.before();
        vemora::ChannelManager::shared().setCurrentChannel(c.channel);
        startRadio();
        sim.drain();

        const auto current = vemora::currentOnairElement();
        EXPECT_EQ(current ? current->title : std::nullopt, c.named);
        EXPECT_FALSE(current && current->episodeId);
        const auto info = platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        EXPECT_EQ(info ? platform::stringValue(*info, platform::nowPlayingTitleKey) : std::nullopt, c.named);

        log.clear();
        vemora::AudioService::shared().stop();
        sim.drain();
        EXPECT_EQ(elementsOf("stop_radio"), std::vector<std::string>{c.named.value_or("-")});
        vemora::PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
    }
}

}  // namespace
