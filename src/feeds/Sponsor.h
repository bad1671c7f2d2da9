#pragma once
// A sponsor shown with an on-air item or a list item: a name, the link opened when its logo is tapped, the logo
// and an optional text. Sponsors come as a feed of their own (the address an on-air item carries) or nested
// under "sponsors" in a list element.

#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSONFwd.h"

namespace vemora {

struct Sponsor {
    std::string name;
    // The link handed on when the logo is tapped.
    std::string url;
    // The logo.
    std::string imageUrl;
    std::optional<std::string> text;

    // One sponsor object: "name", "url" and an "image" object with "url", all text, are required (an empty text
    // is accepted as it is); "text" is optional. Nothing when the object is rejected.
    static std::optional<Sponsor> init(const platform::Json& json);
    // The sponsors of an array of objects that `init` accepts, in order.
    static std::vector<Sponsor> list(const platform::Json& json);

    // Fetches a sponsor feed (an array of sponsor objects) by the feed request rule. The completion runs on the
    // shared session's callback queue with the list (possibly empty), or with nothing when the feed could not be
    // read; a transport error is printed and also ends with nothing.
    static void fetch(const std::string& url, FeedCompletion<std::vector<Sponsor>> completion);

    bool operator==(const Sponsor&) const = default;
};

}  // namespace vemora
