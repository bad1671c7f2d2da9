#pragma once
// One tab of the page menu's title bar: a title label over a thin separator at the tab's right edge.

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace vemora {

class MenuItemView : public platform::View {
public:
    MenuItemView();
    explicit MenuItemView(platform::Rect frame);

    // Both stay empty until setUpMenuItemView builds them.
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::View> menuItemSeparator;

    // Builds the title label (the tab's width, the bar's height less the indicator's) and the separator
    // (`separatorWidth` wide, the bar's height times `separatorPercentageHeight` high, centred on the tab's
    // right edge and vertically; hidden until the page menu shows it).
    void setUpMenuItemView(double menuItemWidth, double menuScrollViewHeight, double indicatorHeight,
                           double separatorPercentageHeight, double separatorWidth, bool separatorRoundEdges,
                           platform::Color menuItemSeparatorColor);
    // Sets the title (on as many lines as it needs) and sizes the label to it; does nothing without a label.
    void setTitleText(const std::string& text);
};

}  // namespace vemora
