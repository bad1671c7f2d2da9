#pragma once
// The installation's cloud user record and its push messaging: the one service of the app facing the cloud
// clients (platform/cloud).

#include <mutex>
#include <optional>
#include <string>

namespace vemora {

class FirebaseManager {
public:
    // The app's one manager, created on first use; lives for the process.
    static FirebaseManager& shared();

    FirebaseManager(const FirebaseManager&) = delete;
    FirebaseManager& operator=(const FirebaseManager&) = delete;

    // The signed-in cloud user's id; absent until the anonymous sign-in has completed. Safe from any thread.
    std::optional<std::string> userId() const;
    // The same id under its established name.
    std::optional<std::string> getUserId() const { return userId(); }

private:
    FirebaseManager() = default;

    mutable std::mutex mutex_;
    std::optional<std::string> userId_;
};

}  // namespace vemora
