#pragma once
// The text of a usage-log record: one compact JSON object, without a line feed. Writing is a pure function of
// the record and of what was read about it when it was handed over (the signed-in user and which of its channels
// and podcast are favourites): the same record and reading always give the same bytes.

#include <optional>
#include <string>
#include <vector>

#include "feeds/Channel.h"
#include "feeds/Podcast.h"
#include "platform/foundation/JSONFwd.h"
#include "telemetry/UsageLogRecord.h"

namespace vemora {

class UsageLogWriter {
public:
    // What the text shows besides the record's own fields, read once when the record is handed over.
    struct Reading {
        // The signed-in cloud user; without one the record has no text.
        std::optional<std::string> userId;
        // Whether each channel of the record's list is a favourite, in the list's order.
        std::vector<bool> channelsFavorited;
        // Whether the record's podcast is a favourite.
        bool podcastSubscribed = false;
    };

    // The record as one compact JSON object; missing without a user or an action, or when the text cannot be
    // written (printed).
    static std::optional<std::string> jsonText(const UsageLogRecord& record, const Reading& reading);
    // The record as one compact JSON object without "userId", whatever the reading's user; missing without an
    // action, or when the text cannot be written (printed). A record held for a sign-in keeps this, and gets its
    // "userId" then.
    static std::optional<std::string> heldText(const UsageLogRecord& record, const Reading& reading);
    // A record's object (of heldText() once read back) as compact text; missing when it cannot be written (printed).
    static std::optional<std::string> compactText(const platform::Json& object);
    // The "channels" array: the entries of the record's channels with the on-air element or the element under
    // "metadataElement" in the last one; of two or more entries the first is dropped.
    static platform::Json channelsJSON(const UsageLogRecord& record, const Reading& reading);
    static platform::Json channelJSON(const Channel& channel, bool favorited);
    static platform::Json podcastJSON(const UsageLogRecord& record, const Podcast& podcast, bool subscribed);

private:
    // The object of a record with an action.
    static platform::Json objectOf(const UsageLogRecord& record, const Reading& reading);
};

}  // namespace vemora
