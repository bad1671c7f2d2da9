#pragma once
// How the car-mode screen and its pieces make their views: each carries its name for the automation, labels in
// the screen's ink unless told otherwise.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "ui/HexColor.h"

namespace vemora::carmode_views {

// The captions of the car-mode screen's design, in one place.
struct Captions {
    static constexpr const char* channels = "Kanaler";
    static constexpr const char* navigate = "Naviger";
    static constexpr const char* exit = "Avslutt";
    static constexpr const char* play = "Spill";
    static constexpr const char* pause = "Pause";
    static constexpr const char* stop = "Stopp";
    static constexpr const char* mapReplacer = "Bilmodus trenger tilgang til posisjonen din for å vise kartet.";
    static constexpr const char* mapReplacerButton = "Gi tilgang";
    static constexpr const char* reCenter = "Sentrer";
    static constexpr const char* selectDestination = "Velg destinasjon";
    static constexpr const char* previouslyUsed = "Tidligere brukt";
    static constexpr const char* myDestination = "Min destinasjon";
    static constexpr const char* travelTime = "Reisetid";
    static constexpr const char* arrival = "Ankomst";
    static constexpr const char* go = "Kjør";
    static constexpr const char* changeDestination = "Endre";
    static constexpr const char* closeNavigation = "Lukk";
    static constexpr const char* stopDriving = "Avslutt";
    // What the estimates show until the route's values come.
    static constexpr const char* noEstimate = "-";
};

inline platform::Color ink() { return colorFromHex("#181818"); }
// The estimates' captions and values.
inline platform::Color grey() { return colorFromHex("#626262"); }

// Points: the panels' side margins.
inline constexpr double kSideMargin = 16;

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

// A button of the panels: its title in a semibold font of 17 points and `color`, added to `parent`.
inline std::shared_ptr<platform::Button> textButton(const char* name, const char* title, platform::Color color,
                                                    const std::shared_ptr<platform::View>& parent) {
    auto button = named<platform::Button>(name, parent);
    button->setTitle(std::string(title));
    button->setTitleColor(color);
    button->titleLabel()->setFont(platform::Font::system(17, platform::FontWeight::Semibold));
    return button;
}

}  // namespace vemora::carmode_views
