#pragma once
// The look the rows of both episode lists share: the episode's title above its description, with room on the
// right for the row's own button, and the height that takes at a given width (for the tables' automatic row
// heights). Both read the feed's HTML description the same way: inertly (text, paragraphs, lists, character
// references and web links; nothing is loaded or run), in one light 12-point font, web addresses written in the
// text made links too.

#include <memory>
#include <string_view>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "tabs/ListLayout.h"

namespace vemora::episode_row {

// Points; the rows keep the list pages' side inset.
using list_layout::kSideInset;
inline constexpr double kVerticalInset = 12;
inline constexpr double kDescriptionSpacing = 4;
inline constexpr double kButtonSize = 32;

// Printed with a description that cannot be read.
inline constexpr const char* kDescriptionErrorMessage = "Could not make mutable attributed string";

// A title label of as many lines as the title needs.
std::shared_ptr<platform::Label> makeTitleLabel();
// A description label of as many lines as the text needs, in the rows' font, its links blue and underlined
// (green while held down).
std::shared_ptr<platform::AttributedLabel> makeDescriptionLabel();
// The feed's HTML description as the rows show it, in the rows' one font; the reader's error when it cannot
// be read.
std::variant<platform::AttributedText, platform::Error> descriptionText(std::string_view html);

// Puts `title` and `description` into the cell's content, one below the other, ending `trailingRoom` points
// before the right side.
void layOut(platform::TableViewCell& cell, const std::shared_ptr<platform::Label>& title,
            const std::shared_ptr<platform::Label>& description, double trailingRoom);

// The row's height at `width` with the texts the labels show now.
double height(double width, const platform::Label& title, const platform::Label& description, double trailingRoom);

}  // namespace vemora::episode_row
