/*
 * Keeps a mutex-guarded list of shared registrations. Each one is either an observer registration
 * (a weak observer whose handler runs on the posting thread) or a closure registration (found by
 * its token id, optionally run on a queue). post takes a snapshot of the matching registrations
 * under the lock. It then calls them with the lock released, checking each one's removed flag
 * first. Removal sets that flag and releases the registration's shared_ptr outside the lock.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/DispatchQueue.h"

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Allocated and never deleted, so the centre stays usable while other statics are destroyed at
    // exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

bool NotificationCenter::sameOwner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
    // When neither orders before the other, both share one control block. This still holds after
    // the observer expires, so removal matches an expired observer too.
    return !a.owner_before(b) && !b.owner_before(a);
}

void NotificationCenter::addObserver(const std::weak_ptr<void>& observer, NotificationHandler handler,
                                     const std::optional<std::string>& name, const void* object) {
    auto r = std::make_shared<Registration>();
    r->hasObserver = true;
    r->observer = observer;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    // Declared before the lock_guard, so it is destroyed after the lock is released.
    std::vector<std::shared_ptr<Registration>> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    r->id = nextId_++;
    // Registrations of observers that are gone are dropped here, so the list does not grow without end.
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& e) {
        // Closure registrations have no observer and are never pruned here.
        if (!e->hasObserver || !e->observer.expired()) return false;
        dropped.push_back(e);
        return true;
    });
    registrations_.push_back(std::move(r));
}

void NotificationCenter::removeMatching(const std::function<bool(const Registration&)>& match) {
    std::vector<std::shared_ptr<Registration>> dropped;  // handlers are released outside the lock
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (!match(*r)) return false;
        r->removed = true;
        dropped.push_back(r);
        return true;
    });
}

void NotificationCenter::removeObserver(const std::weak_ptr<void>& observer, const std::optional<std::string>& name,
                                        const void* object) {
    removeMatching([&](const Registration& r) {
        // A missing name or a null object in the request widens the match; for example,
        // removeObserver(o) removes all of o's registrations.
        return r.hasObserver && sameOwner(r.observer, observer) && (!name || r.name == name) &&
               (!object || r.object == object);
    });
}

void NotificationCenter::setObserver(const std::weak_ptr<void>& observer, NotificationHandler handler,
                                     const std::optional<std::string>& name, const void* object) {
    removeObserver(observer, name, object);
    addObserver(observer, std::move(handler), name, object);
}

ObserverToken NotificationCenter::addObserver(const std::optional<std::string>& name, const void* object,
                                              DispatchQueue* queue, NotificationHandler block) {
    auto r = std::make_shared<Registration>();
    r->name = name;
    r->object = object;
    r->queue = queue;
    r->handler = std::move(block);
    std::lock_guard lock(mutex_);
    r->id = nextId_++;
    registrations_.push_back(r);
    return ObserverToken(r->id);
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
    removeMatching([&](const Registration& r) { return !r.hasObserver && r.id == token.id(); });
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo) {
    post(PostedNotification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const PostedNotification& notification) {
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            // A registration without a name or a sender accepts any.
            if (r->name && *r->name != notification.name) continue;
            if (r->object && r->object != notification.object) continue;
            targets.push_back(r);
        }
    }
    for (const auto& r : targets) {
        {
            std::lock_guard lock(mutex_);
            // Checked under the lock because removeMatching sets removed under it. Handlers are
            // called without the lock, so they can register or remove.
            if (r->removed) continue;
        }
        if (!r->hasObserver) {
            if (r->queue) {
                // The handler and the notification are copied into the task, which may run after
                // post returns.
                r->queue->async([handler = r->handler, notification] { handler(notification); });
            } else {
                r->handler(notification);
            }
            continue;
        }
        // The observer is kept alive while its handler runs; one that is gone is skipped.
        auto alive = r->observer.lock();
        if (!alive) continue;
        r->handler(notification);
    }
}

}  // namespace platform
