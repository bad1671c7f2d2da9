#pragma once
// The cast wire: each message travels as a frame of a four-byte big-endian length followed by that many bytes
// of a serialised CastMessage (CastMessage.proto). A frame holds at most kMaximumCastFrameBytes; a length of 0
// or above that, or bytes that do not read as a message, make the stream unusable, and the connection that
// carries it is closed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::size_t kMaximumCastFrameBytes = 64 * 1024;

// The namespaces of the cast protocol this sender speaks.
inline constexpr const char* kCastConnectionNamespace = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char* kCastHeartbeatNamespace = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char* kCastReceiverNamespace = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char* kCastMediaNamespace = "urn:x-cast:com.google.cast.media";

// The device's own end of every connection, and the sender's.
inline constexpr const char* kCastPlatformReceiverId = "receiver-0";
inline constexpr const char* kCastSenderId = "sender-0";

// One message: text payloads in `payloadUtf8`, binary ones in `payloadBinary`.
struct CastWireMessage {
    std::string sourceId;
    std::string destinationId;
    std::string nameSpace;
    std::optional<std::string> payloadUtf8;
    std::optional<std::string> payloadBinary;

    bool operator==(const CastWireMessage&) const = default;
};

// The frame of `message`: its length and its bytes. Nothing when the message is larger than a frame may be.
std::optional<std::string> encodeCastFrame(const CastWireMessage& message);

// Reads frames out of the bytes of one connection as they arrive, in pieces of any size.
class CastFrameReader {
public:
    // Takes the next bytes and returns the messages they complete, in order. Once a length or a message is
    // bad, the reader has failed: it returns what came before and ignores everything after.
    std::vector<CastWireMessage> feed(std::string_view bytes);
    bool failed() const { return failed_; }
    // Why it failed, for the log.
    const std::string& failure() const { return failure_; }

private:
    std::string buffer_;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace platform
