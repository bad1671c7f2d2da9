#pragma once
// The page a list tab of a channel becomes: the tab's element feed in a table, loaded at the page's first
// showing and again when it is shown after the tab's time-out; news rows play and pause their audio clip, with
// the clip's state on the first row; other rows open their link in the in-app browser; master rows show their
// sponsors' logos, whose links open there too.
//
// The content container makes one page per list tab type and reuses it for every channel: it sets the tab,
// its index and the title, then talks to the page by notifications only. "updateView" shows the page (loads
// when due; the "tabIndex" of its dictionary names the page, any other shape reaches every page), "resetView"
// empties it for the next channel, "adjustViewHeight" makes room for the mini player, and the players' clip
// button states ("toggleAudioClipPlaybackButton") and the end of a played item reach the clip's rows. A tap on
// the status bar scrolls the list to the top.
//
// The refresh rule: a load is due when the list is empty, was never loaded, or was loaded more than
// tab.timeout seconds ago (strictly). While a clip of the current channel plays, a "News" page that shows its
// list is not reloaded at its showing (the playing row stays put); the clip's elapsed-time timer is restarted
// instead. An empty one (emptied by "resetView") loads. A page without a tab loads nothing.
//
// The clip's rows are the news rows whose clip is the one the clip player holds (the address the page gave it).
// A clip row shows the clip's elapsed time, and "pause" while the clip plays for the current channel; every
// other news row shows "play" and its clip's length. So another channel's page that lists the same bulletin
// shows it as not playing. A row takes its state whenever it is configured (a row scrolled back into view) and
// whenever a player announces a button state, whatever word that carries: the rows show what plays. The clip's
// elapsed-time tick follows the clip player too: a button state announced while the clip plays for the current
// channel starts the tick when it stands (after the clip's end), whichever control played the clip again.
//
// Main thread only; the feed's answer arrives on the network session's queue and hops to the main queue.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "feeds/Element.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/SponsorCell.h"
#include "ui/ScreenServices.h"

namespace platform {
class MediaPlayerItem;
class Storyboard;
}  // namespace platform

namespace vemora {

class NewsCell;

class ListVC : public platform::ViewController,
               public platform::TableViewDataSource,
               public platform::TableViewDelegate,
               public platform::CollectionViewDataSource,
               public platform::CollectionViewDelegate,
               public SponsorCellTappedDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "ListVC";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    // Seconds: the clip's elapsed-time tick; the fade-in of a loaded list, after its delay; the wait before
    // the room for the mini player is made.
    static constexpr double kElapsedTimeInterval = 0.5;
    static constexpr double kFadeInDuration = 0.4;
    static constexpr double kFadeInDelay = 0.1;
    static constexpr double kReduceHeightDelay = 0.5;

    explicit ListVC(ScreenServicesRef services);
    ~ListVC() override;

    // ----- What the content container sets before the page is shown

    const std::optional<Tab>& tab() const { return tab_; }
    void setTab(std::optional<Tab> tab) { tab_ = std::move(tab); }
    std::optional<std::int64_t> tabIndex() const { return tabIndex_; }
    void setTabIndex(std::optional<std::int64_t> index) { tabIndex_ = index; }

    // ----- What the page shows (views named for the automation by their outlet names)

    const std::shared_ptr<platform::TableView>& itemsTableView() const { return itemsTableView_; }
    const std::shared_ptr<platform::View>& lineView() const { return lineView_; }
    const std::shared_ptr<platform::ActivityIndicator>& spinner() const { return spinner_; }
    const std::shared_ptr<platform::Label>& warningLabel() const { return warningLabel_; }
    // The constraint that makes room for the mini player.
    const std::shared_ptr<platform::LayoutConstraint>& wrapperViewBottomConstraint() const {
        return wrapperViewBottomConstraint_;
    }
    // The elements listed, and when the list was last loaded (asked for, then answered), in seconds since the
    // reference date.
    const std::vector<Element>& items() const { return items_; }
    std::optional<double> timeoutInterval() const { return timeoutInterval_; }
    // The clip's elapsed-time tick.
    const std::shared_ptr<platform::Timer>& elapsedTimer() const { return elapsedTimer_; }
    // Tests and benchmarks only: the rows shown without a load.
    void setItemsForTesting(std::vector<Element> items) { items_ = std::move(items); }

    // ----- Life cycle and notifications

    void loadView() override;
    void viewDidLoad() override;
    void setup();
    void updateView(const notes::UpdateView& notification);
    void adjustViewHeight(const notes::AdjustViewHeight& notification);
    void resetView();
    // Every news row in view shows whether its clip plays (see above).
    void toggleAudioClipPlaybackButton(const notes::ToggleAudioClipPlaybackButton& notification);
    // The list scrolled to its top, animated.
    void scrollToTop();
    // The end of a played item (`ended.object`): the timer stops and the clip's rows go back to "play" with the
    // clip at 0 s; the clip goes back to 0 s also while its rows are out of view.
    void playerDidFinishPlaying(const platform::PostedNotification& ended);

    // ----- The list

    // Whether a load is due (changes nothing).
    bool checkTimeToLoadData() const;
    void loadData();
    void clearItemsView();
    void itemsUpdated();

    // ----- The clip

    // A clip plays that was started on the current channel.
    bool checkAudioClipIsPlaying() const;
    void toggleAudioPlayback(const std::string& url, platform::IndexPath indexPath);
    // Restarts elapsedTimer: 0.5 s, repeating, updateTime.
    void prepareForTimeUpdate();
    void updateTime();

    // ----- Table, strips and sponsor taps

    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView, platform::IndexPath indexPath) override;
    std::optional<double> heightForRow(platform::TableView&, platform::IndexPath indexPath) override;
    void willDisplayCell(platform::TableView&, platform::TableViewCell& cell, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;
    std::size_t numberOfItems(platform::CollectionView& collectionView, std::size_t section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override;
    void willDisplayCell(platform::CollectionView&, platform::CollectionViewCell&, platform::IndexPath) override {}
    void SponsorCellTapped(SponsorCell& cell, const std::string& url) override;

private:
    std::shared_ptr<ListVC> self();
    // The element at `row`, when it is a row of items.
    const Element* elementAt(std::size_t row) const;
    // The sponsors of the row a strip's tag names; nothing for a tag that is no row of items.
    const std::vector<Sponsor>* sponsorsOfStrip(const platform::CollectionView& strip) const;
    struct NewsRow {
        std::shared_ptr<NewsCell> cell;
        const Element* element;
    };
    // The news rows in view, with their elements.
    std::vector<NewsRow> newsRowsInView() const;
    // Whether `element`'s clip is the one the clip player holds, playing or not.
    bool isClipOf(const Element& element) const;
    // Whether a row of the list holds that clip.
    bool listsClip() const;
    // A news row's play/pause image; a row that does not hold the clip shows its clip's length too.
    void showClipState(NewsCell& cell, const Element& element) const;
    void nameOutlets();

    const ScreenServicesRef services_;

    std::shared_ptr<platform::TableView> itemsTableView_;
    std::shared_ptr<platform::View> lineView_;
    std::shared_ptr<platform::ActivityIndicator> spinner_;
    std::shared_ptr<platform::Label> warningLabel_;
    std::shared_ptr<platform::LayoutConstraint> wrapperViewBottomConstraint_;

    std::vector<Element> items_;
    std::optional<Tab> tab_;
    std::optional<std::int64_t> tabIndex_;
    std::optional<double> timeoutInterval_;
    std::shared_ptr<platform::Timer> elapsedTimer_ = std::make_shared<platform::Timer>();
    std::vector<Notification> notifications_;

    // The item whose end the page listens for: the clip's item when the page was made (kept, so its address
    // names it for as long as the page lives).
    std::shared_ptr<platform::MediaPlayerItem> observedItem_;
};

}  // namespace vemora
