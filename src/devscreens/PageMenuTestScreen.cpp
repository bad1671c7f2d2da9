/*
 * Builds four coloured child pages and hands them to a Fanrull page menu that fills the screen,
 * styled with ContentVC's menu options in the main channel's colour. Each page keeps a weak
 * pointer back to the screen, so its button can reach the menu through pageMenu() without the
 * pages keeping the screen alive. The menu is created in viewDidLoad, so no page button moves
 * anything before that has run.
 */
#include "devscreens/PageMenuTestScreen.h"

#include <array>
#include <string>

#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/ContentVC.h"
#include "ui/HexColor.h"

namespace vemora {

using platform::Color;
using platform::Rect;

namespace {

struct PageLook {
    const char* title;
    Color colour;
};

// These are the pages' titles and background colours, in page order. ColouredPage indexes this
// array directly, so its index must be below 4.
constexpr std::array<PageLook, 4> kPages = {{
    {"Direkte", {0.89, 0.31, 0.27, 1}},
    {"Nyheter", {0.20, 0.55, 0.36, 1}},
    {"Spilt", {0.20, 0.42, 0.75, 1}},
    {"Program", {0.93, 0.66, 0.18, 1}},
}};

// One coloured page with its name in the middle and a button that moves the page menu.
class ColouredPage : public platform::ViewController {
public:
    ColouredPage(std::size_t index, std::weak_ptr<PageMenuTestScreen> screen) : index_(index), screen_(std::move(screen)) {
        setTitle(kPages[index].title);
    }

    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(kPages[index_].colour);
        root->setAccessibilityIdentifier("pageMenuPage" + std::to_string(index_));

        auto name = std::make_shared<platform::Label>(Rect{20, 120, 350, 40});
        name->setText("Side " + std::to_string(index_ + 1) + ": " + kPages[index_].title);
        name->setFont(platform::Font::system(28, platform::FontWeight::Semibold));
        name->setTextColor(Color::white());
        name->setTextAlignment(platform::TextAlignment::Center);
        root->addSubview(name);

        // Page 0 jumps to the last page, index 3; every other page jumps back to page 0.
        const std::size_t target = index_ == 0 ? kPages.size() - 1 : 0;
        auto move = std::make_shared<platform::Button>(platform::Button::Type::Custom, Rect{95, 220, 200, 44});
        move->setTitle(index_ == 0 ? "Til siste side" : "Til første side");
        move->setTitleColor(Color::white());
        move->setBackgroundColor(Color::black().withAlpha(0.25));
        move->layer().setCornerRadius(8);
        move->setAccessibilityIdentifier("pageMenuMove" + std::to_string(index_));
        move->addAction(platform::ControlEvent::TouchUpInside, [screen = screen_, target](platform::Control&) {
            // Nothing happens once the screen is gone, or while its page menu does not yet exist.
            if (auto s = screen.lock(); s && s->pageMenu()) s->pageMenu()->moveToPage(static_cast<std::int64_t>(target), false);
        });
        root->addSubview(move);
    }

private:
    std::size_t index_;
    std::weak_ptr<PageMenuTestScreen> screen_;
};

}  // namespace

void PageMenuTestScreen::registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<PageMenuTestScreen>(services); });
}

void PageMenuTestScreen::viewDidLoad() {
    auto root = view();
    root->setBackgroundColor(Color::white());
    // The pages need a shared pointer to the screen, so the screen must already be owned by a
    // shared_ptr, as registerScene's factory makes it.
    auto self = std::static_pointer_cast<PageMenuTestScreen>(shared_from_this());

    std::vector<std::shared_ptr<platform::ViewController>> pages;
    for (std::size_t i = 0; i < kPages.size(); ++i) pages.push_back(std::make_shared<ColouredPage>(i, self));

    const auto mainChannel = services_->channels().mainChannel();
    // The global tint colour is used when no main channel is loaded.
    const Color brand = colorFromHex(mainChannel ? mainChannel->mainColor : globalTintColorHex);

    const Rect bounds = root->bounds();
    pageMenu_ = Fanrull::make(services_->application(), pages, {0, 0, bounds.width(), bounds.height()}, ContentVC::menuOptions(brand));
    pageMenu_->controllerScrollView()->setAccessibilityIdentifier("pageMenuPages");
    // Title views are named pageMenuTitle0 onwards, in the order menuItems returns them.
    for (std::size_t i = 0; i < pageMenu_->menuItems().size(); ++i) {
        pageMenu_->menuItems()[i]->setAccessibilityIdentifier("pageMenuTitle" + std::to_string(i));
    }
    // Child containment runs in this order: addChild, then the child's view goes into the
    // hierarchy, then didMove.
    addChild(pageMenu_);
    root->addSubview(pageMenu_->view());
    pageMenu_->didMove(this);
}

}  // namespace vemora
