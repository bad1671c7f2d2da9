/*
 * Parses URL text into its parts without changing the text, and supplies percent-encoding helpers.
 * make first rejects text holding any character a URL cannot carry. It then peels off the scheme,
 * the fragment after the first "#", the query after the first "?" before that, and an authority
 * after "//", leaving the rest as the path. The authority's byte range in the kept text lets
 * stringWithoutQuery rebuild a shortened form. isWebAddress builds on make, while percentEncoded
 * and percentDecoded are independent byte transforms.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/Text.h"

namespace platform {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool carriesOnlyUrlCharacters(std::string_view text) {
    bool seenHash = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes are read as unsigned, so blanks, control characters, DEL and every UTF-8 byte from
        // 0x80 make the text fail.
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::strchr("\"<>\\^`{|}", c) != nullptr) return false;
        if (c == '%') {
            // Both digits after "%" must exist and be hex, so "%4" at the end or "%G1" rejects the
            // text.
            if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0) return false;
        }
        if (c == '#') {
            if (seenHash) return false;
            seenHash = true;
        }
    }
    return true;
}

// The length of a scheme at the start of `text` ("http" in "http://..."), or 0 when there is none.
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

std::optional<int> parsePort(std::string_view text) {
    // Allowing at most five digits keeps the int from overflowing before the range check. An empty
    // port, as in "host:", gives none.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::optional<URL> URL::make(std::string_view text) {
    if (text.empty() || !carriesOnlyUrlCharacters(text)) return std::nullopt;

    URL url;
    url.text_ = std::string(text);

    std::size_t position = 0;
    if (const auto length = schemeLength(text); length > 0) {
        url.scheme_ = std::string(text.substr(0, length));
        position = length + 1;
    }

    std::size_t end = text.size();
    // The fragment is cut first so that a "?" inside it starts no query: "a#b?c" has fragment
    // "b?c" and no query.
    if (const auto hash = text.find('#', position); hash != std::string_view::npos) {
        url.fragment_ = std::string(text.substr(hash + 1));
        end = hash;
    }
    if (const auto question = text.substr(0, end).find('?', position); question != std::string_view::npos) {
        url.query_ = std::string(text.substr(question + 1, end - question - 1));
        end = question;
    }

    std::string_view rest = text.substr(position, end - position);
    if (rest.starts_with("//")) {
        // The authority runs from after "//" to the next "/" or the end: "//host:8080/path" gives
        // "host:8080", with "/path" left as the path.
        const auto authorityLength = std::min(rest.find('/', 2), rest.size()) - 2;
        url.authorityBegin_ = position + 2;
        url.authorityEnd_ = url.authorityBegin_ + authorityLength;
        std::string_view authority = rest.substr(2, authorityLength);
        rest.remove_prefix(2 + authorityLength);

        // User information ends at the last "@", so an "@" inside a password does not split the
        // host.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        // A bracketed IPv6 host keeps its colons, and only a ":" right after "]" starts the port.
        // Without a closing bracket the whole authority, bracket included, stays as the host.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close != std::string_view::npos) {
                host = authority.substr(1, close - 1);
                const auto after = authority.substr(close + 1);
                if (after.starts_with(':')) port = after.substr(1);
            }
        } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!host.empty()) url.host_ = std::string(host);
        url.port_ = parsePort(port);
    }
    url.path_ = std::string(rest);
    return url;
}

std::string URL::stringWithoutQuery() const {
    // Without an authority the text is cut at the first "?" or "#". When neither appears,
    // find_first_of gives npos and substr keeps the whole text.
    if (authorityBegin_ == std::string::npos) {
        return text_.substr(0, text_.find_first_of("?#"));
    }
    std::string_view authority(text_.data() + authorityBegin_, authorityEnd_ - authorityBegin_);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // Joins the text up to "//", the authority without user information, and the path, leaving
    // query and fragment out.
    return text_.substr(0, authorityBegin_) + std::string(authority) + path_;
}

bool isWebAddress(std::string_view text) {
    const auto url = URL::make(text);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) return false;
    // The scheme is compared in lower case, so "HTTPS" counts.
    const auto scheme = lowercased(*url->scheme());
    return scheme == "http" || scheme == "https";
}

std::string percentEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte outside the unreserved set is escaped on its own, so a two-byte UTF-8 letter
        // such as "é" becomes two escapes.
        const bool unreserved = isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            appendHexByte(out, byte, HexCase::upper);
        }
    }
    return out;
}

std::string withoutTrailingSlashes(std::string_view address) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    return std::string(address);
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The check i + 2 < size needs both digits present; a "%" within the last two bytes is
        // copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Decoded bytes are written raw, so "%2F" gives "/", and the result need not be
                // valid UTF-8.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace platform
