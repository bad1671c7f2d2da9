/*
 * Turns a message into a length-prefixed frame and splits a byte stream back into messages.
 * encodeCastFrame serialises the message and prefixes its size as four bytes, most significant
 * first. CastFrameReader keeps the bytes of an unfinished frame between feed calls and decodes
 * each complete frame in turn. A bad length or an unparsable body marks the reader failed for good
 * and frees its buffer.
 */
#include "platform/cloud/cast/CastWire.h"

#include "platform/cloud/cast/CastMessage.pb.h"

namespace platform {

namespace {
constexpr std::size_t kLengthBytes = 4;
}

std::optional<std::string> encodeCastFrame(const CastWireMessage& message) {
    vemora::cast::CastMessage wire;
    wire.set_protocol_version(vemora::cast::CastMessage::CASTV2_1_0);
    wire.set_source_id(message.sourceId);
    wire.set_destination_id(message.destinationId);
    wire.set_namespace_(message.nameSpace);
    // A binary payload wins when both payloads are set; with neither, an empty text payload is
    // sent.
    if (message.payloadBinary) {
        wire.set_payload_type(vemora::cast::CastMessage::BINARY);
        wire.set_payload_binary(*message.payloadBinary);
    } else {
        wire.set_payload_type(vemora::cast::CastMessage::STRING);
        wire.set_payload_utf8(message.payloadUtf8.value_or(std::string()));
    }
    std::string body;
    // An empty body is refused because the reader treats a length of 0 as a failure.
    if (!wire.SerializeToString(&body) || body.empty() || body.size() > kMaximumCastFrameBytes) return std::nullopt;
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(kLengthBytes + body.size());
    // Example: a 300-byte body gets the prefix 00 00 01 2C.
    frame.push_back(static_cast<char>((size >> 24) & 0xff));
    frame.push_back(static_cast<char>((size >> 16) & 0xff));
    frame.push_back(static_cast<char>((size >> 8) & 0xff));
    frame.push_back(static_cast<char>(size & 0xff));
    frame += body;
    return frame;
}

std::vector<CastWireMessage> CastFrameReader::feed(std::string_view bytes) {
    std::vector<CastWireMessage> messages;
    if (failed_) return messages;
    buffer_.append(bytes);
    std::size_t at = 0;
    // `at` marks how far complete frames have been consumed, so the buffer is trimmed once, after
    // the loop.
    while (buffer_.size() - at >= kLengthBytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + at);
        const std::uint32_t size = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                   (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
        // The length is checked before waiting for the body, so an oversized length fails at once
        // instead of buffering.
        if (size == 0 || size > kMaximumCastFrameBytes) {
            failed_ = true;
            failure_ = "frame length " + std::to_string(size) + " out of bounds";
            break;
        }
        // Example: with a length of 100 and 60 body bytes present, the frame stays buffered from
        // `at` until a later feed completes it.
        if (buffer_.size() - at - kLengthBytes < size) break;
        vemora::cast::CastMessage wire;
        if (!wire.ParseFromArray(buffer_.data() + at + kLengthBytes, static_cast<int>(size))) {
            failed_ = true;
            failure_ = "frame of " + std::to_string(size) + " bytes is no cast message";
            break;
        }
        CastWireMessage message;
        message.sourceId = wire.source_id();
        message.destinationId = wire.destination_id();
        message.nameSpace = wire.namespace_();
        // Any payload type other than binary is read as text.
        if (wire.payload_type() == vemora::cast::CastMessage::BINARY) {
            message.payloadBinary = wire.payload_binary();
        } else {
            message.payloadUtf8 = wire.payload_utf8();
        }
        messages.push_back(std::move(message));
        at += kLengthBytes + size;
    }
    // A failed reader frees its memory; otherwise only the consumed frames are dropped, keeping
    // any partial frame.
    if (failed_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
    } else {
        buffer_.erase(0, at);
    }
    return messages;
}

}  // namespace platform
