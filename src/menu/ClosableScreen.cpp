/*
 * Builds the shared screen frame in code. It consists of a white root the size of the main screen,
 * a title label when no visible navigation bar shows the title, a close button at the right of the
 * 44-point bar, and a body view below the bar for the subclass's content. Subclasses call this
 * loadView first, since body() is null until it has run.
 */
#include "menu/ClosableScreen.h"

#include "app/Notifications.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewMaking.h"

namespace vemora {

using namespace platform;

namespace {

const LabelStyle kTitleStyle{Font::system(17, FontWeight::Semibold), Color::black(), 1, TextAlignment::Center};

}  // namespace

void ClosableScreen::loadView() {
    const Rect bounds(Point{0, 0}, Screen::main().bounds());
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(Color::white());
    setView(root);

    // A navigation controller showing its own bar shows the title already.
    const auto navigation = navigationController();
    if (!navigation || navigation->isNavigationBarHidden()) {
        // The title spans the bar between 80-point margins. On a 375-point-wide screen it sits at
        // x 80 and is 215 points wide, which leaves room for the close button.
        auto title = addView<Label>(*root, "", Rect{80, 0, bounds.width() - 160, kBarHeight});
        kTitleStyle.applyTo(*title);
        title->setText(this->title().value_or(""));
    }

    // The button is 68 points wide and 8 from the right edge; on a 375-point-wide screen it sits
    // at x 299.
    closeButton_ = addView<Button>(*root, "closeButton", Button::Type::System,
                                   Rect{bounds.width() - 76, 0, 68, kBarHeight});
    closeButton_->setTitle(kCloseTitle);
    // The screen owns the button through its view, so a strong capture would keep the screen alive
    // through its own button.
    std::weak_ptr<ViewController> weak = weak_from_this();
    closeButton_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<ClosableScreen>(weak.lock())) self->closeButtonTapped();
    });

    // On a screen 667 points tall, the body starts at y 44 and is 623 points tall.
    body_ = addView<View>(*root, "", Rect{0, kBarHeight, bounds.width(), bounds.height() - kBarHeight});
}

void ClosableScreen::closeButtonTapped() {
    // A screen inside a navigation controller closes with it.
    std::shared_ptr<ViewController> shown = shared_from_this();
    if (auto navigation = navigationController()) shown = navigation;
    shown->dismiss(true, [] {
        queuePost(notes::ConstrainMiniPlayerVisible{.constrainVisible = true});
    });
}

}  // namespace vemora
