#pragma once
// What the demo broadcaster knows from its feeds folder: the channels with their streams, colours and on-air
// items, and the sponsors. Every address inside the feeds is written for http://127.0.0.1:8080; the server
// hands them out on the address it really listens on.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Encoding.h"
#include "OnAir.h"
#include "platform/foundation/JSONFwd.h"

namespace demo {

// The feed host the feed files are written for.
inline constexpr const char* kFeedFilesBase = "http://127.0.0.1:8080";

struct DemoChannel {
    std::int64_t id = 0;
    std::string name;
    std::string slug;
    std::string colour;
    // The on-air items the channel plays, in order.
    std::vector<OnAirItem> items;
};

struct DemoStream {
    std::int64_t channelId = 0;
    AudioEncoding encoding;
    // As the channels feed names it: "high", "medium" or "low".
    std::string quality;
};

class Catalogue {
public:
    // Reads channels.json, podcasts.json, sponsors.json and every onair-element-<id>.json of `feedsFolder`; a feed that is
    // missing or unreadable leaves its part empty.
    explicit Catalogue(std::filesystem::path feedsFolder);

    const std::filesystem::path& feedsFolder() const { return folder_; }
    // Every channel of the feed, groups and their channels included.
    const std::vector<DemoChannel>& channels() const { return channels_; }
    const DemoChannel* channel(std::int64_t id) const;
    // The channel whose slug starts the image's file name ("vemora-pop-primary.png" is Vemora Pop's).
    const DemoChannel* channelForImage(const std::string& fileStem) const;
    // The stream served at `path` ("/streams/vemora-high.mp3").
    std::optional<DemoStream> stream(const std::string& path) const;
    const std::map<std::string, DemoStream>& streams() const { return streams_; }
    // Every podcast's title by its id, groups and their podcasts included.
    const std::map<std::string, std::string>& podcastTitles() const { return podcastTitles_; }
    // What the image at `path` ("/images/history/sondag-igjen.jpg") shows: the title of the item or podcast it belongs
    // to, a sponsor's initials for a sponsor logo; nothing for an image no feed names.
    std::optional<std::string> imageLabel(const std::string& path) const;
    // The sponsors feed as it stands in the file.
    const platform::Json& sponsors() const { return *sponsors_; }

private:
    void addChannel(const platform::Json& channel);
    void addPodcasts(const platform::Json& podcasts);
    void addImageLabels(const platform::Json& json);

    std::filesystem::path folder_;
    std::vector<DemoChannel> channels_;
    std::map<std::string, DemoStream> streams_;
    std::map<std::string, std::string> podcastTitles_;
    std::map<std::string, std::string> imageLabels_;
    // Read once by the constructor and never changed after: copies of the catalogue share it.
    std::shared_ptr<const platform::Json> sponsors_;
};

// The feed file's text with every address on the files' feed host moved to `base`.
std::string onBase(std::string text, const std::string& base);
// The text under `key` of a JSON object; empty when it is missing or no text.
std::string textValue(const platform::Json& object, const char* key);
// A sponsor's mark for a logo a few points high: the initials of its capitalised words, at most three ("Fjordkraft
// Energi" -> "FE", "Bakeriet på hjørnet" -> "B"), or its first letter.
std::string initials(const std::string& name);
// The text of a file; nothing when it cannot be read.
std::optional<std::string> readText(const std::filesystem::path& file);

}  // namespace demo
