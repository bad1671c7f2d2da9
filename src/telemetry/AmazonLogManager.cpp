/*
 * Forwards every static operation of the record class to the shared usage log: event operations go
 * to its events part, storage and upload to its delivery part, and the record's plain values to
 * UsageLogEnvironment. Records are built by the UsageLogRecord base with the shared log's
 * environment, and their text and lists come from UsageLogWriter. The two anonymous helpers look
 * the shared log up on every call, so each operation reaches whichever usage log is shared at that
 * moment.
 */
#include "telemetry/AmazonLogManager.h"

#include <utility>

#include "platform/foundation/JSON.h"
#include "telemetry/TelemetryInputs.h"
#include "telemetry/UsageLog.h"
#include "telemetry/UsageLogWriter.h"

namespace vemora {

using platform::Json;

namespace {

UsageLogEvents& events() { return UsageLog::shared().events(); }

UsageLogDelivery& delivery() { return UsageLog::shared().delivery(); }

}  // namespace

// The element start time lives in the shared log's events, so these free functions and the event
// operations read and write the same value.
std::optional<double> elementStartTime() { return events().elementStartTime(); }

void setElementStartTime(std::optional<double> time) { events().setElementStartTime(time); }

// ---- The record ----

AmazonLogManager::AmazonLogManager(LogMode mode) : UsageLogRecord(mode, UsageLog::shared().environment()) {}

std::optional<std::string> AmazonLogManager::jsonText(const AmazonLogManager& record) {
    return delivery().jsonText(record);
}

std::string AmazonLogManager::timestampString() { return UsageLogEnvironment::timestampString(); }

// Reads the id through the keychain file the shared usage log holds.
std::string AmazonLogManager::deviceId() { return UsageLogEnvironment::installationDeviceId(UsageLog::shared().keychainFile()); }

std::optional<std::string> AmazonLogManager::ipAddress() { return UsageLogEnvironment::networkAddress(); }

std::optional<std::string> AmazonLogManager::appVersionString() { return UsageLogEnvironment::appVersionString(); }

Json AmazonLogManager::channelsJSON(const AmazonLogManager& record) {
    // Hands the writer the record and the delivery's reading for it, so the list reflects the
    // delivery's state at the moment of the call.
    return UsageLogWriter::channelsJSON(record, delivery().readingFor(record));
}

Json AmazonLogManager::channelJSON(const Channel& channel) {
    // The favourite flag is read at call time, so the same channel can yield different JSON before
    // and after a favourite change.
    return UsageLogWriter::channelJSON(channel,
                                       TelemetryInputs::isFavorited(channel.id, FavoriteGroup::channel));
}

Json AmazonLogManager::podcastJSON(const AmazonLogManager& record, const Podcast& podcast) {
    return UsageLogWriter::podcastJSON(record, podcast,
                                       TelemetryInputs::isFavorited(podcast.id, FavoriteGroup::podcast));
}

// ---- Events ----

void AmazonLogManager::logPlayRadio(LogMode mode) { events().logPlayRadio(mode); }

void AmazonLogManager::logStopRadio(LogMode mode, const std::optional<Channel>& stopped) {
    events().logStopRadio(mode, stopped);
}

void AmazonLogManager::logSwitchRadio(LogMode mode, const std::optional<Channel>& from) {
    events().logSwitchRadio(mode, from);
}

void AmazonLogManager::logHeardElement(LogMode mode, const std::optional<Channel>& channel) {
    events().logHeardElement(mode, channel);
}

// Buffering and errors are the same stream event with a different action, both routed through
// logStreamEvent.
void AmazonLogManager::logStreamBuffering(LogMode mode) { logStreamEvent(mode, LogAction::streamBuffering); }

void AmazonLogManager::logStreamError(LogMode mode) { logStreamEvent(mode, LogAction::streamError); }

void AmazonLogManager::logStreamEvent(LogMode mode, LogAction action) { events().logStreamEvent(mode, action); }

void AmazonLogManager::logLiveVideoDuration(LogMode mode, std::int64_t duration) {
    events().logLiveVideoDuration(mode, duration);
}

void AmazonLogManager::logPodcastListened(LogMode mode, std::int64_t elapsed) {
    events().logPodcastListened(mode, elapsed);
}

void AmazonLogManager::logLocation(LogMode mode) { events().logLocation(mode); }

void AmazonLogManager::logInstalledApp(LogMode mode) { events().logInstalledApp(mode); }

// Both go to the delivery part, which holds records back until the sign-in and the settings have
// arrived.
void AmazonLogManager::userSignedIn() { delivery().userSignedIn(); }

void AmazonLogManager::settingsStored() { delivery().settingsStored(); }

void AmazonLogManager::logVolumeChange(LogMode mode, float from, float to) {
    events().logVolumeChange(mode, from, to);
}

void AmazonLogManager::logSeenMetadata(LogMode mode, const Element& element) {
    events().logSeenMetadata(mode, element);
}

void AmazonLogManager::logChannelFavorite(LogMode mode, const Channel& channel, LogAction action) {
    events().logChannelFavorite(mode, channel, action);
}

std::optional<double> AmazonLogManager::nextLocationLogTime() { return events().nextLocationLogTime(); }

// ---- Delivery ----

const std::string& AmazonLogManager::streamName = UsageLogDelivery::streamName;

std::shared_ptr<platform::DeliveryStreamRecorder> AmazonLogManager::firehoseRecorder() {
    return delivery().firehoseRecorder();
}

// The record is handed over by reference; the delivery decides whether it is stored and when
// uploads start.
void AmazonLogManager::send(const AmazonLogManager& record) { delivery().send(record); }

void AmazonLogManager::submitAndSave(platform::Data data) { delivery().submitAndSave(std::move(data)); }

void AmazonLogManager::saveToDisk(platform::Data data) { delivery().saveToDisk(std::move(data)); }

void AmazonLogManager::submitRecordsInBackground() { delivery().submitRecordsInBackground(); }

std::optional<double> AmazonLogManager::lastSubmitTime() { return delivery().lastSubmitTime(); }

bool AmazonLogManager::waitForUploads(double seconds) { return delivery().waitForUploads(seconds); }

void AmazonLogManager::shutDownDelivery() { delivery().shutDown(); }

}  // namespace vemora
