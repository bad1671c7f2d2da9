#pragma once
// The on-air metadata set-up with real stream players: the radio service plays through GStreamer into a
// synchronised fakesink, and the players it makes are counted.

#include <atomic>
#include <cstdlib>

#include "platform/media/StreamPlayer.h"
#include "playback/AudioService.h"
#include "playback/MetaDataServiceFixture.h"

namespace metadata_testing {

class LiveStreamTest : public MetaDataServiceTest {
protected:
    void SetUp() override {
        ::setenv("VEMORA_AUDIO_SINK", "fakesink sync=true", 1);
        MetaDataServiceTest::SetUp();
        // Real players, counted.
        platform::StreamPlayer::setFactoryForTesting([this] {
            ++playersMade;
            return platform::makeGStreamerStreamPlayer();
        });
    }

    void TearDown() override {
        vemora::AudioService::shared().resetForTesting();
        platform::StreamPlayer::setFactoryForTesting({});
        MetaDataServiceTest::TearDown();
    }

    std::atomic<int> playersMade{0};
};

}  // namespace metadata_testing
