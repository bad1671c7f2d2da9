/*
 * Builds the tab's two subviews on demand: the constructors only set the frame, and
 * setUpMenuItemView must run before setTitleText has a label to fill.
 */
#include "tabs/MenuItemView.h"

#include <cmath>

namespace vemora {

using platform::Rect;

MenuItemView::MenuItemView() = default;

MenuItemView::MenuItemView(Rect frame) : View(frame) {}

void MenuItemView::setUpMenuItemView(double menuItemWidth, double menuScrollViewHeight, double indicatorHeight,
                                     double separatorPercentageHeight, double separatorWidth,
                                     bool separatorRoundEdges, platform::Color menuItemSeparatorColor) {
    titleLabel = std::make_shared<platform::Label>(Rect{0, 0, menuItemWidth, menuScrollViewHeight - indicatorHeight});
    titleLabel->sizeToFit();

    // The x origin puts the separator's centre on the tab's right edge. With a bar 40 high and a
    // percentage of 0.5, the separator is floor(40 × 0.5) = 20 high at y floor(0.25 × 40) = 10, so
    // it sits centred vertically.
    menuItemSeparator = std::make_shared<platform::View>(
        Rect{menuItemWidth - separatorWidth / 2, std::floor((1 - separatorPercentageHeight) / 2 * menuScrollViewHeight),
             separatorWidth, std::floor(menuScrollViewHeight * separatorPercentageHeight)});
    menuItemSeparator->setBackgroundColor(menuItemSeparatorColor);
    // A radius of half the width turns both ends into semicircles.
    if (separatorRoundEdges) menuItemSeparator->layer().setCornerRadius(menuItemSeparator->frame().width() / 2);
    menuItemSeparator->setHidden(true);

    addSubview(menuItemSeparator);
    addSubview(titleLabel);
}

void MenuItemView::setTitleText(const std::string& text) {
    if (!titleLabel) return;
    titleLabel->setText(text);
    titleLabel->setNumberOfLines(0);
    titleLabel->sizeToFit();
}

}  // namespace vemora
