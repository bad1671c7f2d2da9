#include "shell/CastSender.h"

#include <mutex>
#include <utility>

namespace vemora {

namespace {

std::mutex& senderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CastSender>& installedSender() {
    static auto* sender = new std::shared_ptr<CastSender>();
    return *sender;
}

}  // namespace

std::shared_ptr<CastSender> CastSender::shared() {
    std::lock_guard lock(senderMutex());
    return installedSender();
}

void CastSender::install(std::shared_ptr<CastSender> sender) {
    std::shared_ptr<CastSender> replaced;
    {
        std::lock_guard lock(senderMutex());
        replaced = std::exchange(installedSender(), std::move(sender));
    }
}

}  // namespace vemora
