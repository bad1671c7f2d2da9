/*
 * Lays out feed rows. ListCell holds a two-line title and a subtitle. ListCellLargeImage adds an
 * image whose height constraint starts at 0, plus a hidden video badge. showImage records the
 * requested address and passes it to showRowImage, which either serves the cache at once or loads
 * from the server and reports back on the main queue. The row shows its badge only if it still
 * wants that same address and the item has a video, so reuse must clear the recorded address.
 */
#include "tabs/ListCell.h"

#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Screen.h"
#include "tabs/ListLayout.h"
#include "ui/ImageLoader.h"

namespace vemora {

using namespace platform;
using namespace list_layout;

ListCell::ListCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)),
      itemTitleLabel(platform::makeLabel(listLabel(Font::system(16, FontWeight::Semibold), kTextHex, 2))),
      itemSubtitleLabel(platform::makeLabel(listLabel(Font::system(13), kSecondaryTextHex))) {}

ListCellLargeImage::ListCellLargeImage(std::string reuseIdentifier)
    : ListCell(std::move(reuseIdentifier)),
      itemImageView(std::make_shared<ImageView>()),
      videoOverlayView(makeVideoBadge()),
      videoDurationLabel(platform::makeLabel(listLabel(Font::system(10, FontWeight::Semibold), "#FFFFFF"))) {
    itemImageView->setContentMode(ContentMode::AspectFill);
    itemImageView->setClipsToBounds(true);
    // The height stays 0 until a caller sets it, for example from getHeightBasedOnAspectRatio.
    itemImageViewHeightConstraint = itemImageView->heightAnchor().constraintEqualToConstant(0);
    itemImageViewLeadingConstraint = itemImageView->leadingAnchor().constraintEqualTo(contentView()->leadingAnchor(), kSideInset);
    // This constraint is written as content trailing = image trailing + inset, so its constant is
    // positive like the leading one. That is why both are subtracted from the width.
    itemImageViewTrailingConstraint =
        contentView()->trailingAnchor().constraintEqualTo(itemImageView->trailingAnchor(), kSideInset);
}

void ListCellLargeImage::prepareForReuse() {
    MAIN_THREAD_ONLY();
    ListCell::prepareForReuse();
    itemImageViewHeightConstraint->setConstant(0);
    videoOverlayView->setHidden(true);
    clearImage();
}

void ListCellLargeImage::clearImage() {
    cancelImageLoad(*itemImageView);
    itemImageView->setImage(nullptr);
    // Once cleared, a callback still running for the old address fails the comparison in showImage
    // and shows no badge.
    requestedImageUrl_.reset();
}

void ListCellLargeImage::addImage() {
    MAIN_THREAD_ONLY();
    if (!item) return;
    showImage(item->imageUrl, item->videoUrl);
}

void ListCellLargeImage::showVideoOverlay() {
    MAIN_THREAD_ONLY();
    videoOverlayView->setHidden(false);
    videoOverlayView->layer().setCornerRadius(1.0);
}

std::optional<double> ListCellLargeImage::getHeightBasedOnAspectRatio() {
    MAIN_THREAD_ONLY();
    if (!item) return std::nullopt;
    // Uses the screen width rather than the row's bounds. For example, a 375-point screen with
    // insets of 16 gives 375 − 16 − 16 = 343.
    const double width = Screen::main().bounds().width - itemImageViewLeadingConstraint->constant() -
                         itemImageViewTrailingConstraint->constant();
    return imageHeight(item->aspectRatio, width);
}

void ListCellLargeImage::showImage(const std::optional<std::string>& imageUrl,
                                   const std::optional<std::string>& videoUrl) {
    if (!imageUrl || !images_) return;
    requestedImageUrl_ = imageUrl;
    // shared_from_this requires the row to be owned by a shared_ptr. The weak capture means a
    // pending load does not keep a discarded row alive.
    std::weak_ptr<ListCellLargeImage> weak = std::static_pointer_cast<ListCellLargeImage>(shared_from_this());
    showRowImage(*images_, itemImageView, *imageUrl, [weak, video = videoUrl.has_value(), url = *imageUrl] {
        auto row = weak.lock();
        if (row && row->requestedImageUrl_ == url && video) row->showVideoOverlay();
    });
}

void showRowImage(const ImageLoader& images, const std::shared_ptr<ImageView>& imageView, const std::string& imageUrl,
                  std::function<void()> arrived) {
    // On a cache hit, arrived runs synchronously on the caller's thread before showRowImage
    // returns.
    if (auto cached = images.cache().object(imageUrl)) {
        cancelImageLoad(*imageView);
        imageView->setImage(cached);
        arrived();
        return;
    }
    std::weak_ptr<ImageView> weakView = imageView;
    // The screen's pixel width is passed as the width, and the height is left open.
    imageFromServerURL(images, imageView, imageUrl, screenPixelWidth(), std::nullopt, false, true,
                       [weakView, arrived = std::move(arrived)] {
                           // A failed load completes on the session's queue; views change only on the main queue.
                           DispatchQueue::main().async([weakView, arrived] {
                               auto view = weakView.lock();
                               // arrived runs only if the view still exists and holds an image, so
                               // a failed load into an empty view reports nothing.
                               if (view && view->image()) arrived();
                           });
                       });
}

}  // namespace vemora
