/*
 * Builds the request text of the cloud clients: percent-encoding byte by byte, and a service
 * address joined from a base URL, a path and a query.
 */
#include "platform/cloud/Encoding.h"

namespace platform {

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Taken unsigned, so a byte such as 0xC3 gives hex indices 12 and 3 and becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<URL> serviceAddress(const URL& base, std::string_view path, std::string_view query) {
    std::string_view text = base.absoluteString();
    text = text.substr(0, text.find_first_of("?#"));
    while (text.ends_with('/')) text.remove_suffix(1);
    std::string address(text);
    address += path;
    // The base's own query comes first: with `query` "n=2" the address ends in "?k=1&n=2".
    std::string joined = base.query().value_or("");
    if (!query.empty()) {
        if (!joined.empty()) joined += '&';
        joined += query;
    }
    if (!joined.empty()) address += "?" + joined;
    return URL::make(address);
}

}  // namespace platform
