// The root screen's push messages: the arrival, the in-app banner and the routing by "px-type".

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "app/ProcessValues.h"
#include "cloud/FirebaseManager.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "shell/MainVC.h"
#include "telemetry/UsageLog.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"

namespace vemora {

using platform::Dictionary;
using platform::DispatchQueue;
using platform::Rect;
using platform::StatusBarStyle;
using platform::View;

namespace {

// A key of the payload as text; a value of another kind counts as missing.
std::optional<std::string> text(const Dictionary& payload, const std::string& key) {
    // A stored value of another type yields nothing here, so every caller that needs "px-type",
    // "px-url" or "px-id" does nothing when that key holds a number.
    return platform::stringValue(payload, key);
}

// "px-id" as a decimal integer.
std::optional<std::int64_t> pushedId(const Dictionary& payload) {
    const auto id = text(payload, "px-id");
    // A "px-id" that is present but does not parse as a decimal integer also yields nothing, so
    // showPodcast, showChannel and prepareForLiveVideo return early for it.
    return id ? platform::decimalInteger(*id) : std::nullopt;
}

}  // namespace

// ----- Arrival and banner

Rect MainVC::hiddenNotificationFrame() {
    MAIN_THREAD_ONLY();
    Rect frame = kNotificationFrame;
    // Moves the banner up by its own height, so it sits just above its shown place. For example, a
    // frame at y 0 with height 80 becomes y -80. Both slide animations start or end there.
    frame.origin.y -= frame.size.height;
    return frame;
}

void MainVC::remoteNotificationReceived(const std::optional<notes::RemoteNotificationReceived>& notification) {
    MAIN_THREAD_ONLY();
    bool inBackground = false;
    // A missing notification, or one without the background flag, counts as a foreground arrival,
    // so the banner shows instead of routing.
    if (notification) inBackground = notification->appIsInBackground.value_or(false);
    handleNotificationWithAppIsInBackground(inBackground);
}

void MainVC::handleNotificationWithAppIsInBackground(bool appIsInBackground) {
    MAIN_THREAD_ONLY();
    // The payload comes from the app state, not from the notification object, and nothing at all
    // happens while none is stored.
    const auto payload = services_->state().notificationData();
    if (!payload) return;
    // The banner is reset before every arrival: colour, empty labels, hidden frame, and any
    // dismiss timer cancelled. This keeps a previous banner's text or timer from carrying over.
    setupNotificationView();
    // A receipt is logged only when "px-notification" is present as text, and that text becomes
    // the record's notification id.
    if (const auto id = text(*payload, "px-notification")) {
        auto& usageLog = services_->usageLog();
        UsageLogRecord record(LogMode::main, usageLog.environment());
        record._notificationId = *id;
        record._action = LogAction::notificationReceived;
        usageLog.delivery().send(record);
    }
    // In the foreground the banner only shows, and routing waits for a tap through
    // notificationTapHandler. In the background the type routes directly after
    // kBackgroundRouteDelay.
    if (!appIsInBackground) {
        showNotification(*payload);
        return;
    }
    const auto type = text(*payload, "px-type");
    if (!type) return;
    DispatchQueue::main().asyncAfter(kBackgroundRouteDelay,
                                     [weak = std::weak_ptr<MainVC>(self()), type = *type, payload = *payload] {
                                         if (auto strong = weak.lock()) strong->routeTappedNotification(type, payload);
                                     });
}

void MainVC::setupNotificationView() {
    MAIN_THREAD_ONLY();
    const auto mainChannel = services_->channels().mainChannel();
    notificationView_->setBackgroundColor(
        colorFromHex(mainChannel ? std::string_view(mainChannel->mainColor) : std::string_view(globalTintColorHex)));
    notificationTitleLabel_->setText("");
    notificationMessageLabel_->setText("");
    notificationView_->setHidden(true);
    hideNotificationWithAnimate(false);
}

void MainVC::showNotification(const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    std::string title;
    std::string message;
    // Alert fields win over the top-level "title", and the message comes only from aps.alert.body.
    // For example, {"title":"A","aps":{"alert":{"title":"B"}}} shows "B" with an empty message.
    if (const auto topTitle = text(payload, "title")) title = *topTitle;
    if (const auto* aps = platform::dictionaryValue(payload, "aps")) {
        if (const auto* alert = platform::dictionaryValue(*aps, "alert")) {
            if (const auto alertTitle = text(*alert, "title")) title = *alertTitle;
            if (const auto body = text(*alert, "body")) message = *body;
        }
    }
    notificationTitleLabel_->setText(title);
    notificationMessageLabel_->setText(message);
    // With both texts empty the banner stays hidden and no dismiss timer starts.
    if (title.empty() && message.empty()) return;
    notificationView_->setHidden(false);
    services_->application().setStatusBarStyle(StatusBarStyle::LightContent, false);
    View::animate(kNotificationAnimationDuration, 0, {platform::AnimationCurve::EaseOut}, [this] {
        notificationView_->setFrame(kNotificationFrame);
        // The timer is started from inside the animation block, so timeToDismissNotification_
        // counts from the start of the slide-in.
        startNotificationDismissTimer();
    });
}

void MainVC::startNotificationDismissTimer() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<MainVC> weak = self();
    // The timer does not repeat and holds the screen weakly. A timer from an earlier banner has
    // already been invalidated by setupNotificationView's hide.
    notificationDismissTimer_ = platform::Timer::scheduledTimer(timeToDismissNotification_, weak, false,
                                                              [weak](platform::Timer&) {
                                                                  if (auto strong = weak.lock()) {
                                                                      strong->hideNotificationFromTimer();
                                                                  }
                                                              });
}

void MainVC::hideNotificationWithAnimate(bool animate) {
    MAIN_THREAD_ONLY();
    if (notificationDismissTimer_) {
        // Invalidated first, so a pending timer cannot run a second hide after this one.
        notificationDismissTimer_->invalidate();
        notificationDismissTimer_.reset();
    }
    if (animate) {
        std::weak_ptr<MainVC> weak = self();
        View::animate(
            kNotificationAnimationDuration, 0, {platform::AnimationCurve::EaseOut},
            [this] { notificationView_->setFrame(hiddenNotificationFrame()); },
            [weak](bool) {
                auto strong = weak.lock();
                if (!strong) return;
                strong->services_->application().setStatusBarStyle(StatusBarStyle::Default, true);
                strong->notificationView_->setHidden(true);
            });
        return;
    }
    // Without animation the frame jumps to its hidden place, so the next showNotification slides
    // in from above again.
    View::performWithoutAnimation([this] { notificationView_->setFrame(hiddenNotificationFrame()); });
    services_->application().setStatusBarStyle(StatusBarStyle::Default, false);
    notificationView_->setHidden(true);
}

void MainVC::hideNotificationFromTimer() { MAIN_THREAD_ONLY(); hideNotificationWithAnimate(true); }

void MainVC::dismissNotificationButtonTapped() { MAIN_THREAD_ONLY(); hideNotificationWithAnimate(true); }

void MainVC::notificationTapHandler() {
    MAIN_THREAD_ONLY();
    // A tap hides the banner at once, then routes by the payload stored in the app state, not by
    // what the banner displayed.
    hideNotificationWithAnimate(false);
    const auto payload = services_->state().notificationData();
    if (!payload) return;
    const auto type = text(*payload, "px-type");
    if (!type) return;
    route(*type, *payload);
}

// ----- Routing

void MainVC::routeTappedNotification(const std::string& type, const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    debugLog("notification was tapped");
    route(type, payload);
}

void MainVC::route(const std::string& type, const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    // Types match exactly, so an unknown or differently cased "px-type" does nothing. "message"
    // only hides the banner, and "update" only reconnects to FCM.
    if (type == "podcast") {
        showPodcast(payload);
    } else if (type == "channel") {
        showChannel(payload);
    } else if (type == "tab") {
        showTab(payload);
    } else if (type == "livevideo") {
        prepareForLiveVideo(payload);
    } else if (type == "url") {
        showWebView(payload);
    } else if (type == "newsbreak") {
        showNewsbreak(payload);
    } else if (type == "appversion") {
        showNewAppVersionAlert();
    } else if (type == "message") {
        showMessage(payload);
    } else if (type == "update") {
        services_->cloudUser().reconnectToFCM();
    }
}

void MainVC::showPodcast(const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    const auto id = pushedId(payload);
    if (!id) return;
    // The two posts are queued in order: the podcast is set before the menu hides.
    queuePosts({postOf(notes::SetPodcast{.podcastId = *id}), postOf<notes::HideMenu>()});
}

void MainVC::showChannel(const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    const auto id = pushedId(payload);
    if (!id) return;
    // Autostart is true, so a pushed channel always starts playing.
    queuePosts({postOf(notes::SetChannel{.channelId = *id, .autostart = true}), postOf<notes::HideMenu>()});
}

void MainVC::showTab(const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    // The channel id is read as an integer and the tab id as text, and both are required.
    // Autostart copies whether the radio plays now, so a tab push never starts a silent player.
    const auto channelId = platform::intValue(payload, "px-channelid");
    const auto tabId = text(payload, "px-id");
    if (!channelId || !tabId) return;
    const bool autostart = services_->radio().isPlaying();
    queuePosts({postOf(notes::SetChannel{.channelId = *channelId, .autostart = autostart, .tabId = *tabId}),
                postOf<notes::HideMenu>()});
}

void MainVC::prepareForLiveVideo(const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    const auto id = pushedId(payload);
    if (!id) return;
    const auto current = services_->channels().currentChannel();
    if (!current) return;
    // The channel's page plays the broadcast, so its pages come up first: another channel's, or a podcast's,
    // make way for them.
    const bool channelShown = services_->state().contentType() == ContentType::channel;
    // The switch is queued when the pushed channel differs or a non-channel page shows. For
    // example, current 5, pushed 5 and a podcast page shown still queues a switch.
    if (current->id != *id || !channelShown) {
        queuePosts({postOf(notes::SetChannel{.channelId = *id}), postOf<notes::HideMenu>()});
    }
    auto& manager = services_->liveTV();
    const auto live = manager.liveTV();
    // Only a state stored for the asked channel says whether that channel is live now. The now-playing page
    // plays the broadcast itself (after its pre-roll ad); its address is never a page for the browser.
    if (live && live->isLive && live->channelId == *id) {
        queuePost<notes::PlayLiveVideo>();
        queueRadioFollowsPages();
        return;
    }
    // Behind the switch queued above, so that the load asks for the pushed channel.
    DispatchQueue::main().async([id = *id, services = services_] {
        services->liveTV().setAdditionalCheckId(id);
        services->liveTV().load();
    });
    // The radio that plays another channel waits for the feed's answer (showLiveVideoFor); without one in time
    // it follows the pages all the same.
    if (current->id != *id && services_->radio().isPlaying()) {
        DispatchQueue::main().asyncAfter(kLiveVideoAnswerWait, [weak = std::weak_ptr<MainVC>(self()), id = *id] {
            if (auto strong = weak.lock()) strong->radioFollowsPages(id);
        });
    }
}

void MainVC::showLiveVideoFor() {
    MAIN_THREAD_ONLY();
    // This is the path taken when the live feed answers that the channel is live: the video is
    // queued first, then the radio check.
    queuePost<notes::PlayLiveVideo>();
    queueRadioFollowsPages();
}

void MainVC::queueRadioFollowsPages() {
    MAIN_THREAD_ONLY();
    // After the live video's turn: a video that came has stopped the radio, so only a radio left playing follows.
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        if (auto strong = weak.lock()) strong->radioFollowsPages(std::nullopt);
    });
}

void MainVC::radioFollowsPages(std::optional<std::int64_t> channelId) {
    MAIN_THREAD_ONLY();
    auto& radio = services_->radio();
    // Nothing happens while the radio is silent or a non-channel page shows.
    if (!radio.isPlaying() || services_->state().contentType() != ContentType::channel) return;
    const auto current = services_->channels().currentChannel();
    const auto playing = radio.playingChannel();
    // Nothing happens either when the radio already plays the pages' channel.
    if (!current || !playing || playing->id == current->id) return;
    // A wait that ends after the listener chose yet another channel leaves their choice alone.
    if (channelId && current->id != *channelId) return;
    // As the play button does: the pages' channel starts, a switch from the one that played.
    post(notes::UpdateAutostartRadioFlag{.autostart = true});
    post<notes::PlayRadio>();
}

void MainVC::showWebView(const Dictionary& payload) {
    MAIN_THREAD_ONLY();
    // The in-app browser opens web addresses only (http and https); anything else opens nothing.
    if (const auto url = text(payload, "px-url")) UIHelper::openUrl(*url, shared_from_this(), services_);
}

// A newsbreak opens exactly as a "url" push does, reading "px-url".
void MainVC::showNewsbreak(const Dictionary& payload) { MAIN_THREAD_ONLY(); showWebView(payload); }

void MainVC::showMessage(const Dictionary&) { MAIN_THREAD_ONLY(); hideNotificationWithAnimate(false); }

std::optional<std::string> MainVC::storePageAddress() {
    MAIN_THREAD_ONLY();
    const auto appId = Configuration::appId();
    const auto host = Configuration::storeWebHost();
    // Without an app id or a store host there is no address, and the version alert does nothing.
    if (!appId || host.empty()) return std::nullopt;
    return "https://" + host + "/no/app/id" + *appId;
}

void MainVC::showNewAppVersionAlert() {
    MAIN_THREAD_ONLY();
    const auto address = storePageAddress();
    if (!address) return;
    auto& application = services_->application();
    // The address opens only when the application reports that it can open it; otherwise nothing
    // happens.
    if (application.canOpenURL(*address)) application.openURL(*address);
}

}  // namespace vemora
