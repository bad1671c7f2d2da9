/*
 * Applies a LabelStyle to a label: to a fresh, unplaced one, or to one addView has already named
 * and added.
 */
#include "platform/ui/ViewMaking.h"

namespace platform {

void LabelStyle::applyTo(Label& label) const {
    label.setFont(font);
    label.setTextColor(color);
    label.setNumberOfLines(lines);
    label.setTextAlignment(alignment);
}

std::shared_ptr<Label> makeLabel(const LabelStyle& style) {
    auto label = std::make_shared<Label>();
    style.applyTo(*label);
    return label;
}

std::shared_ptr<Label> addLabel(View& parent, std::string name, const LabelStyle& style) {
    // The label is named and placed first, then styled.
    auto label = addView<Label>(parent, std::move(name));
    style.applyTo(*label);
    return label;
}

}  // namespace platform
