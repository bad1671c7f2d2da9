/*
 * Maps the log mode and action enums to the texts records carry and back, and builds a new record
 * from the environment captured when it is made. Each text table is indexed by the enum's ordinal,
 * so its entries must stay in the order the enums declare them.
 */
#include "telemetry/UsageLogRecord.h"

#include <array>
#include <utility>

#include "telemetry/UsageLogEnvironment.h"

namespace vemora {

namespace {

constexpr std::array<std::string_view, 3> kModeTexts = {"main", "location_service", "car_mode"};
// LogAction::volumeUp has ordinal 4, so it reads as "volume_up"; adding an action means adding its
// text at the same position and raising the count.
constexpr std::array<std::string_view, 19> kActionTexts = {
    "play_radio",         "stop_radio",       "switch_radio",       "heard_element",        "volume_up",
    "volume_down",        "seen_metadata",    "favorited",          "unfavorited",          "subscribed",
    "unsubscribed",       "podcast_listened", "podcast_downloaded", "location",             "installed_app",
    "stream_buffering",   "stream_error",     "notification_received", "live_video_duration",
};

}  // namespace

std::string_view rawValue(LogMode mode) { return kModeTexts[static_cast<std::size_t>(mode)]; }

// Linear search of the table; an unknown text, including one that differs only in case, gives no
// mode.
std::optional<LogMode> logModeFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
        if (kModeTexts[i] == text) return static_cast<LogMode>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(LogAction action) { return kActionTexts[static_cast<std::size_t>(action)]; }

std::optional<LogAction> logActionFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kActionTexts.size(); ++i) {
        if (kActionTexts[i] == text) return static_cast<LogAction>(i);
    }
    return std::nullopt;
}

// Ownership and logger are fixed texts; every event field and the action stay empty.
UsageLogRecord::UsageLogRecord(LogMode mode, UsageLogEnvironment environment)
    : _timestamp(std::move(environment.timestamp)),
      _platform(std::move(environment.platform)),
      _mode(mode),
      _deviceId(std::move(environment.deviceId)),
      _deviceModel(std::move(environment.deviceModel)),
      _ownership("Vemora"),
      _logger("app"),
      _ipAddress(std::move(environment.ipAddress)),
      _loggedIn(false),
      _location(std::move(environment.location)),
      _appVersion(std::move(environment.appVersion)),
      _networkType(std::move(environment.networkType)) {}

}  // namespace vemora
