#include "playback/CastSender.h"

#include <utility>

#include "app/Installed.h"

namespace vemora {

// Optional: without a cast context nothing is installed, and shared() answers null.
std::shared_ptr<CastSender> CastSender::shared() { return Installed<CastSender>::slot().find(); }

void CastSender::install(std::shared_ptr<CastSender> sender) {
    Installed<CastSender>::slot().install(std::move(sender));
}

}  // namespace vemora
