#pragma once
// Listeners held weakly: one entry each, called in the order added; those gone are let go on the way.

#include <algorithm>
#include <memory>
#include <vector>

namespace platform {

template <class T>
class WeakList {
public:
    void add(const std::shared_ptr<T>& item) {
        remove(item.get());
        items_.push_back(item);
    }
    void remove(const T* item) {
        std::erase_if(items_, [item](const std::weak_ptr<T>& weak) {
            auto held = weak.lock();
            return !held || held.get() == item;
        });
    }
    // Those still alive, held for the length of a round of calls (which may add or remove).
    std::vector<std::shared_ptr<T>> live() const {
        std::vector<std::shared_ptr<T>> alive;
        for (const auto& weak : items_) {
            if (auto item = weak.lock()) alive.push_back(std::move(item));
        }
        return alive;
    }
    void clear() { items_.clear(); }

private:
    std::vector<std::weak_ptr<T>> items_;
};

}  // namespace platform
