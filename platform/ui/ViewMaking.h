#pragma once
// The one way the screens make a view, name it and place it: addView makes a view of a type, gives it its name
// for the automation (the accessibility identifier the automation and the tests find it by) and adds it to its
// parent; a LabelStyle is how a label writes (font, colour, lines, alignment), applied by makeLabel and
// addLabel. Main thread only, as the views.

#include <memory>
#include <string>
#include <utility>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform {

// How a label writes; the defaults are a label's own.
struct LabelStyle {
    Font font = Font::system(17);
    Color color = Color::black();
    // 0: as many lines as the text needs.
    int lines = 1;
    TextAlignment alignment = TextAlignment::Natural;

    // Gives `label` this style.
    void applyTo(Label& label) const;
};

// A view of type V made from `args`, named `name` (none when empty) and added as the last subview of `parent`.
template <class V = View, class... Args>
std::shared_ptr<V> addView(View& parent, std::string name, Args&&... args) {
    auto view = std::make_shared<V>(std::forward<Args>(args)...);
    if (!name.empty()) view->setAccessibilityIdentifier(std::move(name));
    parent.addSubview(view);
    return view;
}

// A label in `style`, not yet placed.
std::shared_ptr<Label> makeLabel(const LabelStyle& style);

// A label in `style`, named `name` (none when empty) and added to `parent`.
std::shared_ptr<Label> addLabel(View& parent, std::string name, const LabelStyle& style);

}  // namespace platform
