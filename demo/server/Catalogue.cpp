/*
 * Loads the feeds folder once, in the constructor, into tables that the getters then only read:
 * channels with their on-air items, streams keyed by the path they are served at, podcast titles
 * by id, image labels by path, and the sponsors array. Image labels are gathered last, once
 * channels_ is complete, so that the on-air items' titles claim their images before any feed file
 * can. Feed addresses are cut down to their path on kFeedFilesBase for lookup, while onBase moves
 * whole feed texts onto another base. A missing or malformed file leaves its table empty instead
 * of failing.
 */
#include "Catalogue.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"

namespace demo {

using platform::Json;

namespace {

// Nothing both when the file cannot be read and when its text does not parse.
std::optional<Json> readJson(const std::filesystem::path& file) {
    const auto text = readText(file);
    return text ? platform::parseJson(*text) : std::nullopt;
}

// The path of an address on the files' feed host; empty for any other address.
std::string pathOnFeedHost(const std::string& address) {
    const std::string base = kFeedFilesBase;
    return address.starts_with(base + "/") ? address.substr(base.size()) : std::string();
}

}  // namespace

std::string textValue(const Json& object, const char* key) { return platform::jsonString(object, key).value_or(""); }

std::optional<std::string> readText(const std::filesystem::path& file) {
    // Binary mode keeps the bytes exactly as stored, with no newline translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string onBase(std::string text, const std::string& base) {
    const std::string from = kFeedFilesBase;
    // When the target is the feed host itself there is nothing to move.
    if (base == from) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        const std::size_t end = at + from.size();
        // The same host on another port whose number only starts with the same digits is not this one.
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            at = end;
            continue;
        }
        text.replace(at, from.size(), base);
        // Skipping past the inserted base keeps a base that itself contains the feed host's
        // address from being matched again.
        at += base.size();
    }
    return text;
}

Catalogue::Catalogue(std::filesystem::path feedsFolder) : folder_(std::move(feedsFolder)) {
    auto sponsors = readJson(folder_ / "sponsors.json");
    // A missing file, or one that is not a JSON array, becomes an empty array, so sponsors()
    // always has an array to hand out.
    sponsors_ = std::make_shared<const Json>(sponsors && sponsors->is_array() ? std::move(*sponsors) : Json::array());
    if (auto podcasts = readJson(folder_ / "podcasts.json")) addPodcasts(*podcasts);
    if (auto channels = readJson(folder_ / "channels.json"); channels && channels->is_array()) {
        for (const auto& channel : *channels) {
            if (!channel.is_object()) continue;
            // A group is added as a channel in its own right (when it has an integer id), and so
            // is each of its members.
            addChannel(channel);
            if (const auto group = channel.find("channels"); group != channel.end() && group->is_array()) {
                for (const auto& member : *group) {
                    if (member.is_object()) addChannel(member);
                }
            }
        }
    }

    // The images' labels: the on-air items first, then every feed file in name order.
    for (const auto& channel : channels_) {
        for (const auto& item : channel.items) {
            // An item's image may already be a path or may be a full address on the feed host; any
            // other address gives an empty path and is skipped.
            const std::string path = item.imagePath.starts_with("/") ? item.imagePath : pathOnFeedHost(item.imagePath);
            // std::map::emplace keeps the first label for a path, so the on-air titles win over
            // anything the feed files name later.
            if (!path.empty() && !item.title.empty()) imageLabels_.emplace(path, item.title);
        }
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Taking an error code means a missing or unreadable folder yields no files instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Sorting makes the first-label-wins choice depend on file names, not on the order the
    // directory lists them in.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (auto json = readJson(file)) addImageLabels(*json);
    }
}

void Catalogue::addImageLabels(const Json& json) {
    if (json.is_array()) {
        for (const auto& member : json) addImageLabels(member);
        return;
    }
    if (!json.is_object()) return;
    // Items give their image as {"image": {"url": ...}}, podcasts as "imageUrl".
    std::string path = pathOnFeedHost(textValue(json, "imageUrl"));
    if (const auto image = json.find("image"); image != json.end() && image->is_object()) {
        // A present "image" object replaces any "imageUrl", even when its url is empty.
        path = pathOnFeedHost(textValue(*image, "url"));
    }
    const std::string name = textValue(json, "name");
    const std::string title = textValue(json, "title");
    if (path.starts_with("/images/sponsors/") && !name.empty()) {
        // Sponsor logos are labelled with the sponsor's initials, every other image with its
        // title.
        imageLabels_.emplace(path, initials(name));
    } else if (!path.empty() && !title.empty()) {
        imageLabels_.emplace(path, title);
    }
    // Every nested array and object is walked as well, so items inside lists and groups at any
    // depth are found.
    for (const auto& [key, value] : json.items()) {
        if (value.is_array() || value.is_object()) addImageLabels(value);
    }
}

std::optional<std::string> Catalogue::imageLabel(const std::string& path) const {
    const auto found = imageLabels_.find(path);
    if (found == imageLabels_.end()) return std::nullopt;
    return found->second;
}

std::string initials(const std::string& name) {
    // Invalid UTF-8 gives an empty mark, since the loop below steps through the text one UTF-8
    // character at a time.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return {};
    std::string first;
    std::string marks;
    int count = 0;
    bool wordStart = true;
    for (const char* at = name.c_str(); *at != '\0' && count < 3; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (g_unichar_isspace(c) || c == '-') {
            wordStart = true;
            continue;
        }
        // Only the first character of a word is looked at; a word beginning with punctuation
        // contributes nothing, because any character other than a space or hyphen ends the word's
        // start.
        if (wordStart && g_unichar_isalnum(c)) {
            const std::string letter(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
            if (first.empty()) first = letter;
            if (g_unichar_isupper(c) || g_unichar_isdigit(c)) {
                marks += letter;
                ++count;
            }
        }
        wordStart = false;
    }
    // "bakeriet" has no capital, so its first letter is upper-cased into "B"; a name with no
    // letters or digits at the start of any word gives an empty mark.
    return marks.empty() ? platform::uppercased(first) : marks;
}

void Catalogue::addChannel(const Json& channel) {
    const auto id = channel.find("id");
    // A channel without an integer id is skipped entirely, with its streams.
    if (id == channel.end() || !id->is_number_integer()) return;
    DemoChannel demo;
    demo.id = id->get<std::int64_t>();
    demo.name = textValue(channel, "name");
    demo.slug = textValue(channel, "slug");
    demo.colour = textValue(channel, "mainColor");

    // The channel's own on-air element first, then the shared items, starting at a place of the channel's own.
    if (auto element = readJson(folder_ / ("onair-element-" + std::to_string(demo.id) + ".json"))) {
        if (auto item = itemFromElement(*element, kFeedFilesBase)) {
            // Multiplying by 1000 keeps the on-air item's id apart from those of other channels'
            // on-air items.
            item->id = 1000 * demo.id;
            item->copyCode = "VEM-" + std::to_string(demo.id) + "-ONAIR";
            demo.items.push_back(std::move(*item));
        }
    }
    auto shared = builtInItems();
    // Rotating by the id spreads the channels over the shared items: with id 7 and five items the
    // channel starts at the third one (7 % 5 = 2).
    std::rotate(shared.begin(), shared.begin() + static_cast<std::ptrdiff_t>(demo.id % shared.size()), shared.end());
    demo.items.insert(demo.items.end(), shared.begin(), shared.end());

    if (const auto streams = channel.find("streams"); streams != channel.end() && streams->is_array()) {
        for (const auto& stream : *streams) {
            if (!stream.is_object()) continue;
            const std::string path = pathOnFeedHost(textValue(stream, "url"));
            // Only streams that the feed host serves under /streams/ are kept; any other address
            // is ignored.
            if (!path.starts_with("/streams/")) continue;
            DemoStream served;
            served.channelId = demo.id;
            // Any type other than "aac" is served as MP3.
            served.encoding.format = textValue(stream, "type") == "aac" ? AudioFormat::Aac : AudioFormat::Mp3;
            served.quality = textValue(stream, "quality");
            if (const auto bitrate = stream.find("bitrate"); bitrate != stream.end() && bitrate->is_number()) {
                // A bitrate of 500 is served at 320, one of 16 at 32; a stream without a number
                // keeps the encoding's default.
                served.encoding.kilobitsPerSecond = std::clamp(bitrate->get<int>(), 32, 320);
            }
            // A later channel naming the same path replaces the earlier one's stream.
            streams_[path] = served;
        }
    }
    channels_.push_back(std::move(demo));
}

void Catalogue::addPodcasts(const Json& podcasts) {
    if (!podcasts.is_array()) return;
    for (const auto& podcast : podcasts) {
        if (!podcast.is_object()) continue;
        if (const auto id = podcast.find("id"); id != podcast.end() && id->is_number_integer()) {
            podcastTitles_[std::to_string(id->get<std::int64_t>())] = textValue(podcast, "title");
        }
        // Groups list their podcasts under "podcasts", which are read by the same rule, at any
        // depth.
        if (const auto members = podcast.find("podcasts"); members != podcast.end()) addPodcasts(*members);
    }
}

const DemoChannel* Catalogue::channel(std::int64_t id) const {
    const auto found = std::find_if(channels_.begin(), channels_.end(), [id](const auto& c) { return c.id == id; });
    // The pointer refers into this catalogue's channels_, which changes only in the constructor.
    return found == channels_.end() ? nullptr : &*found;
}

const DemoChannel* Catalogue::channelForImage(const std::string& fileStem) const {
    const DemoChannel* best = nullptr;
    for (const auto& channel : channels_) {
        if (channel.slug.empty() || !fileStem.starts_with(channel.slug + "-")) continue;
        // The longest matching slug wins, so "vemora-pop-primary" goes to "vemora-pop" even though
        // "vemora" matches too.
        if (!best || channel.slug.size() > best->slug.size()) best = &channel;
    }
    return best;
}

std::optional<DemoStream> Catalogue::stream(const std::string& path) const {
    const auto found = streams_.find(path);
    if (found == streams_.end()) return std::nullopt;
    return found->second;
}

}  // namespace demo
