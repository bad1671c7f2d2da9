// The ICY metadata rule and the header reading of the demuxer.

#include "platform/media/IcyDemuxer.h"


#include <memory>

#include "platform/foundation/Text.h"
#include "platform/media/StreamPlayer.h"

namespace platform {

namespace {

// The block's bytes as UTF-8 text: every run of bytes that forms a well-formed UTF-8 character stays as it is,
// every other byte is one ISO 8859-1 character. Stations send either; a Latin-1 title seldom holds a byte
// sequence that is also valid UTF-8.
std::string utf8OrLatin1ToUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        char32_t c = 0;
        if (const std::size_t length = decodeUTF8(bytes, i, c); length > 0) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            ++i;
        }
    }
    return text;
}

// `text` with its percent escapes decoded, when every "%" starts an escape of two hex digits and the result is
// UTF-8; otherwise `text` as it is.
std::string percentDecodedOrRaw(std::string text) {
    const auto first = text.find('%');
    if (first == std::string::npos) return text;
    std::string decoded(text, 0, first);
    decoded.reserve(text.size());
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (low < 0) return text;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return isValidUTF8(decoded) ? decoded : text;
}

// `value` without its first and last user-perceived character; empty when it has fewer than two.
std::string_view innerText(std::string_view value) {
    const std::size_t n = value.size();
    if (n < 2) return {};
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // Common case: ASCII at both ends, where no character joins its neighbour (bar a CR LF pair).
    if (ascii(value[0]) && value[0] != '\r' && ascii(value[1]) && ascii(value[n - 1]) &&
        !(value[n - 1] == '\n' && value[n - 2] == '\r')) {
        return value.substr(1, n - 2);
    }
    const std::size_t begin = firstCharacterLength(value);
    const std::size_t end = lastCharacterStart(value);
    if (end < begin) return {};
    return value.substr(begin, end - begin);
}

}  // namespace

StreamMetadata icyMetadataDictionary(std::string_view block) {
    // A block is padded with NULs to a multiple of 16 bytes. The padding is no data: when the last field has no
    // closing ";" it would otherwise stay inside that field's value.
    while (!block.empty() && block.back() == '\0') block.remove_suffix(1);
    const std::string text = percentDecodedOrRaw(utf8OrLatin1ToUTF8(block));
    StreamMetadata metadata;
    std::string_view rest(text);
    for (;;) {
        const auto cut = rest.find(';');
        const std::string_view piece = rest.substr(0, cut);
        if (const auto equals = piece.find('='); equals != std::string_view::npos) {
            metadata.insert_or_assign(std::string(piece.substr(0, equals)),
                                      std::string(innerText(piece.substr(equals + 1))));
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return metadata;
}

bool parseIcyMetaInterval(std::string_view text, std::size_t& interval) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text.size() > 8) return false;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value != 0 && (value < kIcyMinimumMetaInterval || value > kIcyMaximumMetaInterval)) return false;
    interval = value;
    return true;
}

}  // namespace platform
