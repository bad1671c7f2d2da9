#pragma once
// A developer screen: four coloured pages in a page menu styled as the channel pages are, to try swipes,
// title taps and programmatic moves in the running program ("present PageMenuTestScreen" in the automation).
// Each page carries a button that moves the page menu to another page without animation of its own choosing:
// the first page's goes to the last page, the others' go back to the first.

#include <memory>

#include "platform/ui/Storyboard.h"
#include "tabs/Fanrull.h"
#include "ui/ScreenServices.h"

namespace vemora {

class PageMenuTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "PageMenuTestScreen";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit PageMenuTestScreen(ScreenServicesRef services) : services_(std::move(services)) {}

    void viewDidLoad() override;

    // The page menu; none before the view is loaded.
    Fanrull* pageMenu() const { return pageMenu_.get(); }

private:
    std::shared_ptr<Fanrull> pageMenu_;
    ScreenServicesRef services_;
};

}  // namespace vemora
