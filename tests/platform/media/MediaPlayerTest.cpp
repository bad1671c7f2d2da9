// The GStreamer media player on real pipelines: clips and an HLS playlist from the loopback server, played into a
// synchronised fake sink, so they run in real time without sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaPlayer.h"
#include "SourcePaths.h"
#include "support/EnvironmentValue.h"
#include "support/FileOpenWatch.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/MediaServer.h"
#include "support/ProcessThreads.h"
#include "support/ScopedObserver.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using platform::MediaPlayer;
using platform::URL;
using testing_support::EnvironmentValue;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::MediaServer;
using testing_support::processThreadNames;
using testing_support::ScopedObserver;
using testing_support::Simulation;

namespace {

// The fixture clips hold 3 s of audio; the HLS playlist three segments of 0.975 s.
constexpr double clipLength = 3.0;
constexpr double playlistLength = 3 * 0.97523808479309082;

struct EndRecord {
    const void* sender = nullptr;
    bool onMain = false;
    float rateThen = -1;
    double timeThen = NAN;
};

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaPlayer::setFactoryForTesting(nullptr);
        server.serve("/not-audio.mp3", 200, std::string(4000, 'x'), "audio/mpeg");
        endsToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            std::string(platform::mediaPlayerItemDidPlayToEndTime), nullptr, nullptr,
            [this](const platform::PostedNotification& note) {
                EndRecord record;
                record.sender = note.object;
                record.onMain = platform::DispatchQueue::main().isCurrent();
                if (watched) {
                    record.rateThen = watched->rate();
                    record.timeThen = watched->currentTime();
                }
                ends.push_back(record);
            });
    }

    void TearDown() override {
        watched.reset();
        if (endsToken_) platform::NotificationCenter::defaultCenter().removeObserver(*endsToken_);
    }

    std::shared_ptr<MediaPlayer> open(const std::string& address) {
        auto url = URL::make(address);
        EXPECT_TRUE(url) << address;
        return url ? MediaPlayer::make(*url) : nullptr;
    }

    // Waits for the item to load (its duration becomes known).
    bool loaded(MediaPlayer& player, double seconds = 10) {
        return sim.waitUntil([&] { return !std::isnan(player.duration()); }, seconds);
    }

    bool reaches(MediaPlayer& player, double time, double seconds = 10) {
        return sim.waitUntil([&] { return player.currentTime() >= time; }, seconds);
    }

    // Whether the time stays within `tolerance` of `time` for `seconds` of real time.
    bool holds(MediaPlayer& player, double time, double seconds = 0.4, double tolerance = 0.1) {
        return !sim.waitUntil([&] { return std::fabs(player.currentTime() - time) > tolerance; }, seconds);
    }

    // Media seconds played per real second, measured over `span` seconds of media once playback runs.
    double speed(MediaPlayer& player, double span) {
        const double start = player.currentTime();
        if (!reaches(player, start + 0.2)) return 0;
        const double from = player.currentTime();
        const auto began = std::chrono::steady_clock::now();
        if (!reaches(player, from + span)) return 0;
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        return (player.currentTime() - from) / real;
    }

    // A loaded player of `path` on the media server, whose rate and time are recorded with each end.
    std::shared_ptr<MediaPlayer> openWatched(const std::string& path) {
        watched = open(media.url(path));
        if (watched && !loaded(*watched)) ADD_FAILURE() << path << " does not load";
        return watched;
    }

    // Every end-of-item notification, from any sender.
    std::vector<EndRecord> ends;
    std::shared_ptr<MediaPlayer> watched;

    EnvironmentValue sink{"VEMORA_AUDIO_SINK", "fakesink sync=true"};
    Simulation sim;
    MediaServer media;
    LoopbackServer server;

private:
    std::optional<platform::ObserverToken> endsToken_;
};

}  // namespace

TEST_F(MediaPlayerTest, AClipLoadsPlaysAndHoldsItsTimeWhilePaused) {
    auto player = open(media.url("/clip.mp3"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->currentItem());
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->volume(), 1);

    ASSERT_TRUE(loaded(*player)) << "the item loads before play";
    EXPECT_NEAR(player->duration(), clipLength, 0.15);
    EXPECT_NEAR(player->currentTime(), 0, 0.01);
    EXPECT_TRUE(holds(*player, 0, 0.3)) << "a new player does not play by itself";

    player->play();
    EXPECT_EQ(player->rate(), 1);
    ASSERT_TRUE(reaches(*player, 0.6));

    player->pause();
    EXPECT_EQ(player->rate(), 0);
    const double pausedAt = player->currentTime();
    EXPECT_GE(pausedAt, 0.6);
    EXPECT_TRUE(holds(*player, pausedAt)) << "paused at " << pausedAt << ", now " << player->currentTime();

    player->play();
    EXPECT_EQ(player->rate(), 1);
    EXPECT_TRUE(reaches(*player, pausedAt + 0.3)) << "it resumes where it paused";
    EXPECT_LT(player->currentTime(), pausedAt + 1.5);
}

TEST_F(MediaPlayerTest, EachKindOfClipLoadsWithItsLength) {
    for (const char* path : {"/clip.mp3", "/clip.m4a", "/hls/playlist.m3u8"}) {
        auto player = open(media.url(path));
        ASSERT_TRUE(player);
        ASSERT_TRUE(loaded(*player)) << path;
        EXPECT_NEAR(player->duration(), path == std::string("/hls/playlist.m3u8") ? playlistLength : clipLength,
                    0.15)
            << path;
        EXPECT_NEAR(player->currentTime(), 0, 0.01) << path;
    }
}

TEST_F(MediaPlayerTest, SeeksLandWithinTheItem) {
    auto player = open(media.url("/clip.mp3"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(loaded(*player));
    const double length = player->duration();

    struct Case {
        double seconds;
        double lands;
    };
    const std::vector<Case> cases = {
        {2.0, 2.0}, {0.5, 0.5}, {-4.0, 0.0}, {1.25, 1.25}, {60.0, length}, {NAN, length}, {0.0, 0.0},
    };
    for (const auto& c : cases) {
        player->seek(c.seconds);
        EXPECT_NEAR(player->currentTime(), c.lands, 0.05) << "at once, seeking to " << c.seconds;
        EXPECT_TRUE(holds(*player, c.lands, 0.3, 0.08))
            << "seeking to " << c.seconds << " lands at " << player->currentTime();
        EXPECT_EQ(player->rate(), 0) << "a seek does not start playback";
    }

    player->seek(1.5);
    player->play();
    EXPECT_TRUE(reaches(*player, 1.8)) << "playback goes on from the seek";
}

TEST_F(MediaPlayerTest, ASeekAskedForBeforeTheItemLoadsIsAppliedOnceItHas) {
    auto player = open(media.url("/clip.m4a"));
    ASSERT_TRUE(player);
    player->seek(1.5);
    ASSERT_TRUE(loaded(*player));
    EXPECT_TRUE(holds(*player, 1.5, 0.3, 0.08)) << player->currentTime();
    player->play();
    EXPECT_TRUE(reaches(*player, 1.8));
}

TEST_F(MediaPlayerTest, TheRatePlaysAtThatSpeedAlsoFromPausedAndZeroPauses) {
    struct Case {
        float rate;
        double slowest;
        double fastest;
    };
    // The time moves by `rate` seconds per real second (bounds for a busy machine).
    const std::vector<Case> cases = {{1.0f, 0.6, 1.4}, {2.0f, 1.5, 2.8}};
    for (const auto& c : cases) {
        auto player = open(media.url("/clip.mp3"));
        ASSERT_TRUE(player);
        ASSERT_TRUE(loaded(*player));
        player->setRate(c.rate);
        EXPECT_EQ(player->rate(), c.rate);
        const double measured = speed(*player, 0.8);
        EXPECT_GE(measured, c.slowest) << "rate " << c.rate;
        EXPECT_LE(measured, c.fastest) << "rate " << c.rate;

        player->setRate(0);
        EXPECT_EQ(player->rate(), 0);
        EXPECT_TRUE(holds(*player, player->currentTime(), 0.3)) << "rate 0 pauses";
        player->play();
        EXPECT_EQ(player->rate(), 1.0f) << "play resumes at the normal rate, whatever was set before";
        player->pause();
    }
}

TEST_F(MediaPlayerTest, TheEndIsPostedOnceOnTheMainQueueWithTheItemAsSenderAndTheRateAtZero) {
    auto player = openWatched("/clip.mp3");
    ASSERT_TRUE(player && !std::isnan(player->duration()));
    const double length = player->duration();
    player->seek(length - 0.6);
    player->play();

    ASSERT_TRUE(sim.waitUntil([&] { return !ends.empty(); }, 10));
    EXPECT_FALSE(sim.waitUntil([&] { return ends.size() > 1; }, 0.3)) << "posted once";
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].sender, player->currentItem().get());
    EXPECT_TRUE(ends[0].onMain);
    EXPECT_EQ(ends[0].rateThen, 0);
    EXPECT_NEAR(ends[0].timeThen, length, 0.05) << "the time stays at the end";

    // At its end the item has nothing left to play until it is moved back.
    player->play();
    EXPECT_EQ(player->rate(), 0);
    EXPECT_NEAR(player->currentTime(), length, 0.05);
    EXPECT_FALSE(sim.waitUntil([&] { return ends.size() > 1; }, 0.3));

    player->currentItem()->seekToZero();
    EXPECT_NEAR(player->currentTime(), 0, 0.05);
    player->play();
    EXPECT_EQ(player->rate(), 1);
    EXPECT_TRUE(reaches(*player, 0.3)) << "played again from the start";
    EXPECT_LT(player->currentTime(), 1.5);
}

// Whoever shows the item's time elsewhere (the desktop's media panel) learns of each jump: the load, a finished
// seek and a new speed are posted on the main queue with the item as sender, the new time readable then.
TEST_F(MediaPlayerTest, TheTimesJumpsArePostedOnTheMainQueueWithTheNewTimeReadable) {
    struct Jump {
        const void* sender = nullptr;
        bool onMain = false;
        double time = NAN;
        double duration = NAN;
    };
    std::vector<Jump> jumps;
    std::shared_ptr<MediaPlayer> player;
    // Made after what it reads, so it is removed before they go, on every way out of the test.
    const ScopedObserver observer(
        std::string(platform::mediaPlayerItemTimeJumped), [&](const platform::PostedNotification& note) {
            jumps.push_back({note.object, platform::DispatchQueue::main().isCurrent(),
                             player ? player->currentTime() : NAN, player ? player->duration() : NAN});
        });
    const auto jumpsAfter = [&](std::size_t count) { return sim.waitUntil([&] { return jumps.size() > count; }); };

    player = open(media.url("/clip.mp3"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(jumpsAfter(0)) << "the load";
    EXPECT_EQ(jumps[0].sender, player->currentItem().get());
    EXPECT_TRUE(jumps[0].onMain);
    EXPECT_NEAR(jumps[0].time, 0, 0.01);
    EXPECT_NEAR(jumps[0].duration, clipLength, 0.15) << "the length is known with the load";

    std::size_t seen = jumps.size();
    player->seek(1.5);
    ASSERT_TRUE(jumpsAfter(seen)) << "a seek";
    EXPECT_NEAR(jumps.back().time, 1.5, 0.05);

    seen = jumps.size();
    player->setRate(2.0f);
    ASSERT_TRUE(jumpsAfter(seen)) << "a new speed";
    EXPECT_EQ(jumps.back().sender, player->currentItem().get());
    player->pause();
}

TEST_F(MediaPlayerTest, AnHlsPlaylistPlaysAcrossItsSegmentsToTheEnd) {
    auto player = openWatched("/hls/playlist.m3u8");
    ASSERT_TRUE(player && !std::isnan(player->duration()));
    EXPECT_NEAR(player->duration(), playlistLength, 0.15);
    player->seek(0.8);
    player->play();
    EXPECT_TRUE(reaches(*player, 1.3)) << "into the second segment";
    ASSERT_TRUE(sim.waitUntil([&] { return !ends.empty(); }, 10));
    EXPECT_EQ(ends[0].sender, player->currentItem().get());
    EXPECT_EQ(player->rate(), 0);

    std::vector<std::string> segments;
    for (const auto& path : media.requestedPaths()) {
        if (path.find("segment") != std::string::npos) segments.push_back(path);
    }
    EXPECT_NE(std::find(segments.begin(), segments.end(), "/hls/segment00002.ts"), segments.end())
        << ::testing::PrintToString(segments);
}

// An item that cannot be played leaves a player at rate 0 whose time never moves (and is not known, since it
// never loaded); it is logged without the address's query.
TEST_F(MediaPlayerTest, AnItemThatCannotBePlayedLeavesThePlayerAtRateZeroWithoutTime) {
    const std::vector<std::string> addresses = {
        server.url("/missing.mp3?token=secret"),
        server.url("/not-audio.mp3?token=secret"),
        LoopbackServer::refusedUrl("/clip.mp3?token=secret"),
    };
    for (const auto& address : addresses) {
        LogCapture log;
        auto player = open(address);
        ASSERT_TRUE(player);
        player->play();
        ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("cannot play") != std::string::npos; }, 10))
            << address;
        EXPECT_EQ(log.text().find("secret"), std::string::npos) << log.text();
        EXPECT_EQ(player->rate(), 0) << address;
        EXPECT_TRUE(std::isnan(player->currentTime())) << address;
        EXPECT_TRUE(std::isnan(player->duration())) << address;

        player->play();
        player->setRate(1.5f);
        player->seek(1);
        EXPECT_EQ(player->rate(), 0) << address;
        EXPECT_TRUE(std::isnan(player->currentTime())) << address;
        EXPECT_TRUE(ends.empty()) << address;
    }
}

TEST_F(MediaPlayerTest, ASinkThatCannotBeMadeIsLoggedAndTheClipStillPlays) {
    EnvironmentValue missingSink("VEMORA_AUDIO_SINK", "nosuchsink");
    EnvironmentValue noServer("PULSE_SERVER", nullptr);
    EnvironmentValue noRuntimeFolder("XDG_RUNTIME_DIR", nullptr);
    LogCapture log;
    auto player = open(media.url("/clip.mp3"));
    ASSERT_TRUE(player);
    EXPECT_NE(log.text().find("\"nosuchsink\" cannot be made"), std::string::npos) << log.text();
    ASSERT_TRUE(loaded(*player));
    player->play();
    EXPECT_TRUE(reaches(*player, 0.3));
}

TEST_F(MediaPlayerTest, TheVolumeIsHeldWithinZeroAndOneAndRatesThatCannotBePlayedAreRefused) {
    auto player = open(media.url("/clip.mp3"));
    ASSERT_TRUE(player);
    struct Case {
        float set;
        float held;
    };
    const std::vector<Case> volumes = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {3.0f, 1.0f}, {NAN, 1.0f}, {0.0f, 0.0f}};
    for (const auto& c : volumes) {
        player->setVolume(c.set);
        EXPECT_EQ(player->volume(), c.held) << c.set;
    }
    // Backwards or undefined: the player stays as it was (paused, then playing at 1.5).
    const std::vector<Case> rates = {{-1.0f, 0.0f}, {NAN, 0.0f}, {INFINITY, 0.0f}, {1.5f, 1.5f}, {-2.0f, 1.5f}};
    for (const auto& c : rates) {
        player->setRate(c.set);
        EXPECT_EQ(player->rate(), c.held) << c.set;
    }
}

TEST_F(MediaPlayerTest, TheItemHasNoTimeOnceItsPlayerIsGoneAndPlayersLeaveNoThreadsBehind) {
    auto player = open(media.url("/clip.mp3"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(loaded(*player));
    player->play();
    ASSERT_TRUE(reaches(*player, 0.2));
    auto item = player->currentItem();
    EXPECT_GE(item->currentTime(), 0.2);
    EXPECT_NEAR(item->duration(), clipLength, 0.15);
    player.reset();
    EXPECT_TRUE(std::isnan(item->currentTime()));
    EXPECT_TRUE(std::isnan(item->duration()));
    item->seekToZero();

    const std::size_t before = processThreadNames().size();
    for (int i = 0; i < 4; ++i) {
        auto next = open(media.url(i % 2 ? "/clip.mp3" : "/hls/playlist.m3u8"));
        ASSERT_TRUE(next);
        next->play();
        ASSERT_TRUE(reaches(*next, 0.1)) << i << ": time " << next->currentTime() << " of " << next->duration()
                                         << ", rate " << next->rate();
    }
    // GStreamer keeps a few idle threads for reuse; the players' own threads must not pile up.
    EXPECT_TRUE(sim.waitUntil([&] { return processThreadNames().size() <= before + 2; }, 2))
        << before << " threads before, " << processThreadNames().size() << " after";
}

// Only web addresses are read. An item of another address fails at once, with nothing made; a playlist served
// over http whose segment or variant lines name a local file fails without the file ever being opened, for a
// playlist with an end (an episode) as for a live one (live TV); a redirect to a local file is not followed.
// The local files are real media, so a player that read them would play.
TEST_F(MediaPlayerTest, NothingButWebAddressesIsReadNotEvenThroughAPlaylistOrARedirect) {
    testing_support::TempFolder folder;
    std::ifstream segmentFixture(std::string(VEMORA_FIXTURES) + "/media/hls/segment00001.ts", std::ios::binary);
    const std::string segmentBytes{std::istreambuf_iterator<char>(segmentFixture), {}};
    ASSERT_FALSE(segmentBytes.empty());
    const auto localSegment = folder.write("secret.ts", segmentBytes);
    const std::string localSegmentUrl = "file://" + localSegment.string();
    // A whole playlist on disk whose segments are on the web.
    const auto localPlaylist = folder.write(
        "local.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.975,\n" +
                          media.url("/hls/segment00000.ts") + "\n#EXT-X-ENDLIST\n");
    const std::string localPlaylistUrl = "file://" + localPlaylist.string();

    const auto playlist = [&](const std::string& second, bool withEnd) {
        return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.975,\n" +
               media.url("/hls/segment00000.ts") + "\n#EXTINF:0.975,\n" + second + "\n#EXTINF:0.975,\n" +
               media.url("/hls/segment00002.ts") + "\n" + (withEnd ? "#EXT-X-ENDLIST\n" : "");
    };
    const char* const hls = "application/vnd.apple.mpegurl";
    server.serve("/episode.m3u8", 200, playlist(localSegmentUrl, true), hls);
    server.serve("/live.m3u8", 200, playlist(localSegmentUrl, false), hls);
    server.serve("/variants.m3u8", 200,
                 "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n" + localPlaylistUrl + "\n", hls);
    server.redirect("/moved.ts", localSegmentUrl);

    struct Case {
        const char* name;
        std::string address;
    };
    const std::vector<Case> cases = {
        {"a local file", localSegmentUrl},
        {"a local file named by host", "file://localhost" + localSegment.string()},
        {"a data address", "data:video/mp2t;base64,R0AAEAAAsA0AAQ=="},
        {"another protocol", "rtsp://127.0.0.1:1/stream"},
        {"a relative reference", "secret.ts"},
        {"an episode's playlist with a local segment", server.url("/episode.m3u8")},
        {"a live playlist with a local segment", server.url("/live.m3u8")},
        {"a variant playlist on disk", server.url("/variants.m3u8")},
        {"a redirect to a local file", server.url("/moved.ts")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::FileOpenWatch segmentWatch(localSegment.string());
        testing_support::FileOpenWatch playlistWatch(localPlaylist.string());
        ASSERT_TRUE(segmentWatch.watching() && playlistWatch.watching());
        const void* failedItem = nullptr;
        std::string reason;
        const ScopedObserver observer(
            std::string(platform::mediaPlayerItemFailedToPlay), [&](const platform::PostedNotification& note) {
                failedItem = note.object;
                reason = platform::stringValue(note.userInfo, "error").value_or("");
            });
        auto url = URL::make(c.address);
        ASSERT_TRUE(url);
        auto player = MediaPlayer::make(*url);
        player->play();
        EXPECT_TRUE(sim.waitUntil([&] { return failedItem != nullptr; }, 15)) << "the failure is posted";
        EXPECT_EQ(failedItem, player->currentItem().get());
        EXPECT_EQ(player->rate(), 0);
        EXPECT_FALSE(segmentWatch.opened()) << reason;
        EXPECT_FALSE(playlistWatch.opened()) << reason;
        EXPECT_TRUE(ends.empty());
        player.reset();
    }
}

// At the edge of its end the player reports the time it plays and ends once, however the end is reached: by
// playing on, by a seek to, just before or past the end, by a seek back made as it ends. Each end is handled as
// the episode's page handles it, at once: paused and sought to zero. Played again, its time runs from the start
// as it plays, a pause holds it, and it ends a second time, once; at 1x as at 1.5x. The jumps that end it are
// tried a few times over, since the end can come in more than one order of the pipeline's messages.
TEST_F(MediaPlayerTest, AtTheEndsEdgeTheTimeIsTheTimePlayedAndEachEndIsPostedOnce) {
    struct Case {
        const char* name;
        float rate;
        // Brings the playing player to its end (or, for the seek back, to where it goes on from).
        std::function<void(MediaPlayer&, double length)> reachEnd;
        bool ends;
        int trials;
    };
    const auto seekTo = [](double offset) {
        return [offset](MediaPlayer& player, double length) { player.seek(length + offset); };
    };
    // Jumps from where it plays, as the episode's page jumps: a short one, then half a second later one of 15 s
    // past the end.
    const auto jumpPast = [this](MediaPlayer& player, double) {
        player.seek(player.currentTime() + 1);
        sim.waitUntil([] { return false; }, 0.5);
        player.seek(player.currentTime() + 15);
    };
    const auto seekBackAsItEnds = [](MediaPlayer& player, double length) {
        player.seek(length);
        player.seek(1.0);
    };
    const std::vector<Case> cases = {
        {"playing on to the end", 1.0f, seekTo(-0.4), true, 1},
        {"a seek to the end", 1.0f, seekTo(0), true, 2},
        {"a seek just before the end", 1.0f, seekTo(-0.05), true, 1},
        {"jumps past the end", 1.0f, jumpPast, true, 6},
        {"a seek to the end and back at once", 1.0f, seekBackAsItEnds, false, 1},
        {"a seek to the end at 1.5x", 1.5f, seekTo(0), true, 1},
        {"jumps past the end at 1.5x", 1.5f, jumpPast, true, 3},
    };
    const auto start = [](MediaPlayer& player, float rate) {
        if (rate == 1.0f) {
            player.play();
        } else {
            player.setRate(rate);
        }
    };
    for (const auto& c : cases) {
        for (int trial = 0; trial < c.trials; ++trial) {
            SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
            ends.clear();
            auto player = openWatched("/clip.mp3");
            ASSERT_TRUE(player && !std::isnan(player->duration()));
            const double length = player->duration();
            // The end handled as the episode's page handles it.
            std::weak_ptr<MediaPlayer> weak = player;
            const ScopedObserver atTheEnd(std::string(platform::mediaPlayerItemDidPlayToEndTime),
                                          [weak](const platform::PostedNotification&) {
                                              if (auto ended = weak.lock()) {
                                                  ended->pause();
                                                  ended->currentItem()->seekToZero();
                                              }
                                          });
            start(*player, c.rate);
            ASSERT_TRUE(reaches(*player, 0.3));
            c.reachEnd(*player, length);

            if (!c.ends) {
                EXPECT_FALSE(sim.waitUntil([&] { return !ends.empty(); }, 0.6)) << "the seek back holds";
                EXPECT_EQ(player->rate(), c.rate);
                EXPECT_GE(player->currentTime(), 1.0);
                EXPECT_TRUE(reaches(*player, 1.4)) << "it plays on from the seek: " << player->currentTime();
            }
            ASSERT_TRUE(sim.waitUntil([&] { return !ends.empty(); }, 10)) << "it ends";
            EXPECT_FALSE(sim.waitUntil([&] { return ends.size() > 1; }, 0.8)) << "once";
            EXPECT_EQ(ends[0].rateThen, 0);
            EXPECT_NEAR(ends[0].timeThen, length, 0.05);
            EXPECT_EQ(player->rate(), 0);
            EXPECT_NEAR(player->currentTime(), 0, 0.01) << "sought to zero at its end";
            EXPECT_TRUE(holds(*player, 0, 0.3, 0.01)) << "held at the start: " << player->currentTime();

            // Played again: the time runs from the start at the rate, a pause holds it, and it ends again, once.
            start(*player, c.rate);
            EXPECT_EQ(player->rate(), c.rate);
            const double measured = speed(*player, 0.6);
            EXPECT_GE(measured, c.rate * 0.6) << "the time runs as it plays";
            EXPECT_LE(measured, c.rate * 1.4);
            player->pause();
            const double pausedAt = player->currentTime();
            EXPECT_GT(pausedAt, 0.5);
            EXPECT_TRUE(holds(*player, pausedAt)) << "paused at " << pausedAt << ", now " << player->currentTime();
            start(*player, c.rate);
            ASSERT_TRUE(sim.waitUntil([&] { return ends.size() > 1; }, 10)) << "it ends again";
            EXPECT_FALSE(sim.waitUntil([&] { return ends.size() > 2; }, 0.8)) << "once again";
            EXPECT_NEAR(ends[1].timeThen, length, 0.05);
            watched.reset();
        }
    }
}
