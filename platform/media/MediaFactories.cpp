// The factories of the stream and media players, and the item's view of its player.

#include <cmath>
#include <limits>
#include <mutex>

#include "platform/media/MediaPlayer.h"
#include "platform/media/StreamPlayer.h"

namespace platform {

const char* const mediaPlayerItemDidPlayToEndTime = "MediaPlayerItemDidPlayToEndTime";
const char* const mediaPlayerItemFailedToPlay = "MediaPlayerItemFailedToPlay";
const char* const mediaPlayerItemTimeJumped = "MediaPlayerItemTimeJumped";

namespace {

// One mutex guards both test factories. make() copies the factory under the lock and calls it only
// after the lock is released, so a factory that itself makes a player or sets a factory cannot
// deadlock on this non-recursive mutex.
std::mutex factoryMutex;
StreamPlayer::Factory streamFactory;
MediaPlayer::Factory mediaFactory;

}  // namespace

std::shared_ptr<StreamPlayer> StreamPlayer::make() {
    StreamPlayer::Factory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = streamFactory;
    }
    // An empty std::function, whether none was ever set or an empty one was passed to reset it,
    // falls back to the GStreamer player.
    return factory ? factory() : makeGStreamerStreamPlayer();
}

void StreamPlayer::setFactoryForTesting(Factory factory) {
    std::lock_guard lock(factoryMutex);
    streamFactory = std::move(factory);
}

std::shared_ptr<MediaPlayer> MediaPlayer::make(const URL& url) {
    MediaPlayer::Factory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = mediaFactory;
    }
    auto player = factory ? factory(url) : makeGStreamerMediaPlayer(url);
    if (player) {
        // The item gets its weak reference here, once the player exists as a shared_ptr. A null
        // player, or one without an item, is returned as it is.
        if (auto item = player->currentItem()) item->attach(player);
    }
    return player;
}

void MediaPlayer::setFactoryForTesting(Factory factory) {
    std::lock_guard lock(factoryMutex);
    mediaFactory = std::move(factory);
}

MediaPlayerItem::MediaPlayerItem(URL url) : url_(std::move(url)) {}

std::shared_ptr<MediaPlayer> MediaPlayerItem::livePlayer() const {
    auto player = player_.lock();
    // The player must still be alive and still hold this very item as its current one. Otherwise
    // the item reports NaN times and its seeks do nothing.
    if (!player || player->currentItem().get() != this) return nullptr;
    return player;
}

double MediaPlayerItem::currentTime() const {
    auto player = livePlayer();
    return player ? player->currentTime() : std::numeric_limits<double>::quiet_NaN();
}

double MediaPlayerItem::duration() const {
    auto player = livePlayer();
    return player ? player->duration() : std::numeric_limits<double>::quiet_NaN();
}

void MediaPlayerItem::seekToZero() {
    if (auto player = livePlayer()) player->seek(0);
}

}  // namespace platform
