#pragma once
// For the video tests: a scripted media player that hands frames to its frame handler as the real player's
// streaming thread does, and plain one-colour frames.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Image.h"
#include "support/FakePlayers.h"

namespace video_testing {

class FramingPlayer : public testing_support::FakeMediaPlayer {
public:
    using FakeMediaPlayer::FakeMediaPlayer;

    void setVideoFrameHandler(VideoFrameHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        ++handlerChanges_;
    }
    bool hasHandler() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }
    int handlerChanges() const {
        std::lock_guard lock(mutex_);
        return handlerChanges_;
    }
    // Calls the handler, when there is one, on the calling thread.
    void sendFrame(std::shared_ptr<const platform::Image> frame) {
        VideoFrameHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler) handler(std::move(frame));
    }

private:
    mutable std::mutex mutex_;
    VideoFrameHandler handler_;
    int handlerChanges_ = 0;
};

inline std::shared_ptr<FramingPlayer> makeFramingPlayer(const char* address = "http://127.0.0.1/live.m3u8") {
    return std::make_shared<FramingPlayer>(*platform::URL::make(address));
}

// A frame of one opaque colour (0xAARRGGBB).
inline std::shared_ptr<const platform::Image> solidFrame(int width, int height, std::uint32_t argb) {
    return std::make_shared<platform::Image>(
        width, height, 1.0, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb));
}

}  // namespace video_testing
