/*
 * Keeps images in a most-recently-used list with a hash index from key to list node, all under one
 * mutex. object moves a hit to the front, and setObject puts the new entry there and then drops
 * entries from the back while the summed cost is over the limit. A weak cache stores only
 * weak_ptrs and sweeps out expired entries at the start of each read, count and write. Dropped
 * entries are moved into a local list, so their images are released only after the lock is let go.
 */
#include "images/ImageCache.h"

#include <cstdint>
#include <utility>

#include "app/Installed.h"

namespace vemora {

namespace {
// Four bytes a pixel: 5000 pixels cost 20000.
std::size_t costOf(const platform::Image& image) { return image.pixels().size() * sizeof(std::uint32_t); }
}  // namespace

ImageCache::ImageCache(std::size_t costLimit, Holding holding) : costLimit_(costLimit), holding_(holding) {}

void ImageCache::forgetReleased() const {
    // A strong cache keeps its own images alive, so nothing can expire.
    if (holding_ != Holding::weakly) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->weakImage.expired()) {
            totalCost_ -= it->cost;
            index_.erase(it->key);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<const platform::Image> ImageCache::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    forgetReleased();
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // splice moves the node without invalidating iterators, so the index keeps pointing at it.
    entries_.splice(entries_.begin(), entries_, it->second);
    return holding_ == Holding::weakly ? it->second->weakImage.lock() : it->second->image;
}

void ImageCache::setObject(std::shared_ptr<const platform::Image> image, const std::string& key) {
    // A null image removes the key instead of storing an empty entry.
    if (!image) {
        removeObject(key);
        return;
    }
    // Released outside the lock.
    std::list<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        forgetReleased();
        // Replacing a key first takes out the old entry and its cost, so the total counts each key
        // once.
        if (auto it = index_.find(key); it != index_.end()) {
            totalCost_ -= it->second->cost;
            dropped.splice(dropped.end(), entries_, it->second);
            index_.erase(it);
        }
        const std::size_t cost = costOf(*image);
        if (holding_ == Holding::weakly) {
            entries_.push_front({key, nullptr, image, cost});
        } else {
            entries_.push_front({key, std::move(image), {}, cost});
        }
        index_[key] = entries_.begin();
        totalCost_ += cost;
        // The newest entry stays even when it alone is over the limit.
        while (totalCost_ > costLimit_ && entries_.size() > 1) {
            auto last = std::prev(entries_.end());
            totalCost_ -= last->cost;
            index_.erase(last->key);
            dropped.splice(dropped.end(), entries_, last);
        }
    }
}

void ImageCache::removeObject(const std::string& key) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
        totalCost_ -= it->second->cost;
        dropped.splice(dropped.end(), entries_, it->second);
        index_.erase(it);
    }
}

void ImageCache::removeAllObjects() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    // Swapping empties the list at once; the images are released when `dropped` is destroyed after
    // the lock.
    dropped.swap(entries_);
    index_.clear();
    totalCost_ = 0;
}

std::size_t ImageCache::count() const {
    std::lock_guard lock(mutex_);
    forgetReleased();
    return entries_.size();
}

std::size_t ImageCache::totalCost() const {
    std::lock_guard lock(mutex_);
    forgetReleased();
    return totalCost_;
}

ImageCaches& ImageCaches::shared() { return *Installed<ImageCaches>::slot().get(); }

void ImageCaches::install(std::shared_ptr<ImageCaches> caches) {
    Installed<ImageCaches>::slot().install(std::move(caches));
}

}  // namespace vemora
