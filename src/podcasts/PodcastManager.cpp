#include "podcasts/PodcastManager.h"

#include <utility>

namespace vemora {

PodcastManager& PodcastManager::shared() {
    // Made once under the language's thread-safe initialisation and never released.
    static PodcastManager* instance = new PodcastManager;
    return *instance;
}

std::optional<Podcast> PodcastManager::currentPodcast() const {
    std::lock_guard lock(mutex_);
    return currentPodcast_;
}

void PodcastManager::setCurrentPodcast(std::optional<Podcast> podcast) {
    std::lock_guard lock(mutex_);
    currentPodcast_ = std::move(podcast);
}

std::optional<PodcastItem> PodcastManager::currentPodcastItem() const {
    std::lock_guard lock(mutex_);
    return currentPodcastItem_;
}

void PodcastManager::setCurrentPodcastItem(std::optional<PodcastItem> item) {
    std::lock_guard lock(mutex_);
    currentPodcastItem_ = std::move(item);
}

}  // namespace vemora
