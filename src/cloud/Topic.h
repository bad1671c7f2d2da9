#pragma once
// The push topic names. Three are prefixes followed directly by an id ("channel_4"); the others are whole
// names. Nothing in the app subscribes "dev" or "dev_ios".

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vemora {

enum class Topic {
    channel,
    podcast,
    audience,
    newsBreak,
    liveTv,
    appIos,
    appAllUsers,
    dev,
    devIos,
};

inline constexpr std::array<Topic, 9> kAllTopics{Topic::channel,  Topic::podcast, Topic::audience,
                                                 Topic::newsBreak, Topic::liveTv,  Topic::appIos,
                                                 Topic::appAllUsers, Topic::dev,   Topic::devIos};

constexpr std::string_view rawValue(Topic topic) {
    switch (topic) {
        case Topic::channel: return "channel_";
        case Topic::podcast: return "podcast_";
        case Topic::audience: return "audience_";
        case Topic::newsBreak: return "newsbreak";
        case Topic::liveTv: return "livetv";
        case Topic::appIos: return "app_ios";
        case Topic::appAllUsers: return "app_allusers";
        case Topic::dev: return "dev";
        case Topic::devIos: return "dev_ios";
    }
    return {};
}

// The topic whose raw value is exactly `text` (case included); none for any other text.
std::optional<Topic> topicFromRawValue(std::string_view text);

// A prefix topic followed by the id text as it stands: no trimming, no change of case.
std::string topicName(Topic prefix, std::string_view id);

}  // namespace vemora
