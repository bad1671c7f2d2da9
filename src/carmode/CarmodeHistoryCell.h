#pragma once
// A row of car mode's destination history: a location pin at the left and the destination's address, as many
// lines as it takes. The row is named by its address for the automation. Main queue only.

#include <memory>

#include "location/Place.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace vemora {

class CarmodeHistoryCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CarmodeHistoryCell";
    // Points: the pin's size, the insets at the sides and above and below the address, the gap between them.
    static constexpr double kMarkerWidth = 20;
    static constexpr double kMarkerHeight = 28;
    static constexpr double kSideInset = 16;
    static constexpr double kVerticalInset = 14;
    static constexpr double kGap = 12;

    CarmodeHistoryCell();

    std::shared_ptr<platform::ImageView> marker;
    std::shared_ptr<platform::Label> addressLabel;

    // Shows the place's address and names the row by it.
    void configureCell(const Place& place);

    // The pin's height or the address's, whichever is higher, with the insets above and below.
    platform::Size sizeThatFits(platform::Size size) const override;
};

}  // namespace vemora
