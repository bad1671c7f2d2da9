#pragma once
// The image loader: every picture the app shows from the network goes through imageFromServerURL, which asks
// the image server for the picture at the size it is shown (a size query on the address), keeps it in the
// cache it is handed (the screens': their services' image cache) under the final address, and puts it into an
// image view.
//
// - Final address: the image address, then "w=" and the width and "h=" and the height in pixels, as one
//   query: joined to the address with "?", or with "&" when the address already has a query, so the address
//   stays valid. Without a size the address is used as it is.
// - An address that is no valid URL (an empty one included): the completion runs at once, the view is left as
//   it is, nothing is printed.
// - A cached image is set at once on the calling thread and the completion runs before the call returns; no
//   request is made. The cache is read whatever `cacheImage` says: `cacheImage` only decides whether a
//   downloaded image is stored.
// - Otherwise the image is downloaded with the URL session it is handed (its default time-outs, the cap on a
//   picture's body) and decoded on the session's queue. A decoded image is handed to the main queue, where it is cached (when asked), set as the
//   view's image (its frame taking the image's size when `resizeFrame`, keeping its origin), and the
//   completion runs. A transport error is printed as an error block, and the completion runs on the
//   session's queue; so it does for an empty or undecodable body (a 404 page), without printing. The status
//   code is not looked at. The view keeps its image in both cases.
// - A view shows only the image of its latest request: when a view that is loading is given another address
//   (a reused list cell), the earlier download still completes, and is still cached, but no longer changes
//   the view.
// - The completion runs exactly once per call. The download holds the view until it ends.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ui/Image.h"

namespace platform {
class ImageView;
class URLSession;
}  // namespace platform

namespace vemora {

class ScreenServices;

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

// What a load reads and fills, and what it downloads with, each found when the load uses it (so a download
// that ends after the composition was replaced fills the cache installed then, as a screen's services do).
class ImageLoader {
public:
    ImageLoader(std::function<ImageCache&()> cache, std::function<platform::URLSession&()> session)
        : cache_(std::move(cache)), session_(std::move(session)) {}

    ImageCache& cache() const { return cache_(); }
    platform::URLSession& session() const { return session_(); }

private:
    std::function<ImageCache&()> cache_;
    std::function<platform::URLSession&()> session_;
};

// The screens' loader: their services' picture cache (ImageCaches::images) and URL session.
ImageLoader screenImageLoader(const std::shared_ptr<const ScreenServices>& services);

// The address the loader requests for an image address and an optional pixel width and height.
std::string imageRequestURL(const std::string& imageUrl, std::optional<int> width, std::optional<int> height);

// Loads the image at `imageUrl`, sized by `width` and `height` (pixels), into `imageView` through `loader` (see
// above).
void imageFromServerURL(const ImageLoader& loader, const std::shared_ptr<platform::ImageView>& imageView, const std::string& imageUrl,
                        std::optional<int> width, std::optional<int> height, bool resizeFrame, bool cacheImage,
                        std::function<void()> completion = {});

// Ends the view's pending request, if any: its download still completes (and is cached), but no longer changes
// the view. For a reused list cell that clears its image and may show a cached one without asking the loader.
void cancelImageLoad(const platform::ImageView& imageView);

}  // namespace vemora
