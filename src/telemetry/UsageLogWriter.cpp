/*
 * Turns a usage-log record, and the reading taken when it was handed over, into its compact JSON
 * text. jsonText and heldText both go through objectOf, which puts each present field under its
 * key and hands the channel list and the podcast to channelsJSON and podcastJSON. compactText then
 * serializes the object, logging and giving nothing when that fails. heldText builds the same
 * object with the reading's user removed, so a held record differs from a written one only by its
 * "userId".
 */
#include "telemetry/UsageLogWriter.h"

#include <charconv>
#include <exception>
#include <utility>

#include "app/DebugLog.h"
#include "platform/foundation/JSON.h"

namespace vemora {

using platform::Json;

namespace {

// The float as the shortest decimal that reads back as it (0.7f is 0.7, not 0.699999988...).
double shortestDecimal(float value) {
    // to_chars on a float writes the shortest text that reads back as that float, and reading it
    // as a double keeps that decimal, so 0.7f goes out as 0.7; if either step fails, the float is
    // widened directly.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    if (written.ec != std::errc()) return static_cast<double>(value);
    double wide = 0;
    const auto read = std::from_chars(text, written.ptr, wide);
    return read.ec == std::errc() ? wide : static_cast<double>(value);
}

}  // namespace

Json UsageLogWriter::channelJSON(const Channel& channel, bool favorited) {
    return Json{{"id", channel.id}, {"name", channel.name}, {"favorited", favorited}};
}

Json UsageLogWriter::channelsJSON(const UsageLogRecord& record, const Reading& reading) {
    Json entries = Json::array();
    if (record._channels) {
        for (std::size_t i = 0; i < record._channels->size(); ++i) {
            // A channel past the end of the reading's list counts as not a favourite.
            const bool favorited = i < reading.channelsFavorited.size() && reading.channelsFavorited[i];
            entries.push_back(channelJSON((*record._channels)[i], favorited));
        }
    }
    // Metadata goes only on the last entry, and only when there is at least one; with both an
    // on-air element and an element set, the element's title and subtitle replace the on-air
    // metadata.
    if (!entries.empty()) {
        if (record._onairElement) {
            const OnairElement& element = *record._onairElement;
            Json metadata = Json::object();
            if (element.id) metadata["id"] = *element.id;
            if (element.title) metadata["title"] = *element.title;
            if (element.subtitle) metadata["subtitle"] = *element.subtitle;
            if (element.copyCode) metadata["copyCode"] = *element.copyCode;
            if (element.musicId) metadata["musicId"] = *element.musicId;
            if (record._elapsed) metadata["elapsed"] = *record._elapsed;
            entries.back()["metadataElement"] = std::move(metadata);
        }
        if (record._element) {
            entries.back()["metadataElement"] =
                Json{{"title", record._element->title}, {"subtitle", record._element->subtitle.value_or("")}};
        }
    }
    // With channels A, B, C and an element, the entries are A, B, C with C carrying the metadata;
    // dropping the first leaves B, C. A single entry is kept.
    if (entries.size() >= 2) entries.erase(entries.begin());
    return entries;
}

Json UsageLogWriter::podcastJSON(const UsageLogRecord& record, const Podcast& podcast, bool subscribed) {
    Json json{{"id", podcast.id}, {"title", podcast.title}, {"subscribed", subscribed}};
    if (record._podcastItem) {
        Json item{{"id", record._podcastItem->id},
                  {"title", record._podcastItem->title},
                  {"published", record._podcastItem->publishedDate}};
        // The elapsed time can appear both here and in the channels' on-air metadata, since both
        // read the same field.
        if (record._elapsed) item["elapsed"] = *record._elapsed;
        json["item"] = std::move(item);
    }
    return json;
}

std::optional<std::string> UsageLogWriter::jsonText(const UsageLogRecord& record, const Reading& reading) {
    // objectOf dereferences the action, so both callers check it first.
    if (!reading.userId || !record._action) return std::nullopt;
    return compactText(objectOf(record, reading));
}

std::optional<std::string> UsageLogWriter::heldText(const UsageLogRecord& record, const Reading& reading) {
    if (!record._action) return std::nullopt;
    // A copy, so the caller's reading keeps its user.
    Reading withoutUser = reading;
    withoutUser.userId.reset();
    return compactText(objectOf(record, withoutUser));
}

Json UsageLogWriter::objectOf(const UsageLogRecord& record, const Reading& reading) {
    Json json = Json::object();
    if (reading.userId) json["userId"] = *reading.userId;
    json["timestamp"] = record._timestamp;
    json["platform"] = record._platform;
    json["mode"] = std::string(rawValue(record._mode));
    json["action"] = std::string(rawValue(*record._action));
    json["deviceId"] = record._deviceId;
    json["deviceModel"] = record._deviceModel;
    json["ownership"] = record._ownership;
    json["logger"] = record._logger;
    json["loggedIn"] = record._loggedIn;
    if (record._ipAddress) json["ipAddress"] = *record._ipAddress;
    if (record._channelId) json["channelId"] = *record._channelId;
    if (record._channels) json["channels"] = channelsJSON(record, reading);
    if (record._podcast) json["podcast"] = podcastJSON(record, *record._podcast, reading.podcastSubscribed);
    if (record._volume) json["volume"] = shortestDecimal(*record._volume);
    if (record._appVersion) json["appVersion"] = *record._appVersion;
    if (record._location) {
        json["location"] = Json{{"latitude", record._location->coordinate.latitude},
                                {"longitude", record._location->coordinate.longitude}};
    }
    if (record._streamQuality) json["streamQuality"] = *record._streamQuality;
    if (record._carrierName) json["carrierName"] = *record._carrierName;
    if (record._networkType) json["networkType"] = *record._networkType;
    if (record._notificationId) json["notificationId"] = *record._notificationId;
    if (record._duration) json["duration"] = *record._duration;
    return json;
}

// Indent -1 gives no line breaks or spaces, and ensure_ascii false keeps non-ASCII characters as
// UTF-8 bytes rather than escapes.
std::optional<std::string> UsageLogWriter::compactText(const Json& object) {
    try {
        // Strict: a text that is not UTF-8 fails here rather than being altered.
        return object.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& failure) {
        Logger::error(platform::Error{"UsageLog", 1, failure.what()}, "Could not serialize JSON");
        return std::nullopt;
    }
}

}  // namespace vemora
