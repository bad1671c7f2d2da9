#pragma once
// What the usage log and the favourites read of the services above them: whether the live player plays, the
// podcast catalogue's chosen episode with its podcast and its podcasts by id, the location service's last fix, the
// favourites and the cloud user's id.
// Telemetry is the lowest of the services and includes none of them: the program installs these readers when it
// puts the services together, before anything can make a usage record. A reader not installed answers as its
// service does before it exists: nothing plays, no podcast is current or known, no fix has been taken.
//
// Readers are called on the thread that makes the record (any thread); each must be safe there and must not make
// its service.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "feeds/Favorite.h"
#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"
#include "platform/location/Location.h"

namespace vemora {

struct TelemetryInputs {
    // True while the live radio player exists and plays.
    std::function<bool()> livePlayerIsPlaying;
    // The podcast the chosen episode belongs to, and the episode chosen for playing.
    std::function<std::optional<Podcast>()> currentPodcast;
    std::function<std::optional<PodcastItem>()> currentPodcastItem;
    // The first podcast of the catalogue with this id.
    std::function<std::optional<Podcast>(std::int64_t id)> podcastWithId;
    // The location service's last fix, read only when the service exists.
    std::function<std::optional<platform::Location>()> currentLocation;
    // Whether the listener keeps this channel or podcast as a favourite.
    std::function<bool(std::int64_t id, FavoriteGroup group)> isFavorite;
    // The signed-in cloud user's id.
    std::function<std::optional<std::string>()> userId;

    // The readers installed last (all empty before the first install).
    static TelemetryInputs installed();
    // Replaces every reader at once.
    static void install(TelemetryInputs inputs);

    // Each reader's answer, or the answer of a service that does not exist yet when none is installed.
    static bool isLivePlayerPlaying();
    static std::optional<Podcast> podcastNowShown();
    static std::optional<PodcastItem> episodeNowChosen();
    static std::optional<Podcast> podcast(std::int64_t id);
    static std::optional<platform::Location> lastLocation();
    static bool isFavorited(std::int64_t id, FavoriteGroup group);
    static std::optional<std::string> cloudUserId();
};

}  // namespace vemora
