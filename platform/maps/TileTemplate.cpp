// The tile address check, in a file of its own: the settings' check reads it in the program the user starts,
// which links none of the tile store's transfers and pictures.

#include <string_view>

#include "platform/foundation/URL.h"
#include "platform/maps/TileStore.h"

namespace platform {

bool isValidTileTemplate(const std::string& urlTemplate) {
    if (urlTemplate.find("{z}") == std::string::npos || urlTemplate.find("{x}") == std::string::npos ||
        urlTemplate.find("{y}") == std::string::npos) {
        return false;
    }
    // Read with numbers in the placeholders' places.
    std::string sample;
    for (std::size_t at = 0; at < urlTemplate.size();) {
        const auto rest = std::string_view(urlTemplate).substr(at);
        if (rest.starts_with("{z}") || rest.starts_with("{x}") || rest.starts_with("{y}")) {
            sample += '0';
            at += 3;
        } else {
            sample += urlTemplate[at++];
        }
    }
    auto url = URL::make(sample);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) return false;
    return *url->scheme() == "http" || *url->scheme() == "https";
}

}  // namespace platform
