/*
 * Loads network images into image views: it builds the sized address, serves the image from the
 * loader's cache when present, and otherwise downloads and decodes it and hands it to the main
 * queue. A process-wide table keeps one latest request token per view and decides whether a
 * finishing load may still set its view. Every path through imageFromServerURL ends the token it
 * began, and cancelImageLoad ends a view's token from outside.
 */
#include "ui/ImageLoader.h"

#include <cstdint>
#include <utility>

#include "app/DebugLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"
#include "platform/ui/ImageView.h"
#include "ui/ScreenServices.h"

namespace vemora {

ImageLoader screenImageLoader(const std::shared_ptr<const ScreenServices>& services) {
    // Both lambdas keep the services alive and look up the cache and the session at each call
    // rather than once.
    return ImageLoader([services]() -> ImageCache& { return services->imageCaches().images; },
                       [services]() -> platform::URLSession& { return services->urlSession(); });
}

// ----- The loader

namespace {

// The latest request per image view: a load whose request is no longer the latest leaves its view alone.
class RequestTokens {
public:
    std::uint64_t begin(const platform::ImageView* view) {
        std::lock_guard lock(mutex_);
        // Tokens only grow, so a view's newer request always has a token its older ones lack.
        const std::uint64_t token = ++next_;
        // Overwrites the view's earlier token, which makes that earlier load's finish return
        // false.
        latest_[view] = token;
        return token;
    }
    // True when `token` is still the view's latest request; that request is then over.
    bool finish(const platform::ImageView* view, std::uint64_t token) {
        std::lock_guard lock(mutex_);
        auto it = latest_.find(view);
        if (it == latest_.end() || it->second != token) return false;
        // Erased on a match so the table does not keep an entry for every view ever loaded.
        latest_.erase(it);
        return true;
    }
    // Ends the view's latest request without a load (a cache hit or an invalid address).
    void settle(const platform::ImageView* view, std::uint64_t token) { finish(view, token); }
    // Ends whatever request the view has.
    void drop(const platform::ImageView* view) {
        std::lock_guard lock(mutex_);
        latest_.erase(view);
    }

private:
    std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::unordered_map<const platform::ImageView*, std::uint64_t> latest_;
};

RequestTokens& requestTokens() {
    // Never deleted, so it stays valid for callbacks that run while the process exits.
    static RequestTokens* tokens = new RequestTokens;
    return *tokens;
}

void showImage(platform::ImageView& view, const std::shared_ptr<const platform::Image>& image, bool resizeFrame) {
    view.setImage(image);
    if (resizeFrame) {
        auto frame = view.frame();
        frame.size = image->size();
        view.setFrame(frame);
    }
}

}  // namespace

std::string imageRequestURL(const std::string& imageUrl, std::optional<int> width, std::optional<int> height) {
    std::string query;
    if (width) query += "w=" + std::to_string(*width);
    if (height) query += (query.empty() ? "" : "&") + ("h=" + std::to_string(*height));
    if (query.empty()) return imageUrl;

    // The size query goes before a fragment, joined to a query the address already has.
    const std::size_t hash = imageUrl.find('#');
    const std::string base = imageUrl.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : imageUrl.substr(hash);
    // "a.png?v=2#top" with width 100 and height 50 becomes "a.png?v=2&w=100&h=50#top".
    const char joint = base.find('?') == std::string::npos ? '?' : '&';
    return base + joint + query + fragment;
}

void imageFromServerURL(const ImageLoader& loader, const std::shared_ptr<platform::ImageView>& imageView, const std::string& imageUrl,
                        std::optional<int> width, std::optional<int> height, bool resizeFrame, bool cacheImage,
                        std::function<void()> completion) {
    auto complete = [completion = std::move(completion)] {
        if (completion) completion();
    };
    const std::string finalUrl = imageRequestURL(imageUrl, width, height);
    // A null view still gets a token under a null key; the showImage calls below check the view
    // first.
    const platform::ImageView* viewKey = imageView.get();
    // Begun before the address is checked, so even an invalid or cached address supersedes a
    // download still pending for this view.
    const std::uint64_t token = requestTokens().begin(viewKey);

    const auto url = platform::URL::make(finalUrl);
    if (!url) {
        requestTokens().settle(viewKey, token);
        complete();
        return;
    }

    if (auto cached = loader.cache().object(finalUrl)) {
        requestTokens().settle(viewKey, token);
        if (imageView) showImage(*imageView, cached, resizeFrame);
        complete();
        return;
    }

    platform::URLRequest request(*url);
    request.kind = platform::URLRequestKind::image;
    auto task = loader.session().dataTask(
        request, [loader, imageView, viewKey, token, finalUrl, resizeFrame, cacheImage, complete](
                  std::optional<platform::Data> body, std::optional<platform::HTTPURLResponse>,
                  std::optional<platform::Error> error) {
            if (error) {
                requestTokens().finish(viewKey, token);
                Logger::error(*error);
                complete();
                return;
            }
            std::shared_ptr<const platform::Image> image;
            if (body && !body->empty()) image = platform::Image::decode(*body);
            if (!image) {
                requestTokens().finish(viewKey, token);
                complete();
                return;
            }
            // Caching, the token check and the view change all run on the main queue, so they
            // happen together there.
            platform::DispatchQueue::main().async([loader, imageView, viewKey, token, finalUrl, resizeFrame,
                                                   cacheImage, complete, image] {
                // Cached even when the token check fails, so a superseded download still fills the
                // cache.
                if (cacheImage) loader.cache().setObject(image, finalUrl);
                if (requestTokens().finish(viewKey, token) && imageView) showImage(*imageView, image, resizeFrame);
                complete();
            });
        });
    task->resume();
}

void cancelImageLoad(const platform::ImageView& imageView) { requestTokens().drop(&imageView); }

}  // namespace vemora
