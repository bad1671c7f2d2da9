/*
 * Builds a table row with a pin image at the left and a multi-line address label beside it, both
 * laid out by constraints in the constructor. configureCell fills the row for one place, and
 * sizeThatFits works out the row's height from the same insets and pin size.
 */
#include "carmode/CarmodeHistoryCell.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"

namespace vemora {

using namespace platform;

CarmodeHistoryCell::CarmodeHistoryCell()
    : TableViewCell(kReuseIdentifier), marker(std::make_shared<ImageView>()), addressLabel(std::make_shared<Label>()) {
    auto content = contentView();
    marker->setImage(Image::named("cmHistoryMarker"));
    marker->setContentMode(ContentMode::AspectFit);
    addressLabel->setFont(Font::system(17));
    addressLabel->setNumberOfLines(0);
    content->addSubview(marker);
    content->addSubview(addressLabel);
    // The pin is centred vertically while the label is pinned to both the top and bottom insets,
    // so the label's wrapped height sets the row's height.
    LayoutConstraint::activate({
        marker->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kSideInset),
        marker->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        marker->widthAnchor().constraintEqualToConstant(kMarkerWidth),
        marker->heightAnchor().constraintEqualToConstant(kMarkerHeight),
        addressLabel->leadingAnchor().constraintEqualTo(marker->trailingAnchor(), kGap),
        addressLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kSideInset),
        addressLabel->topAnchor().constraintEqualTo(content->topAnchor(), kVerticalInset),
        addressLabel->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kVerticalInset),
    });
}

void CarmodeHistoryCell::configureCell(const Place& place) {
    MAIN_THREAD_ONLY();
    addressLabel->setText(place.address);
    setAccessibilityIdentifier(place.address);
}

// For width 375 the text gets 375 − 32 − 20 − 12 = 311 points. A label 41 high gives 41 + 28 = 69.
// A label 20.4 high is rounded up to 21, the pin's 28 wins, and the row is 56.
Size CarmodeHistoryCell::sizeThatFits(Size size) const {
    MAIN_THREAD_ONLY();
    const double textWidth = std::max(0.0, size.width - 2 * kSideInset - kMarkerWidth - kGap);
    const double textHeight = std::ceil(addressLabel->sizeThatFits({textWidth, 0}).height);
    return {size.width, std::max(kMarkerHeight, textHeight) + 2 * kVerticalInset};
}

}  // namespace vemora
