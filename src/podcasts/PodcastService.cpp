// SKELETON (being written).
#include "podcasts/PodcastService.h"

namespace vemora {
PodcastService& PodcastService::shared() {
    static PodcastService* service = new PodcastService;
    return *service;
}
std::shared_ptr<platform::MediaPlayer> PodcastService::player() const { return nullptr; }
std::shared_ptr<platform::MediaPlayerItem> PodcastService::currentItem() const { return nullptr; }
std::optional<platform::URL> PodcastService::url() const { return std::nullopt; }
void PodcastService::setUrl(std::optional<platform::URL>) {}
std::optional<bool> PodcastService::didScrub() const { return std::nullopt; }
void PodcastService::setDidScrub(std::optional<bool>) {}
bool PodcastService::isPlaying() const { return false; }
void PodcastService::play() {}
void PodcastService::pause() {}
void PodcastService::stop() {}
void PodcastService::stopOtherPlayers() {}
void PodcastService::resetForTesting() {}
}  // namespace vemora
