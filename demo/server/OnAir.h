#pragma once
// What is on air on each demo channel: a cycle of items, each on air for 20 to 40 seconds, the same for the
// stream's in-band metadata and for the on-air request, so both always tell the same.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/JSONFwd.h"

namespace demo {

struct OnAirItem {
    std::int64_t id = 0;
    std::string title;
    std::string subtitle;
    // "music", "program", "news"...
    std::string type;
    // Paths on the demo server, or full addresses as a feed gave them; empty when the item has none.
    std::string imagePath;
    std::string pagePath;
    // The item is shown with the sponsors of the sponsors feed.
    bool sponsored = false;
    std::string copyCode;
    std::string musicId;
    // How long the item stays on air.
    int seconds = 30;
};

// The items every channel plays, in order.
std::vector<OnAirItem> builtInItems();

class OnAirSchedule {
public:
    // Plays `items` in order and again from the start; items of no length count as 20 seconds.
    explicit OnAirSchedule(std::vector<OnAirItem> items);

    // The item on air `seconds` after the broadcast began (negative times count as 0).
    const OnAirItem& at(double seconds) const;
    // The length of one whole cycle, in seconds.
    int cycleSeconds() const { return cycle_; }
    const std::vector<OnAirItem>& items() const { return items_; }

private:
    std::vector<OnAirItem> items_;
    int cycle_ = 0;
};

// An item read from an on-air element feed file (title, "subTitle", type, url, image, sponsors); addresses
// that start with `feedBase` keep only their path. Nothing when the object has no title.
std::optional<OnAirItem> itemFromElement(const platform::Json& element, const std::string& feedBase);

// The in-band "StreamUrl" object: metaContentId, title, artist and subTitle, imageUrl, url, sponsorUrl, copyCode,
// musicId, type. Paths become addresses on `base`.
platform::Json inBandJson(const OnAirItem& item, const std::string& base);
// The "StreamTitle" text: "artist - title", or the title alone.
std::string streamTitle(const OnAirItem& item);
// The answer to the on-air request, a list element: title, subTitle, type, url, image, and `sponsors` when the
// item is sponsored.
platform::Json elementJson(const OnAirItem& item, const std::string& base, const platform::Json& sponsors);

}  // namespace demo
