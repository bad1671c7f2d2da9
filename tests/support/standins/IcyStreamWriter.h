#pragma once
// Writes an ICY stream's body: an audio loop played over and over, with a length byte and a metadata block after
// every `interval` audio bytes. Header-only, for the loopback ICY server and the benchmarks.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// `text` padded with NUL bytes to a whole number of 16-byte units (at most 255 of them).
inline std::string paddedIcyBlock(std::string text) {
    text.resize(std::min<std::size_t>((text.size() + 15) / 16 * 16, 255 * 16), '\0');
    return text;
}

class IcyStreamWriter {
public:
    // `loop` must outlive the writer. `interval` 0 writes audio only.
    IcyStreamWriter(std::string_view loop, std::size_t interval)
        : loop_(loop), interval_(interval), untilBlock_(interval) {}

    // Appends the next `audioBytes` of audio to `wire`, with the blocks that fall inside; `blockText()` gives a
    // block's padded text when one is due (an empty text sends the length byte 0). Returns the non-empty blocks.
    template <class BlockText>
    std::size_t append(std::string& wire, std::size_t audioBytes, BlockText&& blockText) {
        std::size_t blocks = 0;
        while (audioBytes > 0) {
            std::size_t n = std::min(audioBytes, loop_.size() - position_);
            if (interval_ > 0) n = std::min(n, untilBlock_);
            wire.append(loop_.substr(position_, n));
            position_ = (position_ + n) % loop_.size();
            audioBytes -= n;
            if (interval_ == 0) continue;
            untilBlock_ -= n;
            if (untilBlock_ == 0) {
                const std::string text = blockText();
                wire.push_back(static_cast<char>(text.size() / 16));
                wire += text;
                untilBlock_ = interval_;
                if (!text.empty()) ++blocks;
            }
        }
        return blocks;
    }

private:
    std::string_view loop_;
    std::size_t interval_;
    std::size_t untilBlock_;
    std::size_t position_ = 0;
};

}  // namespace testing_support
