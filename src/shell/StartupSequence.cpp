#include "shell/StartupSequence.h"

#include <utility>
#include <variant>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "cloud/FirebaseManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/FeedFetcher.h"
#include "feeds/NetworkManager.h"
#include "feeds/Podcast.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertController.h"
#include "playback/LiveTVManager.h"
#include "podcasts/PodcastManager.h"
#include "ui/UIHelper.h"
#include "platform/ui/Application.h"

namespace vemora {

using namespace platform;

void StartupSequence::initialSetup() {
    showSplashScreen(true);
    const auto connection = asciiLowercased(services_->network().reach()->connectionText());
    if (connection == "no connection") {
        alert(kOfflineAlertTitle, kOfflineAlertMessage, screen_.lock());
        services_->state().setIsOffline(true);
        return;
    }
    services_->state().setIsOffline(false);
    std::weak_ptr<StartupSequence> weak = shared_from_this();
    services_->settings().fetchSettings([weak](bool stored) {
        if (stored) return;
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->connectionFailed();
        });
    });
}

void StartupSequence::connectionFailed() {
    alert(kOfflineAlertTitle, kOfflineAlertMessage, screen_.lock());
    services_->state().setIsOffline(true);
}

void StartupSequence::alert(const std::string& title, const std::string& message,
                            const std::shared_ptr<ViewController>& vc) {
    MAIN_THREAD_ONLY();
    // A set-up run again while the alert stands (the app back in the foreground, still offline) leaves it be.
    if (offlineAlertUp()) return;
    auto controller = std::make_shared<AlertController>(title, message, AlertController::Style::Alert);
    std::weak_ptr<StartupSequence> weak = shared_from_this();
    controller->addAction({kSettingsButtonTitle, AlertAction::Style::Default, [weak](const AlertAction&) {
                               if (auto self = weak.lock()) self->openAppSettings();
                           }});
    controller->addAction({kOkButtonTitle, AlertAction::Style::Default, [](const AlertAction&) {
                               queuePost<notes::Init>();
                           }});
    offlineAlert_ = controller;
    if (vc && vc == screen_.lock()) {
        offlineAlertPending_ = true;
        presentOnTop(controller);
    } else if (vc) {
        vc->present(controller, true);
    }
}

bool StartupSequence::offlineAlertUp() const {
    const auto shown = offlineAlert_.lock();
    if (!shown) return false;
    if (offlineAlertPending_) return true;
    return shown->presentingViewController() && !shown->isBeingDismissed();
}

void StartupSequence::dismissOfflineAlert() {
    MAIN_THREAD_ONLY();
    const auto shown = offlineAlert_.lock();
    offlineAlert_.reset();
    // One still waiting for the screens to settle is never presented (presentOnTop asks for it).
    offlineAlertPending_ = false;
    if (shown && shown->presentingViewController() && !shown->isBeingDismissed()) shown->dismiss(false);
}

void StartupSequence::presentOnTop(const std::shared_ptr<ViewController>& controller) {
    // Dismissed (or replaced) while it waited: the content came in the meantime.
    if (offlineAlert_.lock() != controller) return;
    const auto screen = screen_.lock();
    if (!screen) {
        offlineAlertPending_ = false;
        return;
    }
    // The screen sits inside the root screen, which presents the splash: the alert goes over whatever is on top
    // of the window's presentations, the splash included.
    const auto top = screen->topPresentedViewController();
    if (top->isBeingPresented() || top->isBeingDismissed()) {
        // The splash may still be sliding in or out: present once it has settled.
        std::weak_ptr<StartupSequence> weak = shared_from_this();
        DispatchQueue::main().asyncAfter(ViewController::kTransitionDuration, [weak, controller] {
            if (auto self = weak.lock()) self->presentOnTop(controller);
        });
        return;
    }
    offlineAlertPending_ = false;
    top->present(controller, true);
}

void StartupSequence::openAppSettings() {
    // Where the settings cannot be opened, the alert saying where they are kept takes the offline alert's place:
    // its "OK" runs the set-up again as the offline alert's does, so the splash never waits on nothing.
    if (auto screen = screen_.lock()) UIHelper::openAppSettings(screen, services_->application(), [] { queuePost<notes::Init>(); });
}

void StartupSequence::loadContent() {
    const auto settings = services_->settings().appSettings();
    if (!settings) return;
    std::weak_ptr<StartupSequence> weak = shared_from_this();
    sendFeedRequest(services_->urlSession(), settings->feeds.channels,
                    [weak, services = services_](std::optional<Data> body, std::optional<Error> error) {
        const bool transportFailed = error.has_value();
        const auto lastFeedText = services->channels().lastFeedText();
        const FeedRule rule{FeedShape::ArrayOfObjects, OnTransportError::CallBackWithNothing, lastFeedText.get()};
        auto outcome = readFeedResponse(rule, std::move(body), std::move(error));
        if (const auto* feed = std::get_if<Json>(&outcome)) {
            services->channels().storeLoadedChannels(Channel::list(*feed), [weak](bool success) {
                if (auto self = weak.lock()) self->channelsDidLoad(success);
            });
            return;
        }
        // A feed that answers as it did before leaves the catalogue read then, which serves as well. A failed
        // request, or an answer without channels, is met like a missing connection.
        const bool useCatalogue = !transportFailed && services->channels().channels().has_value();
        DispatchQueue::main().async([weak, useCatalogue] {
            auto self = weak.lock();
            if (!self) return;
            if (useCatalogue) {
                self->channelsDidLoad(true);
            } else {
                self->connectionFailed();
            }
        });
    });
}

void StartupSequence::channelsDidLoad(bool success) {
    if (!success) return;
    std::weak_ptr<StartupSequence> weak = shared_from_this();
    DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->presentLoadedContent();
    });
    const auto settings = services_->settings().appSettings();
    if (!settings || settings->feeds.podcasts.empty()) {
        podcastsDidLoad();
        return;
    }
    auto lastFeedText = services_->podcasts().lastFeedText();
    LastFeedText* last = lastFeedText.get();
    fetchFeed<std::vector<Podcast>>(
        settings->feeds.podcasts, {FeedShape::ArrayOfObjects, OnTransportError::CallBackWithNothing, last},
        [held = std::move(lastFeedText)](const Json& feed) { return Podcast::list(feed); },
        [weak, services = services_](std::optional<std::vector<Podcast>> podcasts) {
            services->podcasts().storeLoadedPodcasts(std::move(podcasts), [weak](bool) {
                if (auto self = weak.lock()) self->podcastsDidLoad();
            });
        });
}

void StartupSequence::presentLoadedContent() {
    MAIN_THREAD_ONLY();
    // The server answered after all (the set-up ran again once the network came back): an offline alert still
    // standing from before says what is no longer true, and would stand over the loaded content.
    dismissOfflineAlert();
    showSplashScreen(false);
    if (!appIsReady) post<notes::SetupAd>();
    if (const auto channel = services_->channels().currentChannel()) {
        post(notes::SetChannel{.channelId = channel->id});
    }
    services_->cloudUser().syncAWSFavorites();
    (void)services_->liveTV();
    contentPresented_ = true;
    markReadyOnceBothHappened();
}

void StartupSequence::podcastsDidLoad() {
    // The answer may come before the content it follows has been presented on the main queue; the app is ready
    // only after that presentation, which posts "setupAd" and lets a remembered channel win while it is not.
    std::weak_ptr<StartupSequence> weak = shared_from_this();
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->podcastsAnswered_ = true;
        self->markReadyOnceBothHappened();
    });
}

void StartupSequence::markReadyOnceBothHappened() {
    MAIN_THREAD_ONLY();
    if (contentPresented_ && podcastsAnswered_) appIsReady = true;
}

void StartupSequence::showSplashScreen(bool force) {
    forceLoader = force;
    const auto settings = services_->settings().appSettings();
    const double feedVersion = settings && settings->disclaimer.version ? *settings->disclaimer.version : 0.0;
    const auto storedVersion = loadDisclaimerVersion();
    const bool approved = loadDisclaimerApprovedState();
    const bool showing = services_->state().isShowingSplashScreen();

    bool present = false;
    if (!approved) {
        if (showing) {
            post(notes::ForceLoader{.forceLoader = force});
        } else {
            present = true;
        }
    } else if (showing) {
        post<notes::DismissSplashScreen>();
    } else {
        present = force || !storedVersion || *storedVersion != feedVersion;
    }
    if (present) {
        if (auto screen = screen_.lock()) screen->performSegue(kSplashScreenSegue);
        saveDisclaimerVersion();
    }
}

void StartupSequence::saveDisclaimerVersion() {
    const auto settings = services_->settings().appSettings();
    if (!settings || !settings->disclaimer.version) return;
    UserDefaults::standard().set(kDisclaimerVersionKey, *settings->disclaimer.version);
}

bool StartupSequence::loadDisclaimerApprovedState() const {
    return UserDefaults::standard().boolForKey(kDisclaimerApprovedKey).value_or(false);
}

std::optional<double> StartupSequence::loadDisclaimerVersion() const {
    const auto value = UserDefaults::standard().value(kDisclaimerVersionKey);
    return value ? value->asNumber() : std::nullopt;
}

}  // namespace vemora
