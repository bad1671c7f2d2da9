#pragma once
// How the car-mode screen makes its views (CarmodeVC.cpp, CarmodeVCNavigation.cpp): each carries its name for
// the automation, labels in the screen's ink unless told otherwise.

#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "ui/HexColor.h"

namespace vemora::carmode_views {

inline platform::Color ink() { return colorFromHex("#181818"); }

template <class V>
std::shared_ptr<V> named(const char* name) {
    auto view = std::make_shared<V>();
    view->setAccessibilityIdentifier(name);
    return view;
}

// The same, added to `parent`.
template <class V>
std::shared_ptr<V> named(const char* name, const std::shared_ptr<platform::View>& parent, bool hidden = false) {
    auto view = named<V>(name);
    view->setHidden(hidden);
    parent->addSubview(view);
    return view;
}

inline std::shared_ptr<platform::Label> label(const char* name, const std::string& text, platform::Font font,
                                              platform::Color color = ink()) {
    auto made = named<platform::Label>(name);
    made->setText(text);
    made->setFont(std::move(font));
    made->setTextColor(color);
    return made;
}

// The same, added to `parent`.
inline std::shared_ptr<platform::Label> label(const char* name, const std::string& text, platform::Font font,
                                              const std::shared_ptr<platform::View>& parent,
                                              platform::Color color = ink()) {
    auto made = label(name, text, std::move(font), color);
    parent->addSubview(made);
    return made;
}

}  // namespace vemora::carmode_views
