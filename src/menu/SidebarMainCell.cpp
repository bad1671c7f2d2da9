/*
 * Builds and configures one row of the side menu's main list. Each row has a white 17-point title
 * on the dark menu ground and a 24-point icon slot at the trailing edge. configureCellWithTitle
 * resets the selection style, the accessory and the icon on every call, so a reused row keeps
 * nothing from its previous title.
 */
#include "menu/SidebarMainCell.h"

#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kSideInset = 16;
constexpr double kIconSize = 24;
constexpr const char* kBackgroundHex = "#1B1B1F";

}  // namespace

SidebarMainCell::SidebarMainCell()
    : TableViewCell(kReuseIdentifier), nameLabel(std::make_shared<Label>()), icon(std::make_shared<ImageView>()) {
    setBackgroundColor(colorFromHex(kBackgroundHex));
    auto content = contentView();
    nameLabel->setTextColor(Color::white());
    nameLabel->setFont(Font::system(17));
    icon->setContentMode(ContentMode::AspectFit);
    content->addSubview(nameLabel);
    content->addSubview(icon);
    // The label's trailing edge stops 16 + 24 = 40 points in from the content's edge, so the text
    // never runs under the icon.
    LayoutConstraint::activate({
        nameLabel->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kSideInset),
        nameLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -(kSideInset + kIconSize)),
        nameLabel->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        icon->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kSideInset),
        icon->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        icon->widthAnchor().constraintEqualToConstant(kIconSize),
        icon->heightAnchor().constraintEqualToConstant(kIconSize),
    });
}

void SidebarMainCell::configureCellWithTitle(const std::string& title) {
    MAIN_THREAD_ONLY();
    nameLabel->setText(title);
    setAccessibilityIdentifier(title);
    setSelectionStyle(SelectionStyle::None);
    setAccessoryType(AccessoryType::None);
    icon->setHidden(true);
    // The match is on the exact displayed text: only these two titles get the faded icon, and
    // every other title gets the chevron. Renaming either title in the menu requires changing it
    // here too.
    if (title == "Innstillinger" || title == "Om appen") {
        icon->setHidden(false);
        icon->setAlpha(kIconAlpha);
        icon->setImage(Image::named(title == "Innstillinger" ? "settings" : "about"));
    } else {
        setAccessoryType(AccessoryType::DisclosureIndicator);
    }
}

}  // namespace vemora
