/*
 * Builds the pre-roll ad request address from deployment settings and appends the audiences,
 * percent-encoding each piece between commas.
 */
#include "ui/VideoAdTag.h"

#include "app/Configuration.h"
#include "platform/foundation/URL.h"

namespace vemora {

std::string videoAdTagUrl() {
    return platform::withoutTrailingSlashes(Configuration::videoAdServer()) + "/gampad/ads?sz=400x300|640x480&iu=/" + Configuration::videoAdNetworkCode() +
           "/Video&impl=s&gdfp_req=1&env=vp&output=vast&unviewed_position_start=1&url=[referrer_url]"
           "&description_url=[description_url]&correlator=[timestamp]&hl=no&cust_params=audiences%3D";
}

std::string videoAdTag(std::string_view audiences) {
    // The ids keep their commas; everything between them is escaped as a query value.
    std::string encoded;
    // For "a b,c" the pieces "a b" and "c" are encoded separately and rejoined with ",". On the
    // last piece, comma is npos, so substr takes the rest. Empty input adds nothing.
    for (std::size_t start = 0;;) {
        const auto comma = audiences.find(',', start);
        encoded += platform::percentEncoded(audiences.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        encoded += ',';
        start = comma + 1;
    }
    return videoAdTagUrl() + encoded;
}

}  // namespace vemora
