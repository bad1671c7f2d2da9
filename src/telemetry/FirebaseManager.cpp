#include "telemetry/FirebaseManager.h"

namespace vemora {

FirebaseManager& FirebaseManager::shared() {
    static FirebaseManager instance;
    return instance;
}

std::optional<std::string> FirebaseManager::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

}  // namespace vemora
