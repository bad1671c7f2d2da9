#pragma once
// The slot of a process-wide service that the composition installs (see composition/AppServices.h). The service's
// shared() hands out the installed instance; a use before any install makes the service's default instance and
// installs it, so a piece used on its own still finds one. Installing another instance replaces it: the one
// replaced goes away once nobody holds it any more. Safe from any thread.

#include <memory>
#include <mutex>
#include <utility>

namespace vemora {

template <class T>
class Installed {
public:
    using Make = std::shared_ptr<T> (*)();

    // The one slot of T in the process, never released; its default instance is T::make().
    static Installed& slot() {
        static auto* made = new Installed(&T::make);
        return *made;
    }

    explicit Installed(Make make) : make_(make) {}
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_) instance_ = make_();
        return instance_;
    }

    void install(std::shared_ptr<T> instance) {
        std::shared_ptr<T> replaced;
        {
            std::lock_guard lock(mutex_);
            replaced = std::exchange(instance_, std::move(instance));
        }
        // The replaced one, when this was its last holder, goes away here, outside the lock.
    }

private:
    const Make make_;
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

}  // namespace vemora
