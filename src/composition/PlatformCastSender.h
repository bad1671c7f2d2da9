#pragma once
// The cast sender of the program: the platform's shared cast context (platform/cloud/cast) behind CastSender.

#include <memory>

#include "playback/CastSender.h"

namespace vemora {

std::shared_ptr<CastSender> makePlatformCastSender(platform::CastContext& context);

}  // namespace vemora
