#include "feeds/OnairElement.h"

#include <mutex>

namespace vemora {

namespace {

struct OnairElements {
    std::mutex mutex;
    OnairElementRef current;
    OnairElementRef previous;
};

OnairElements& elements() {
    static OnairElements instance;
    return instance;
}

}  // namespace

std::shared_ptr<const platform::Image> OnairElement::image() const { return image_.load(); }

void OnairElement::setImage(std::shared_ptr<const platform::Image> image) const { image_.store(std::move(image)); }

bool OnairElement::setAsCurrent() const {
    auto& shared = elements();
    // The frozen copy is made before the lock, and the element that drops out is released after it.
    auto element = std::make_shared<const OnairElement>(*this);
    OnairElementRef replaced;
    OnairElementRef endedItem;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.current.get() == this) return false;
        const OnairElement* old = shared.current.get();
        const bool sameItem = old ? old->title == title && old->copyCode == copyCode : !title && !copyCode;
        if (sameItem) {
            replaced = std::exchange(shared.current, std::move(element));
            return false;
        }
        replaced = std::exchange(shared.previous, std::exchange(shared.current, std::move(element)));
        endedItem = shared.previous;
    }
    // The item that has ended lets go of its artwork: nothing shows a previous element's picture, and a view
    // still showing it keeps its own reference.
    if (endedItem) endedItem->setImage(nullptr);
    return true;
}

OnairElementRef currentOnairElement() {
    auto& shared = elements();
    std::lock_guard lock(shared.mutex);
    return shared.current;
}

OnairElementRef previousOnairElement() {
    auto& shared = elements();
    std::lock_guard lock(shared.mutex);
    return shared.previous;
}

OnairElementPair onairElements() {
    auto& shared = elements();
    std::lock_guard lock(shared.mutex);
    return {shared.current, shared.previous};
}

void clearOnairElements() {
    auto& shared = elements();
    OnairElementRef current;
    OnairElementRef previous;
    {
        std::lock_guard lock(shared.mutex);
        current = std::move(shared.current);
        previous = std::move(shared.previous);
        shared.current = nullptr;
        shared.previous = nullptr;
    }
}

}  // namespace vemora
