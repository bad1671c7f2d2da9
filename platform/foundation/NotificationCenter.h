#pragma once
// The notification centre: named posts delivered synchronously on the posting thread to the observers
// registered for that name (or every name) and that sender (or any sender), in registration order.
//
// Observers are held weakly: an observer that is gone receives nothing. Registering, removing or dropping
// observers while a post is being delivered is safe: a registration removed during a post is not called
// afterwards, one added during a post is first called by the next post.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

class DispatchQueue;

// What a post delivers: its name, its sender (identity only; may be null) and its dictionary.
struct PostedNotification {
    std::string name;
    const void* object = nullptr;
    Dictionary userInfo;
};

using NotificationHandler = std::function<void(const PostedNotification&)>;

// A closure registration; remove it with NotificationCenter::removeObserver(token). Dropping the token keeps
// the registration for the life of the centre.
class ObserverToken {
public:
    std::uint64_t id() const { return id_; }

private:
    friend class NotificationCenter;
    explicit ObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id_;
};

class NotificationCenter {
public:
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Adds `handler` for `observer`, called for posts of `name` (any name when missing) from `object`
    // (any sender when null). The handler is called only while the observer lives, and the observer is kept
    // alive for the length of each call. Registering the same observer twice gives two registrations.
    void addObserver(const std::weak_ptr<void>& observer, NotificationHandler handler,
                     const std::optional<std::string>& name, const void* object = nullptr);

    // Removes the observer's registrations for `name` (every name when missing) and `object` (every sender
    // when null).
    void removeObserver(const std::weak_ptr<void>& observer, const std::optional<std::string>& name = std::nullopt,
                        const void* object = nullptr);

    // Removes, then adds: the observer ends with exactly one registration for that name and sender.
    void setObserver(const std::weak_ptr<void>& observer, NotificationHandler handler,
                     const std::optional<std::string>& name, const void* object = nullptr);

    // Registers a closure. It runs on `queue` (asynchronously) when one is given, else on the posting thread.
    ObserverToken addObserver(const std::optional<std::string>& name, const void* object, DispatchQueue* queue,
                              NotificationHandler block);
    void removeObserver(const ObserverToken& token);

    void post(const std::string& name, const void* object = nullptr, Dictionary userInfo = {});
    void post(const PostedNotification& notification);

private:
    struct Registration {
        std::uint64_t id = 0;
        bool hasObserver = false;
        std::weak_ptr<void> observer;
        std::optional<std::string> name;
        const void* object = nullptr;
        DispatchQueue* queue = nullptr;
        NotificationHandler handler;
        bool removed = false;  // guarded by the centre's mutex
    };

    static bool sameOwner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b);
    void removeMatching(const std::function<bool(const Registration&)>& match);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    std::uint64_t nextId_ = 1;
};

}  // namespace platform
