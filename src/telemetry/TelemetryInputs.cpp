/*
 * Holds one process-wide set of reader functions behind a mutex and forwards each static query to
 * its reader. An empty reader is answered with false or nullopt.
 */
#include "telemetry/TelemetryInputs.h"

#include <mutex>
#include <utility>

namespace vemora {

namespace {

struct Installed {
    std::mutex mutex;
    TelemetryInputs inputs;
};

Installed& installedInputs() {
    // Allocated with new and never deleted, so it stays valid even during static destruction.
    static Installed* installed = new Installed;
    return *installed;
}

}  // namespace

TelemetryInputs TelemetryInputs::installed() {
    auto& installed = installedInputs();
    std::lock_guard lock(installed.mutex);
    // Returns a copy of every reader. Each query then calls its reader after the lock is released,
    // so a reader that calls back into TelemetryInputs does not deadlock on the non-recursive
    // mutex.
    return installed.inputs;
}

void TelemetryInputs::install(TelemetryInputs inputs) {
    auto& installed = installedInputs();
    std::lock_guard lock(installed.mutex);
    installed.inputs = std::move(inputs);
}

bool TelemetryInputs::isLivePlayerPlaying() {
    const auto reader = installed().livePlayerIsPlaying;
    return reader && reader();
}

std::optional<Podcast> TelemetryInputs::podcastNowShown() {
    const auto reader = installed().currentPodcast;
    return reader ? reader() : std::nullopt;
}

std::optional<PodcastItem> TelemetryInputs::episodeNowChosen() {
    const auto reader = installed().currentPodcastItem;
    return reader ? reader() : std::nullopt;
}

std::optional<Podcast> TelemetryInputs::podcast(std::int64_t id) {
    const auto reader = installed().podcastWithId;
    return reader ? reader(id) : std::nullopt;
}

std::optional<platform::Location> TelemetryInputs::lastLocation() {
    const auto reader = installed().currentLocation;
    return reader ? reader() : std::nullopt;
}

bool TelemetryInputs::isFavorited(std::int64_t id, FavoriteGroup group) {
    const auto reader = installed().isFavorite;
    return reader && reader(id, group);
}

std::optional<std::string> TelemetryInputs::cloudUserId() {
    const auto reader = installed().userId;
    return reader ? reader() : std::nullopt;
}

}  // namespace vemora
