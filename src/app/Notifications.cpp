/*
 * Backs the observer-list helpers with the process's default notification centre. Every register,
 * remove, post and observer call goes through notificationCenter(), and queued posts wait for the
 * main queue.
 */
#include "app/Notifications.h"

#include "platform/foundation/DispatchQueue.h"

namespace vemora {

platform::NotificationCenter& notificationCenter() {
    // The reference is fetched once, on the first call, and C++ makes that static initialisation
    // thread-safe.
    static platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    return center;
}

void queuePosts(std::vector<std::pair<std::string, platform::Dictionary>> posts) {
    // The vector is moved into the closure so the posts outlive this call; they are then posted in
    // their order on a later main-queue pass.
    platform::DispatchQueue::main().async([posts = std::move(posts)] {
        for (const auto& [name, userInfo] : posts) notificationCenter().post(name, nullptr, userInfo);
    });
}

void registerNotifications(const std::vector<Notification>& notifications, const std::weak_ptr<void>& observer) {
    for (const auto& entry : notifications) {
        notificationCenter().setObserver(observer, entry.selector, entry.name, entry.object);
    }
}

void removeNotifications(const std::vector<Notification>& notifications, const std::weak_ptr<void>& observer) {
    for (const auto& entry : notifications) {
        // The entry's object is ignored here: passing null removes the name's registrations from
        // every sender.
        notificationCenter().removeObserver(observer, entry.name, nullptr);
    }
}

platform::ObserverToken addNotificationObserver(const std::optional<std::string>& name, const void* object,
                                                platform::DispatchQueue* queue, NotificationHandler block) {
    return notificationCenter().addObserver(name, object, queue, std::move(block));
}

}  // namespace vemora
