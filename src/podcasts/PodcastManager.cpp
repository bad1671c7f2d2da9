#include "podcasts/PodcastManager.h"

#include <algorithm>
#include <utility>

#include "app/Installed.h"

#include "platform/foundation/DispatchQueue.h"
#include "telemetry/FavoriteManager.h"

namespace vemora {

std::shared_ptr<PodcastManager> PodcastManager::make() { return std::shared_ptr<PodcastManager>(new PodcastManager); }

void PodcastManager::install(std::shared_ptr<PodcastManager> catalogue) {
    Installed<PodcastManager>::slot().install(std::move(catalogue));
}

PodcastManager& PodcastManager::shared() { return *Installed<PodcastManager>::slot().get(); }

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

std::optional<std::vector<Podcast>> PodcastManager::podcasts() const {
    std::lock_guard lock(mutex_);
    return podcasts_;
}

std::optional<std::vector<Podcast>> PodcastManager::podcastsUngrouped() const {
    std::lock_guard lock(mutex_);
    return podcastsUngrouped_;
}

std::optional<Podcast> PodcastManager::podcast(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    if (!podcastsUngrouped_) return std::nullopt;
    for (const auto& podcast : *podcastsUngrouped_) {
        if (podcast.id == id) return podcast;
    }
    return std::nullopt;
}

namespace {

std::vector<Podcast> flattened(const std::vector<Podcast>& source) {
    std::vector<Podcast> result;
    for (const auto& podcast : source) {
        if (!podcast.isGroup) result.push_back(podcast);
    }
    for (const auto& podcast : source) {
        if (!podcast.podcasts) continue;
        auto members = flattened(*podcast.podcasts);
        result.insert(result.end(), std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    }
    return result;
}

}  // namespace

std::vector<Podcast> PodcastManager::flattenPodcasts(const std::optional<std::vector<Podcast>>& source) const {
    if (source) return flattened(*source);
    const auto stored = podcasts();
    return stored ? flattened(*stored) : std::vector<Podcast>{};
}

void PodcastManager::storeLoadedPodcasts(std::optional<std::vector<Podcast>> podcasts,
                                         std::function<void(bool)> completion) {
    if (!podcasts) {
        if (completion) completion(false);
        return;
    }
    auto flat = flattened(*podcasts);
    {
        std::lock_guard lock(mutex_);
        podcasts_ = std::move(podcasts);
        podcastsUngrouped_ = std::move(flat);
    }
    platform::DispatchQueue::main().async([] { FavoriteManager::shared().rebuildFavorites(); });
    if (completion) completion(true);
}

double PodcastManager::playbackPosition(std::int64_t itemId) const {
    std::lock_guard lock(mutex_);
    for (const auto& saved : playbackPositions_) {
        if (saved.id == itemId) return saved.position / 1000.0;
    }
    return 0.0;
}

void PodcastManager::savePlaybackPosition(double position, std::int64_t itemId) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(playbackPositions_.begin(), playbackPositions_.end(),
                                    [itemId](const PlaybackPosition& saved) { return saved.id == itemId; });
    if (found != playbackPositions_.end()) playbackPositions_.erase(found);
    playbackPositions_.push_back({itemId, position});
}

std::vector<PodcastManager::PlaybackPosition> PodcastManager::playbackPositions() const {
    std::lock_guard lock(mutex_);
    return playbackPositions_;
}

}  // namespace vemora
