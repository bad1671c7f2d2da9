/*
 * Builds a test screen in code: three labels, two buttons, a 0.5 s repeating ticker and an
 * observer for "reloadPodcastItems". Every closure holds only a weak reference to the screen. A
 * play tap picks the catalogue's first podcast when none is current and plays its first episode.
 * If the episodes are not there yet, the tap sets playWhenLoaded_ so that the notification starts
 * playback once they arrive. The pause button calls the shared PodcastService directly. refresh
 * rewrites the labels from PodcastManager and PodcastService after each tick, notification and
 * action. The destructor removes the observer and stops the ticker.
 */
#include "tabs/PodcastTestScreen.h"

#include <cmath>
#include <string>

#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "ui/UIHelper.h"

namespace vemora {

using platform::Color;
using platform::Rect;

namespace {

// Centred text on at most two lines, named for the automation by `identifier`.
std::shared_ptr<platform::Label> makeLabel(Rect frame, const std::string& identifier, double size) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setFont(platform::Font::system(size));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setNumberOfLines(2);
    label->setAccessibilityIdentifier(identifier);
    return label;
}

std::shared_ptr<platform::Button> makeButton(Rect frame, const std::string& title, const std::string& identifier) {
    auto button = std::make_shared<platform::Button>(platform::Button::Type::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(Color::white());
    button->setBackgroundColor(Color{0.20, 0.42, 0.75, 1});
    button->layer().setCornerRadius(8);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

}  // namespace

void PodcastTestScreen::registerScene(platform::Storyboard& storyboard) {
    // Each instance of the scene is a new screen built with the default constructor.
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<PodcastTestScreen>(); });
}

PodcastTestScreen::~PodcastTestScreen() {
    // Both are created only in viewDidLoad, so a screen that was never shown holds neither.
    if (itemsToken_) notificationCenter().removeObserver(*itemsToken_);
    if (ticker_) ticker_->invalidate();
}

void PodcastTestScreen::viewDidLoad() {
    auto root = view();
    root->setBackgroundColor(Color::white());
    const double width = root->bounds().width();
    podcastLabel = makeLabel({20, 80, width - 40, 50}, "podcastLabel", 20);
    episodeLabel = makeLabel({20, 140, width - 40, 50}, "episodeLabel", 16);
    positionLabel = makeLabel({20, 200, width - 40, 30}, "positionLabel", 16);
    playButton = makeButton({width / 2 - 150, 260, 140, 44}, "Spill av", "playButton");
    pauseButton = makeButton({width / 2 + 10, 260, 140, 44}, "Pause", "pauseButton");
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             podcastLabel, episodeLabel, positionLabel, playButton, pauseButton}) {
        root->addSubview(view);
    }

    // shared_from_this needs the screen to be owned by a shared_ptr, which the factory in
    // registerScene provides. The weak captures let the screen be freed while the button, the
    // observer and the timer still hold their closures.
    std::weak_ptr<PodcastTestScreen> weak = std::static_pointer_cast<PodcastTestScreen>(shared_from_this());
    playButton->addAction(platform::ControlEvent::TouchUpInside, [weak](platform::Control&) {
        if (auto self = weak.lock()) self->playTapped();
    });
    pauseButton->addAction(platform::ControlEvent::TouchUpInside, [](platform::Control&) {
        PodcastService::shared().pause();
    });
    itemsToken_ = addNotificationObserver("reloadPodcastItems", nullptr, &platform::DispatchQueue::main(),
                                          [weak](const platform::PostedNotification&) {
                                              auto self = weak.lock();
                                              if (!self) return;
                                              // exchange reads the flag and clears it in one step.
                                              // Only the first episode list that arrives after a
                                              // waiting tap starts playback; later reloads only
                                              // refresh the labels.
                                              if (std::exchange(self->playWhenLoaded_, false)) self->playFirstEpisode();
                                              self->refresh();
                                          });
    // Ticks every 0.5 s so that the player's time and the saved position stay current while an
    // episode plays.
    ticker_ = platform::Timer::scheduledTimer(0.5, std::weak_ptr<void>(weak), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->refresh();
    });
    // Choosing at load starts the episode fetch early. The result is ignored here because
    // playTapped asks again.
    choosePodcast();
    refresh();
}

bool PodcastTestScreen::choosePodcast() {
    // A podcast that is already current is kept, and no new episode fetch is started for it.
    if (PodcastManager::shared().currentPodcast()) return true;
    const auto podcasts = PodcastManager::shared().flattenPodcasts();
    if (podcasts.empty()) return false;
    PodcastManager::shared().setCurrentPodcast(podcasts.front().id);
    PodcastManager::shared().loadPodcastItems();
    return true;
}

void PodcastTestScreen::playTapped() {
    const auto items = PodcastManager::shared().podcastItems();
    // When episodes are already listed, the tap plays at once.
    if (items && !items->empty()) return playFirstEpisode();
    // No episodes yet: play once they have come.
    playWhenLoaded_ = choosePodcast();
    // The tap has three outcomes. With no catalogue, the flag stays false and only the labels
    // change. With a podcast but no episode list yet, the tap waits for the notification. With an
    // empty list, the episodes are asked for again.
    if (playWhenLoaded_ && !items) return;
    if (playWhenLoaded_) PodcastManager::shared().loadPodcastItems();
    refresh();
}

void PodcastTestScreen::playFirstEpisode() {
    const auto items = PodcastManager::shared().podcastItems();
    if (!items || items->empty()) return;
    const auto& episode = items->front();
    auto& service = PodcastService::shared();
    const auto current = PodcastManager::shared().currentPodcastItem();
    // The URL is set only when the episode changes, so a repeated tap on the current episode calls
    // only play and keeps the loaded item.
    if (!current || current->id != episode.id) {
        service.stop();
        PodcastManager::shared().setCurrentPodcastItem(episode.id);
        service.setUrl(platform::URL::make(episode.url));
    }
    service.play();
    refresh();
}

void PodcastTestScreen::refresh() {
    if (!podcastLabel) return;
    const auto podcast = PodcastManager::shared().currentPodcast();
    podcastLabel->setText(podcast ? podcast->title : "Ingen podkaster er lastet ennå");
    const auto items = PodcastManager::shared().podcastItems();
    const auto episode = PodcastManager::shared().currentPodcastItem();
    if (episode) {
        episodeLabel->setText(episode->title);
    } else {
        // Before an episode is chosen, this label shows the first episode's title.
        episodeLabel->setText(items && !items->empty() ? items->front().title : "Ingen episode valgt");
    }
    std::string text;
    if (episode) {
        auto& service = PodcastService::shared();
        const auto item = service.currentItem();
        // NaN when there is no item leaves the time part empty. A finite 75.8 s reaches formatTime
        // as 75, because the cast truncates.
        const double now = item ? item->currentTime() : NAN;
        if (std::isfinite(now)) text = UIHelper::formatTime(static_cast<std::int64_t>(now));
        text += std::string(service.isPlaying() ? " spiller" : " står");
        // The saved position is read from the manager, separately from the player's live time
        // shown before it.
        text += " · lagret " +
                UIHelper::formatTime(static_cast<std::int64_t>(PodcastManager::shared().playbackPosition(episode->id)));
    }
    positionLabel->setText(text);
}

}  // namespace vemora
