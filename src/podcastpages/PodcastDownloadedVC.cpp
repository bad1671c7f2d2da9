/*
 * Runs the stored-episode page. items_ holds the catalogue's episodes whose file the podcast
 * folder holds, and the table shows them as PodcastDownloadedCell rows. reloadDownloadedItemsList
 * empties the list, refills it and reloads the table; it runs on appearance and on the reload and
 * download notes. A deleted file instead removes only its own row, and the whole list is rebuilt
 * kRebuildDelay later once it runs empty. The page is each row's delegate: a delete tap opens a
 * confirmation whose OK asks the folder to delete the file. A chosen row goes through the base
 * page's recordChoice and startEpisode.
 */
#include "podcastpages/PodcastDownloadedVC.h"

#include <algorithm>
#include <utility>

#include "app/DebugLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Storyboard.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "ui/UIHelper.h"
#include "platform/ui/Application.h"
#include "feeds/ChannelManager.h"

namespace vemora {

using namespace platform;

void PodcastDownloadedVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    MAIN_THREAD_ONLY();
    storyboard.registerScene(kStoryboardIdentifier,
                             [services] { return std::make_shared<PodcastDownloadedVC>(services); });
}

PodcastDownloadedVC::PodcastDownloadedVC(ScreenServicesRef services) : PodcastListPage(std::move(services)) {
    // push_back keeps the base constructor's two observers. The base's viewDidLoad registers the
    // whole list, so entries must be added before it runs.
    notifications.push_back(
        Notification::of<notes::ReloadDownloadedItemsList>(this, &PodcastDownloadedVC::reloadDownloadedItemsList));
    // A finished download gets the same full rebuild as an explicit reload.
    notifications.push_back(Notification::of<notes::FileDownloaded>(this, &PodcastDownloadedVC::reloadDownloadedItemsList));
    notifications.push_back(Notification::of<notes::FileDeleteFailed>(this, &PodcastDownloadedVC::fileDeleteFailed));
    notifications.push_back(Notification::of<notes::FileDeleted>(this, &PodcastDownloadedVC::fileDeleted));
}

void PodcastDownloadedVC::loadView() {
    MAIN_THREAD_ONLY();
    PodcastListPage::loadView();
    podcastItemsTable()->registerCell(PodcastDownloadedCell::kReuseIdentifier,
                                      [] { return std::make_shared<PodcastDownloadedCell>(); });
}

void PodcastDownloadedVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    // items_ is filled before the base joins the table to the page, so the first data request
    // already sees the episodes.
    populateList();
    PodcastListPage::viewDidLoad();
}

void PodcastDownloadedVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    PodcastListPage::viewWillAppear(animated);
    // The list is rebuilt on each appearance, so files stored or deleted while the page was away
    // show up.
    reloadDownloadedItemsList();
}

void PodcastDownloadedVC::populateList() {
    MAIN_THREAD_ONLY();
    const auto episodes = services().podcasts().podcastItems();
    // When the catalogue has no list yet, items_ stays as it is, which is empty after a reload.
    if (!episodes) return;
    for (const auto& episode : *episodes) {
        // Appends in the catalogue's order. Calling this twice without clearing first would list
        // each episode twice.
        if (services().podcastFolder().isFileDownloaded(episode)) items_.push_back(episode);
    }
}

void PodcastDownloadedVC::reloadDownloadedItemsList() {
    MAIN_THREAD_ONLY();
    items_.clear();
    populateList();
    // The table is null before loadView; in that case only items_ changes.
    if (podcastItemsTable()) podcastItemsTable()->reloadData();
}

void PodcastDownloadedVC::fileDeleted(const notes::FileDeleted& notification) {
    MAIN_THREAD_ONLY();
    const auto id = notification.id;
    // A note without an id changes nothing.
    if (!id) return;
    debugLog("File with id " + std::to_string(*id) + " deleted");
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const PodcastItem& item) { return item.id == *id; });
    if (found == items_.end()) return;
    // The row index is taken before the erase. Example: a match at position 2 of 5 removes row 2
    // and leaves 4 rows, so the table and items_ stay in step.
    const auto row = static_cast<std::size_t>(found - items_.begin());
    items_.erase(found);
    // items_ already has one fewer entry here, which the table expects when it asks numberOfRows
    // during the delete.
    podcastItemsTable()->deleteRows({IndexPath::forRow(row)}, TableView::RowAnimation::Automatic);
    if (!items_.empty()) return;
    // Weak capture: a page that is gone within the 0.4 s delay is neither rebuilt nor kept alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(kRebuildDelay, [weak] {
        if (auto page = std::static_pointer_cast<PodcastDownloadedVC>(weak.lock())) page->reloadDownloadedItemsList();
    });
}

void PodcastDownloadedVC::fileDeleteFailed(const notes::FileDeleteFailed& notification) {
    MAIN_THREAD_ONLY();
    const auto id = notification.id;
    if (!id) return;
    // The failure is only logged; the row stays and the list is not rebuilt.
    debugLog("Failed to delete podcast item with id " + std::to_string(*id));
}

std::size_t PodcastDownloadedVC::numberOfRows(TableView&, std::size_t) {
    MAIN_THREAD_ONLY();
    return items_.size();
}

std::shared_ptr<TableViewCell> PodcastDownloadedVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<PodcastDownloadedCell>(
        tableView.dequeueReusableCell(PodcastDownloadedCell::kReuseIdentifier, indexPath));
    // A row past the end of items_, or a dequeued cell of another type, gets a plain empty cell
    // instead of an out-of-range read.
    if (!cell || indexPath.row() >= items_.size()) return std::make_shared<TableViewCell>();
    cell->configure(items_[indexPath.row()]);
    // Set on every dequeue, because the cell holds the page weakly.
    cell->delegate = std::static_pointer_cast<PodcastDownloadedVC>(shared_from_this());
    return cell;
}

void PodcastDownloadedVC::linkInTextTapped(PodcastDownloadedCell&, const std::string& url) {
    MAIN_THREAD_ONLY();
    UIHelper::openUrl(url, shared_from_this(), servicesRef());
}

void PodcastDownloadedVC::didSelectRow(TableView&, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    if (indexPath.row() >= items_.size()) return;
    // Copied, so it does not depend on items_ staying unchanged through the calls below.
    const PodcastItem item = items_[indexPath.row()];
    recordChoice(item);
    auto& player = services().podcastPlayer();
    const auto loaded = player.url();
    // Compares the player's loaded address, as text, with the episode's url. When no address is
    // loaded, the episode counts as a new one and is started.
    if (!loaded || loaded->absoluteString() != item.url) {
        startEpisode(item);
        post<notes::SetPodcastItem>();
        post<notes::PreparePodcastNowPlayingViewUpdate>();
        post<notes::ShowPodcastControls>();
        // Page 0 is where the player page comes to the front.
        post(notes::MoveToPage{.page = 0});
        return;
    }
    // The episode loaded already: shown, not resumed.
    post(notes::MoveToPage{.page = 0});
    // A playing episode is left alone; a paused one is only announced again.
    if (!player.isPlaying()) post<notes::SetPodcastItem>();
}

void PodcastDownloadedVC::podcastDeleteCellTapped(PodcastDownloadedCell& cell, Control&) {
    MAIN_THREAD_ONLY();
    auto alert = std::make_shared<AlertController>(std::string(kDeleteTitle), std::string(kDeleteMessage),
                                                   AlertController::Style::Alert);
    alert->addAction({"Avbryt", AlertAction::Style::Cancel, nullptr});
    // The episode the row shows now: a reload while the question is up may hand the row to another episode.
    const auto episode = cell.item;
    FileManager* files = &services().podcastFolder();
    // The action captures the episode copy and the folder pointer, not the cell, so reusing the
    // row before OK changes nothing.
    alert->addAction({"OK", AlertAction::Style::Destructive, [episode, files](const AlertAction&) {
                          // A row that was never configured makes OK do nothing. The row itself
                          // disappears later, through fileDeleted.
                          if (episode && files) files->deleteFile(*episode);
                      }});
    present(alert, true);
}

}  // namespace vemora
