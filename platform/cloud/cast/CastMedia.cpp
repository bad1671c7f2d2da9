/*
 * Converts media information between its struct and the JSON "media" object that a load carries,
 * and formats it as one log line. castMediaJson writes every field and adds a metadata object only
 * when metadata is present. castMediaFromJson reads that object back; it requires only a content
 * id and falls back to defaults for everything else. Both directions use the same stream type
 * words, so Buffered and Live survive a round trip, and any other word reads back as None.
 */
#include "platform/cloud/cast/CastMedia.h"

#include "platform/foundation/JSON.h"

namespace platform {

namespace {
constexpr int kGenericMetadataType = 0;

// Maps a stream type to its wire word; None, and any value outside the enum, falls through to
// "NONE".
const char* streamTypeText(CastStreamType type) {
    switch (type) {
        case CastStreamType::Buffered: return "BUFFERED";
        case CastStreamType::Live: return "LIVE";
        case CastStreamType::None: break;
    }
    return "NONE";
}
}  // namespace

std::string CastMediaInformation::description() const {
    std::string text = "CastMediaInformation(contentId: " + contentId + ", streamType: " + streamTypeText(streamType) +
                       ", contentType: " + contentType;
    // The subtitle is the only metadata field shown; the title never appears in the log line.
    if (metadata && metadata->subtitle) text += ", subtitle: " + *metadata->subtitle;
    return text + ")";
}

Json castMediaJson(const CastMediaInformation& media) {
    Json json = Json::object();
    json["contentId"] = media.contentId;
    json["streamType"] = streamTypeText(media.streamType);
    json["contentType"] = media.contentType;
    if (media.metadata) {
        Json metadata = Json::object();
        metadata["metadataType"] = kGenericMetadataType;
        if (media.metadata->title) metadata["title"] = *media.metadata->title;
        if (media.metadata->subtitle) metadata["subtitle"] = *media.metadata->subtitle;
        json["metadata"] = std::move(metadata);
    }
    // The duration is always written, 0 when it was never set.
    json["duration"] = media.streamDuration;
    if (media.customData) json["customData"] = valueToJson(*media.customData);
    return json;
}

std::optional<CastMediaInformation> castMediaFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    CastMediaInformation media;
    auto contentId = jsonString(json, "contentId");
    if (!contentId) return std::nullopt;
    media.contentId = *contentId;
    const auto streamType = jsonString(json, "streamType").value_or("NONE");
    // Matching is exact and case-sensitive, so "live", an unknown word or a missing streamType all
    // read as None.
    media.streamType = streamType == "LIVE"       ? CastStreamType::Live
                       : streamType == "BUFFERED" ? CastStreamType::Buffered
                                                  : CastStreamType::None;
    media.contentType = jsonString(json, "contentType").value_or("");
    // Metadata that is not an object is skipped rather than failing the parse; an object with
    // neither title nor subtitle still yields metadata with both empty.
    if (auto metadata = json.find("metadata"); metadata != json.end() && metadata->is_object()) {
        media.metadata = CastMediaMetadata{jsonString(*metadata, "title"), jsonString(*metadata, "subtitle")};
    }
    if (auto duration = json.find("duration"); duration != json.end() && duration->is_number()) {
        media.streamDuration = duration->get<double>();
    }
    // An explicit null counts as absent, so customData stays absent across a round trip.
    if (auto custom = json.find("customData"); custom != json.end() && !custom->is_null()) {
        media.customData = jsonToValue(*custom);
    }
    return media;
}

}  // namespace platform
