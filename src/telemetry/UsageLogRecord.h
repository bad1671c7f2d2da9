#pragma once
// One usage-log record as plain values: what a new record takes from the moment it is made (UsageLogEnvironment),
// and the fields of its event. Making and filling a record reads nothing else; writing it (UsageLogWriter) and
// delivering it (UsageLogDelivery) are done elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/Channel.h"
#include "feeds/Element.h"
#include "feeds/OnairElement.h"
#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"
#include "platform/location/Location.h"

namespace vemora {

struct UsageLogEnvironment;

// Which part of the app produced a record.
enum class LogMode { main, location, carMode };
// "main", "location_service", "car_mode".
std::string_view rawValue(LogMode mode);
std::optional<LogMode> logModeFromRawValue(std::string_view text);

enum class LogAction {
    playRadio,
    stopRadio,
    switchRadio,
    heardElement,
    volumeUp,
    volumeDown,
    seenMetadata,
    favorited,
    unfavorited,
    subscribed,
    unsubscribed,
    podcastListened,
    podcastDownloaded,
    location,
    installedApp,
    streamBuffering,
    streamError,
    notificationReceived,
    liveVideoDuration,
};
// The text a record's "action" carries: "play_radio", "stop_radio"...
std::string_view rawValue(LogAction action);
std::optional<LogAction> logActionFromRawValue(std::string_view text);

struct UsageLogRecord {
    // A new record of `mode` with the values of `environment`; every event field empty and no action.
    UsageLogRecord(LogMode mode, UsageLogEnvironment environment);

    std::string _timestamp;
    std::string _platform;
    LogMode _mode;
    std::string _deviceId;
    std::string _deviceModel;
    std::string _ownership;
    std::optional<std::int64_t> _channelId;
    std::string _logger;
    std::optional<std::string> _ipAddress;
    bool _loggedIn = false;
    // Set by every event operation before it sends; a record without one is never written.
    std::optional<LogAction> _action;
    std::optional<platform::Location> _location;
    std::optional<std::vector<Channel>> _channels;
    OnairElementRef _onairElement;
    std::optional<Element> _element;
    std::optional<float> _volume;
    std::optional<std::string> _appVersion;
    std::optional<Podcast> _podcast;
    std::optional<PodcastItem> _podcastItem;
    // Milliseconds.
    std::optional<std::int64_t> _elapsed;
    std::optional<std::string> _streamQuality;
    std::optional<std::string> _networkType;
    std::optional<std::string> _carrierName;
    std::optional<std::string> _notificationId;
    // Milliseconds.
    std::optional<std::int64_t> _duration;
};

}  // namespace vemora
