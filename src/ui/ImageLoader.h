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
#include <memory>
#include <optional>
#include <string>

#include "images/ImageCache.h"
#include "platform/ui/Image.h"

namespace platform {
class ImageView;
class URLSession;
}  // namespace platform

namespace vemora {

class ScreenServices;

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
