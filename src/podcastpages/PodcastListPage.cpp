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

PodcastListPage::PodcastListPage() : fileManager(&FileManager::shared()) {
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
    const auto wrapper = addMiniPlayerRoomWrapper(*root);
    wrapperView = wrapper.view;
    wrapperView->setClipsToBounds(true);
    wrapperViewBottomConstraint = wrapper.bottom;
    podcastItemsTable = std::make_shared<TableView>();
    podcastItemsTable->setAccessibilityIdentifier("podcastItemsTable");
    podcastItemsTable->setBackgroundColor(Color::white());
    wrapperView->addSubview(podcastItemsTable);
    LayoutConstraint::activate({
        podcastItemsTable->topAnchor().constraintEqualTo(wrapperView->topAnchor()),
        podcastItemsTable->bottomAnchor().constraintEqualTo(wrapperView->bottomAnchor()),
        podcastItemsTable->leadingAnchor().constraintEqualTo(wrapperView->leadingAnchor()),
        podcastItemsTable->trailingAnchor().constraintEqualTo(wrapperView->trailingAnchor()),
    });
}

void PodcastListPage::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    auto self = std::dynamic_pointer_cast<PodcastListPage>(shared_from_this());
    podcastItemsTable->setDataSource(self);
    podcastItemsTable->setTableDelegate(self);
    podcastItemsTable->setEstimatedRowHeight(kEstimatedRowHeight);
    podcastItemsTable->setRowHeight(TableView::kAutomaticDimension);
    registerNotifications(notifications, weak_from_this());
}

void PodcastListPage::adjustViewHeight(const notes::AdjustViewHeight& notification) {
    MAIN_THREAD_ONLY();
    const auto reduce = notification.reduceHeight;
    if (!reduce) return;
    scheduleMiniPlayerRoom(weak_from_this(), wrapperViewBottomConstraint, *reduce, kRaiseDelay);
}

void PodcastListPage::scrollToTop() { MAIN_THREAD_ONLY(); podcastItemsTable->setContentOffset({0, 0}, true); }

void PodcastListPage::recordChoice(const PodcastItem& item) const {
    auto& analytics = GoogleAnalyticsManager::shared();
    analytics.sendEvent("podcast", "item-selected", item.title, item.id);
    const bool stored = fileManager->isFileDownloaded(item);
    analytics.sendEvent("podcast", stored ? "item-played-offline" : "item-played", item.title, item.id);
    AppState::setAudioType(AudioType::podcast);
}

void PodcastListPage::startEpisode(const PodcastItem& item) {
    auto& player = PodcastService::shared();
    player.stop();
    PodcastManager::shared().setCurrentPodcastItem(item.id);
    // An address that is no URL, or not a web address, leaves the player without one: nothing plays, rather
    // than the episode loaded before under this one's title.
    player.setUrl(URL::make(item.url));
    player.play();
}


}  // namespace vemora
