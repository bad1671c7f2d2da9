#pragma once
// The app's in-memory image caches: the screens' pictures and the on-air artwork, made and installed by the
// composition (see composition/AppServices.h). The screens reach them through their services
// (ui/ScreenServices.h); the image loader (ui/ImageLoader.h) fills them.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/ui/Image.h"

namespace vemora {

// An in-memory cache of images by key, safe from any thread. Nothing is written to disk. It holds at most
// `costLimit` bytes of pixels: past that, the images used least recently are dropped first (the stand-in for
// the system dropping cached images when memory runs short).
//
// A cache that holds its images `weakly` keeps none of them alive itself: it finds an image only while
// something else holds it (a view showing it, the element it belongs to), and forgets it once nothing does, so
// a decoded picture lives no longer than what shows it.
class ImageCache {
public:
    enum class Holding { strongly, weakly };

    explicit ImageCache(std::size_t costLimit = kDefaultCostLimit, Holding holding = Holding::strongly);

    std::shared_ptr<const platform::Image> object(const std::string& key) const;
    void setObject(std::shared_ptr<const platform::Image> image, const std::string& key);
    void removeObject(const std::string& key);
    void removeAllObjects();

    // The images listed (for a weak cache, those still held elsewhere) and their bytes of pixels.
    std::size_t count() const;
    std::size_t totalCost() const;

    static constexpr std::size_t kDefaultCostLimit = std::size_t{256} << 20;

private:
    struct Entry {
        std::string key;
        // One of the two, as the cache holds its images.
        std::shared_ptr<const platform::Image> image;
        std::weak_ptr<const platform::Image> weakImage;
        std::size_t cost;
    };
    // Forgets the entries of a weak cache whose image nobody holds any more (called with the lock held).
    void forgetReleased() const;

    const std::size_t costLimit_;
    const Holding holding_;
    mutable std::mutex mutex_;
    // Most recently used first.
    mutable std::list<Entry> entries_;
    mutable std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    mutable std::size_t totalCost_ = 0;
};

// The app's two image caches, made and installed by the composition (see composition/AppServices.h).
struct ImageCaches {
    static ImageCaches& shared();
    static void install(std::shared_ptr<ImageCaches> caches);

    // The screens' pictures. Keys are final image addresses.
    ImageCache images;
    // The on-air artwork's own small cache (16 MiB of pixels), apart from the screens' one: artwork that a
    // stream's metadata names changes without end, and must not push the pictures of the screens out of theirs.
    // It holds the pictures weakly: an element's artwork is found again while the element (or a view) still
    // holds it, and its pixels go once the stream has moved on.
    ImageCache artwork{std::size_t{16} << 20, ImageCache::Holding::weakly};
};

}  // namespace vemora
