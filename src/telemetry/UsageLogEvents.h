#pragma once
// The usage-log events: each operation checks what its event needs, makes a record, fills the event's fields and
// hands it to delivery. Nothing reports a failure to its caller: an operation that misses what it needs sends
// nothing.
//
// What the events read of the channels, the on-air elements, the connection and the car-mode flag comes from the
// records and catalogues below; what they read of the players, the podcast catalogue and the location service
// comes through TelemetryInputs.
//
// Threads: the operations run on their caller's thread (screens, the live player, the location service, the
// settings fetch's queue). The element start and the car-mode location throttle are read and changed under one
// lock, so two threads never both pass a threshold. The installation record's check, send and remembering run
// under a lock of their own.

#include <cstdint>
#include <optional>

#include "feeds/Channel.h"
#include "feeds/Element.h"
#include "telemetry/UsageLogRecord.h"

namespace vemora {

class UsageLogEvents {
public:
    // When the on-air element now heard started, in seconds on the process clock's monotonic scale.
    static std::optional<double> elementStartTime();
    static void setElementStartTime(std::optional<double> time);
    // The earliest moment (monotonic seconds) after which car mode may send the next location record.
    static std::optional<double> nextLocationLogTime();

    static void logPlayRadio(LogMode mode);
    static void logStopRadio(LogMode mode);
    static void logSwitchRadio(LogMode mode);
    static void logHeardElement(LogMode mode, const std::optional<Channel>& channel);
    static void logStreamEvent(LogMode mode, LogAction action);
    static void logLiveVideoDuration(LogMode mode, std::int64_t duration);
    static void logPodcastListened(LogMode mode, std::int64_t elapsed);
    static void logLocation(LogMode mode);
    static void logInstalledApp(LogMode mode);
    static void userSignedIn();
    static void logVolumeChange(LogMode mode, float from, float to);
    static void logSeenMetadata(LogMode mode, const Element& element);
    static void logChannelFavorite(LogMode mode, const Channel& channel, LogAction action);

    // Tests: clears the element start, the location throttle and a waiting installation record.
    static void resetForTesting();
};

}  // namespace vemora
