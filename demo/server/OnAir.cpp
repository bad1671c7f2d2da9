/*
 * Holds the built-in programme and the schedule that turns time since the broadcast began into the
 * item on air, by walking the item lengths within one cycle. It also converts items to and from
 * JSON: itemFromElement reads an element of a feed file and turns the feed's own addresses back
 * into local paths, while inBandJson, streamTitle and elementJson write an item for the stream
 * metadata and for the on-air answer, turning paths that start with "/" into addresses on the
 * server base.
 */
#include "OnAir.h"

#include "Catalogue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace demo {

using platform::Json;

// Fields in OnAirItem order: id, title, subtitle, type, image path, page path, sponsored, copy
// code, music id, seconds; the seven lengths add up to a 202-second cycle.
std::vector<OnAirItem> builtInItems() {
    return {
        {9001, "Kveldssol", "Sigrid Aune", "music", "/images/onair/kveldssol.jpg", "/articles/musikk/kveldssol", true,
         "VEM-9001", "M-1001", 32},
        {9002, "Ettermiddag med Kari", "Direkte fra studio", "program", "/images/onair/ettermiddag.jpg",
         "/articles/programmer/ettermiddag", false, "VEM-9002", "", 38},
        {9003, "Nordavind", "Hagen & Lie", "music", "/images/onair/nordavind.jpg", "/articles/musikk/nordavind",
         false, "VEM-9003", "M-1003", 26},
        // No artwork: the app shows its standard default image for music.
        {9004, "Byen sover aldri", "Ola Brekke", "music", "", "/articles/musikk/byen-sover-aldri", false, "VEM-9004",
         "M-1004", 24},
        // No artwork: the wide default image.
        {9005, "Nyheter", "Siste nytt fra inn- og utland", "news", "", "/articles/nyheter", true, "VEM-9005", "", 20},
        {9006, "Lyset i fjellet", "Marte Øvrebø", "music", "/images/onair/lyset-i-fjellet.jpg",
         "/articles/musikk/lyset-i-fjellet", false, "VEM-9006", "M-1006", 34},
        {9007, "Søndag igjen", "Bandet Bølge", "music", "/images/onair/sondag-igjen.jpg",
         "/articles/musikk/sondag-igjen", true, "VEM-9007", "M-1007", 28},
    };
}

OnAirSchedule::OnAirSchedule(std::vector<OnAirItem> items) : items_(std::move(items)) {
    // An empty list gets one 30-second placeholder, so items_ is never empty and cycle_ is
    // positive; at() divides by cycle_ and may return items_.back(), and both need this.
    if (items_.empty()) items_.push_back(OnAirItem{0, "Vemora", "", "program", "", "", false, "", "", 30});
    for (auto& item : items_) {
        // Lengths of zero or below become 20 seconds, so each item is on air for some time and
        // adds to the cycle.
        if (item.seconds <= 0) item.seconds = 20;
        cycle_ += item.seconds;
    }
}

const OnAirItem& OnAirSchedule::at(double seconds) const {
    // Written as !(seconds > 0) so that NaN becomes 0 as well as negative times.
    if (!(seconds > 0)) seconds = 0;
    // Whole seconds into the current cycle: with the built-in 202-second cycle, 250.7 gives 48,
    // which passes Kveldssol's 32 and lands 16 seconds into the second item.
    int into = static_cast<int>(std::fmod(std::floor(seconds), static_cast<double>(cycle_)));
    for (const auto& item : items_) {
        if (into < item.seconds) return item;
        into -= item.seconds;
    }
    // `into` is below the sum of the lengths, which is cycle_, so the loop returns first; this
    // keeps every path returning an item.
    return items_.back();
}

namespace {

std::string localPath(std::string address, const std::string& feedBase) {
    if (!feedBase.empty() && address.starts_with(feedBase + "/")) address.erase(0, feedBase.size());
    return address;
}

std::string onServer(const std::string& path, const std::string& base) {
    // Only paths starting with "/" get the base; full addresses from a feed stay as they are.
    return path.starts_with("/") ? base + path : path;
}

}  // namespace

std::optional<OnAirItem> itemFromElement(const Json& element, const std::string& feedBase) {
    // A string title is the one required field; the others are optional.
    if (!element.is_object() || !element.contains("title") || !element["title"].is_string()) return std::nullopt;
    // id, copy code, music id and seconds keep their defaults (0, empty, empty, 30), as the
    // element carries none of them.
    OnAirItem item;
    item.title = element["title"].get<std::string>();
    item.subtitle = textValue(element, "subTitle");
    // Lowercased so comparisons such as streamTitle's "music" match whatever case the feed uses.
    item.type = platform::lowercased(textValue(element, "type"));
    item.pagePath = localPath(textValue(element, "url"), feedBase);
    if (const auto image = element.find("image"); image != element.end() && image->is_object()) {
        item.imagePath = localPath(textValue(*image, "url"), feedBase);
    }
    if (const auto sponsors = element.find("sponsors"); sponsors != element.end() && sponsors->is_array()) {
        // Only the presence of sponsors is kept; elementJson writes the sponsors it is given, not
        // the element's own.
        item.sponsored = !sponsors->empty();
    }
    return item;
}

Json inBandJson(const OnAirItem& item, const std::string& base) {
    Json json = {{"metaContentId", item.id}, {"title", item.title}, {"type", item.type}};
    if (!item.subtitle.empty()) {
        // The subtitle goes under both names, "artist" and "subTitle".
        json["artist"] = item.subtitle;
        json["subTitle"] = item.subtitle;
    }
    if (!item.imagePath.empty()) json["imageUrl"] = onServer(item.imagePath, base);
    if (!item.pagePath.empty()) json["url"] = onServer(item.pagePath, base);
    // Points to the one sponsors feed on the base, the same for every sponsored item.
    if (item.sponsored) json["sponsorUrl"] = base + "/feeds/sponsors.json";
    if (!item.copyCode.empty()) json["copyCode"] = item.copyCode;
    if (!item.musicId.empty()) json["musicId"] = item.musicId;
    return json;
}

std::string streamTitle(const OnAirItem& item) {
    // Only a music item with a subtitle gets "subtitle - title", e.g. "Sigrid Aune - Kveldssol"; a
    // program or news item shows its title alone.
    return item.subtitle.empty() || item.type != "music" ? item.title : item.subtitle + " - " + item.title;
}

Json elementJson(const OnAirItem& item, const std::string& base, const Json& sponsors) {
    Json json = {{"title", item.title}, {"type", item.type}};
    if (!item.subtitle.empty()) json["subTitle"] = item.subtitle;
    if (!item.pagePath.empty()) json["url"] = onServer(item.pagePath, base);
    if (!item.imagePath.empty()) json["image"] = {{"url", onServer(item.imagePath, base)}};
    // Written only when the item is sponsored and `sponsors` is an array; otherwise the key is
    // left out.
    if (item.sponsored && sponsors.is_array()) json["sponsors"] = sponsors;
    return json;
}

}  // namespace demo
