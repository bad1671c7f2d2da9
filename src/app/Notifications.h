#pragma once
// Observer lists. A screen or service keeps its registrations as a list of `Notification` and registers or
// removes the whole list at once. Registering goes through setObserver (remove, then add), so a list
// registered twice still delivers each post once.
//
// Handlers capture the observer's `this`: the centre holds observers weakly and keeps one alive while its
// handler runs, so a handler never runs for an observer that is gone. Never capture a shared_ptr to the
// observer in its own handler; that would keep it alive for good.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace vemora {

using platform::NotificationHandler;
using platform::PostedNotification;

// One registration: the name, the handler, and the sender to listen to (null: any sender).
struct Notification {
    std::string name;
    NotificationHandler selector;
    const void* object = nullptr;
};

// A handler that calls `method` of `observer` (its `this`, see above), which takes the notification or nothing.
template <class T>
NotificationHandler handlerOf(T* observer, void (T::*method)()) {
    return [observer, method](const PostedNotification&) { (observer->*method)(); };
}
template <class T>
NotificationHandler handlerOf(T* observer, void (T::*method)(const PostedNotification&)) {
    return [observer, method](const PostedNotification& notification) { (observer->*method)(notification); };
}

// A value of a notification's dictionary under `key`, read only when every value of the dictionary has the
// expected kind (all Bool, all whole numbers, all text); otherwise, or without the key, nothing.
std::optional<bool> boolOf(const PostedNotification& notification, const std::string& key);
std::optional<std::int64_t> intOf(const PostedNotification& notification, const std::string& key);
std::optional<std::string> textOf(const PostedNotification& notification, const std::string& key);

// The default notification centre, used by every poster and by the list operations below.
platform::NotificationCenter& notificationCenter();

// Posts each of `posts` in order on the default centre, with no sender, from a later pass of the main queue.
void queuePosts(std::vector<std::pair<std::string, platform::Dictionary>> posts);
// The same for one post.
void queuePost(std::string name, platform::Dictionary userInfo = {});

// For each entry in order: setObserver on the default centre with the entry's name, handler and sender.
void registerNotifications(const std::vector<Notification>& notifications, const std::weak_ptr<void>& observer);

// For each entry in order: removes the observer's registrations for the entry's name, from any sender.
void removeNotifications(const std::vector<Notification>& notifications, const std::weak_ptr<void>& observer);

// Registers a closure on the default centre; it runs on `queue`, or on the posting thread when none is given.
// The registration stays until the token is removed.
platform::ObserverToken addNotificationObserver(const std::optional<std::string>& name, const void* object,
                                                platform::DispatchQueue* queue, NotificationHandler block);

}  // namespace vemora
