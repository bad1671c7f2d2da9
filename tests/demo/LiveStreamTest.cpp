#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Encoding.h"

using namespace std::chrono_literals;

namespace {

// The seconds of audio in `bytes`, made of whole mp3 (MPEG-1 layer III) or ADTS frames from its start; -1 when
// something else is found, or the last frame is cut.
double audioSeconds(const std::string& bytes) {
    static const int kMp3Kilobits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kMp3Rates[4] = {44100, 48000, 32000, 0};
    static const int kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    double seconds = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 7 || byte(at) != 0xFF) return -1;
        std::size_t length = 0;
        int samples = 0;
        int rate = 0;
        if ((byte(at + 1) & 0xF6) == 0xF0) {  // ADTS
            length = (byte(at + 3) & 3) << 11 | byte(at + 4) << 3 | byte(at + 5) >> 5;
            rate = kAdtsRates[byte(at + 2) >> 2 & 0xF];
            samples = 1024 * (1 + static_cast<int>(byte(at + 6) & 3));
        } else if ((byte(at + 1) & 0xFE) == 0xFA) {  // MPEG-1 layer III
            const int kilobits = kMp3Kilobits[byte(at + 2) >> 4];
            rate = kMp3Rates[byte(at + 2) >> 2 & 3];
            if (rate == 0) return -1;
            length = static_cast<std::size_t>(144000 * kilobits / rate) + (byte(at + 2) >> 1 & 1);
            samples = 1152;
        }
        if (length == 0 || rate == 0 || at + length > bytes.size()) return -1;
        seconds += static_cast<double>(samples) / rate;
        at += length;
    }
    return seconds;
}

TEST(LiveStream, EveryListenerStartsWithASecondOfAudioAndTheStreamThenKeepsRealTime) {
    struct Case {
        const char* name;
        demo::AudioEncoding encoding;
    };
    const std::vector<Case> cases = {
        {"mp3", {demo::AudioFormat::Mp3, 128}},
        {"aac", {demo::AudioFormat::Aac, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_shared<demo::LiveStream>(std::string("/streams/test.") + c.name, c.encoding, 3);
        // The encoder's clock starts between these two moments (setting it up may take a while on a busy machine).
        const auto beforeListening = std::chrono::steady_clock::now();
        // The listener that starts the encoder finds the station on air, as one that joins later does.
        auto first = stream->listen();
        ASSERT_TRUE(first);
        const auto listening = std::chrono::steady_clock::now();
        std::string heard;
        ASSERT_TRUE(first->read(heard, 0ms));
        EXPECT_NEAR(audioSeconds(heard), 1.0, 0.1);
        auto second = stream->listen();
        ASSERT_TRUE(second);
        std::string joined;
        ASSERT_TRUE(second->read(joined, 0ms));
        EXPECT_NEAR(audioSeconds(joined), 1.0, 0.1);

        // From then on the audio comes with the clock, keeping that lead and no more.
        while (std::chrono::steady_clock::now() - listening < 600ms) {
            std::string more;
            ASSERT_TRUE(first->read(more, 100ms));
            heard += more;
        }
        const auto now = std::chrono::steady_clock::now();
        const double seconds = audioSeconds(heard);
        EXPECT_LT(seconds, 1.0 + std::chrono::duration<double>(now - beforeListening).count() + 0.1);
        EXPECT_GT(seconds, 1.0 + std::chrono::duration<double>(now - listening).count() - 0.5);
    }
}

TEST(LiveStream, TheEncoderRunsOnlyWhileSomebodyListens) {
    auto stream = std::make_shared<demo::LiveStream>("/streams/test.mp3", demo::AudioEncoding{}, 3);
    EXPECT_FALSE(stream->isEncoding());
    auto listener = stream->listen();
    ASSERT_TRUE(listener);
    EXPECT_TRUE(stream->isEncoding());
    listener.reset();
    EXPECT_FALSE(stream->isEncoding());

    // Started again, it is on air again at once.
    listener = stream->listen();
    ASSERT_TRUE(listener);
    std::string heard;
    ASSERT_TRUE(listener->read(heard, 0ms));
    EXPECT_NEAR(audioSeconds(heard), 1.0, 0.1);
}

}  // namespace
