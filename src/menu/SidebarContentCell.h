#pragma once
// A row of a side-menu list: a channel or a podcast with its framed logo, its name and its favourite star, or
// a group with a disclosure chevron and no star. The star adds or removes the favourite; it shows the state
// the favourites hold, so it changes at the reload that finds the change, not at the tap. The row is named by
// its title for the automation, its star "star " and the title. Main queue only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "feeds/Channel.h"
#include "feeds/Podcast.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "ui/ScreenServices.h"
#include "platform/ui/ViewController.h"

namespace vemora {

class SidebarContentCell;

class SidebarContentCellDelegate {
public:
    virtual ~SidebarContentCellDelegate() = default;
    virtual void sidebarContentCellFavoriteTapped(SidebarContentCell& cell, platform::Control& sender) = 0;
};

class SidebarContentCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SidebarContentCell";
    static constexpr const char* kFrameHex = "#D4D4D4";
    static constexpr const char* kStarName = "star ";
    static constexpr double kLogoWidth = 54;
    static constexpr double kNameLeading = 12;
    static constexpr double kStarWidth = 44;

    SidebarContentCell();

    std::shared_ptr<platform::Button> imageButton;
    std::shared_ptr<platform::Label> nameLabel;
    std::shared_ptr<platform::Button> favoriteButton;
    std::shared_ptr<platform::LayoutConstraint> imageButtonWidthConstraint;
    std::shared_ptr<platform::LayoutConstraint> nameLabelLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> favoriteButtonWidthConstraint;
    // Both held weakly: the list holds its table, which holds its rows.
    std::weak_ptr<SidebarContentCellDelegate> delegate;
    std::optional<Channel> channel;
    std::optional<Podcast> podcast;
    // "channel" for a channel row of either channel list, "podcast" for a podcast row.
    std::optional<std::string> contentType;
    std::weak_ptr<platform::ViewController> vc;
    // The three constraints' constants as laid out, put back at every reuse.
    std::optional<double> imageButtonWidth;
    std::optional<double> nameLabelLeading;
    std::optional<double> favoriteButtonWidth;

    // The row of `shown`; `services` give its star (the favourites) and its logo (the image loader).
    void configure(const Channel& shown, const std::shared_ptr<platform::ViewController>& list,
                   ScreenServicesRef services);
    void configure(const Podcast& shown, ScreenServicesRef services);
    void prepareForReuse() override;
    // The logo's frame: 1-point #D4D4D4 border, square; for a channel rounded (4.0) with its logo inset 4.0.
    void setupLogoButton(bool isChannel);
    // The logo from the image cache under the plain address, else loaded at the logo size; a logo that comes
    // after the row was given to another channel or podcast is left out.
    void loadImage(const std::string& imageUrl);
    void expandLabel();
    void favoriteButtonTapped(platform::Control& sender);
    void updateFavoriteChannel();
    void updateFavoritePodcast();

private:
    void setStar(bool favourite);
    // What the row shows: "channel" or "podcast" and its id; nothing before it is configured or after reuse.
    std::optional<std::pair<std::string, std::int64_t>> shownItem() const;
    void nameRow(const std::string& title);

    // Those of the list that configured the row last.
    ScreenServicesRef services_;
};

}  // namespace vemora
