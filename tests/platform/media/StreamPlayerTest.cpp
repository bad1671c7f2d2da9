// The live stream player against the loopback ICY server, playing through GStreamer into a synchronised
// fakesink: states, metadata on the player's own thread, failures and their reports, disposal and its thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/StreamPlayerTimeouts.h"
#include "support/EnvironmentValue.h"
#include "support/IcyServer.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/ProcessThreads.h"
#include "support/Simulation.h"

namespace platform {
// States by name in failure messages.
inline void PrintTo(StreamPlayerState state, std::ostream* out) { *out << stateName(state); }
}  // namespace platform

using namespace platform;
using testing_support::IcyServer;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;

namespace {

using State = StreamPlayerState;

struct Event {
    enum class Kind { state, error, metadata };
    Kind kind = Kind::state;
    State state = State::ready;
    State previous = State::ready;
    int code = 0;
    StreamMetadata metadata;
    std::thread::id thread;
    bool onMain = false;
};

// Records what the player reports, from whichever thread it comes.
class Recorder : public StreamPlayerDelegate {
public:
    void streamPlayerStateChanged(StreamPlayer&, State state, State previous) override {
        Event event;
        event.kind = Event::Kind::state;
        event.state = state;
        event.previous = previous;
        add(std::move(event));
    }
    void streamPlayerUnexpectedError(StreamPlayer& player, int code) override {
        Event event;
        event.kind = Event::Kind::error;
        event.code = code;
        add(std::move(event));
        if (onError) onError(player);
    }
    void streamPlayerDidReadMetadata(StreamPlayer& player, const StreamMetadata& metadata) override {
        Event event;
        event.kind = Event::Kind::metadata;
        event.metadata = metadata;
        add(std::move(event));
        if (onMetadata) onMetadata(player);
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(Event::Kind kind) const {
        std::size_t n = 0;
        for (const auto& e : events()) n += e.kind == kind;
        return n;
    }
    std::vector<State> states() const {
        std::vector<State> out;
        for (const auto& e : events()) {
            if (e.kind == Event::Kind::state) out.push_back(e.state);
        }
        return out;
    }
    bool sawState(State state) const {
        for (const auto s : states()) {
            if (s == state) return true;
        }
        return false;
    }

    std::function<void(StreamPlayer&)> onError;
    std::function<void(StreamPlayer&)> onMetadata;

private:
    void add(Event event) {
        event.thread = std::this_thread::get_id();
        event.onMain = RunLoop::isMainThread();
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

std::size_t playerThreads() { return testing_support::processThreadCount("stream player"); }

// Waits for `done` without running the main queue (so that reports stay pending), up to `seconds`.
bool waitWithoutMain(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        RunLoop::waitForWork(0.02);
    }
    return true;
}

class StreamPlayerTest : public ::testing::Test {
protected:
    // The players of these tests play into a synchronised fake sink; later tests of the program choose their own.
    testing_support::EnvironmentValue sink_{"VEMORA_AUDIO_SINK", "fakesink sync=true"};

    std::shared_ptr<StreamPlayer> makePlayer(StreamPlayerTimeouts timeouts = {}) {
        auto player = makeGStreamerStreamPlayer(timeouts);
        player->setDelegate(recorder);
        return player;
    }

    Simulation sim;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(StreamPlayerTest, PlaysTheStreamAndHandsEveryBlockOnOnItsOwnThread) {
    for (const auto format : {IcyServer::Format::mp3, IcyServer::Format::aac}) {
        SCOPED_TRACE(format == IcyServer::Format::mp3 ? "mp3" : "aac");
        recorder = std::make_shared<Recorder>();
        // A block every half second of audio, the first after the opening second.
        IcyServer server({format, 4000, 1.0, 1.0});
        server.setMetadata("", R"({"title":"First song","artist":"Band"})");

        // A timer scheduled from the metadata callback fires on the run loop of the player's thread.
        std::mutex timerMutex;
        std::optional<std::thread::id> timerThread;
        std::shared_ptr<Timer> timer;
        recorder->onMetadata = [&](StreamPlayer&) {
            std::lock_guard lock(timerMutex);
            if (timer) return;
            timer = Timer::scheduledTimer(1.2, false, [&](Timer&) {
                std::lock_guard inner(timerMutex);
                timerThread = std::this_thread::get_id();
            });
        };

        auto player = makePlayer();
        player->play(server.url());
        EXPECT_EQ(player->state(), State::running) << "running as soon as play() returns";
        ASSERT_TRUE(sim.waitUntil([&] { return recorder->sawState(State::playing) &&
                                               recorder->count(Event::Kind::metadata) >= 1; }, 8.0));
        server.setMetadata("Now", R"({"title":"Second song","artist":"Other band"})");
        ASSERT_TRUE(sim.waitUntil([&] {
            for (const auto& e : recorder->events()) {
                if (e.kind == Event::Kind::metadata && e.metadata.at("StreamTitle") == "Now") return true;
            }
            return false;
        }, 5.0));
        EXPECT_EQ(player->state(), State::playing);

        const auto events = recorder->events();
        std::vector<State> states;
        std::optional<std::thread::id> metadataThread;
        for (const auto& e : events) {
            if (e.kind == Event::Kind::state) {
                EXPECT_TRUE(e.onMain) << "state changes are delivered on the main thread";
                EXPECT_EQ(e.previous, states.empty() ? State::ready : states.back());
                states.push_back(e.state);
            } else if (e.kind == Event::Kind::metadata) {
                EXPECT_FALSE(e.onMain) << "metadata arrives on the player's thread";
                if (metadataThread) {
                    EXPECT_EQ(e.thread, *metadataThread) << "always the same thread";
                }
                metadataThread = e.thread;
                EXPECT_EQ(e.metadata.size(), 2u);
                EXPECT_EQ(e.metadata.count("StreamUrl"), 1u);
            }
        }
        EXPECT_EQ(states, (std::vector<State>{State::running, State::buffering, State::playing}));
        EXPECT_EQ(recorder->count(Event::Kind::error), 0u);
        const auto first = std::find_if(events.begin(), events.end(),
                                        [](const Event& e) { return e.kind == Event::Kind::metadata; });
        ASSERT_NE(first, events.end());
        EXPECT_EQ(first->metadata.at("StreamUrl"), R"({"title":"First song","artist":"Band"})");
        EXPECT_EQ(first->metadata.at("StreamTitle"), "");

        sim.advance(1.2);
        ASSERT_TRUE(sim.waitUntil([&] {
            std::lock_guard lock(timerMutex);
            return timerThread.has_value();
        }, 2.0));
        {
            std::lock_guard lock(timerMutex);
            EXPECT_EQ(*timerThread, *metadataThread);
        }

        ASSERT_GE(server.requestCount(), 1u);
        EXPECT_EQ(server.requests().front().header("Icy-MetaData"), "1");

        player->dispose();
        EXPECT_EQ(player->state(), State::disposed);
        EXPECT_EQ(playerThreads(), 0u) << "the player's thread is gone when dispose() returns";
        const auto before = recorder->events().size();
        sim.drain();
        EXPECT_EQ(recorder->events().size(), before) << "nothing reaches the delegate after dispose()";
    }
}

TEST_F(StreamPlayerTest, FailuresReportTheErrorStateThenOneUnexpectedError) {
    IcyServer server({IcyServer::Format::mp3, 4000, 4.0, 0.5});
    struct Case {
        const char* name;
        std::function<std::string()> prepare;
        int code;
    };
    const Case cases[] = {
        {"nothing listens", [] { return LoopbackServer::refusedUrl("/stream"); }, 1},
        {"error status", [&] { server.answerStatus(404); return server.url(); }, 1},
        {"server error status", [&] { server.answerStatus(503); return server.url(); }, 1},
        {"not a web address", [] { return std::string("ftp://127.0.0.1/stream"); }, 1},
        {"empty address", [] { return std::string(); }, 1},
        {"connection closed before any audio", [&] { server.dropAfter(100); return server.url(); }, 3},
        {"stream stalls before any audio", [&] { server.stallAfter(100); return server.url(); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<Recorder>();
        const std::string url = c.prepare();
        auto player = makePlayer({2.0, 1.0, 0.6});
        player->play(url);
        ASSERT_TRUE(sim.waitUntil([&] { return recorder->count(Event::Kind::error) > 0; }, 6.0));
        sim.drain();
        const auto events = recorder->events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back().kind, Event::Kind::error);
        EXPECT_EQ(events.back().code, c.code);
        EXPECT_TRUE(events.back().onMain);
        const auto& last = events[events.size() - 2];
        EXPECT_EQ(last.kind, Event::Kind::state);
        EXPECT_EQ(last.state, State::error) << "the error state comes first";
        EXPECT_EQ(recorder->count(Event::Kind::error), 1u);
        EXPECT_FALSE(recorder->sawState(State::playing));
        EXPECT_EQ(player->state(), State::error);
        player->dispose();
        EXPECT_EQ(recorder->events().size(), events.size());
    }
}

// Waits for the player's line about a reopening, which it writes once that reopening waits for its time (so the
// clock can be moved on for it).
bool waitForLine(Simulation& sim, const LogCapture& log, const std::string& text) {
    return sim.waitUntil([&] { return log.text().find(text) != std::string::npos; }, 8.0);
}

TEST_F(StreamPlayerTest, AStreamThatDropsAfterPlayingIsReopenedAndPlaysOn) {
    // Three reopenings, 0.5 s, 1 s and 1 s after the failure before; a reopened stream that has brought audio
    // for 5 s has them all again.
    const StreamPlayerTimeouts timeouts{2.0, 1.0, 0.3, {0.5, 1.0, 1.0}, 5.0};
    struct Case {
        const char* name;
        std::function<void(IcyServer&)> down;  // once the stream plays
        int failedReopens;                    // while it is down
        std::function<void(IcyServer&)> back;
    };
    const Case cases[] = {
        {"the server restarts: the connection closes, connections are refused meanwhile",
         [](IcyServer& server) { server.stop(); }, 1, [](IcyServer& server) { server.restart(); }},
        {"the stream's source goes away: the connection closes, the stream is not available meanwhile",
         [](IcyServer& server) {
             server.answerStatus(503);
             server.stop();
             server.restart();
         },
         2, [](IcyServer& server) { server.serveNormally(); }},
        {"the stream stalls: its connection sends nothing more", [](IcyServer&) {}, 0, [](IcyServer&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        recorder = std::make_shared<Recorder>();
        IcyServer server({IcyServer::Format::mp3, 4000, 1.0, 1.0});
        if (c.failedReopens == 0) server.stallAfter(3 * IcyServer::bytesPerSecond);
        auto player = makePlayer(timeouts);
        player->play(server.url());
        ASSERT_TRUE(sim.waitUntil([&] { return recorder->sawState(State::playing); }, 8.0));
        server.serveNormally();  // for the connections to come
        c.down(server);
        ASSERT_TRUE(waitForLine(sim, log, "reopening 1 of 3 in 0.5 s"));
        for (int failed = 1; failed <= c.failedReopens; ++failed) {
            sim.advance(timeouts.reopenDelays[failed - 1]);
            ASSERT_TRUE(waitForLine(sim, log, "reopening " + std::to_string(failed + 1) + " of 3"));
        }
        c.back(server);
        server.setMetadata("Back", R"({"title":"Back on air"})");
        sim.advance(timeouts.reopenDelays[c.failedReopens]);
        ASSERT_TRUE(waitForLine(sim, log, "the stream is back after reopening " + std::to_string(c.failedReopens + 1)));
        ASSERT_TRUE(sim.waitUntil([&] {
            for (const auto& e : recorder->events()) {
                if (e.kind == Event::Kind::metadata && e.metadata.at("StreamTitle") == "Back") return true;
            }
            return false;
        }, 5.0)) << "the reopened stream is read";
        ASSERT_TRUE(sim.waitUntil([&] { return player->state() == State::playing; }, 5.0));
        EXPECT_EQ(recorder->count(Event::Kind::error), 0u) << "the listener hears no failure";
        EXPECT_FALSE(recorder->sawState(State::error));

        // Once the reopened stream has lasted, the next drop starts the reopenings afresh.
        sim.advance(timeouts.recoveredSeconds);
        log.clear();
        server.stop();
        ASSERT_TRUE(waitForLine(sim, log, "reopening 1 of 3 in 0.5 s"));
        player->dispose();
        EXPECT_EQ(playerThreads(), 0u);
    }
}

TEST_F(StreamPlayerTest, ReopeningsAreBoundedThenTheStreamFailsAndAStopEndsThem) {
    const StreamPlayerTimeouts timeouts{2.0, 1.0, 0.3, {0.5, 1.0, 1.0}, 5.0};
    IcyServer server({IcyServer::Format::aac, 4000, 1.0, 1.0});
    const auto goDown = [&] {
        server.answerStatus(503);
        server.stop();
        server.restart();
    };
    {
        SCOPED_TRACE("the stream stays away");
        LogCapture log;
        auto player = makePlayer(timeouts);
        player->play(server.url());
        ASSERT_TRUE(sim.waitUntil([&] { return recorder->sawState(State::playing); }, 8.0));
        goDown();
        for (std::size_t reopen = 1; reopen <= 3; ++reopen) {
            ASSERT_TRUE(waitForLine(sim, log, "reopening " + std::to_string(reopen) + " of 3"));
            EXPECT_EQ(recorder->count(Event::Kind::error), 0u) << "no failure while reopenings are left";
            sim.advance(timeouts.reopenDelays[reopen - 1]);
            ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() == 1 + reopen; }, 5.0));
        }
        ASSERT_TRUE(sim.waitUntil([&] { return recorder->count(Event::Kind::error) > 0; }, 5.0));
        sim.drain();
        EXPECT_EQ(recorder->states().back(), State::error);
        EXPECT_EQ(recorder->count(Event::Kind::error), 1u);
        EXPECT_EQ(recorder->events().back().code, static_cast<int>(StreamPlayerErrorCode::networkDropped));
        EXPECT_EQ(server.requestCount(), 4u) << "the stream and its three reopenings";
        player->dispose();
    }
    {
        SCOPED_TRACE("the listener stops while a reopening waits");
        server.serveNormally();
        recorder = std::make_shared<Recorder>();
        LogCapture log;
        auto player = makePlayer(timeouts);
        player->play(server.url());
        ASSERT_TRUE(sim.waitUntil([&] { return recorder->sawState(State::playing); }, 8.0));
        const std::size_t before = server.requestCount();
        goDown();
        ASSERT_TRUE(waitForLine(sim, log, "reopening 1 of 3"));
        player->stop();
        player->clearQueue();
        sim.advance(5.0);
        EXPECT_FALSE(sim.waitUntil([&] { return server.requestCount() > before; }, 0.3)) << "nothing reopens";
        sim.drain();
        EXPECT_EQ(player->state(), State::stopped);
        EXPECT_EQ(recorder->states().back(), State::stopped);
        EXPECT_EQ(recorder->count(Event::Kind::error), 0u);
        player->dispose();
        EXPECT_EQ(playerThreads(), 0u);
    }
}

TEST_F(StreamPlayerTest, AnUnreadableStreamIsAnUnexpectedError) {
    LoopbackServer server;
    // The server then sends nothing more: with the read timeout far off, only the unreadable audio can end the
    // stream (the decoder's first look at it loads plug-ins, seconds on a loaded machine).
    server.stall("/noise", std::string(64 * 1024, '\x55'), 1024 * 1024);
    auto player = makePlayer({2.0, 60.0, 0.6});
    player->play(server.url("/noise"));
    ASSERT_TRUE(sim.waitUntil([&] { return recorder->count(Event::Kind::error) > 0; }, 30.0));
    sim.drain();
    EXPECT_EQ(recorder->states().back(), State::error);
    EXPECT_EQ(recorder->events().back().code, static_cast<int>(StreamPlayerErrorCode::streamParseFailed));
}

TEST_F(StreamPlayerTest, AStallWhilePlayingBuffersFirstThenFails) {
    // Half a second of audio at once, then nothing: the output runs dry, then the read times out. Without
    // reopenings the stall fails the stream.
    IcyServer server({IcyServer::Format::mp3, 0, 1.0, 0.5});
    server.stallAfter(IcyServer::bytesPerSecond / 2);
    auto player = makePlayer({2.0, 2.5, 0.3, {}});
    player->play(server.url());
    ASSERT_TRUE(sim.waitUntil([&] { return recorder->count(Event::Kind::error) > 0; }, 8.0));
    sim.drain();
    EXPECT_EQ(recorder->states(), (std::vector<State>{State::running, State::buffering, State::playing,
                                                      State::buffering, State::error}));
    EXPECT_EQ(recorder->events().back().code, static_cast<int>(StreamPlayerErrorCode::networkDropped));
}

TEST_F(StreamPlayerTest, StopEndsPlaybackWithoutAnError) {
    IcyServer server({IcyServer::Format::mp3, 4000, 1.0, 1.0});
    auto player = makePlayer();
    player->play(server.url());
    ASSERT_TRUE(sim.waitUntil([&] { return recorder->sawState(State::playing); }, 8.0));
    player->stop();
    EXPECT_EQ(player->state(), State::stopped);
    player->stop();
    player->clearQueue();
    player->play(server.url());
    sim.drain();
    EXPECT_EQ(recorder->states(), (std::vector<State>{State::running, State::buffering, State::playing,
                                                      State::stopped}))
        << "stopped once; a stopped player does not start again";
    EXPECT_EQ(recorder->count(Event::Kind::error), 0u);
    player->dispose();
    EXPECT_EQ(playerThreads(), 0u);
}

TEST_F(StreamPlayerTest, DisposeWhileAnErrorReportWaitsForTheMainThread) {
    auto player = makePlayer();
    player->play(LoopbackServer::refusedUrl("/stream"));
    // The report is pending: the player's thread waits for the main thread, which the test holds.
    ASSERT_TRUE(waitWithoutMain([&] { return player->state() == State::error; }, 5.0));
    player->dispose();
    EXPECT_EQ(playerThreads(), 0u);
    sim.drain();
    EXPECT_EQ(recorder->count(Event::Kind::error), 0u) << "no report after dispose()";
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(StreamPlayerTest, DisposeFromInsideTheErrorReport) {
    // As the app does when it replays: the error report drops the player and disposes it.
    std::shared_ptr<StreamPlayer> player = makePlayer();
    recorder->onError = [&](StreamPlayer& reporting) {
        EXPECT_EQ(&reporting, player.get());
        player->dispose();
        player.reset();
    };
    player->play(LoopbackServer::refusedUrl("/stream"));
    ASSERT_TRUE(sim.waitUntil([&] { return recorder->count(Event::Kind::error) == 1; }, 5.0));
    EXPECT_FALSE(player);
    // The player's thread waited for the report: the main queue joins it right after.
    sim.drain();
    EXPECT_EQ(playerThreads(), 0u);
}

TEST_F(StreamPlayerTest, DisposedFromItsOwnCallbackTheThreadIsJoinedByWhatComesFirst) {
    // The metadata callback disposes its player and goes on until the test lets it return; its thread ends then and
    // is joined by the main queue, or before it by a dispose() from the main thread.
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<StreamPlayer>&)> join;
    };
    const Case cases[] = {
        {"the main queue", [&](std::shared_ptr<StreamPlayer>&) { sim.drain(); }},
        {"a dispose() from the main thread", [](std::shared_ptr<StreamPlayer>& player) { player->dispose(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<Recorder>();
        std::atomic<bool> disposed{false};
        std::atomic<bool> released{false};
        // The callback's thread by its id: threads GStreamer starts from it carry its name until they take their
        // own, so a count by name may see one more while the pipeline still starts threads.
        std::atomic<pid_t> callbackThread{0};
        recorder->onMetadata = [&](StreamPlayer& reporting) {
            callbackThread = ::gettid();
            reporting.dispose();
            disposed = true;
            released.wait(false);
        };
        const auto release = [&] {
            released = true;
            released.notify_all();
        };
        IcyServer server({IcyServer::Format::mp3, 2000, 2.0, 0.5});
        std::shared_ptr<StreamPlayer> player = makePlayer();
        // Lets the callback return whatever happens below, before the player's end joins its thread.
        struct Releaser {
            std::function<void()> release;
            ~Releaser() { release(); }
        } releaser{release};

        player->play(server.url());
        // The main queue is not run meanwhile: the join it holds waits until the callback has returned.
        ASSERT_TRUE(waitWithoutMain([&] { return disposed.load(); }, 8.0));
        EXPECT_EQ(player->state(), State::disposed);
        const auto callbackThreadId = std::to_string(callbackThread.load());
        EXPECT_FALSE(testing_support::processThreadHasEnded(callbackThreadId)) << "the thread runs the callback";
        release();
        c.join(player);
        EXPECT_TRUE(testing_support::processThreadHasEnded(callbackThreadId)) << "joined";
        EXPECT_EQ(playerThreads(), 0u);
        sim.drain();
        EXPECT_EQ(recorder->count(Event::Kind::metadata), 1u) << "nothing reaches the delegate after dispose()";
    }
}

TEST_F(StreamPlayerTest, NoThreadIsLeftAfterDispose) {
    IcyServer server({IcyServer::Format::aac, 4000, 1.0, 1.0});
    // The first round starts the threads that stay for the process (the server's pool, GStreamer's task pool).
    std::size_t before = 0;
    for (int round = 0; round < 3; ++round) {
        auto player = makePlayer();
        player->play(server.url());
        ASSERT_TRUE(sim.waitUntil([&] { return player->state() == State::playing; }, 8.0));
        EXPECT_EQ(playerThreads(), 1u);
        player->dispose();
        EXPECT_EQ(playerThreads(), 0u) << "the player's thread is gone when dispose() returns";
        if (round == 0) {
            before = testing_support::processThreadNames().size();
            continue;
        }
        // GStreamer's streaming threads end with the pipeline.
        EXPECT_TRUE(sim.waitUntil([&] { return testing_support::processThreadNames().size() <= before; }, 3.0))
            << ::testing::PrintToString(testing_support::processThreadNames()) << ", " << before << " after the first round";
    }
}

}  // namespace
