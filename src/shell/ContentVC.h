#pragma once
// The content container: the screen inside the root container that runs the start-up sequence, holds the
// pages of the current channel and starts the radio.
//
// Start-up: the container owns its StartupSequence (the splash, the connection check, the settings, channels
// and podcasts feeds) and hands it "init" and "LoadContentNotification"; the sequence's operations and values
// are the container's too. The observers are registered before the first set-up starts any fetch; the first
// set-up runs when the screen first comes on screen, since the splash is presented from it.
//
// Until the app is ready, a remembered channel (the user setting) wins over the channel asked for.
//
// The radio: playRadio starts the current channel's stream at the quality the connection allows (falling back
// to "low", "medium" and "high", in that order) when the listener asked for audio (autostartRadio), and
// otherwise only shows what is on air. A stream already playing the chosen address is not restarted.
//
// The pages: until the channel's tab pages are built by the page menu, the container shows the now-playing
// page of the current channel, filling its content area.
//
// Everything runs on the main queue, except loadContent and the feed completions (the network session's
// queue); appIsReady is read and written from both.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "shell/StartupSequence.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class ContentVC : public platform::ViewController {
    // First, so that the members referring to its values can be bound.
    const std::shared_ptr<StartupSequence> startup_ = std::make_shared<StartupSequence>();

public:
    static constexpr const char* kStoryboardIdentifier = "ContentVC";
    static constexpr const char* kSplashScreenSegue = StartupSequence::kSplashScreenSegue;

    static constexpr const char* kOfflineAlertTitle = StartupSequence::kOfflineAlertTitle;
    static constexpr const char* kOfflineAlertMessage = StartupSequence::kOfflineAlertMessage;
    static constexpr const char* kSettingsButtonTitle = StartupSequence::kSettingsButtonTitle;
    static constexpr const char* kOkButtonTitle = StartupSequence::kOkButtonTitle;

    // User-defaults keys.
    static constexpr const char* kDisclaimerVersionKey = StartupSequence::kDisclaimerVersionKey;
    static constexpr const char* kDisclaimerApprovedKey = StartupSequence::kDisclaimerApprovedKey;

    // The title of the now-playing page when the channel has no page of its own.
    static constexpr const char* kOnAirTitle = "På lufta";

    // Registers this screen, the splash and the segue between them in `storyboard`.
    static void registerScenes(platform::Storyboard& storyboard);

    ContentVC();

    // ----- Outlets (the mini player and the cast controls are laid out here and filled in by their own work)
    std::shared_ptr<platform::View> miniPlayerView;
    std::shared_ptr<platform::Label> miniPlayerTitleLabel;
    std::shared_ptr<platform::Label> miniPlayerSubtitleLabel;
    std::shared_ptr<platform::Label> miniPlayerLargeTitleLabel;
    std::shared_ptr<platform::Button> miniPlayerPlaybackButton;
    std::shared_ptr<platform::View> contentView;
    std::shared_ptr<platform::View> castMiniPlayer;
    std::shared_ptr<platform::LayoutConstraint> miniPlayerBorderHeightConstraint;
    std::shared_ptr<platform::LayoutConstraint> miniPlayerBottomConstraint;
    std::shared_ptr<platform::LayoutConstraint> castMiniPlayerHeightConstraint;

    // ----- State
    // The page screens made so far, with their tab type; each type is made once and kept.
    std::vector<std::pair<std::string, std::shared_ptr<platform::ViewController>>> controllers;
    bool constrainMiniPlayerVisible = false;
    std::vector<std::string> tabTypes;
    // The title of the tab the next build of a channel's pages opens.
    std::string selectTabTitle;
    // The start-up sequence has finished: the podcasts request ended. Never returns to false.
    std::atomic<bool>& appIsReady = startup_->appIsReady;
    // Whether building a channel's pages starts the radio.
    bool autostartRadio = false;
    // The value of the last showSplashScreen() call, handed to the splash.
    bool& forceLoader = startup_->forceLoader;
    bool currentTabIsNowPlaying = false;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepare(platform::StoryboardSegue& segue, const std::any& sender) override;

    // ----- Start-up (StartupSequence)
    StartupSequence& startup() { return *startup_; }
    // Handler of "init".
    void initialSetup() { startup_->initialSetup(); }
    // The offline alert: "Innstillinger" opens the app's settings page, "OK" posts "init".
    void alert(const std::string& title, const std::string& message,
               const std::shared_ptr<platform::ViewController>& vc) {
        startup_->alert(title, message, vc);
    }
    void openAppSettings() { startup_->openAppSettings(); }
    // Handler of "LoadContentNotification" (network session's queue).
    void loadContent() { startup_->loadContent(); }
    void channelsDidLoad(bool success) { startup_->channelsDidLoad(success); }
    void presentLoadedContent() { startup_->presentLoadedContent(); }
    void podcastsDidLoad() { startup_->podcastsDidLoad(); }
    void showSplashScreen(bool force) { startup_->showSplashScreen(force); }
    void saveDisclaimerVersion() { startup_->saveDisclaimerVersion(); }
    bool loadDisclaimerApprovedState() const { return startup_->loadDisclaimerApprovedState(); }
    std::optional<double> loadDisclaimerVersion() const { return startup_->loadDisclaimerVersion(); }

    // ----- Channels and pages
    // Handler of "setChannel" ({"channelId": Int, "autostart": Bool, "tabId": String}).
    void setChannel(const std::optional<PostedNotification>& notification);
    void configureChannelContent();
    void clearPageMenu();
    // The page of a tab type: made from the storyboard the first time, kept afterwards.
    std::shared_ptr<platform::ViewController> loadViewControllerWithType(const std::string& type);
    // The notices of a page shown for the channel tab at `index`.
    void didMoveToPage(std::int64_t index);
    void setGlobalTintColor();

    // ----- Radio
    // Handler of "playRadio".
    void playRadio();
    // The address of the first "aac" stream of `quality`, else of the first "mp3" stream of it; nothing else.
    static std::optional<std::string> selectStream(const std::vector<Stream>& streams, const std::string& quality);
    // The stream to play for the asked quality: that quality, then "low", "medium" and "high".
    static std::optional<std::string> chooseStream(const std::vector<Stream>& streams, const std::string& quality);
    void startRadio(const std::string& url, const std::string& quality);
    // Handler of "updateAutostartRadioFlag" ({"autostart": Bool}).
    void updateAutostartRadioFlag(const PostedNotification& notification);
    void updatePodcastItemPlayBackHasBegunStatus();

    // The page shown now, for checks and for the automation.
    std::shared_ptr<platform::ViewController> currentPage() const { return currentPage_; }

private:
    void showPage(const std::shared_ptr<platform::ViewController>& page);

    std::vector<Notification> notifications_;
    bool firstSetupDone_ = false;
    std::shared_ptr<platform::ViewController> currentPage_;
};

}  // namespace vemora
