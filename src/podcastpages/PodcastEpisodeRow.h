#pragma once
// The look the rows of both episode lists share: the episode's title above its description, with room on the
// right for the row's own button, and the height that takes at a given width (for the tables' automatic row
// heights).

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "tabs/ListLayout.h"

namespace vemora::episode_row {

// Points; the rows keep the list pages' side inset.
using list_layout::kSideInset;
inline constexpr double kVerticalInset = 12;
inline constexpr double kDescriptionSpacing = 4;
inline constexpr double kButtonSize = 32;

// A title label of as many lines as the title needs.
std::shared_ptr<platform::Label> makeTitleLabel();

// Puts `title` and `description` into the cell's content, one below the other, ending `trailingRoom` points
// before the right side.
void layOut(platform::TableViewCell& cell, const std::shared_ptr<platform::Label>& title,
            const std::shared_ptr<platform::Label>& description, double trailingRoom);

// The row's height at `width` with the texts the labels show now.
double height(double width, const platform::Label& title, const platform::Label& description, double trailingRoom);

}  // namespace vemora::episode_row
