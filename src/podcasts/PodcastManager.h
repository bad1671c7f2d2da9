#pragma once
// The podcast catalogue's choice: the podcast whose pages show and the episode chosen for playing. Read from
// any thread; each value is read and written under a lock.

#include <mutex>
#include <optional>

#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"

namespace vemora {

class PodcastManager {
public:
    // The app's one catalogue, made on first use.
    static PodcastManager& shared();

    PodcastManager(const PodcastManager&) = delete;
    PodcastManager& operator=(const PodcastManager&) = delete;

    // The podcast whose pages are shown; missing until one is chosen.
    std::optional<Podcast> currentPodcast() const;
    void setCurrentPodcast(std::optional<Podcast> podcast);
    // The episode chosen for playing; missing until one is chosen.
    std::optional<PodcastItem> currentPodcastItem() const;
    void setCurrentPodcastItem(std::optional<PodcastItem> item);

private:
    PodcastManager() = default;

    mutable std::mutex mutex_;
    std::optional<Podcast> currentPodcast_;
    std::optional<PodcastItem> currentPodcastItem_;
};

}  // namespace vemora
