#pragma once
// The list pages' shared looks: text colours, insets, the labels of the rows and the rule that turns an
// element's aspect ratio into an image height.

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewMaking.h"
#include "ui/HexColor.h"

namespace vemora::list_layout {

inline constexpr const char* kTextHex = "#1A1A2E";
inline constexpr const char* kSecondaryTextHex = "#6B6B80";
inline constexpr const char* kAccentHex = "#0B6E75";
inline constexpr const char* kSeparatorHex = "#E4E4EA";
// Points between the rows' content and the screen's sides.
inline constexpr double kSideInset = 16;

// The badge over the image of a video element: a dark rounded box with a play sign, hidden until shown.
inline std::shared_ptr<platform::View> makeVideoBadge() {
    auto badge = std::make_shared<platform::View>();
    badge->setHidden(true);
    badge->setBackgroundColor(platform::Color::fromRGBA(0, 0, 0, 0.6));
    auto sign = std::make_shared<platform::ImageView>(platform::Image::named("playMedia"));
    sign->setContentMode(platform::ContentMode::AspectFit);
    badge->addSubview(sign);
    platform::LayoutConstraint::activate({
        sign->centerXAnchor().constraintEqualTo(badge->centerXAnchor()),
        sign->centerYAnchor().constraintEqualTo(badge->centerYAnchor()),
        sign->widthAnchor().constraintEqualToConstant(14),
        sign->heightAnchor().constraintEqualToConstant(14),
    });
    return badge;
}

// A list label's style: `font` in the colour `colourHex`, `lines` lines (0: as many as the text needs).
inline platform::LabelStyle listLabel(platform::Font font, const char* colourHex, int lines = 1) {
    return {font, colorFromHex(colourHex), lines};
}

// The height of an image `width` points wide by the element's aspect ratio text: square for "1:1", one and a
// half times as high as wide for "2:3", nine sixteenths of the width for any other text.
inline double imageHeight(const std::string& aspectRatio, double width) {
    if (aspectRatio == "1:1") return width;
    if (aspectRatio == "2:3") return width / 0.6666666666666666;
    return width / 1.7777777777777777;
}

}  // namespace vemora::list_layout
