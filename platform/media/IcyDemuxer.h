#pragma once
// Splits an ICY stream's body into audio bytes and metadata blocks.
//
// With a metadata interval N (the "icy-metaint" response header), the body is N audio bytes, one length byte L,
// L x 16 bytes of metadata (so at most 255 x 16), then again N audio bytes, and so on; L = 0 means no metadata
// this time. Without an interval the whole body is audio. The body may be cut anywhere between two reads: a
// block cut by a read boundary is put together before it is handed on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class IcyDemuxer {
public:
    // `metaInterval` 0: the stream carries no metadata.
    explicit IcyDemuxer(std::size_t metaInterval = 0) : interval_(metaInterval), audioLeft_(metaInterval) {}

    // Hands the audio of `bytes` to `onAudio(std::string_view)` in runs (each run at most as long as the read)
    // and every complete non-empty metadata block to `onMetadata(std::string_view)` (with its padding), in the
    // order they come in the stream.
    template <class OnAudio, class OnMetadata>
    void feed(std::string_view bytes, OnAudio&& onAudio, OnMetadata&& onMetadata) {
        if (interval_ == 0) {
            if (!bytes.empty()) onAudio(bytes);
            return;
        }
        while (!bytes.empty()) {
            switch (phase_) {
                case Phase::audio: {
                    const std::size_t n = audioLeft_ < bytes.size() ? audioLeft_ : bytes.size();
                    onAudio(bytes.substr(0, n));
                    bytes.remove_prefix(n);
                    audioLeft_ -= n;
                    if (audioLeft_ == 0) phase_ = Phase::length;
                    break;
                }
                case Phase::length: {
                    metaLeft_ = static_cast<std::size_t>(static_cast<std::uint8_t>(bytes.front())) * 16;
                    bytes.remove_prefix(1);
                    if (metaLeft_ == 0) {
                        startAudio();
                    } else {
                        phase_ = Phase::metadata;
                        block_.clear();
                    }
                    break;
                }
                case Phase::metadata: {
                    const std::size_t n = metaLeft_ < bytes.size() ? metaLeft_ : bytes.size();
                    metaLeft_ -= n;
                    if (block_.empty() && metaLeft_ == 0) {
                        // The whole block is in this read: no copy.
                        onMetadata(bytes.substr(0, n));
                    } else {
                        block_.append(bytes.data(), n);
                        if (metaLeft_ == 0) onMetadata(std::string_view(block_));
                    }
                    bytes.remove_prefix(n);
                    if (metaLeft_ == 0) startAudio();
                    break;
                }
            }
        }
    }

private:
    enum class Phase : std::uint8_t { audio, length, metadata };

    void startAudio() {
        phase_ = Phase::audio;
        audioLeft_ = interval_;
    }

    std::size_t interval_;
    std::size_t audioLeft_;
    std::size_t metaLeft_ = 0;
    Phase phase_ = Phase::audio;
    std::string block_;
};

// The metadata intervals a stream may announce. A shorter one would make the metadata outweigh the audio (a
// block after every byte floods whoever acts on the titles); a longer one is no radio server's.
inline constexpr std::size_t kIcyMinimumMetaInterval = 256;
inline constexpr std::size_t kIcyMaximumMetaInterval = std::size_t{1} << 20;

// Reads an "icy-metaint" header value into `interval`: 0 (the stream carries no metadata, as without the header)
// or a whole number from kIcyMinimumMetaInterval to kIcyMaximumMetaInterval, surrounding spaces allowed. False
// for any other text, which fails the stream.
bool parseIcyMetaInterval(std::string_view text, std::size_t& interval);

}  // namespace platform
