#pragma once
// The on-air metadata set-up with real stream players: the radio service plays through GStreamer into a
// synchronised fakesink, and the players it makes are counted.

#include <atomic>
#include <optional>

#include "platform/media/StreamPlayer.h"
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

    std::atomic<int> playersMade{0};

private:
    std::optional<testing_support::EnvironmentValue> sink_;
};

}  // namespace metadata_testing
