#include "shell/CastSender.h"

#include <utility>

#include "app/Installed.h"

namespace vemora {

namespace {

// Nothing is made when nobody installed a sender: without a cast context there is none.
Installed<CastSender>& senderSlot() {
    static auto* slot = new Installed<CastSender>([]() -> std::shared_ptr<CastSender> { return nullptr; });
    return *slot;
}

}  // namespace

std::shared_ptr<CastSender> CastSender::shared() { return senderSlot().get(); }

void CastSender::install(std::shared_ptr<CastSender> sender) { senderSlot().install(std::move(sender)); }

}  // namespace vemora
