// The cast wire's frames: messages come back as they were sent, in pieces of any size, frames beyond the
// limit are neither written nor read, and no broken stream of bytes crashes the reader or makes it grow.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/cloud/cast/CastWire.h"

using platform::CastFrameReader;
using platform::CastWireMessage;
using platform::encodeCastFrame;
using platform::kMaximumCastFrameBytes;

namespace {

// A text message on the heartbeat namespace with fixed ids; only the payload varies.
CastWireMessage textMessage(std::string payload) {
    CastWireMessage message;
    message.sourceId = "sender-0";
    message.destinationId = "receiver-0";
    message.nameSpace = "urn:x-cast:com.google.cast.tp.heartbeat";
    message.payloadUtf8 = std::move(payload);
    return message;
}

// A 4-byte big-endian length prefix, used to forge frames that declare any length.
std::string lengthPrefix(std::uint32_t size) {
    return {static_cast<char>(size >> 24), static_cast<char>((size >> 16) & 0xff), static_cast<char>((size >> 8) & 0xff),
            static_cast<char>(size & 0xff)};
}

TEST(CastWireTest, MessagesComeBackWholeWhateverThePiecesTheBytesArriveIn) {
    CastWireMessage binary;
    binary.sourceId = "sender-0";
    binary.destinationId = "web-5";
    binary.nameSpace = "urn:x-cast:com.example";
    // The explicit length of 8 keeps the bytes after the embedded NUL, which a plain C string
    // would cut off.
    binary.payloadBinary = std::string("\0\x01\xff zero", 8);
    const std::vector<CastWireMessage> sent = {textMessage(R"({"type":"PING"})"), binary, textMessage(""),
                                               textMessage("Kobler til... æøå")};
    std::string stream;
    // value() relies on each of these small messages fitting, since encodeCastFrame returns an
    // empty optional for frames over the limit.
    for (const auto& message : sent) stream += encodeCastFrame(message).value();

    const auto frame = encodeCastFrame(sent[0]).value();
    // Reassembles the first four bytes, most significant first; they must equal the frame's size
    // without the prefix.
    const std::uint32_t declared = (std::uint32_t(std::uint8_t(frame[0])) << 24) |
                                   (std::uint32_t(std::uint8_t(frame[1])) << 16) |
                                   (std::uint32_t(std::uint8_t(frame[2])) << 8) | std::uint8_t(frame[3]);
    EXPECT_EQ(declared, frame.size() - 4) << "the length is big-endian and counts the message alone";

    // Pieces of 1, 3 and 7 bytes split prefixes and fields mid-way, so the reader has to keep
    // partial bytes across feed calls. The whole stream checks one call yielding all four
    // messages.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        CastFrameReader reader;
        std::vector<CastWireMessage> received;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            for (auto& message : reader.feed(std::string_view(stream).substr(at, piece))) received.push_back(message);
        }
        EXPECT_FALSE(reader.failed()) << "pieces of " << piece;
        EXPECT_EQ(received, sent) << "pieces of " << piece;
    }
}

TEST(CastWireTest, FramesAreBoundToSixtyFourKibibytes) {
    // A payload as large as the limit cannot fit once the ids and namespace are added, so nothing
    // is encoded.
    EXPECT_FALSE(encodeCastFrame(textMessage(std::string(kMaximumCastFrameBytes, 'x'))).has_value());
    // 200 bytes less leaves room for the other fields, and the frame reads back as one message.
    const auto largest = encodeCastFrame(textMessage(std::string(kMaximumCastFrameBytes - 200, 'x')));
    ASSERT_TRUE(largest.has_value());
    CastFrameReader fits;
    EXPECT_EQ(fits.feed(*largest).size(), 1u);

    struct Case {
        const char* what;
        std::uint32_t length;
    };
    // Zero, one past the limit and the largest 32-bit value are each rejected as declared lengths.
    for (const Case& c : {Case{"zero", 0}, Case{"one past the limit", kMaximumCastFrameBytes + 1},
                          Case{"the largest", 0xffffffffu}}) {
        CastFrameReader reader;
        const auto before = encodeCastFrame(textMessage("before")).value();
        auto received = reader.feed(before + lengthPrefix(c.length) + std::string(16, 'x'));
        EXPECT_TRUE(reader.failed()) << c.what;
        ASSERT_EQ(received.size(), 1u) << c.what << ": the frame before the bad length is still read";
        EXPECT_EQ(received[0].payloadUtf8, "before");
        // Once failed, the reader stays failed: a good frame fed afterwards yields nothing.
        EXPECT_TRUE(reader.feed(before).empty()) << c.what << ": nothing is read after the failure";
    }
}

TEST(CastWireTest, BrokenFramesNeverCrashTheReader) {
    std::vector<std::string> corpus = {
        lengthPrefix(5) + "\xff\xff\xff\xff\xff",          // a varint that never ends
        lengthPrefix(3) + "\x22\x7f" "a",                   // a field longer than its frame
        lengthPrefix(2) + "\x0f\x00",                        // a wire type that does not exist
        lengthPrefix(4) + std::string("\x08\x01\x3a\x05", 4),  // payload_binary cut short
        lengthPrefix(65536) + std::string(100, '\x12'),    // a frame that never completes
    };
    const auto good = encodeCastFrame(textMessage(R"({"type":"PONG"})")).value();
    // Every prefix of a good frame, every byte of it flipped, and random bytes with a seed of their own.
    for (std::size_t i = 0; i <= good.size(); ++i) corpus.push_back(good.substr(0, i));
    for (std::size_t i = 0; i < good.size(); ++i) {
        auto flipped = good;
        // XOR with 0xa5 changes every byte it hits. A good frame follows so the reader is also fed
        // after the damage.
        flipped[i] = static_cast<char>(flipped[i] ^ 0xa5);
        corpus.push_back(flipped + good);
    }
    // A fixed seed gives the same random corpus on every run.
    std::mt19937 random(2417);
    for (int n = 0; n < 300; ++n) {
        // Random declared lengths below 64 with up to 79 random bytes, so some frames end early
        // and some hold extra bytes.
        std::string bytes = lengthPrefix(random() % 64) ;
        const std::size_t size = random() % 80;
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(random() & 0xff));
        corpus.push_back(bytes);
    }

    for (const auto& bytes : corpus) {
        CastFrameReader reader;
        std::size_t messages = 0;
        // Fed in 3-byte pieces, no entry may yield more than two messages.
        for (std::size_t at = 0; at < bytes.size(); at += 3) messages += reader.feed(bytes.substr(at, 3)).size();
        EXPECT_LE(messages, 2u);
    }
    // A frame that never completes holds at most one frame's bytes.
    CastFrameReader waiting;
    // A length of exactly the limit is allowed, so the reader does not fail; it keeps waiting, and
    // 1000 bytes are not enough to yield a message.
    EXPECT_TRUE(waiting.feed(lengthPrefix(kMaximumCastFrameBytes) + std::string(1000, 'x')).empty());
    EXPECT_FALSE(waiting.failed());
}

}  // namespace
