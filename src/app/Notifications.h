#pragma once
// Observer lists. A screen or service keeps its registrations as a list of `Notification` and registers or
// removes the whole list at once. Registering goes through setObserver (remove, then add), so a list
// registered twice still delivers each post once.
//
// Every name the app posts or observes is a type of the catalogue (app/NotificationCatalogue.h): `post<Note>`,
// `queuePost<Note>`, `Notification::of<Note>` and `observe<Note>` below take those types and put the name and the
// dictionary on the centre as they always were, so tests and the automation's `post` still speak plain names.
//
// Handlers capture the observer's `this`: the centre holds observers weakly and keeps one alive while its
// handler runs, so a handler never runs for an observer that is gone. Never capture a shared_ptr to the
// observer in its own handler; that would keep it alive for good.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/NotificationCatalogue.h"
#include "app/NotificationValues.h"
#include "platform/foundation/NotificationCenter.h"

namespace vemora {

using platform::NotificationHandler;
using platform::PostedNotification;

// A notification of the catalogue: its name, its dictionary from the payload, and the payload read back.
template <class Note>
concept NotificationType = requires(const Note& note, const platform::Dictionary& userInfo) {
    { Note::name } -> std::convertible_to<std::string>;
    { notes::userInfoOf(note) } -> std::same_as<platform::Dictionary>;
    { notes::payloadOf<Note>(userInfo) } -> std::same_as<Note>;
};

// A handler of `Note` from a closure that takes the payload and the post as it came (for its sender), the
// payload only, the post only, or nothing.
template <NotificationType Note, class Handler>
NotificationHandler typedHandler(Handler handler) {
    return [handler = std::move(handler)](const PostedNotification& posted) mutable {
        if constexpr (std::is_invocable_v<Handler&, const Note&, const PostedNotification&>) {
            handler(notes::payloadOf<Note>(posted.userInfo), posted);
        } else if constexpr (std::is_invocable_v<Handler&, const Note&>) {
            handler(notes::payloadOf<Note>(posted.userInfo));
        } else if constexpr (std::is_invocable_v<Handler&, const PostedNotification&>) {
            handler(posted);
        } else {
            handler();
        }
    };
}

// One registration: the name, the handler, and the sender to listen to (null: any sender).
struct Notification {
    std::string name;
    NotificationHandler selector;
    const void* object = nullptr;

    // The entry of `Note`, handled by a closure (see typedHandler).
    template <NotificationType Note, class Handler>
    static Notification of(Handler handler, const void* object = nullptr) {
        return {std::string(Note::name), typedHandler<Note>(std::move(handler)), object};
    }
    // The entry of `Note`, handled by `method` of `observer` (its `this`), which takes what a closure would.
    template <NotificationType Note, class T, class... Args>
    static Notification of(T* observer, void (T::*method)(Args...), const void* object = nullptr) {
        return of<Note>([observer, method](const std::remove_cvref_t<Args>&... args) { (observer->*method)(args...); },
                        object);
    }
};

// The readers of a notification's values (boolOf, intOf, textOf) are in app/NotificationValues.h.

// The default notification centre, used by every poster and by the list operations below.
platform::NotificationCenter& notificationCenter();

// Posts each of `posts` in order on the default centre, with no sender, from a later pass of the main queue.
void queuePosts(std::vector<std::pair<std::string, platform::Dictionary>> posts);

// Posts `note` on the default centre at once, from `sender` (null: none).
template <NotificationType Note>
void post(const Note& note = Note{}, const void* sender = nullptr) {
    notificationCenter().post(std::string(Note::name), sender, notes::userInfoOf(note));
}

// `note` as one of the posts of queuePosts.
template <NotificationType Note>
std::pair<std::string, platform::Dictionary> postOf(const Note& note = Note{}) {
    return {std::string(Note::name), notes::userInfoOf(note)};
}

// Posts `note` with no sender from a later pass of the main queue.
template <NotificationType Note>
void queuePost(const Note& note = Note{}) {
    queuePosts({postOf(note)});
}

// For each entry in order: setObserver on the default centre with the entry's name, handler and sender.
void registerNotifications(const std::vector<Notification>& notifications, const std::weak_ptr<void>& observer);

// For each entry in order: removes the observer's registrations for the entry's name, from any sender.
void removeNotifications(const std::vector<Notification>& notifications, const std::weak_ptr<void>& observer);

// Registers a closure on the default centre; it runs on `queue`, or on the posting thread when none is given.
// The registration stays until the token is removed.
platform::ObserverToken addNotificationObserver(const std::optional<std::string>& name, const void* object,
                                                platform::DispatchQueue* queue, NotificationHandler block);
// The same for `Note`, handled by a closure (see typedHandler).
template <NotificationType Note, class Handler>
platform::ObserverToken observe(const void* object, platform::DispatchQueue* queue, Handler handler) {
    return addNotificationObserver(std::string(Note::name), object, queue, typedHandler<Note>(std::move(handler)));
}

}  // namespace vemora
