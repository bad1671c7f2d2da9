#include "feeds/OnairElement.h"

#include <utility>

#include "app/Installed.h"

namespace vemora {

std::shared_ptr<const platform::Image> OnairElement::image() const { return image_.load(); }

void OnairElement::setImage(std::shared_ptr<const platform::Image> image) const { image_.store(std::move(image)); }

bool OnairElement::setAsCurrent() const { return Installed<OnairElements>::slot().get()->setAsCurrent(*this); }

void OnairElements::install(std::shared_ptr<OnairElements> elements) {
    Installed<OnairElements>::slot().install(std::move(elements));
}

bool OnairElements::setAsCurrent(const OnairElement& element) {
    // The frozen copy is made before the lock, and the element that drops out is released after it.
    auto copy = std::make_shared<const OnairElement>(element);
    OnairElementRef replaced;
    OnairElementRef endedItem;
    OnairElementRef channelItem;
    {
        std::lock_guard lock(mutex_);
        if (current_.get() == &element) return false;
        // What plays from now on is what the radio page shows too.
        channelItem = std::exchange(shownChannelItem_, nullptr);
        const OnairElement* old = current_.get();
        const bool sameItem = old ? old->title == element.title && old->copyCode == element.copyCode
                                  : !element.title && !element.copyCode;
        if (sameItem) {
            replaced = std::exchange(current_, std::move(copy));
            return false;
        }
        replaced = std::exchange(previous_, std::exchange(current_, std::move(copy)));
        endedItem = previous_;
    }
    // The item that has ended lets go of its artwork: nothing shows a previous element's picture, and a view
    // still showing it keeps its own reference.
    if (endedItem) endedItem->setImage(nullptr);
    return true;
}

OnairElementRef OnairElements::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

OnairElementRef OnairElements::previous() const {
    std::lock_guard lock(mutex_);
    return previous_;
}

OnairElementPair OnairElements::both() const {
    std::lock_guard lock(mutex_);
    return {current_, previous_};
}

void OnairElements::clear() {
    // The elements let go after the lock.
    OnairElementRef current;
    OnairElementRef previous;
    OnairElementRef channelItem;
    {
        std::lock_guard lock(mutex_);
        current = std::exchange(current_, nullptr);
        previous = std::exchange(previous_, nullptr);
        channelItem = std::exchange(shownChannelItem_, nullptr);
    }
}

void OnairElements::setShownChannelItem(OnairElementRef item) {
    // The item it replaces lets go after the lock.
    std::lock_guard lock(mutex_);
    std::swap(shownChannelItem_, item);
}

OnairElementRef OnairElements::shownChannelItem() const {
    std::lock_guard lock(mutex_);
    return shownChannelItem_;
}

OnairElementRef OnairElements::forRadioPage() const {
    std::lock_guard lock(mutex_);
    return shownChannelItem_ ? shownChannelItem_ : current_;
}

OnairElementRef currentOnairElement() {
    const auto elements = Installed<OnairElements>::slot().find();
    return elements ? elements->current() : nullptr;
}

OnairElementRef previousOnairElement() {
    const auto elements = Installed<OnairElements>::slot().find();
    return elements ? elements->previous() : nullptr;
}

OnairElementPair onairElements() {
    const auto elements = Installed<OnairElements>::slot().find();
    return elements ? elements->both() : OnairElementPair{};
}

void clearOnairElements() { Installed<OnairElements>::slot().get()->clear(); }

void setShownChannelItem(OnairElementRef item) {
    Installed<OnairElements>::slot().get()->setShownChannelItem(std::move(item));
}

OnairElementRef shownChannelItem() {
    const auto elements = Installed<OnairElements>::slot().find();
    return elements ? elements->shownChannelItem() : nullptr;
}

}  // namespace vemora
