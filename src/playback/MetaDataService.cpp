// SKELETON (being written).
#include "playback/MetaDataService.h"

namespace vemora {
void MetaDataService::handleStreamMetadata(const platform::StreamMetadata&) {}
void MetaDataService::setElement(const platform::Json&) {}
void MetaDataService::setElement(const Element&) {}
void MetaDataService::loadOnairElement() {}
void MetaDataService::setChannelElement() {}
void MetaDataService::publishCurrentElement() {}
std::optional<std::string> MetaDataService::artworkUrl(const std::optional<std::string>&) { return std::nullopt; }
void MetaDataService::enableActivityIndicator() {}
void MetaDataService::cancelActivityIndicatorTimer() {}
void MetaDataService::clearNowPlaying() {}
void MetaDataService::updateNowPlayingInfo() {}
void MetaDataService::setPodcastElement(const PodcastItem&) {}
bool hasPublishedElement() { return false; }
void setHasPublishedElement(bool) {}
std::shared_ptr<platform::Timer> activityIndicatorTimer() { return nullptr; }
}  // namespace vemora
