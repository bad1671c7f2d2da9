/*
 * Runs one tab's list page: it fetches the tab's elements, shows them in a table with a row type
 * chosen by the tab's type, and serves the sponsor strips through the row number stored in each
 * strip's tag. News rows that have audio play through the shared clip player; a repeating timer
 * updates the elapsed time on visible rows while a clip plays, and notifications reset, reload,
 * resize and scroll the page. `items_` holds the list and `timeoutInterval_` records when it was
 * last loaded, so a reload only happens once the tab's timeout has passed. Notifications are
 * registered in viewDidLoad, after setup has connected the table.
 */
#include "tabs/ListVC.h"

#include <utility>

#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Storyboard.h"
#include "playback/AudioClipService.h"
#include "tabs/HistoryCell.h"
#include "tabs/ListCellMaster.h"
#include "tabs/ListLayout.h"
#include "tabs/NewsCell.h"
#include "telemetry/UsageLog.h"
#include "ui/UIHelper.h"
#include "ui/MiniPlayerRoom.h"

namespace vemora {

using namespace platform;
using namespace list_layout;

namespace {

constexpr const char* kHistory = "History";
constexpr const char* kNews = "News";
// Points: the line beside the times of a history list.
constexpr double kLineX = 66;

// Load times and timeout checks both use this clock, so their difference is in the same unit as
// the tab's timeout.
double now() { return Clock::current().now(); }

}  // namespace

void ListVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    // Each time the scene is instantiated, a new page is created with make_shared, which self()
    // and weak_from_this() depend on, and all pages share the same services.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<ListVC>(services); });
}

ListVC::ListVC(ScreenServicesRef services)
    : services_(std::move(services)), observedItem_(services_->clipPlayer().audioClipPlayerItem()) {
    notifications_ = {
        Notification::of<notes::ResetView>(this, &ListVC::resetView),
        Notification::of<notes::UpdateView>(this, &ListVC::updateView),
        Notification::of<notes::AdjustViewHeight>(this, &ListVC::adjustViewHeight),
        Notification::of<notes::ToggleAudioClipPlaybackButton>(this, &ListVC::toggleAudioClipPlaybackButton),
        Notification::of<notes::StatusBarTapped>(this, &ListVC::scrollToTop),
        Notification::of<notes::MediaPlayerItemDidPlayToEndTime>(this, &ListVC::playerDidFinishPlaying,
                                                                 observedItem_.get()),
    };
}

ListVC::~ListVC() {
    if (elapsedTimer_) elapsedTimer_->invalidate();
}

std::shared_ptr<ListVC> ListVC::self() { return std::static_pointer_cast<ListVC>(shared_from_this()); }

// ----- The view tree

void ListVC::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color::white());

    const MiniPlayerRoomWrapper wrapper(*root);
    const auto& wrapperView = wrapper.view();
    // Kept so adjustViewHeight can shrink the area above the mini player later.
    wrapperViewBottomConstraint_ = wrapper.bottom();

    lineView_ = std::make_shared<View>();
    lineView_->setBackgroundColor(colorFromHex(kSeparatorHex));
    itemsTableView_ = std::make_shared<TableView>();
    itemsTableView_->setBackgroundColor(Color::white());
    itemsTableView_->registerCell(ListCellMaster::kReuseIdentifier, [] { return std::make_shared<ListCellMaster>(); });
    itemsTableView_->registerCell(NewsCell::kReuseIdentifier, [] { return std::make_shared<NewsCell>(); });
    itemsTableView_->registerCell(HistoryCell::kReuseIdentifier, [] { return std::make_shared<HistoryCell>(); });
    spinner_ = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    warningLabel_ = platform::makeLabel(listLabel(Font::system(15), kSecondaryTextHex, 0));
    warningLabel_->setTextAlignment(TextAlignment::Center);

    for (const auto& view : std::vector<std::shared_ptr<View>>{itemsTableView_, lineView_, spinner_, warningLabel_}) {
        wrapperView->addSubview(view);
    }
    LayoutConstraint::activate({
        itemsTableView_->topAnchor().constraintEqualTo(wrapperView->topAnchor()),
        itemsTableView_->bottomAnchor().constraintEqualTo(wrapperView->bottomAnchor()),
        itemsTableView_->leadingAnchor().constraintEqualTo(wrapperView->leadingAnchor()),
        itemsTableView_->trailingAnchor().constraintEqualTo(wrapperView->trailingAnchor()),
        lineView_->topAnchor().constraintEqualTo(wrapperView->topAnchor()),
        lineView_->bottomAnchor().constraintEqualTo(wrapperView->bottomAnchor()),
        lineView_->leadingAnchor().constraintEqualTo(wrapperView->leadingAnchor(), kLineX),
        lineView_->widthAnchor().constraintEqualToConstant(1),
        spinner_->centerXAnchor().constraintEqualTo(wrapperView->centerXAnchor()),
        spinner_->centerYAnchor().constraintEqualTo(wrapperView->centerYAnchor()),
        warningLabel_->centerYAnchor().constraintEqualTo(wrapperView->centerYAnchor()),
        warningLabel_->leadingAnchor().constraintEqualTo(wrapperView->leadingAnchor(), 32),
        warningLabel_->trailingAnchor().constraintEqualTo(wrapperView->trailingAnchor(), -32),
    });
    // The line lies behind the rows' content: it shows between a history row's time and its image.
    lineView_->setUserInteractionEnabled(false);
    // Gives each view an accessibility identifier taken from its field name.
    nameOutlets();
}

void ListVC::nameOutlets() {
// Stringifies the field name and appends the underscore to reach the member, so itemsTableView
// becomes the identifier "itemsTableView" on itemsTableView_.
#define VEMORA_OUTLET(field) std::pair<const char*, std::shared_ptr<View>>(#field, field##_)
    for (const auto& [name, view] : {VEMORA_OUTLET(itemsTableView), VEMORA_OUTLET(lineView), VEMORA_OUTLET(spinner),
                                     VEMORA_OUTLET(warningLabel)}) {
        view->setAccessibilityIdentifier(name);
    }
#undef VEMORA_OUTLET
}

// ----- Life cycle and notifications

void ListVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    setup();
    // Registered after setup, so every notification handler finds the table already connected to
    // this page.
    registerNotifications(notifications_, weak_from_this());
}

void ListVC::setup() {
    MAIN_THREAD_ONLY();
    // The line stays invisible until itemsUpdated fades it in, and only for history lists.
    lineView_->setAlpha(0);
    auto page = self();
    itemsTableView_->setDataSource(page);
    itemsTableView_->setTableDelegate(page);
    itemsTableView_->setEstimatedRowHeight(ListCellMaster::kEstimatedRowHeight);
    // Rows for which heightForRow returns nothing are sized by their own sizeThatFits; 59 points
    // is used for them until they are measured.
    itemsTableView_->setRowHeight(TableView::kAutomaticDimension);
    warningLabel_->setText("");
    warningLabel_->setHidden(true);
}

void ListVC::updateView(const notes::UpdateView& notification) {
    MAIN_THREAD_ONLY();
    // A notification aimed at another tab is ignored; one with no tab index reaches every page.
    if (const auto index = notification.tabIndex; index && index != tabIndex_) {
        return;
    }
    // While a clip of this channel plays, a list on show keeps its rows in place (the playing row stays put); an
    // empty one (the pages were built again meanwhile) loads.
    if (checkAudioClipIsPlaying() && tab_ && tab_->type == kNews && !items_.empty()) {
        prepareForTimeUpdate();
        return;
    }
    // loadData still checks the timeout, so a list that is still fresh is not fetched again.
    loadData();
}

void ListVC::adjustViewHeight(const notes::AdjustViewHeight& notification) {
    MAIN_THREAD_ONLY();
    const auto reduce = notification.reduceHeight;
    if (!reduce) return;
    // After kReduceHeightDelay, the wrapper's bottom constraint is moved by the given amount.
    scheduleMiniPlayerRoom(self(), wrapperViewBottomConstraint_, *reduce, kReduceHeightDelay);
}

void ListVC::resetView() {
    MAIN_THREAD_ONLY();
    // With the list emptied and no load time left, the next loadData fetches without waiting for
    // the timeout.
    timeoutInterval_.reset();
    elapsedTimer_->invalidate();
    clearItemsView();
}

void ListVC::toggleAudioClipPlaybackButton(const notes::ToggleAudioClipPlaybackButton& notification) {
    MAIN_THREAD_ONLY();
    const auto state = notification.newButtonState;
    if (!state) return;
    std::weak_ptr<ListVC> weak = self();
    // Runs on a later main-queue turn and holds the page weakly, so a page that has gone by then
    // does nothing.
    DispatchQueue::main().async([weak] {
        auto page = weak.lock();
        if (!page) return;
        for (const auto& row : page->newsRowsInView()) page->showClipState(*row.cell, *row.element);
    });
    // Whatever played the clip (a row, the desktop panel, a call's end), its rows' time moves while it plays: the
    // clock that an end stopped starts again.
    if (!elapsedTimer_->isValid() && checkAudioClipIsPlaying() && listsClip()) prepareForTimeUpdate();
}

void ListVC::scrollToTop() { MAIN_THREAD_ONLY(); itemsTableView_->setContentOffset({0, 0}, true); }

void ListVC::playerDidFinishPlaying(const PostedNotification& ended) {
    MAIN_THREAD_ONLY();
    auto& clips = services_->clipPlayer();
    bool shown = false;
    for (const auto& row : newsRowsInView()) {
        if (!isClipOf(*row.element)) continue;
        // Each visible row of the clip is reset, and the timer is stopped because no row needs
        // time updates any more.
        row.cell->reset(clips);
        shown = true;
    }
    if (shown) {
        elapsedTimer_->invalidate();
        return;
    }
    // The clip's rows are out of view (or not on this page): the clip still goes back to its start, so that a tap
    // plays it again, and its row offers it again when it comes back (cellForRow).
    const auto player = clips.audioClipPlayer();
    const auto item = player ? player->currentItem() : nullptr;
    // If the ended item is not the player's current item, the clip is left as it is.
    if (!item || item.get() != ended.object) return;
    elapsedTimer_->invalidate();
    player->seek(0);
}

// ----- The list

bool ListVC::checkTimeToLoadData() const {
    MAIN_THREAD_ONLY();
    // An empty list or a missing load time always allows a load. Otherwise, with a load at 100 and
    // a timeout of 300, a check at 350 gives 250, which is not above 300, so no load; without a
    // tab the timeout is 0.
    if (items_.empty() || !timeoutInterval_) return true;
    return now() - *timeoutInterval_ > (tab_ ? tab_->timeout : 0);
}

void ListVC::loadData() {
    MAIN_THREAD_ONLY();
    if (!tab_ || !checkTimeToLoadData()) return;
    clearItemsView();
    // The time is recorded before the address check, so a tab without an address ends up showing
    // the empty list with no fetch.
    timeoutInterval_ = now();
    if (!tab_->url) return;

    std::weak_ptr<ActivityIndicator> weakSpinner = spinner_;
    DispatchQueue::main().async([weakSpinner] {
        if (auto view = weakSpinner.lock()) view->startAnimating();
    });
    std::weak_ptr<ListVC> weak = self();
    // The fetch result may arrive on another queue, so the page is only touched after switching to
    // the main queue, and only while it still exists.
    Element::fetchElements(*tab_->url, [weak](std::optional<std::vector<Element>> list) {
        DispatchQueue::main().async([weak, list = std::move(list)]() mutable {
            auto page = weak.lock();
            if (!page) return;
            // On failure the list stays empty, the load time stays at the request time, and the
            // warning appears only when the tab supplies support text.
            if (!list) {
                if (page->tab_ && page->tab_->supportText) {
                    page->warningLabel_->setText(*page->tab_->supportText);
                    page->warningLabel_->setHidden(false);
                }
            } else {
                page->items_ = std::move(*list);
                // Re-recorded when the list arrives, so the timeout is counted from the arrival.
                page->timeoutInterval_ = now();
                page->warningLabel_->setHidden(true);
                page->itemsUpdated();
            }
            page->spinner_->stopAnimating();
        });
    });
}

void ListVC::clearItemsView() {
    MAIN_THREAD_ONLY();
    items_.clear();
    itemsTableView_->reloadData();
    // Hidden so the next itemsUpdated can fade the table back in from 0.
    itemsTableView_->setAlpha(0);
    lineView_->setAlpha(0);
}

void ListVC::itemsUpdated() {
    MAIN_THREAD_ONLY();
    itemsTableView_->reloadData();
    const bool history = tab_ && tab_->type == kHistory;
    View::animate(kFadeInDuration, kFadeInDelay, [table = itemsTableView_, line = lineView_, history] {
        table->setAlpha(1);
        if (history) line->setAlpha(1);
    });
}

// ----- The clip

bool ListVC::checkAudioClipIsPlaying() const {
    MAIN_THREAD_ONLY();
    const auto channel = services_->channels().currentChannel();
    const auto& clips = services_->clipPlayer();
    // Without a current channel this is false; a clip from another channel also counts as not
    // playing.
    return channel && clips.isPlaying() && clips.audioClipChannelId() == channel->id;
}

void ListVC::toggleAudioPlayback(const std::string& url, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // A row that is not a news row, or is out of view (no cell), ignores the tap.
    if (!std::dynamic_pointer_cast<NewsCell>(itemsTableView_->cellForRow(indexPath))) return;
    // While any clip plays, a tap only pauses it, even if it is another row's clip; the paused
    // state is posted on a later main-queue turn.
    if (services_->clipPlayer().isPlaying()) {
        if (auto player = services_->clipPlayer().audioClipPlayer()) player->pause();
        DispatchQueue::main().async([services = services_] { services->clipPlayer().postPausedState(); });
        return;
    }
    if (const Element* element = elementAt(indexPath.row())) services_->clipPlayer().setAudioClipElement(*element);
    if (const auto channel = services_->channels().currentChannel()) {
        services_->clipPlayer().setAudioClipChannelId(channel->id);
    }
    // The element and channel are set before the URL and play, so the player already has them when
    // playback starts.
    services_->clipPlayer().setAudioClipUrl(url);
    services_->clipPlayer().play();
    prepareForTimeUpdate();
}

void ListVC::prepareForTimeUpdate() {
    MAIN_THREAD_ONLY();
    // The previous timer is stopped first, so only one repeating timer ever updates the rows.
    elapsedTimer_->invalidate();
    std::weak_ptr<ListVC> weak = self();
    elapsedTimer_ = Timer::scheduledTimer(kElapsedTimeInterval, std::weak_ptr<void>(weak), true, [weak](Timer&) {
        if (auto page = weak.lock()) page->updateTime();
    });
}

void ListVC::updateTime() {
    MAIN_THREAD_ONLY();
    for (const auto& row : newsRowsInView()) {
        if (isClipOf(*row.element)) row.cell->updateTime(services_->clipPlayer());
    }
}

std::vector<ListVC::NewsRow> ListVC::newsRowsInView() const {
    std::vector<NewsRow> rows;
    if (!itemsTableView_) return rows;
    for (std::size_t row = 0; row < items_.size(); ++row) {
        // Only rows the table currently shows come back as cells; the element pointers point into
        // `items_` and must be used before the list changes.
        if (auto cell = std::dynamic_pointer_cast<NewsCell>(itemsTableView_->cellForRow(IndexPath::forRow(row)))) {
            rows.push_back({std::move(cell), &items_[row]});
        }
    }
    return rows;
}

bool ListVC::isClipOf(const Element& element) const {
    // An element without an audio address never counts as the clip.
    return element.audioUrl && element.audioUrl == services_->clipPlayer().audioClipUrl();
}

bool ListVC::listsClip() const {
    for (const auto& element : items_) {
        if (isClipOf(element)) return true;
    }
    return false;
}

void ListVC::showClipState(NewsCell& cell, const Element& element) const {
    const bool held = isClipOf(element);
    // The pause sign appears only on the clip's own row while it plays in the current channel;
    // other rows show their duration, while the clip's row gets its elapsed time from updateTime.
    cell.togglePlaybackButton(wordOf(held && checkAudioClipIsPlaying() ? ButtonState::pause : ButtonState::play));
    if (!held) cell.showDuration(element);
}

// ----- Table, strips and sponsor taps

const Element* ListVC::elementAt(std::size_t row) const { return row < items_.size() ? &items_[row] : nullptr; }

std::size_t ListVC::numberOfRows(TableView&, std::size_t) { MAIN_THREAD_ONLY(); return items_.size(); }

std::shared_ptr<TableViewCell> ListVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    const Element* element = elementAt(indexPath.row());
    // A row outside the list gets a plain empty cell.
    if (!element) return std::make_shared<TableViewCell>();
    const std::string type = tab_ ? tab_->type : std::string{};
    // A history tab uses history rows for every element; a news tab uses news rows only for
    // elements with audio, and all other rows are master rows.
    if (type == kHistory) {
        auto cell = std::dynamic_pointer_cast<HistoryCell>(tableView.dequeueReusableCell(HistoryCell::kReuseIdentifier, indexPath));
        if (!cell) return std::make_shared<TableViewCell>();
        cell->configure(*element, screenImageLoader(services_));
        return cell;
    }
    if (type == kNews && element->audioUrl) {
        auto cell = std::dynamic_pointer_cast<NewsCell>(tableView.dequeueReusableCell(NewsCell::kReuseIdentifier, indexPath));
        if (!cell) return std::make_shared<TableViewCell>();
        cell->configure(*element, screenImageLoader(services_));
        // A row from the reuse queue keeps the image it showed, and a row may have missed the clip's states while
        // out of view.
        showClipState(*cell, *element);
        // A playing clip restarts the timer, so a row that comes back into view shows the running
        // time.
        if (checkAudioClipIsPlaying()) prepareForTimeUpdate();
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ListCellMaster>(
        tableView.dequeueReusableCell(ListCellMaster::kReuseIdentifier, indexPath));
    if (!cell) return std::make_shared<TableViewCell>();
    cell->configure(*element, screenImageLoader(services_));
    return cell;
}

std::optional<double> ListVC::heightForRow(TableView&, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    const Element* element = elementAt(indexPath.row());
    const std::string type = tab_ ? tab_->type : std::string{};
    if (type == kHistory) return HistoryCell::kRowHeight;
    // Fixed heights for history rows and audio news rows; returning nothing leaves every other row
    // to the table's automatic measurement.
    if (type == kNews && element && element->audioUrl) return NewsCell::kRowHeight;
    return std::nullopt;
}

void ListVC::willDisplayCell(TableView&, TableViewCell& cell, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // Wired as each row is displayed: a reused master row gets this row's number in its strip tag,
    // which sponsorsOfStrip uses to find the element.
    if (auto* master = dynamic_cast<ListCellMaster*>(&cell)) master->setSponsorDataSource(self(), indexPath.row());
}

void ListVC::didSelectRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    tableView.deselectRow(indexPath, false);
    const Element* element = elementAt(indexPath.row());
    if (!element) return;
    // An element with audio toggles its clip instead of opening its URL, even when it has both.
    if (element->audioUrl) {
        toggleAudioPlayback(*element->audioUrl, indexPath);
    } else if (element->url) {
        services_->usageLog().events().logSeenMetadata(LogMode::main, *element);
        UIHelper::openUrl(*element->url, self(), services_);
    }
}

const std::vector<Sponsor>* ListVC::sponsorsOfStrip(const CollectionView& strip) const {
    // A negative tag, or one past the end of the list, gives no sponsors and so an empty strip.
    if (strip.tag() < 0) return nullptr;
    const Element* element = elementAt(static_cast<std::size_t>(strip.tag()));
    return element && element->sponsors ? &*element->sponsors : nullptr;
}

std::size_t ListVC::numberOfItems(CollectionView& collectionView, std::size_t) {
    MAIN_THREAD_ONLY();
    const auto* sponsors = sponsorsOfStrip(collectionView);
    return sponsors ? sponsors->size() : 0;
}

std::shared_ptr<CollectionViewCell> ListVC::cellForItem(CollectionView& collectionView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    const auto* sponsors = sponsorsOfStrip(collectionView);
    auto cell = std::dynamic_pointer_cast<SponsorCell>(
        collectionView.dequeueReusableCell(SponsorCell::kReuseIdentifier, indexPath));
    // A missing list, a failed dequeue or an item past the list's end gives a plain empty cell.
    if (!sponsors || !cell || indexPath.item >= sponsors->size()) return std::make_shared<CollectionViewCell>();
    cell->configureCell((*sponsors)[indexPath.item], screenImageLoader(services_));
    // Taps on the logo reach SponsorCellTapped on this page.
    cell->delegate = self();
    return cell;
}

void ListVC::SponsorCellTapped(SponsorCell&, const std::string& url) {
    MAIN_THREAD_ONLY();
    UIHelper::openUrl(url, self(), services_);
}

}  // namespace vemora
