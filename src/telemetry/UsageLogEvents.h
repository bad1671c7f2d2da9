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
// lock, so two threads never both pass a threshold. The installation record's check and remembering run under a
// lock of their own.
//
// The events belong to the usage log (UsageLog), which the composition makes once for the process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "feeds/Channel.h"
#include "feeds/Element.h"
#include "feeds/OnairElement.h"
#include "telemetry/UsageLogRecord.h"

namespace vemora {

class UsageLogDelivery;

class UsageLogEvents {
public:
    // Hands its records to `delivery`; a new record takes what `environment` reads now.
    UsageLogEvents(UsageLogDelivery& delivery, std::function<UsageLogEnvironment()> environment);
    UsageLogEvents(const UsageLogEvents&) = delete;
    UsageLogEvents& operator=(const UsageLogEvents&) = delete;

    // When the on-air element now heard started, in seconds on the process clock's monotonic scale.
    std::optional<double> elementStartTime() const;
    void setElementStartTime(std::optional<double> time);
    // The earliest moment (monotonic seconds) after which car mode may send the next location record.
    std::optional<double> nextLocationLogTime() const;

    void logPlayRadio(LogMode mode);
    // "stop_radio" for `stopped` (the current channel when missing), with the element on air unless another
    // channel's stream carried it.
    void logStopRadio(LogMode mode, const std::optional<Channel>& stopped = std::nullopt);
    // "switch_radio" from `from` (the previous channel when missing) to the current channel.
    void logSwitchRadio(LogMode mode, const std::optional<Channel>& from = std::nullopt);
    void logHeardElement(LogMode mode, const std::optional<Channel>& channel);
    void logStreamEvent(LogMode mode, LogAction action);
    void logLiveVideoDuration(LogMode mode, std::int64_t duration);
    void logPodcastListened(LogMode mode, std::int64_t elapsed);
    void logLocation(LogMode mode);
    void logInstalledApp(LogMode mode);
    void logVolumeChange(LogMode mode, float from, float to);
    void logSeenMetadata(LogMode mode, const Element& element);
    void logChannelFavorite(LogMode mode, const Channel& channel, LogAction action);

private:
    UsageLogRecord makeRecord(LogMode mode) const;
    // The heard element's record: once a whole second has passed since the element's start, restarts it and,
    // with a current channel, records `element` as heard on `channel` when that channel's stream carried it.
    void logHeard(const std::optional<Channel>& channel, const OnairElementRef& element, LogMode mode = LogMode::main);

    UsageLogDelivery& delivery_;
    const std::function<UsageLogEnvironment()> environment_;

    // The events' shared times, both on the process clock's monotonic scale.
    mutable std::mutex timesMutex_;
    std::optional<double> elementStart_;
    std::optional<double> nextLocationLog_;

    // The installation record: its check and remembering run under one lock, so two threads never both send it.
    std::mutex installationMutex_;
};

}  // namespace vemora
