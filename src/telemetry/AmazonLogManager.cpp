#include "telemetry/AmazonLogManager.h"

#include <utility>

#include "telemetry/TelemetryInputs.h"
#include "telemetry/UsageLogDelivery.h"
#include "telemetry/UsageLogEnvironment.h"
#include "telemetry/UsageLogEvents.h"
#include "telemetry/UsageLogWriter.h"

namespace vemora {

using platform::Json;

std::optional<double> elementStartTime() { return UsageLogEvents::elementStartTime(); }

void setElementStartTime(std::optional<double> time) { UsageLogEvents::setElementStartTime(time); }

// ---- The record ----

AmazonLogManager::AmazonLogManager(LogMode mode) : UsageLogRecord(mode, UsageLogEnvironment::current()) {}

std::optional<std::string> AmazonLogManager::jsonText(const AmazonLogManager& record) {
    return UsageLogDelivery::jsonText(record);
}

std::string AmazonLogManager::timestampString() { return UsageLogEnvironment::timestampString(); }

std::string AmazonLogManager::deviceId() { return UsageLogEnvironment::installationDeviceId(); }

std::optional<std::string> AmazonLogManager::ipAddress() { return UsageLogEnvironment::networkAddress(); }

std::optional<std::string> AmazonLogManager::appVersionString() { return UsageLogEnvironment::appVersionString(); }

Json AmazonLogManager::channelsJSON(const AmazonLogManager& record) {
    return UsageLogWriter::channelsJSON(record, UsageLogDelivery::readingFor(record));
}

Json AmazonLogManager::channelJSON(const Channel& channel) {
    return UsageLogWriter::channelJSON(channel,
                                       TelemetryInputs::isFavorited(channel.id, FavoriteGroup::channel));
}

Json AmazonLogManager::podcastJSON(const AmazonLogManager& record, const Podcast& podcast) {
    return UsageLogWriter::podcastJSON(record, podcast,
                                       TelemetryInputs::isFavorited(podcast.id, FavoriteGroup::podcast));
}

// ---- Events ----

void AmazonLogManager::logPlayRadio(LogMode mode) { UsageLogEvents::logPlayRadio(mode); }

void AmazonLogManager::logStopRadio(LogMode mode) { UsageLogEvents::logStopRadio(mode); }

void AmazonLogManager::logSwitchRadio(LogMode mode) { UsageLogEvents::logSwitchRadio(mode); }

void AmazonLogManager::logHeardElement(LogMode mode, const std::optional<Channel>& channel) {
    UsageLogEvents::logHeardElement(mode, channel);
}

void AmazonLogManager::logStreamBuffering(LogMode mode) { logStreamEvent(mode, LogAction::streamBuffering); }

void AmazonLogManager::logStreamError(LogMode mode) { logStreamEvent(mode, LogAction::streamError); }

void AmazonLogManager::logStreamEvent(LogMode mode, LogAction action) { UsageLogEvents::logStreamEvent(mode, action); }

void AmazonLogManager::logLiveVideoDuration(LogMode mode, std::int64_t duration) {
    UsageLogEvents::logLiveVideoDuration(mode, duration);
}

void AmazonLogManager::logPodcastListened(LogMode mode, std::int64_t elapsed) {
    UsageLogEvents::logPodcastListened(mode, elapsed);
}

void AmazonLogManager::logLocation(LogMode mode) { UsageLogEvents::logLocation(mode); }

void AmazonLogManager::logInstalledApp(LogMode mode) { UsageLogEvents::logInstalledApp(mode); }

void AmazonLogManager::userSignedIn() { UsageLogEvents::userSignedIn(); }

void AmazonLogManager::logVolumeChange(LogMode mode, float from, float to) {
    UsageLogEvents::logVolumeChange(mode, from, to);
}

void AmazonLogManager::logSeenMetadata(LogMode mode, const Element& element) {
    UsageLogEvents::logSeenMetadata(mode, element);
}

void AmazonLogManager::logChannelFavorite(LogMode mode, const Channel& channel, LogAction action) {
    UsageLogEvents::logChannelFavorite(mode, channel, action);
}

std::optional<double> AmazonLogManager::nextLocationLogTime() { return UsageLogEvents::nextLocationLogTime(); }

// ---- Delivery ----

const std::string& AmazonLogManager::streamName = UsageLogDelivery::streamName;

std::shared_ptr<platform::DeliveryStreamRecorder> AmazonLogManager::firehoseRecorder() {
    return UsageLogDelivery::firehoseRecorder();
}

void AmazonLogManager::send(const AmazonLogManager& record) { UsageLogDelivery::send(record); }

void AmazonLogManager::submitAndSave(platform::Data data) { UsageLogDelivery::submitAndSave(std::move(data)); }

void AmazonLogManager::saveToDisk(platform::Data data) { UsageLogDelivery::saveToDisk(std::move(data)); }

void AmazonLogManager::submitRecordsInBackground() { UsageLogDelivery::submitRecordsInBackground(); }

std::optional<double> AmazonLogManager::lastSubmitTime() { return UsageLogDelivery::lastSubmitTime(); }

bool AmazonLogManager::waitForUploads(double seconds) { return UsageLogDelivery::waitForUploads(seconds); }

void AmazonLogManager::shutDownDelivery() { UsageLogDelivery::shutDown(); }

void AmazonLogManager::setRecorderForTesting(std::shared_ptr<platform::DeliveryStreamRecorder> recorder) {
    UsageLogDelivery::setRecorderForTesting(std::move(recorder));
}

void AmazonLogManager::setUserIdSourceForTesting(std::function<std::optional<std::string>()> source) {
    UsageLogDelivery::setUserIdSourceForTesting(std::move(source));
}

void AmazonLogManager::setKeychainFileForTesting(std::optional<std::filesystem::path> file) {
    UsageLogEnvironment::setKeychainFileForTesting(std::move(file));
}

void AmazonLogManager::resetForTesting() {
    UsageLogEvents::resetForTesting();
    UsageLogDelivery::resetForTesting();
}

}  // namespace vemora
