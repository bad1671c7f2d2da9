// A row of car mode's destination history: the pin, the address it shows and names the row by, and its height
// for the table's automatic row heights.

#include <gtest/gtest.h>

#include "carmode/CarmodeHistoryCell.h"
#include "platform/ui/Image.h"
#include "support/Simulation.h"

namespace {

using vemora::CarmodeHistoryCell;
using vemora::Place;

TEST(CarmodeHistoryCell, ShowsThePinAndTheAddressAndIsNamedByTheAddress) {
    testing_support::Simulation sim;
    auto cell = std::make_shared<CarmodeHistoryCell>();
    EXPECT_EQ(cell->reuseIdentifier(), "CarmodeHistoryCell");
    ASSERT_TRUE(cell->marker->image()) << "the pin is an image asset of the app";
    // The pin asset is 20 by 28 points; both sizes drive the layout and height checks below.
    EXPECT_EQ(cell->marker->image()->size(), (platform::Size{20, 28}));

    cell->configureCell(Place("Storgata 1, 0155 Oslo", 59.91, 10.75));
    EXPECT_EQ(cell->addressLabel->text(), "Storgata 1, 0155 Oslo");
    EXPECT_EQ(cell->accessibilityIdentifier(), "Storgata 1, 0155 Oslo");
    // A reused row shows the next place only.
    cell->configureCell(Place("Bryggen 5, 5003 Bergen", 60.39, 5.32));
    EXPECT_EQ(cell->addressLabel->text(), "Bryggen 5, 5003 Bergen");
    EXPECT_EQ(cell->accessibilityIdentifier(), "Bryggen 5, 5003 Bergen");

    // The height comes from sizeThatFits with the row's width and a zero height, as the table
    // would ask, so the layout checked below is the one a real row gets.
    cell->setFrame({0, 0, 320, cell->sizeThatFits({320, 0}).height});
    cell->layoutIfNeeded();
    // Both frames are converted into the cell's own coordinates, so the checks hold however deep
    // the pin and label sit in the cell's views.
    const auto pin = cell->marker->convertTo(cell->marker->bounds(), cell.get());
    const auto address = cell->addressLabel->convertTo(cell->addressLabel->bounds(), cell.get());
    EXPECT_EQ(pin.x(), 16);
    // In a 320-wide row: a 16 margin, the 20-wide pin and a 12 gap give 48, and the label ends 16
    // short of the edge at 304, so it is 256 wide.
    EXPECT_EQ(address.x(), 48) << "the address starts right of the pin";
    EXPECT_EQ(address.maxX(), 304);
    EXPECT_NEAR(pin.midY(), cell->bounds().midY(), 0.5);
}

TEST(CarmodeHistoryCell, ALongAddressMakesATallerRow) {
    testing_support::Simulation sim;
    CarmodeHistoryCell cell;
    cell.configureCell(Place("Torget 2, 7011 Trondheim", 63.43, 10.39));
    const double oneLine = cell.sizeThatFits({320, 0}).height;
    // The 28-point pin plus 14 above and below gives 56, so a single line of text adds nothing.
    EXPECT_EQ(oneLine, 28 + 2 * 14) << "the pin sets the height of a one-line row";
    // This address cannot fit on one line in the label's 256 points, so the label wraps and the
    // row grows.
    cell.configureCell(Place("Kong Haakon VIIs gate 1, bakgården, inngang fra Strandgata ved det gamle "
                             "bryggeriet, 9008 Tromsø",
                             69.65, 18.96));
    const double wrapped = cell.sizeThatFits({320, 0}).height;
    EXPECT_GT(wrapped, oneLine);
    // Only the height depends on the text; the width offered comes back unchanged.
    EXPECT_EQ(cell.sizeThatFits({320, 0}).width, 320);
}

}  // namespace
