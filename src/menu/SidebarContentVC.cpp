#include "menu/SidebarContentVC.h"

#include <utility>

#include "feeds/ChannelManager.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Storyboard.h"
#include "podcasts/PodcastManager.h"

namespace vemora {

using namespace platform;

void SidebarContentVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<SidebarContentVC>(); });
    storyboard.registerSegue(kStoryboardIdentifier, kMenuContentSegue, StoryboardSegue::Kind::Show,
                             kStoryboardIdentifier);
}

SidebarContentVC::SidebarContentVC() {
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
    contentTable = std::make_shared<TableView>();
    contentTable->setAccessibilityIdentifier("contentTable");
    contentTable->setBackgroundColor(Color::white());
    root->addSubview(contentTable);
    warningLabel = std::make_shared<Label>();
    warningLabel->setAccessibilityIdentifier("warningLabel");
    warningLabel->setText(kWarningText);
    warningLabel->setNumberOfLines(0);
    warningLabel->setFont(Font::system(15));
    warningLabel->setTextAlignment(TextAlignment::Center);
    warningLabel->setHidden(true);
    root->addSubview(warningLabel);
    LayoutConstraint::activate({
        contentTable->topAnchor().constraintEqualTo(root->topAnchor()),
        contentTable->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        contentTable->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        contentTable->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        warningLabel->topAnchor().constraintEqualTo(root->topAnchor(), 40),
        warningLabel->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        warningLabel->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -20),
    });
}

void SidebarContentVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SidebarContentVC>(shared_from_this());
    contentTable->setDataSource(self);
    contentTable->setTableDelegate(self);
    contentTable->registerCell(SidebarContentCell::kReuseIdentifier, [] { return std::make_shared<SidebarContentCell>(); });
    contentTable->setTableFooterView(std::make_shared<View>());
    configureContent();
    contentTable->reloadData();
    registerNotifications(notifications_, weak_from_this());
}

void SidebarContentVC::configureContent() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<SidebarContentVC> weak = std::static_pointer_cast<SidebarContentVC>(shared_from_this());
    auto showWarning = [weak](bool shown) {
        DispatchQueue::main().async([weak, shown] {
            if (auto self = weak.lock(); self && self->warningLabel) self->warningLabel->setHidden(!shown);
        });
    };
    if (contentType == "channel") {
        if (channels.empty()) channels = ChannelManager::shared().channels().value_or(std::vector<Channel>{});
        showWarning(false);
    } else if (contentType == "local-channel") {
        auto& locations = LocationService::shared();
        if (channels.empty()) channels = locations.getLocalChannels().value_or(std::vector<Channel>{});
        waitsForLocation_ = channels.empty() && !locations.currentLocation() && locations.isAuthorized();
        if (waitsForLocation_) locations.startUpdatingLocation();
        showWarning(channels.empty());
    } else {
        if (podcasts.empty()) podcasts = PodcastManager::shared().podcasts().value_or(std::vector<Podcast>{});
        showWarning(false);
    }
}

void SidebarContentVC::reloadSidebarContent() {
    MAIN_THREAD_ONLY();
    if (contentTable) contentTable->reloadData();
}

void SidebarContentVC::locationDidUpdate(const notes::LocationDidChange&) {
    MAIN_THREAD_ONLY();
    if (!std::exchange(waitsForLocation_, false)) return;
    configureContent();
    if (contentTable) contentTable->reloadData();
}

std::size_t SidebarContentVC::numberOfRows(TableView&, std::size_t) {
    return listsChannels() ? channels.size() : podcasts.size();
}

std::shared_ptr<TableViewCell> SidebarContentVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<SidebarContentCell>(
        tableView.dequeueReusableCell(SidebarContentCell::kReuseIdentifier, indexPath));
    const bool inRange = listsChannels() ? indexPath.item < channels.size() : indexPath.item < podcasts.size();
    if (!cell || !inRange) return std::make_shared<TableViewCell>();
    auto self = std::static_pointer_cast<SidebarContentVC>(shared_from_this());
    if (listsChannels()) {
        cell->configure(channels[indexPath.item], self);
    } else {
        cell->configure(podcasts[indexPath.item]);
    }
    cell->delegate = self;
    return cell;
}

void SidebarContentVC::didSelectRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    performSegue = false;
    if (listsChannels()) {
        channelSelected(indexPath.item);
    } else {
        podcastSelected(indexPath.item);
    }
    if (performSegue) ViewController::performSegue(kMenuContentSegue, shared_from_this());
    tableView.deselectRow(indexPath, false);
}

void SidebarContentVC::channelSelected(std::size_t row) {
    MAIN_THREAD_ONLY();
    if (row >= channels.size()) {
        performSegue = false;
        return;
    }
    const auto& channel = channels[row];
    navigationItemTitle = channel.name;
    if (!channel.isGroup) {
        performSegue = false;
        queuePosts({postOf<notes::ToggleMenu>(), postOf(notes::SetChannel{.channelId = channel.id, .autostart = true})});
        return;
    }
    // A group opens its members; one without any (as a local-channel list may hold) opens nothing.
    performSegue = contentType == "channel" && channel.channels.has_value();
}

void SidebarContentVC::podcastSelected(std::size_t row) {
    MAIN_THREAD_ONLY();
    if (row >= podcasts.size()) {
        performSegue = false;
        return;
    }
    const auto& podcast = podcasts[row];
    navigationItemTitle = podcast.title;
    if (!podcast.isGroup) {
        performSegue = false;
        queuePosts({postOf<notes::ToggleMenu>(), postOf(notes::SetPodcast{.podcastId = podcast.id})});
        return;
    }
    performSegue = podcast.podcasts.has_value();
}

void SidebarContentVC::prepare(StoryboardSegue& segue, const std::any&) {
    MAIN_THREAD_ONLY();
    if (segue.identifier() != kMenuContentSegue) return;
    auto destination = std::dynamic_pointer_cast<SidebarContentVC>(segue.destination());
    const auto selected = contentTable ? contentTable->indexPathForSelectedRow() : std::nullopt;
    if (!destination || !selected) return;
    destination->contentType = "";
    destination->navigationItemTitle = "";
    destination->performSegue = false;
    const std::size_t row = selected->item;
    if (contentType == "channel") {
        if (row < channels.size() && channels[row].channels) {
            destination->contentType = "channel";
            destination->channels = *channels[row].channels;
            destination->setTitle(channels[row].name);
        }
    } else if (row < podcasts.size() && podcasts[row].podcasts) {
        destination->contentType = "podcast";
        destination->podcasts = *podcasts[row].podcasts;
        destination->setTitle(podcasts[row].title);
    }
}

void SidebarContentVC::sidebarContentCellFavoriteTapped(SidebarContentCell&, Control&) {}

}  // namespace vemora
