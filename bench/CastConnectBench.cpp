// Choosing a cast device until it has the media load, against the floor of any cast connection: a bare TLS
// connect to the same loopback receiver and one message there and back. A session needs three round trips
// beyond the handshake (the status, the launch, the load); target: within three times the bare figure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cloud/cast/CastConnection.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/foundation/RunLoop.h"
#include "support/BaselineReporter.h"
#include "support/Brief.h"
#include "support/MainLoop.h"
#include "support/RunBenchmarks.h"
#include "support/standins/CastReceiver.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Made on first use and shared by both benchmarks, so each connects to the same receiver and port.
// It is started once here and stopped at the end of main.
testing_support::CastReceiver& receiver() {
    static auto* made = [] {
        auto* r = new testing_support::CastReceiver();
        r->start();
        return r;
    }();
    return *made;
}

// Returns true once any received message has type "LOAD"; an empty list gives false.
bool hasLoad(const std::vector<testing_support::CastReceiver::Received>& received) {
    for (const auto& entry : received) {
        if (entry.type == "LOAD") return true;
    }
    return false;
}

void BareTlsRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        // The lock, the flags and the handlers are local to each iteration. The handlers capture
        // them by reference, so each connection signals only its own iteration's state.
        std::mutex mutex;
        std::condition_variable answered;
        bool connected = false;
        bool pong = false;
        platform::CastConnection::Handlers handlers;
        handlers.connected = [&] {
            std::lock_guard lock(mutex);
            connected = true;
            answered.notify_all();
        };
        handlers.message = [&](platform::CastWireMessage message) {
            std::lock_guard lock(mutex);
            // Each message overwrites pong, so the latest message decides. A message without a
            // text payload counts as no answer.
            pong = message.payloadUtf8 && message.payloadUtf8->find("PONG") != std::string::npos;
            answered.notify_all();
        };
        const auto start = SteadyClock::now();
        auto connection = platform::CastConnection::connect("127.0.0.1", receiver().port(), handlers);
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a connected callback that ran before the
        // lock was taken is not missed.
        if (!answered.wait_for(lock, std::chrono::seconds(5), [&] { return connected; })) {
            state.SkipWithError("no TLS connection");
            return;
        }
        // The lock is released while sending, so the message handler can take it when the answer
        // arrives.
        lock.unlock();
        platform::CastWireMessage ping;
        ping.sourceId = platform::kCastSenderId;
        ping.destinationId = platform::kCastPlatformReceiverId;
        ping.nameSpace = platform::kCastHeartbeatNamespace;
        ping.payloadUtf8 = R"({"type":"PING"})";
        connection->send(ping);
        lock.lock();
        if (!answered.wait_for(lock, std::chrono::seconds(5), [&] { return pong; })) {
            state.SkipWithError("no answer");
            return;
        }
        lock.unlock();
        // Timing ends once the answer is seen, so closing the connection is not counted.
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
        connection->close();
    }
}
BENCHMARK(BareTlsRoundTrip)->UseManualTime()->Iterations(bench_support::fullOrBrief(40, 2))->Unit(benchmark::kMillisecond);

// Asks each started session to load a live audio stream. The receiver's LOAD message for it is
// what ChooseUntilLoad waits for.
class LoadOnStart : public platform::SessionManagerListener {
public:
    void sessionManagerDidStartSession(platform::SessionManager&, platform::CastSession& session) override {
        platform::CastMediaInformation media;
        media.contentId = "http://127.0.0.1:1/radio/low.mp3";
        media.streamType = platform::CastStreamType::Live;
        media.contentType = "audio/mp3";
        media.metadata = platform::CastMediaMetadata{std::nullopt, "Kobler til..."};
        session.remoteMediaClient()->loadMedia(media);
    }
};

void ChooseUntilLoad(benchmark::State& state) {
    platform::CastOptions options;
    options.receiverApplicationId = "5E0D3A7C";
    // Discovery is off, so the session goes straight to the loopback device built below.
    options.discoverOnNetwork = false;
    auto* context = platform::CastContext::setUp(options);
    auto listener = std::make_shared<LoadOnStart>();
    context->sessionManager().addListener(listener);
    const platform::CastDevice device{"bench", "Loopback", "127.0.0.1", receiver().port()};
    for (auto _ : state) {
        // The log is cleared first; otherwise the previous iteration's LOAD would end the wait at
        // once.
        receiver().clearReceived();
        const auto start = SteadyClock::now();
        context->sessionManager().startSession(device);
        // Runs the main loop, which carries the status, launch and load exchanges, until the
        // receiver has logged a LOAD.
        if (!bench_support::runMainUntil([] { return hasLoad(receiver().received()); }, 5)) {
            state.SkipWithError("the receiver got no LOAD");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
        // Stopped each time, so that every session launches the application anew.
        context->sessionManager().endSessionAndStopCasting(true);
        // Waits, untimed, until the receiver reports no running application, so the next
        // startSession has to launch it again.
        bench_support::runMainUntil([] { return !receiver().runningApplication(); }, 5);
    }
    // Runs after the loop, also when an error ended it early.
    platform::CastContext::shutDown();
}
BENCHMARK(ChooseUntilLoad)->UseManualTime()->Iterations(bench_support::fullOrBrief(40, 2))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Makes this thread the main run loop before any benchmark runs, because ChooseUntilLoad
    // drives that loop through runMainUntil.
    platform::RunLoop::makeCurrentThreadMain();
    std::map<std::string, double> times;
    // Each benchmark's time is stored as a ratio to BareTlsRoundTrip's. For example, 30 ms against
    // 12 ms stores 2.50.
    bench_support::BaselineReporter reporter("BareTlsRoundTrip", [&](const std::string& name, double time, double base) {
        times[name] = time / base;
    });
    const int status = bench_support::runBenchmarks(argc, argv, reporter);
    // Printed only when ChooseUntilLoad was reported, for instance not when a filter leaves it
    // out.
    if (times.count("ChooseUntilLoad")) {
        std::printf("ChooseUntilLoad / BareTlsRoundTrip = %.2f (target: within 3)\n", times["ChooseUntilLoad"]);
    }
    receiver().stop();
    return status;
}
