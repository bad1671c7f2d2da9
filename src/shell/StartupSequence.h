#pragma once
// The start-up sequence the content container runs: the disclaimer splash with its loader; no connection shows
// the offline alert and marks the app offline; otherwise the settings feed is fetched, and its storing
// ("LoadContentNotification", on the network session's queue) fetches the channels feed. Loaded channels are
// presented on the main queue: the splash closes for a listener who approved the terms or asks the others for
// approval, "setupAd" is posted while the app is not ready, "setChannel" selects the start channel, the earlier
// favourites move into the cloud record once, and the live-TV poll starts; an offline alert still standing from
// an earlier run of the set-up goes first. The podcasts feed comes next; its
// request ending in any way makes the app ready, on the main queue and never before that presentation, however
// early the answer comes. A settings or channels fetch that fails is met like a missing
// connection: the same alert, whose "OK" runs the set-up again at once, and the offline mark that runs it again
// when the app returns to the foreground.
//
// The container owns the sequence, hands it "init" and "LoadContentNotification", and is the screen the splash
// and the alerts are presented from. Everything runs on the main queue, except loadContent and the feed
// completions (the network session's queue); appIsReady is written on the main queue and read from both.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class StartupSequence : public std::enable_shared_from_this<StartupSequence> {
public:
    explicit StartupSequence(ScreenServicesRef services) : services_(std::move(services)) {}

    static constexpr const char* kSplashScreenSegue = "splashScreenSegue";

    static constexpr const char* kOfflineAlertTitle = "Klarer ikke å få kontakt med tjeneren";
    static constexpr const char* kOfflineAlertMessage = "Vennligst se til at du er tilkoblet internett";
    static constexpr const char* kSettingsButtonTitle = "Innstillinger";
    static constexpr const char* kOkButtonTitle = "OK";

    // User-defaults keys.
    static constexpr const char* kDisclaimerVersionKey = "disclaimerVersion";
    static constexpr const char* kDisclaimerApprovedKey = "disclaimerApproved";

    // The sequence has finished: the loaded content has been presented and the podcasts request ended, in
    // whichever order they came. Set on the main queue; never returns to false.
    std::atomic<bool> appIsReady{false};
    // The value of the last showSplashScreen() call, handed to the splash.
    bool forceLoader = false;

    // The screen that performs kSplashScreenSegue and presents the alerts.
    void setScreen(const std::shared_ptr<platform::ViewController>& screen) { screen_ = screen; }

    // Handler of "init".
    void initialSetup();
    // The offline alert: "Innstillinger" opens the app's settings page, "OK" posts "init". Presented over whatever
    // the screen shows when `vc` is the screen, else by `vc`. Where the settings page cannot be opened, the alert
    // that says where the settings are kept posts "init" with its "OK" too. One at a time: while the last one
    // stands (or waits to come), a set-up run again shows no second one over it.
    void alert(const std::string& title, const std::string& message,
               const std::shared_ptr<platform::ViewController>& vc);
    void openAppSettings();
    // Handler of "LoadContentNotification" (network session's queue).
    void loadContent();
    void channelsDidLoad(bool success);
    void presentLoadedContent();
    // The podcasts request ended (any queue): the app becomes ready on the main queue, after the presentation.
    void podcastsDidLoad();
    void showSplashScreen(bool forceLoader);
    void saveDisclaimerVersion();
    bool loadDisclaimerApprovedState() const;
    std::optional<double> loadDisclaimerVersion() const;

private:
    void connectionFailed();
    // Presents over whatever is on top of the window's presentations (the splash, say) once no presentation is
    // under way.
    void presentOnTop(const std::shared_ptr<platform::ViewController>& controller);

    // Ready once both have happened (main queue).
    void markReadyOnceBothHappened();
    // The last offline alert is on screen and not going, or still waits to be presented (main queue).
    bool offlineAlertUp() const;
    // Takes the last offline alert away (or keeps it from coming, where it waits) once content has loaded.
    void dismissOfflineAlert();

    ScreenServicesRef services_;
    std::weak_ptr<platform::ViewController> screen_;
    // Main queue only: loaded content has been presented; the podcasts request has ended.
    bool contentPresented_ = false;
    bool podcastsAnswered_ = false;
    // The last offline alert, and whether it still waits for the screens to settle before it is presented.
    std::weak_ptr<platform::ViewController> offlineAlert_;
    bool offlineAlertPending_ = false;
};

}  // namespace vemora
