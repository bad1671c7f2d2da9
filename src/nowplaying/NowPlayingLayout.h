#pragma once
// The radio page's shared looks and layout helpers, used by the page and the pieces it is made of (the overlay,
// the sponsors strip, the live-TV control).

#include <memory>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewMaking.h"
#include "ui/HexColor.h"

namespace vemora::now_playing {

// The page's text colours and the inset of its texts from the sides (points).
inline constexpr const char* kTextHex = "#1A1A2E";
inline constexpr const char* kSecondaryTextHex = "#6B6B80";
inline constexpr double kSideInset = 24;

// Leading and trailing `inset` inside `to`.
inline void pinSides(const std::shared_ptr<platform::View>& view, const std::shared_ptr<platform::View>& to,
                     double inset) {
    platform::LayoutConstraint::activate({
        view->leadingAnchor().constraintEqualTo(to->leadingAnchor(), inset),
        view->trailingAnchor().constraintEqualTo(to->trailingAnchor(), -inset),
    });
}

inline std::shared_ptr<platform::LayoutConstraint> activated(std::shared_ptr<platform::LayoutConstraint> constraint) {
    constraint->setActive(true);
    return constraint;
}

// The page's label style: `font` in the colour `colourHex`, centred, `lines` lines.
inline platform::LabelStyle pageLabel(platform::Font font, const char* colourHex, int lines = 1) {
    return {font, colorFromHex(colourHex), lines, platform::TextAlignment::Center};
}

inline double screenWidth() { return platform::Screen::main().bounds().width; }

// The width the page lays its content out at: the page's own, which stays upright under a screen that turns
// (car mode on its side), or the screen's while the page has none yet.
inline double pageWidth(const platform::View* page) {
    const double own = page ? page->bounds().width() : 0;
    return own > 0 ? own : screenWidth();
}

}  // namespace vemora::now_playing
