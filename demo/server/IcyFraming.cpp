/*
 * Builds the bytes of an ICY stream. icyEscape rewrites each value, icyMetadataText wraps both
 * values, icyMetadataBlock adds the length byte, and IcyFramer inserts a block after every
 * interval of audio. The framer's countdown and last sent text carry over between calls, so audio
 * may come in pieces of any size.
 */
#include "IcyFraming.h"

#include <algorithm>

#include "platform/foundation/URL.h"
#include "support/standins/IcyStreamWriter.h"

namespace demo {

std::string icyEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ';') {
            out += ',';
        } else if (byte < 0x20 || byte >= 0x7F || c == '\'' || c == '%') {
            out += platform::percentEncoded(std::string_view(&c, 1));
        } else {
            out += c;
        }
    }
    return out;
}

std::string icyMetadataText(std::string_view streamTitle, std::string_view streamUrl) {
    return "StreamTitle='" + icyEscape(streamTitle) + "';StreamUrl='" + icyEscape(streamUrl) + "';";
}

std::string icyMetadataBlock(std::string_view text) {
    if (text.empty() || text.size() > kIcyMaxMetadataBytes) return std::string(1, '\0');
    const std::string padded = testing_support::paddedIcyBlock(std::string(text));
    // The length byte is the padded size in 16-byte units.
    return static_cast<char>(padded.size() / 16) + padded;
}

IcyFramer::IcyFramer(std::size_t metaInterval) : interval_(metaInterval), untilBlock_(metaInterval) {}

std::string IcyFramer::frame(std::string_view audio, const std::function<std::string()>& metadataNow) {
    std::string out;
    out.reserve(audio.size() + 32);
    while (!audio.empty()) {
        // With 100 bytes left before a block and 250 of audio, 100 go out, then a block, then 150,
        // leaving 15850 to go.
        const std::size_t take = std::min(untilBlock_, audio.size());
        out.append(audio.substr(0, take));
        audio.remove_prefix(take);
        untilBlock_ -= take;
        if (untilBlock_ > 0) break;
        std::string text = metadataNow();
        // Too-long text is never recorded, so it is asked for again at the next block.
        if (text != lastSent_ && text.size() <= kIcyMaxMetadataBytes) {
            out += icyMetadataBlock(text);
            lastSent_ = std::move(text);
        } else {
            out += '\0';
        }
        untilBlock_ = interval_;
    }
    return out;
}

}  // namespace demo
