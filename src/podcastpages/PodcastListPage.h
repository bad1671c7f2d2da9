#pragma once
// What the two episode list pages of a podcast share: the view that holds the list, whose bottom makes room for
// the mini player, the table of episodes in it, and the first steps of playing a chosen episode.
//
// "adjustViewHeight" {"reduceHeight": true} makes the room 0.5 s later, false gives it back at once (both through
// the main queue), so a true followed at once by false still ends with the room made. A tap on the status bar
// scrolls the list to the top. The rows themselves are filled by the pages.
//
// An episode chosen in either list is played from its web address; a file of it in the podcast folder only
// changes what analytics is told. Main queue only.

#include <cstddef>
#include <memory>
#include <vector>

#include "app/Notifications.h"
#include "feeds/PodcastItem.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class PodcastListPage : public platform::ViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate {
public:
    // Seconds after "adjustViewHeight" with true before the page makes room for the mini player.
    static constexpr double kRaiseDelay = 0.5;
    // Points: the rows' height until they are measured.
    static constexpr double kEstimatedRowHeight = 40;

    // The page reaches the podcast folder, the player, the catalogue and analytics through `services`.
    explicit PodcastListPage(ScreenServicesRef services);

    void loadView() override;
    // Joins the table to the page (automatic row heights) and registers the page's observer list.
    void viewDidLoad() override;

    // Handler of "adjustViewHeight" ({"reduceHeight": Bool}); any other shape changes nothing.
    void adjustViewHeight(const notes::AdjustViewHeight& notification);
    // Handler of "statusBarTapped": the list scrolled to its top, animated.
    void scrollToTop();

protected:
    // The services the page was handed.
    const ScreenServices& services() const { return *services_; }
    // The same set, for a piece that keeps it.
    const ScreenServicesRef& servicesRef() const { return services_; }
    // The table of episodes, named "podcastItemsTable". Its holder's bottom constraint, the room for the mini
    // player, is named "wrapperViewBottomConstraint".
    const std::shared_ptr<platform::TableView>& podcastItemsTable() const { return podcastItemsTable_; }

    // Tells analytics of the choice ("podcast"/"item-selected", then "item-played-offline" when the podcast
    // folder holds the episode's file, else "item-played"; both with the title and the id) and makes the audio
    // type "podcast".
    void recordChoice(const PodcastItem& item) const;
    // Stops the episode loaded (its position saved), chooses `item`, gives the player its address (a text that
    // is no URL or no web address leaves the player without one, so nothing plays) and plays.
    void startEpisode(const PodcastItem& item) const;

    std::vector<Notification> notifications;

private:
    const ScreenServicesRef services_;
    std::shared_ptr<platform::View> wrapperView_;
    // The root's bottom lies this constant below the wrapper's: 0, or miniPlayerHeight while the strip shows.
    std::shared_ptr<platform::LayoutConstraint> wrapperViewBottomConstraint_;
    std::shared_ptr<platform::TableView> podcastItemsTable_;
};

}  // namespace vemora
