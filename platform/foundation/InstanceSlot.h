#pragma once
// The process's one instance of a service (the audio session, the now-playing centre...): made by the service's
// default on first use when the slot has one (the app's services have none: its composition installs them), and
// replaceable by another (each test installs a fresh one). shared() of the
// service hands out the instance the slot holds; the one replaced goes away once nobody holds it, so it is
// replaced only while nothing uses it (at the start of a test). Safe from any thread.

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <class T>
class InstanceSlot {
public:
    using Make = std::shared_ptr<T> (*)();

    explicit InstanceSlot(Make make = nullptr) : make_(make) {}
    InstanceSlot(const InstanceSlot&) = delete;
    InstanceSlot& operator=(const InstanceSlot&) = delete;

    // The instance, made by the default when there is none and the slot has a default.
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_ && make_) instance_ = make_();
        return instance_;
    }

    // The instance, or null; never makes one.
    std::shared_ptr<T> find() {
        std::lock_guard lock(mutex_);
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

}  // namespace platform
