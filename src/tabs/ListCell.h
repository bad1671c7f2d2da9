#pragma once
// The bases of the list rows: ListCell, a row with a title, a subtitle and its element; ListCellLargeImage, a
// ListCell with a large image whose height follows the element's aspect ratio, and a video badge over it.
//
// Images come from the image cache under the element's own address, else from the image loader at the
// screen's pixel width. Clearing a row's image also ends its image view's pending load, so an image that
// arrives late never lands on a row that now shows another element. Main queue only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feeds/Element.h"
#include "ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"

namespace vemora {

// Puts the image at `imageUrl` into `imageView`: from the loader's cache under the address as it is, else from
// the loader at the screen's pixel width (cached once loaded). `arrived` runs on the main queue once the view
// shows the image, at once for a cached one; never when the load fails.
void showRowImage(const ImageLoader& images, const std::shared_ptr<platform::ImageView>& imageView,
                  const std::string& imageUrl, std::function<void()> arrived);

class ListCell : public platform::TableViewCell {
public:
    explicit ListCell(std::string reuseIdentifier = {});

    std::shared_ptr<platform::Label> itemTitleLabel;
    std::shared_ptr<platform::Label> itemSubtitleLabel;
    // The element of the row, read by the large-image operations.
    std::optional<Element> item;
};

class ListCellLargeImage : public ListCell {
public:
    explicit ListCellLargeImage(std::string reuseIdentifier = {});

    std::shared_ptr<platform::ImageView> itemImageView;
    // Marks a video element; hidden until the image has arrived.
    std::shared_ptr<platform::View> videoOverlayView;
    std::shared_ptr<platform::Label> videoDurationLabel;
    // Made here, placed (and activated or not) by the row's layout.
    std::shared_ptr<platform::LayoutConstraint> itemImageViewHeightConstraint;
    std::shared_ptr<platform::LayoutConstraint> itemImageViewLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> itemImageViewTrailingConstraint;

    // Image height 0, badge hidden, no image (and no pending load).
    void prepareForReuse() override;
    // Shows the image of `item`; nothing without one.
    virtual void addImage();
    // The badge visible, its corners rounded by 1.
    virtual void showVideoOverlay();
    // The image height for `item` at the screen's width less the image's insets; nothing without an item.
    virtual std::optional<double> getHeightBasedOnAspectRatio();

protected:
    // Shows the image at `imageUrl` (cache, else loader at the screen's pixel width); the badge once the image
    // is there when `videoUrl` is present. A load that completes after the row has been given another image
    // address leaves the badge alone.
    void showImage(const std::optional<std::string>& imageUrl, const std::optional<std::string>& videoUrl);
    // No image, and no pending load on the image view.
    void clearImage();

    // The loader the row was configured with; no image loads before.
    std::optional<ImageLoader> images_;

private:
    // The address of the image the row asked for last.
    std::optional<std::string> requestedImageUrl_;
};

}  // namespace vemora
