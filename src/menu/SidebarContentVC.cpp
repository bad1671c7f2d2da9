/*
 * Runs one list of the side menu. The list registers a show segue onto its own scene, so choosing
 * a group pushes another instance of the same list. When the view loads, configureContent fills
 * the rows once from the channel catalogue, the location service or the podcast catalogue, and
 * cellForRow configures one SidebarContentCell per row. Selecting a row goes through
 * channelSelected or podcastSelected, which set performSegue_; didSelectRow reads that flag to
 * decide whether to push, and prepare copies the chosen group's members into the new list. The two
 * notifications either only redraw the table or, after a location fix, fill it once more.
 */
#include "menu/SidebarContentVC.h"

#include <utility>

#include "feeds/ChannelManager.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewMaking.h"
#include "podcasts/PodcastManager.h"

namespace vemora {

using namespace platform;

void SidebarContentVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<SidebarContentVC>(services); });
    // The segue's destination is this same scene, so each group level is a new SidebarContentVC
    // that prepare fills.
    storyboard.registerSegue(kStoryboardIdentifier, kMenuContentSegue, StoryboardSegue::Kind::Show,
                             kStoryboardIdentifier);
}

SidebarContentVC::SidebarContentVC(ScreenServicesRef services) : services_(std::move(services)) {
    // These handlers are only listed here; viewDidLoad registers them through a weak reference, so
    // none runs before the view and its table exist.
    notifications_ = {
        Notification::of<notes::ReloadSidebarContent>(this, &SidebarContentVC::reloadSidebarContent),
        Notification::of<notes::LocationDidChange>(this, &SidebarContentVC::locationDidUpdate),
    };
}

void SidebarContentVC::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::white());
    contentTable_ = addView<TableView>(*root, "contentTable");
    contentTable_->setBackgroundColor(Color::white());
    // The warning starts hidden; only configureContent shows it, and only for an empty
    // local-channel list.
    warningLabel_ = addLabel(*root, "warningLabel", {Font::system(15), Color::black(), 0, TextAlignment::Center});
    warningLabel_->setText(kWarningText);
    warningLabel_->setHidden(true);
    LayoutConstraint::activate({
        contentTable_->topAnchor().constraintEqualTo(root->topAnchor()),
        contentTable_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        contentTable_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        contentTable_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        warningLabel_->topAnchor().constraintEqualTo(root->topAnchor(), 40),
        warningLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        warningLabel_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -20),
    });
}

void SidebarContentVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SidebarContentVC>(shared_from_this());
    contentTable_->setDataSource(self);
    contentTable_->setTableDelegate(self);
    contentTable_->registerCell(SidebarContentCell::kReuseIdentifier, [] { return std::make_shared<SidebarContentCell>(); });
    contentTable_->setTableFooterView(std::make_shared<View>());
    // The rows must be filled before the first reloadData, or the table would first draw zero
    // rows.
    configureContent();
    contentTable_->reloadData();
    registerNotifications(notifications_, weak_from_this());
}

void SidebarContentVC::configureContent() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<SidebarContentVC> weak = std::static_pointer_cast<SidebarContentVC>(shared_from_this());
    // The label changes on a later main-queue turn, and the weak reference makes the change a
    // no-op if the list is gone by then.
    auto showWarning = [weak](bool shown) {
        DispatchQueue::main().async([weak, shown] {
            if (auto self = weak.lock(); self && self->warningLabel_) self->warningLabel_->setHidden(!shown);
        });
    };
    if (contentType_ == "channel") {
        // Rows are read only when empty, so a nested list keeps the members prepare gave it; a
        // missing catalogue gives an empty list.
        if (channels_.empty()) channels_ = services_->channels().channels().value_or(std::vector<Channel>{});
        showWarning(false);
    } else if (contentType_ == "local-channel") {
        auto& locations = services_->location();
        if (channels_.empty()) channels_ = locations.getLocalChannels().value_or(std::vector<Channel>{});
        // The list waits only when it is empty, there is no fix and the app is authorized. For
        // example, no local channels, no location and authorization granted start location
        // updates, and the warning shows until the fix arrives.
        waitsForLocation_ = channels_.empty() && !locations.currentLocation() && locations.isAuthorized();
        if (waitsForLocation_) locations.startUpdatingLocation();
        showWarning(channels_.empty());
    } else {
        if (podcasts_.empty()) podcasts_ = services_->podcasts().podcasts().value_or(std::vector<Podcast>{});
        showWarning(false);
    }
}

void SidebarContentVC::reloadSidebarContent() {
    MAIN_THREAD_ONLY();
    // Only redraws the rows; it does not read them again. Before the view loads there is no table
    // and nothing happens.
    if (contentTable_) contentTable_->reloadData();
}

void SidebarContentVC::locationDidUpdate(const notes::LocationDidChange&) {
    MAIN_THREAD_ONLY();
    // The exchange clears the flag, so only the first fix after a request refills the list; later
    // fixes return here.
    if (!std::exchange(waitsForLocation_, false)) return;
    configureContent();
    if (contentTable_) contentTable_->reloadData();
}

std::size_t SidebarContentVC::numberOfRows(TableView&, std::size_t) {
    return listsChannels() ? channels_.size() : podcasts_.size();
}

std::shared_ptr<TableViewCell> SidebarContentVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<SidebarContentCell>(
        tableView.dequeueReusableCell(SidebarContentCell::kReuseIdentifier, indexPath));
    // An index beyond the current rows, or a dequeued cell of another type, gets a blank plain
    // cell.
    const bool inRange = listsChannels() ? indexPath.item < channels_.size() : indexPath.item < podcasts_.size();
    if (!cell || !inRange) return std::make_shared<TableViewCell>();
    auto self = std::static_pointer_cast<SidebarContentVC>(shared_from_this());
    if (listsChannels()) {
        // Only channel rows get the list itself; podcast rows are configured without it.
        cell->configure(channels_[indexPath.item], self, services_);
    } else {
        cell->configure(podcasts_[indexPath.item], services_);
    }
    cell->delegate = self;
    return cell;
}

void SidebarContentVC::didSelectRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // Reset first, so a stale flag from an earlier selection cannot push.
    performSegue_ = false;
    if (listsChannels()) {
        channelSelected(indexPath.item);
    } else {
        podcastSelected(indexPath.item);
    }
    // The push comes before the deselect because prepare reads the selected row; deselecting first
    // would leave the new list without members.
    if (performSegue_) ViewController::performSegue(kMenuContentSegue, shared_from_this());
    tableView.deselectRow(indexPath, false);
}

void SidebarContentVC::channelSelected(std::size_t row) {
    MAIN_THREAD_ONLY();
    if (row >= channels_.size()) {
        performSegue_ = false;
        return;
    }
    const auto& channel = channels_[row];
    navigationItemTitle_ = channel.name;
    // The name is kept for groups as well as single channels.
    if (!channel.isGroup) {
        performSegue_ = false;
        // Both posts are queued, not sent, in this order: the menu is toggled, then the channel is
        // set to start playing.
        queuePosts({postOf<notes::ToggleMenu>(), postOf(notes::SetChannel{.channelId = channel.id, .autostart = true})});
        return;
    }
    // A group opens its members; one without any (as a local-channel list may hold) opens nothing.
    performSegue_ = contentType_ == "channel" && channel.channels.has_value();
}

void SidebarContentVC::podcastSelected(std::size_t row) {
    MAIN_THREAD_ONLY();
    if (row >= podcasts_.size()) {
        performSegue_ = false;
        return;
    }
    const auto& podcast = podcasts_[row];
    navigationItemTitle_ = podcast.title;
    if (!podcast.isGroup) {
        performSegue_ = false;
        queuePosts({postOf<notes::ToggleMenu>(), postOf(notes::SetPodcast{.podcastId = podcast.id})});
        return;
    }
    // Unlike channels, a podcast group opens in any list type. Only the presence of the member
    // list is checked, so an empty one still opens.
    performSegue_ = podcast.podcasts.has_value();
}

void SidebarContentVC::prepare(StoryboardSegue& segue, const std::any&) {
    MAIN_THREAD_ONLY();
    if (segue.identifier() != kMenuContentSegue) return;
    auto destination = std::dynamic_pointer_cast<SidebarContentVC>(segue.destination());
    const auto selected = contentTable_ ? contentTable_->indexPathForSelectedRow() : std::nullopt;
    if (!destination || !selected) return;
    // The destination's fields are cleared first and filled only if the selected row still holds
    // members.
    destination->contentType_ = "";
    destination->navigationItemTitle_ = "";
    destination->performSegue_ = false;
    const std::size_t row = selected->item;
    if (contentType_ == "channel") {
        if (row < channels_.size() && channels_[row].channels) {
            destination->contentType_ = "channel";
            destination->channels_ = *channels_[row].channels;
            destination->setTitle(channels_[row].name);
        }
    } else if (row < podcasts_.size() && podcasts_[row].podcasts) {
        destination->contentType_ = "podcast";
        destination->podcasts_ = *podcasts_[row].podcasts;
        destination->setTitle(podcasts_[row].title);
    }
}

// Ignores the tap; nothing in the list changes the favourites.
void SidebarContentVC::sidebarContentCellFavoriteTapped(SidebarContentCell&, Control&) {}

}  // namespace vemora
