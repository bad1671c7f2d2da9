#pragma once
// A screen's view by its outlet name: the view of the screen's tree whose accessibility identifier is `name`, as
// the automation finds it, when it is of the asked type. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace testing_support {

template <class ViewType = platform::View>
std::shared_ptr<ViewType> outlet(const platform::ViewController& screen, const std::string& name) {
    const auto root = screen.viewIfLoaded();
    if (!root) return nullptr;
    return std::dynamic_pointer_cast<ViewType>(root->viewWithIdentifier(name));
}

}  // namespace testing_support
