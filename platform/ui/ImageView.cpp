/*
 * Keeps one shared image and derives drawing and layout from it. setImage and setTemplateByDefault
 * only ask for a redraw, and a new image of a different point size also invalidates the intrinsic
 * size. The image's own rendering mode decides template drawing, and the view's default applies
 * only to Automatic.
 */
#include "platform/ui/ImageView.h"

namespace platform {

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// The frame takes the image's size in points, so a 200 x 100 pixel image at scale 2 gives a 100 x
// 50 frame.
ImageView::ImageView(std::shared_ptr<const Image> image)
    : ImageView(Rect{{0, 0}, image ? image->size() : Size{}}) {
    image_ = std::move(image);
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    // Compares pointers: only the same shared image is skipped, so an equal copy still redraws.
    if (image == image_) return;
    const bool sizeChanged = (image ? image->size() : Size{}) != (image_ ? image_->size() : Size{});
    image_ = std::move(image);
    setNeedsDisplay();
    if (sizeChanged) invalidateIntrinsicContentSize();
}

void ImageView::setTemplateByDefault(bool byDefault) {
    if (byDefault == templateByDefault_) return;
    templateByDefault_ = byDefault;
    setNeedsDisplay();
}

bool ImageView::drawsAsTemplate() const {
    if (!image_) return false;
    switch (image_->renderingMode()) {
        case Image::RenderingMode::AlwaysTemplate:
            return true;
        case Image::RenderingMode::AlwaysOriginal:
            return false;
        case Image::RenderingMode::Automatic:
            return templateByDefault_;
    }
    return false;
}

Rect ImageView::imageRect() const { return image_ ? contentRect(contentMode(), image_->size(), bounds()) : Rect{}; }

Size ImageView::intrinsicContentSize() const {
    // Without an image the view has no intrinsic size in either direction.
    return image_ ? image_->size() : Size{kNoIntrinsicMetric, kNoIntrinsicMetric};
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

}  // namespace platform
