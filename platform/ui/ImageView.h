#pragma once
// An image view: shows an image placed by the content mode (scale to fill by default). A template image is
// drawn in the view's tint colour.

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(Rect frame);
    explicit ImageView(std::shared_ptr<const Image> image);

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);

    // Draw images of automatic rendering mode as templates too (a system button's image).
    void setTemplateByDefault(bool byDefault);
    // Whether the image is drawn in the tint colour.
    bool drawsAsTemplate() const;

    // Where the image goes in the bounds, by the content mode; empty without an image.
    Rect imageRect() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;

private:
    std::shared_ptr<const Image> image_;
    bool templateByDefault_ = false;
};

}  // namespace platform
