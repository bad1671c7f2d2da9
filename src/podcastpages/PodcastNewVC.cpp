/*
 * Implements the episode list page on top of PodcastListPage: rows are counted and filled straight
 * from the podcast catalogue each time the table asks, and each row gets this page as its
 * delegate. Notifications registered in the constructor drive the reloads and the download
 * display. Choosing a row starts the episode, then posts to the player page in a fixed order. The
 * download handlers find a row by the episode's id through the catalogue's index and change only
 * rows in view.
 */
#include "podcastpages/PodcastNewVC.h"

#include <utility>

#include "app/DebugLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"
#include "platform/ui/Application.h"
#include "feeds/ChannelManager.h"

namespace vemora {

using namespace platform;

void PodcastNewVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    MAIN_THREAD_ONLY();
    // The storyboard builds a fresh page with the same services each time the scene is asked for.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<PodcastNewVC>(services); });
}

PodcastNewVC::PodcastNewVC(ScreenServicesRef services) : PodcastListPage(std::move(services)) {
    // The handlers are bound to this page by member pointer; the list is kept in `notifications`,
    // which the base page is left to register.
    notifications.push_back(Notification::of<notes::ReloadPodcastItems>(this, &PodcastNewVC::reloadPodcastItems));
    notifications.push_back(Notification::of<notes::ClearPodcastItemsList>(this, &PodcastNewVC::clearPodcastItemsList));
    notifications.push_back(Notification::of<notes::FileDownloadProgress>(this, &PodcastNewVC::fileDownloadProgress));
    notifications.push_back(Notification::of<notes::FileDownloaded>(this, &PodcastNewVC::fileDownloaded));
    notifications.push_back(Notification::of<notes::FileDownloadFailed>(this, &PodcastNewVC::fileDownloadFailed));
}

void PodcastNewVC::loadView() {
    MAIN_THREAD_ONLY();
    PodcastListPage::loadView();
    // The factory must be registered before the table first dequeues, or cellForRow would get no
    // PodcastNewCell and fall back to a plain row.
    podcastItemsTable()->registerCell(PodcastNewCell::kReuseIdentifier,
                                      [] { return std::make_shared<PodcastNewCell>(); });
}

void PodcastNewVC::reloadPodcastItems() {
    MAIN_THREAD_ONLY();
    podcastItemsTable()->reloadData();
    updateUI();
}

void PodcastNewVC::clearPodcastItemsList() {
    MAIN_THREAD_ONLY();
    podcastItemsTable()->reloadData();
}

void PodcastNewVC::updateUI() {
    MAIN_THREAD_ONLY();
    // Any player object, playing or paused, counts as a loaded episode and stops all four posts.
    if (services().podcastPlayer().player()) return;
    post(notes::ToggleMiniPlayer{.show = true});
    post(notes::AdjustViewHeight{.reduceHeight = false});
    post(notes::AdjustViewHeight{.reduceHeight = true});
    post<notes::ReloadDownloadedItemsList>();
}

std::size_t PodcastNewVC::numberOfRows(TableView&, std::size_t) {
    MAIN_THREAD_ONLY();
    const auto items = services().podcasts().podcastItems();
    // A catalogue with no list yet counts as zero rows, which is what keeps a previous podcast's
    // rows from showing after clearPodcastItemsList.
    return items ? items->size() : 0;
}

std::shared_ptr<TableViewCell> PodcastNewVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<PodcastNewCell>(
        tableView.dequeueReusableCell(PodcastNewCell::kReuseIdentifier, indexPath));
    const auto items = services().podcasts().podcastItems();
    // Returns a bare cell rather than failing when the table asks for a row the current list no
    // longer has.
    if (!cell || !items || indexPath.row() >= items->size()) return std::make_shared<TableViewCell>();
    auto self = std::static_pointer_cast<PodcastNewVC>(shared_from_this());
    // The row is configured before the delegate is set, so a link tap always finds this page once
    // the row is shown.
    cell->configure((*items)[indexPath.row()], self);
    cell->delegate = self;
    return cell;
}

void PodcastNewVC::didSelectRow(TableView&, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    const auto items = services().podcasts().podcastItems();
    if (!items || indexPath.row() >= items->size()) return;
    // The episode is copied out of the catalogue before recordChoice and startEpisode run.
    const PodcastItem item = (*items)[indexPath.row()];
    recordChoice(item);
    startEpisode(item);
    // The player page takes the episode before the player's own posts (queued by play()) arrive, and shows its
    // controls after them.
    post<notes::SetPodcastItem>();
    post<notes::PreparePodcastNowPlayingViewUpdate>();
    // Deferred to a later pass of the main queue so these two posts come after anything queued
    // meanwhile, including the player's own posts.
    DispatchQueue::main().async([] {
        post<notes::ShowPodcastControls>();
        post(notes::MoveToPage{.page = 0});
    });
}

void PodcastNewVC::linkInTextTapped(PodcastNewCell&, const std::string& url) {
    MAIN_THREAD_ONLY();
    UIHelper::openUrl(url, shared_from_this(), servicesRef());
}

std::shared_ptr<PodcastNewCell> PodcastNewVC::visibleCellOf(std::int64_t id) {
    const auto row = services().podcasts().indexOfPodcastItem(id);
    if (!row || !podcastItemsTable()) return nullptr;
    // The catalogue's index is used directly as the table row, in section 0.
    return std::dynamic_pointer_cast<PodcastNewCell>(podcastItemsTable()->cellForRow(IndexPath::forRow(*row)));
}

namespace {

// A download's outcome on its row: the button's image and tint, whether the button takes taps and the cover is
// enabled; the progress is hidden and back at 0.
void showDownloadOutcome(PodcastNewCell& cell, const char* image, Color tint, bool buttonTakesTaps, bool coverEnabled) {
    cell.downloadButton->setImage(Image::named(image));
    cell.downloadButton->setTintColor(tint);
    cell.downloadButton->setUserInteractionEnabled(buttonTakesTaps);
    cell.progressWrapperView->setHidden(true);
    cell.progressView->setProgress(0);
    cell.downloadButtonCover->setEnabled(coverEnabled);
}

}  // namespace

void PodcastNewVC::fileDownloaded(const notes::FileDownloaded& notification) {
    MAIN_THREAD_ONLY();
    const auto id = notification.id;
    if (!id) return;
    debugLog("file with id " + std::to_string(*id) + " downloaded");
    // Success shows a green check mark that no longer takes taps while the cover stays enabled.
    if (auto cell = visibleCellOf(*id)) showDownloadOutcome(*cell, "checkMark", colorFromHex("#5CAF00"), false, true);
}

void PodcastNewVC::fileDownloadFailed(const notes::FileDownloadFailed& notification) {
    MAIN_THREAD_ONLY();
    const auto id = notification.id;
    if (!id) return;
    debugLog("file with id " + std::to_string(*id) + " failed to download");
    // Failure puts the translucent black arrow back and lets the button take taps again, with the
    // cover disabled.
    if (auto cell = visibleCellOf(*id)) showDownloadOutcome(*cell, "downloadArrow", Color{0, 0, 0, 0.75}, true, false);
}

void PodcastNewVC::fileDownloadProgress(const notes::FileDownloadProgress& notification) {
    MAIN_THREAD_ONLY();
    // The dictionary holds an id and a share in percent: read each on its own.
    const auto id = notification.id;
    const auto progress = notification.progress;
    if (!id || !progress) return;
    // The percentage is divided by 100 to give the view its share.
    if (auto cell = visibleCellOf(*id)) cell->progressView->setProgress(*progress / 100);
}

}  // namespace vemora
