#pragma once
// The podcast catalogue: the podcasts feed's tree and its flat list, the podcast whose pages show and the
// episode chosen for playing, and the playback positions of episodes paused or stopped. Read from any thread;
// each value is read and written under a lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"

namespace vemora {

class PodcastManager {
public:
    // The catalogue the composition installed (see app/AppServices.h); made on first use when none was.
    static PodcastManager& shared();
    static void install(std::shared_ptr<PodcastManager> catalogue);
    // A catalogue with no podcast, no episode and no saved positions.
    static std::shared_ptr<PodcastManager> make();

    PodcastManager(const PodcastManager&) = delete;
    PodcastManager& operator=(const PodcastManager&) = delete;

    // The podcast whose pages are shown; missing until one is chosen.
    std::optional<Podcast> currentPodcast() const;
    void setCurrentPodcast(std::optional<Podcast> podcast);
    // The episode chosen for playing; missing until one is chosen.
    std::optional<PodcastItem> currentPodcastItem() const;
    void setCurrentPodcastItem(std::optional<PodcastItem> item);

    // The catalogue as the podcasts feed last delivered it, groups with their members; absent until then.
    std::optional<std::vector<Podcast>> podcasts() const;
    // The playable podcasts of the catalogue (see flattenPodcasts); absent until the first delivery.
    std::optional<std::vector<Podcast>> podcastsUngrouped() const;
    // The first playable podcast with `id`, or nothing (groups are never found).
    std::optional<Podcast> podcast(std::int64_t id) const;
    // The podcasts feed's completion: a list is stored with its flat list and the completion gets true; nothing
    // (an unchanged or unreadable feed) changes nothing and the completion gets false. After a store the
    // favourites are rebuilt on the main queue, since favourites read from the cloud record before the catalogue
    // arrived had no podcast to show.
    void storeLoadedPodcasts(std::optional<std::vector<Podcast>> podcasts, std::function<void(bool)> completion);
    // The playable podcasts of `source` (of the stored catalogue when absent; empty when there is none either):
    // first the podcasts not flagged as groups, in order, then for each podcast with a member list the
    // flattened members, by the same rule. Nothing is dropped as a duplicate.
    std::vector<Podcast> flattenPodcasts(const std::optional<std::vector<Podcast>>& source = std::nullopt) const;

    // One saved playback position: the episode's id and the position in milliseconds.
    struct PlaybackPosition {
        std::int64_t id = 0;
        double position = 0;
        bool operator==(const PlaybackPosition&) const = default;
    };
    // The saved position of the episode in seconds; 0 when none is saved.
    double playbackPosition(std::int64_t itemId) const;
    // Keeps `position` (milliseconds, fraction kept) for the episode: its earlier entry goes, the new one is
    // appended at the end.
    void savePlaybackPosition(double position, std::int64_t itemId);
    // The saved positions, oldest save first (at most one per episode).
    std::vector<PlaybackPosition> playbackPositions() const;

private:
    PodcastManager() = default;

    mutable std::mutex mutex_;
    std::optional<Podcast> currentPodcast_;
    std::optional<PodcastItem> currentPodcastItem_;
    std::optional<std::vector<Podcast>> podcasts_;
    std::optional<std::vector<Podcast>> podcastsUngrouped_;
    std::vector<PlaybackPosition> playbackPositions_;
};

}  // namespace vemora
