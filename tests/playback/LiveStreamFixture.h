#pragma once
// The on-air metadata set-up with real stream players: the radio service plays through GStreamer into a
// synchronised fakesink, and the players it makes are counted.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/media/StreamPlayer.h"
#include "platform/media/StreamPlayerTimeouts.h"
#include "playback/AudioService.h"
#include "playback/MetaDataServiceFixture.h"
#include "support/EnvironmentValue.h"
#include "support/TestServices.h"

namespace metadata_testing {

class LiveStreamTest : public MetaDataServiceTest {
protected:
    void SetUp() override {
        // Restored at the end of the test, so that later tests of the program choose their own sink.
        sink_.emplace("VEMORA_AUDIO_SINK", "fakesink sync=true");
        MetaDataServiceTest::SetUp();
        // Real players, counted.
        platform::StreamPlayer::setFactoryForTesting([this] {
            ++playersMade;
            return platform::makeGStreamerStreamPlayer();
        });
    }

    void TearDown() override {
        testing_support::freshRadio();
        platform::StreamPlayer::setFactoryForTesting({});
        MetaDataServiceTest::TearDown();
        sink_.reset();
    }

    // A player whose stream dropped after it played opens it again after each delay of the default timeouts in
    // turn, and writes a line once each reopening waits for its time (so the clock can be moved on for it).
    static std::size_t reopenings() { return platform::StreamPlayerTimeouts{}.reopenDelays.size(); }
    static double reopenDelay(std::size_t n) { return platform::StreamPlayerTimeouts{}.reopenDelays.at(n - 1); }
    bool logged(const std::string& text) const { return log.text().find(text) != std::string::npos; }
    static std::string reopeningLine(std::size_t n) {
        return "reopening " + std::to_string(n) + " of " + std::to_string(reopenings()) + " ";
    }
    // Moves the clock on to reopening `first` and those after it until a reopened stream brings audio again
    // (true), or none is left or one does not come (false).
    bool reopenUntilBack(std::size_t first) {
        for (std::size_t n = first; n <= reopenings(); ++n) {
            if (!sim.waitUntil([&] { return logged(reopeningLine(n)); }, 10.0)) return false;
            sim.advance(reopenDelay(n));
            const std::string back = "the stream is back after reopening " + std::to_string(n);
            if (!sim.waitUntil([&] { return logged(back) || logged(reopeningLine(n + 1)); }, 15.0)) return false;
            if (logged(back)) return true;
        }
        return false;
    }

    std::atomic<int> playersMade{0};

private:
    std::optional<testing_support::EnvironmentValue> sink_;
};

}  // namespace metadata_testing
