// The demo's cast device: a sender's session reaches it, and it says what it plays and when it stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DemoCastReceiver.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/cloud/cast/CastMedia.h"
#include "platform/cloud/cast/CastSession.h"
#include "platform/media/AudioOutput.h"
#include "support/EnvironmentValue.h"
#include "support/Simulation.h"

namespace {

// Collects the receiver's output lines from whatever thread writes them; the mutex guards both
// appends and reads.
class Lines {
public:
    void add(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    // Returns a copy taken under the lock, so callers can search it at leisure while the receiver
    // keeps writing.
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Drives one receiver through a whole session: the sender connects by address, loads a stream,
// names two channels over a custom channel, and finally ends the session.
TEST(DemoCastReceiverTest, PlaysWhatASessionLoadsUntilItIsStopped) {
    ::setenv("VEMORA_AUDIO_SINK", "fakesink sync=true", 1);
    // Overwrites any inherited value so playback goes to a silent sink whatever audio hardware the
    // machine has, which keeps the test independent of the host.
    testing_support::Simulation simulation;
    Lines lines;
    // Port zero lets the receiver take a free port; receiver.port() below reports the one it got,
    // and the sender connects to it.
    demo::DemoCastReceiver receiver(0, [&](std::string_view line) { lines.add(line); });

    platform::CastOptions options;
    options.receiverApplicationId = "5E0D3A7C";
    // With discovery off, the session is started by giving the receiver's address directly, as the
    // next lines do.
    options.discoverOnNetwork = false;
    auto* context = platform::CastContext::setUp(options);
    ASSERT_NE(context, nullptr);
    auto& manager = context->sessionManager();
    ASSERT_TRUE(manager.startSession({"demo", demo::kDemoCastReceiverName, "127.0.0.1", receiver.port()}));
    // Loading media is only attempted once the session counts as connected; waitUntil gives up
    // after its own bound and the assertion fails.
    ASSERT_TRUE(simulation.waitUntil([&] { return manager.hasConnectedCastSession(); }));

    platform::CastMediaInformation media;
    media.contentId = "http://127.0.0.1:1/radio/p1-low.mp3";
    media.streamType = platform::CastStreamType::Live;
    media.contentType = "audio/mp3";
    ASSERT_TRUE(manager.currentCastSession()->remoteMediaClient()->loadMedia(media));
    const std::string plays = "Demo-mottaker plays http://127.0.0.1:1/radio/p1-low.mp3";
    // Checks a fresh snapshot on every call, so it can be polled while lines keep arriving.
    auto has = [&](const std::string& line) {
        const auto all = lines.all();
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    ASSERT_TRUE(simulation.waitUntil([&] { return has(plays); }));
    auto* client = manager.currentCastSession()->remoteMediaClient();

    // The sender tells the channel (and again after a switch): the device moves to its low stream and says
    // so in its media status, titled with the channel's name.
    auto channel = std::make_shared<platform::CastChannel>("urn:x-cast:com.vemorahuset.radio.vemora.media");
    manager.currentCastSession()->addChannel(channel);
    for (const auto& [name, url] : {std::pair<std::string, std::string>{"P1", "http://127.0.0.1:1/radio/p1-low.mp3"},
                                    {"P2", "http://127.0.0.1:1/radio/p2-low.aac"}}) {
        SCOPED_TRACE(name);
        // Each message lists a high stream first and then the channel's low one, so the device has
        // to pick by quality and not by position; the low stream's type follows the URL's suffix
        // (p2-low.aac gives "aac").
        const std::string text = R"({"id":1,"name":")" + name + R"(","streams":[{"type":"aac","quality":"high","url":"http://127.0.0.1:1/x.aac"},{"type":")" +
                                 (url.ends_with("aac") ? "aac" : "mp3") + R"(","quality":"low","url":")" + url + R"("}]})";
        ASSERT_TRUE(channel->sendTextMessage(text));
        // The init-captures hand the loop's name and url to the polling lambda by reference; the
        // wait succeeds only when the status shows both the low URL and the channel's name as its
        // title.
        ASSERT_TRUE(simulation.waitUntil([&, &name = name, &url = url] {
            const auto& status = client->mediaStatus();
            return status && status->mediaInformation && status->mediaInformation->contentId == url &&
                   status->mediaInformation->metadata && status->mediaInformation->metadata->title == name;
        }));
        const auto& status = *client->mediaStatus();
        EXPECT_EQ(status.playerState, "PLAYING");
        ASSERT_TRUE(status.mediaInformation->metadata);
        EXPECT_EQ(status.mediaInformation->metadata->title, name);
        EXPECT_EQ(status.mediaInformation->streamType, platform::CastStreamType::Live);
        EXPECT_TRUE(has("Demo-mottaker plays " + url));
    }
    const auto all = lines.all();
    // P1's low URL is the same one loaded above, so a single "plays" line shows that naming the
    // current stream did not restart it.
    EXPECT_EQ(std::count(all.begin(), all.end(), plays), 1) << "the text naming the stream that plays starts nothing";

    manager.endSessionAndStopCasting(true);
    EXPECT_TRUE(simulation.waitUntil([&] { return has("Demo-mottaker stopped"); }));
    // Releases the context created by setUp so a later test can set up its own.
    platform::CastContext::shutDown();
}

// The notice is expected only when no sink is named and the machine has no sound card; naming a
// sink always suppresses it.
TEST(DemoCastReceiverTest, SaysOnceAtTheStartWhenItPlaysIntoASilentSink) {
    // Whether this machine has a sound card decides; VEMORA_AUDIO_SINK names a sink whatever the machine has.
    const bool soundCard = platform::hasPlaybackDevice("/dev/snd");
    const struct {
        const char* sink;
        bool notice;
    } cases[] = {{nullptr, !soundCard}, {"fakesink sync=true", false}};
    // Each case sets (or, for nullptr, clears) VEMORA_AUDIO_SINK only while that case runs,
    // through EnvironmentValue, and builds a fresh receiver.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink ? c.sink : "no VEMORA_AUDIO_SINK");
        testing_support::EnvironmentValue sink("VEMORA_AUDIO_SINK", c.sink);
        Lines lines;
        demo::DemoCastReceiver receiver(0, [&](std::string_view line) { lines.add(line); });
        // The lines are read right after construction with no waiting, so the notice has to be
        // written while the receiver is being built.
        const auto all = lines.all();
        const std::string notice =
            "Notice: there is no sound card: Demo-mottaker plays into a silent sink (fakesink sync=true)";
        EXPECT_EQ(std::count(all.begin(), all.end(), notice), c.notice ? 1 : 0) << ::testing::PrintToString(all);
    }
}

// castMediaForChannel turns a channel message into media JSON, or nothing when it cannot.
TEST(DemoCastReceiverTest, AChannelsFeedObjectNamesItsFirstLowWebStream) {
    const struct {
        const char* name;
        const char* text;
        std::optional<std::string> contentId;
        std::string contentType;
    } cases[] = {
        {"first low of two", R"({"name":"P1","streams":[{"type":"aac","quality":"low","url":"http://h/a.aac"},{"type":"mp3","quality":"low","url":"http://h/b.mp3"}]})",
         "http://h/a.aac", "audio/aac"},
        {"not a web address", R"({"name":"P1","streams":[{"type":"aac","quality":"low","url":"file:///etc/passwd"}]})",
         std::nullopt, ""},
        {"no low stream", R"({"name":"P1","streams":[{"type":"aac","quality":"high","url":"http://h/a.aac"}]})",
         std::nullopt, ""},
        {"no name", R"({"streams":[{"type":"aac","quality":"low","url":"http://h/a.aac"}]})", std::nullopt, ""},
        {"no JSON", "P1", std::nullopt, ""},
        {"a list", "[]", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On success the result is JSON text that castMediaFromJson must parse back into full
        // media information.
        const auto media = demo::castMediaForChannel(c.text);
        ASSERT_EQ(media.has_value(), c.contentId.has_value());
        if (!media) continue;
        const auto information = platform::castMediaFromJson(*media);
        ASSERT_TRUE(information);
        EXPECT_EQ(information->contentId, *c.contentId);
        EXPECT_EQ(information->contentType, c.contentType);
        // Every accepted case names the channel P1, and the metadata carries that name together
        // with the fixed second string "Direkte".
        EXPECT_EQ(information->metadata, (platform::CastMediaMetadata{std::string("P1"), std::string("Direkte")}));
    }
}

}  // namespace
