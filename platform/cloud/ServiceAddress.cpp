#include "platform/cloud/ServiceAddress.h"

namespace platform {

std::optional<URL> serviceAddress(const URL& base, std::string_view path, std::string_view query) {
    std::string_view text = base.absoluteString();
    text = text.substr(0, text.find_first_of("?#"));
    while (text.ends_with('/')) text.remove_suffix(1);
    std::string address(text);
    address += path;
    std::string joined = base.query().value_or("");
    if (!query.empty()) {
        if (!joined.empty()) joined += '&';
        joined += query;
    }
    if (!joined.empty()) address += "?" + joined;
    return URL::make(address);
}

}  // namespace platform
