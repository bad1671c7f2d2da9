#pragma once
// A list of the side menu, pushed on the menu's own navigation stack: all channels ("channel", the channel
// tree with its groups), the channels whose footprint covers the listener ("local-channel"), or all podcasts
// ("podcast" and any other type, the podcast tree with its groups). The opening screen sets the type and the
// title before the list loads; a nested list arrives with its rows. The rows are filled once, when the list
// loads; "reloadSidebarContent" only redraws them (stars, logos). A local-channel list opened without a fix,
// while the app may use the location, asks the location service for one and fills itself once when it comes.
//
// Choosing a channel or a podcast posts "ToggleMenuNotification" and then "setChannel" {"channelId",
// "autostart": true} or "setPodcast" {"podcastId"}, queued on the main queue (after the row is deselected);
// choosing a group pushes a list of its members titled with its name and posts nothing. A group without
// members, or a row the list does not hold, opens nothing. Nothing pops the list: it stays until the listener
// goes back. Main queue only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "feeds/Podcast.h"
#include "menu/SidebarContentCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class SidebarContentVC : public platform::ViewController,
                         public platform::TableViewDataSource,
                         public platform::TableViewDelegate,
                         public SidebarContentCellDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SidebarContentVC";
    static constexpr const char* kMenuContentSegue = "menuContentSegue";
    static constexpr double kRowHeight = 70.0;
    static constexpr const char* kWarningText =
        "Fant ingen lokalradio. Posisjonen din er ikke kjent ennå, eller ingen lokal kanal dekker området du er i.";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit SidebarContentVC(ScreenServicesRef services);

    void loadView() override;
    void viewDidLoad() override;

    // What the list shows: "channel", "local-channel" or (any other) podcasts; set before it loads.
    const std::string& contentType() const { return contentType_; }
    void setContentType(std::string type) { contentType_ = std::move(type); }
    // The rows: given by the list that opens a group, else read from the catalogue when the view loads.
    const std::vector<Channel>& channels() const { return channels_; }
    void setChannels(std::vector<Channel> channels) { channels_ = std::move(channels); }
    const std::vector<Podcast>& podcasts() const { return podcasts_; }
    // The name of the row chosen last.
    // Nothing in the app reads this today; kept as the screen's property.
    const std::string& navigationItemTitle() const { return navigationItemTitle_; }

    // The table ("contentTable") and the warning when no local channel is found ("warningLabel").
    const std::shared_ptr<platform::TableView>& contentTable() const { return contentTable_; }
    const std::shared_ptr<platform::Label>& warningLabel() const { return warningLabel_; }

    void configureContent();
    void reloadSidebarContent();
    void locationDidUpdate(const notes::LocationDidChange& notification);
    void channelSelected(std::size_t row);
    void podcastSelected(std::size_t row);
    void prepare(platform::StoryboardSegue& segue, const std::any& sender) override;
    void sidebarContentCellFavoriteTapped(SidebarContentCell& cell, platform::Control& sender) override;

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView,
                                                        platform::IndexPath indexPath) override;
    std::optional<double> heightForRow(platform::TableView&, platform::IndexPath) override { return kRowHeight; }
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;

private:
    bool listsChannels() const { return contentType_ == "channel" || contentType_ == "local-channel"; }

    const ScreenServicesRef services_;
    std::shared_ptr<platform::TableView> contentTable_;
    std::shared_ptr<platform::Label> warningLabel_;
    std::vector<Channel> channels_;
    std::vector<Podcast> podcasts_;
    std::string contentType_;
    std::string navigationItemTitle_;
    // Whether the row chosen opens a list of its own.
    bool performSegue_ = false;
    std::vector<Notification> notifications_;
    // A local-channel list that asked for a fix and has not had it yet.
    bool waitsForLocation_ = false;
};

}  // namespace vemora
