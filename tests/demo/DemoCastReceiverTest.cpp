// The demo's cast device: a sender's session reaches it, and it says what it plays and when it stops.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "DemoCastReceiver.h"
#include "platform/cloud/cast/CastContext.h"
#include "support/Simulation.h"

namespace {

class Lines {
public:
    void add(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(DemoCastReceiverTest, PlaysWhatASessionLoadsUntilItIsStopped) {
    ::setenv("VEMORA_AUDIO_SINK", "fakesink sync=true", 1);
    testing_support::Simulation simulation;
    Lines lines;
    demo::DemoCastReceiver receiver(0, [&](std::string_view line) { lines.add(line); });

    platform::CastOptions options;
    options.receiverApplicationId = "5E0D3A7C";
    options.discoverOnNetwork = false;
    auto* context = platform::CastContext::setUp(options);
    ASSERT_NE(context, nullptr);
    auto& manager = context->sessionManager();
    ASSERT_TRUE(manager.startSession({"demo", demo::kDemoCastReceiverName, "127.0.0.1", receiver.port()}));
    ASSERT_TRUE(simulation.waitUntil([&] { return manager.hasConnectedCastSession(); }));

    platform::CastMediaInformation media;
    media.contentId = "http://127.0.0.1:1/radio/p1-low.mp3";
    media.streamType = platform::CastStreamType::Live;
    media.contentType = "audio/mp3";
    ASSERT_TRUE(manager.currentCastSession()->remoteMediaClient()->loadMedia(media));
    const std::string plays = "Demo-mottaker plays http://127.0.0.1:1/radio/p1-low.mp3";
    auto has = [&](const std::string& line) {
        const auto all = lines.all();
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    ASSERT_TRUE(simulation.waitUntil([&] { return has(plays); }));

    manager.endSessionAndStopCasting(true);
    EXPECT_TRUE(simulation.waitUntil([&] { return has("Demo-mottaker stopped"); }));
    platform::CastContext::shutDown();
}

}  // namespace
