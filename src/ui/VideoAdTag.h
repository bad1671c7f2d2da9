#pragma once
// The VAST ad tag of the pre-roll before the live video. The ad server and the broadcaster's ad network code
// are deployment settings ("VideoAdServer", "VideoAdNetworkCode"); the listener's audiences are added to the
// custom parameters when the ad is requested.

#include <string>
#include <string_view>

namespace vemora {

// The ad tag without the audiences: "<VideoAdServer>/gampad/ads?sz=400x300|640x480&iu=/<code>/Video&impl=s&
// gdfp_req=1&env=vp&output=vast&unviewed_position_start=1&url=[referrer_url]&description_url=
// [description_url]&correlator=[timestamp]&hl=no&cust_params=audiences%3D". The bracketed values go out as
// they stand. A server address ending in "/" does not double the slash.
std::string videoAdTagUrl();

// videoAdTagUrl() followed by the audiences (audience ids joined by ","). Every character of them outside
// A-Z a-z 0-9 , . _ ~ - is percent-encoded, so the text stays inside the custom parameters' value and can add
// no query parameter of its own.
std::string videoAdTag(std::string_view audiences);

}  // namespace vemora
