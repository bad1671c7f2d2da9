#pragma once
// What a cast receiver is asked to play and what it reports back: the media information of a load and the
// media status, with their JSON forms on the media namespace.

#include <optional>
#include <string>

#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/Value.h"

namespace platform {

enum class CastStreamType { None, Buffered, Live };

// Generic metadata: a title and a subtitle, each optional.
struct CastMediaMetadata {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;

    bool operator==(const CastMediaMetadata&) const = default;
};

struct CastMediaInformation {
    std::string contentId;
    CastStreamType streamType = CastStreamType::None;
    std::string contentType;
    std::optional<CastMediaMetadata> metadata;
    // Seconds; 0 for a live stream.
    double streamDuration = 0;
    std::optional<Value> customData;

    bool operator==(const CastMediaInformation&) const = default;
    // One line for the log: the content id, its type and stream type.
    std::string description() const;
};

struct CastMediaStatus {
    long long mediaSessionId = 0;
    // As the receiver says it: "IDLE", "BUFFERING", "PLAYING", "PAUSED".
    std::string playerState;
    std::optional<CastMediaInformation> mediaInformation;
};

// The "media" object of a load.
Json castMediaJson(const CastMediaInformation& media);
// Media information out of a "media" object; nothing without a content id.
std::optional<CastMediaInformation> castMediaFromJson(const Json& json);

}  // namespace platform
