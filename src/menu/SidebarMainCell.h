#pragma once
// A row of the side menu: its title in white, and for the settings and the about rows a faded icon in place
// of the disclosure chevron the list rows carry. The row is named by its title for the automation.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace vemora {

class SidebarMainCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SidebarMainCell";
    static constexpr double kIconAlpha = 0.24;

    SidebarMainCell();

    std::shared_ptr<platform::Label> nameLabel;
    std::shared_ptr<platform::ImageView> icon;

    void configureCellWithTitle(const std::string& title);
};

}  // namespace vemora
