#pragma once
// A screen's named views and constraints, found as the automation finds them: a view by its accessibility
// identifier, a constraint by its identifier, anywhere in the screen's view tree (depth first, in subview order).
// Loads the screen's view when it is not loaded yet. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace testing_support {

// The view named `name` of `screen` as a T, or null when there is none or it is no T.
template <class T = platform::View>
std::shared_ptr<T> outlet(platform::ViewController& screen, const std::string& name) {
    return std::dynamic_pointer_cast<T>(screen.view()->viewWithIdentifier(name));
}

// The constraint named `name` installed on `view` or a view below it, or null.
// The same for a screen held const: its view only if it is loaded.
template <class T = platform::View>
std::shared_ptr<T> outlet(const platform::ViewController& screen, const std::string& name) {
    const auto root = screen.viewIfLoaded();
    if (!root) return nullptr;
    return std::dynamic_pointer_cast<T>(root->viewWithIdentifier(name));
}

inline std::shared_ptr<platform::LayoutConstraint> namedConstraint(const platform::View& view,
                                                                   const std::string& name) {
    for (const auto& constraint : view.constraints()) {
        if (constraint->identifier() == name) return constraint;
    }
    for (const auto& subview : view.subviews()) {
        if (auto found = namedConstraint(*subview, name)) return found;
    }
    return nullptr;
}

// The constraint named `name` of `screen`, or null.
inline std::shared_ptr<platform::LayoutConstraint> namedConstraint(platform::ViewController& screen,
                                                                   const std::string& name) {
    return namedConstraint(*screen.view(), name);
}

}  // namespace testing_support
