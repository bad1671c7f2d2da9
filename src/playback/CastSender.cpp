#include "playback/CastSender.h"

#include <utility>

#include "app/Installed.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

// Optional: without a cast context nothing is installed, and shared() answers null.
std::shared_ptr<CastSender> CastSender::shared() { return Installed<CastSender>::slot().find(); }

void CastSender::install(std::shared_ptr<CastSender> sender) {
    Installed<CastSender>::slot().install(std::move(sender));
}

std::optional<std::string> CastSender::remotePlaybackDevice() const {
    MAIN_THREAD_ONLY();
    return remotePlaybackDevice_;
}

void CastSender::setRemotePlaybackDevice(std::optional<std::string> device) {
    MAIN_THREAD_ONLY();
    remotePlaybackDevice_ = std::move(device);
}

}  // namespace vemora
