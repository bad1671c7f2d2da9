/*
 * Builds the frame shared by both episode pages. A white root holds a clipping wrapper whose
 * bottom constraint makes room for the mini player, and the episode table is pinned to all four
 * edges of the wrapper. loadView builds these views. viewDidLoad then makes the page the table's
 * data source and delegate and registers the observer list, which subclasses extend in their
 * constructors. recordChoice and startEpisode are the steps a subclass runs, in that order, when
 * an episode is chosen.
 */
#include "podcastpages/PodcastListPage.h"

#include <utility>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/URL.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/MiniPlayerRoom.h"

namespace vemora {

using namespace platform;

PodcastListPage::PodcastListPage(ScreenServicesRef services) : services_(std::move(services)) {
    // Assigned here, before any subclass constructor runs; subclasses append to this list.
    notifications = {
        Notification::of<notes::AdjustViewHeight>(this, &PodcastListPage::adjustViewHeight),
        Notification::of<notes::StatusBarTapped>(this, &PodcastListPage::scrollToTop),
    };
}

void PodcastListPage::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::white());
    const MiniPlayerRoomWrapper wrapper(*root);
    wrapperView_ = wrapper.view();
    // Clipping keeps the table from drawing outside the wrapper, into the mini-player room below
    // it.
    wrapperView_->setClipsToBounds(true);
    // This constraint is the one scheduleMiniPlayerRoom later changes to make or remove the room.
    wrapperViewBottomConstraint_ = wrapper.bottom();
    wrapperViewBottomConstraint_->setIdentifier("wrapperViewBottomConstraint");
    podcastItemsTable_ = std::make_shared<TableView>();
    podcastItemsTable_->setAccessibilityIdentifier("podcastItemsTable");
    podcastItemsTable_->setBackgroundColor(Color::white());
    wrapperView_->addSubview(podcastItemsTable_);
    LayoutConstraint::activate({
        podcastItemsTable_->topAnchor().constraintEqualTo(wrapperView_->topAnchor()),
        podcastItemsTable_->bottomAnchor().constraintEqualTo(wrapperView_->bottomAnchor()),
        podcastItemsTable_->leadingAnchor().constraintEqualTo(wrapperView_->leadingAnchor()),
        podcastItemsTable_->trailingAnchor().constraintEqualTo(wrapperView_->trailingAnchor()),
    });
}

void PodcastListPage::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    // The table keeps the page as its data source and delegate through this pointer.
    auto self = std::dynamic_pointer_cast<PodcastListPage>(shared_from_this());
    podcastItemsTable_->setDataSource(self);
    podcastItemsTable_->setTableDelegate(self);
    podcastItemsTable_->setEstimatedRowHeight(kEstimatedRowHeight);
    // Row heights come from the rows, with 40 points assumed until a row is measured.
    podcastItemsTable_->setRowHeight(TableView::kAutomaticDimension);
    // Registers whatever the constructors put into notifications; entries added after this point
    // are not registered.
    registerNotifications(notifications, weak_from_this());
}

void PodcastListPage::adjustViewHeight(const notes::AdjustViewHeight& notification) {
    MAIN_THREAD_ONLY();
    const auto reduce = notification.reduceHeight;
    // A note without the value changes nothing.
    if (!reduce) return;
    scheduleMiniPlayerRoom(weak_from_this(), wrapperViewBottomConstraint_, *reduce, kRaiseDelay);
}

void PodcastListPage::scrollToTop() {
    MAIN_THREAD_ONLY();
    podcastItemsTable_->setContentOffset({0, 0}, true);
}

void PodcastListPage::recordChoice(const PodcastItem& item) const {
    auto& analytics = services_->analytics();
    // The selection event is always sent first; the play event below differs only by name.
    analytics.sendEvent("podcast", "item-selected", item.title, item.id);
    // The folder check only picks the event name; playback never uses the stored file.
    const bool stored = services_->podcastFolder().isFileDownloaded(item);
    analytics.sendEvent("podcast", stored ? "item-played-offline" : "item-played", item.title, item.id);
    services_->state().setAudioType(AudioType::podcast);
}

void PodcastListPage::startEpisode(const PodcastItem& item) const {
    auto& player = services_->podcastPlayer();
    // Stopping comes before setCurrentPodcastItem, so the stop applies to the episode loaded
    // before.
    player.stop();
    services_->podcasts().setCurrentPodcastItem(item.id);
    // An address that is no URL, or not a web address, leaves the player without one: nothing plays, rather
    // than the episode loaded before under this one's title.
    player.setUrl(URL::make(item.url));
    player.play();
}

}  // namespace vemora
