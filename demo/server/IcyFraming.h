#pragma once
// ICY framing of a live audio stream: after every `metaint` bytes of audio comes one length byte N and N x 16
// bytes of metadata text, padded with NUL. The text is "StreamTitle='...';StreamUrl='...';". Listeners take the
// bytes as Latin-1, decode percent escapes as UTF-8 and then cut the text at every ";". So the values are sent
// with "%", "'", control characters and every byte beyond ASCII escaped, and a ";" in a value, which no escape
// can carry past the cut, is sent as ",".

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace demo {

// The length the response announces in "icy-metaint".
inline constexpr std::size_t kIcyMetaInterval = 16000;
// The longest metadata text one block can carry (255 x 16 bytes).
inline constexpr std::size_t kIcyMaxMetadataBytes = 255 * 16;

// `text` with the bytes a listener would misread written as percent escapes, and ";" as ",".
std::string icyEscape(std::string_view text);
// "StreamTitle='<title>';StreamUrl='<url>';", both values escaped.
std::string icyMetadataText(std::string_view streamTitle, std::string_view streamUrl);
// The length byte and the padded text; a lone zero byte for an empty text or one longer than a block can carry.
std::string icyMetadataBlock(std::string_view text);

// Interleaves one listener's audio with metadata blocks. A block carries the metadata only when it differs from
// the last one sent to this listener; otherwise the block is empty (a single zero byte).
class IcyFramer {
public:
    explicit IcyFramer(std::size_t metaInterval = kIcyMetaInterval);

    // The bytes to send for `audio`; `metadataNow` is asked for the current text at each block.
    std::string frame(std::string_view audio, const std::function<std::string()>& metadataNow);

private:
    std::size_t interval_;
    std::size_t untilBlock_;
    std::string lastSent_;
};

}  // namespace demo
