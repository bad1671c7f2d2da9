#pragma once
// The content container: the screen inside the root container that runs the start-up sequence, holds the
// pages of the current channel and starts the radio.
//
// Start-up: the container owns its StartupSequence (the splash, the connection check, the settings, channels
// and podcasts feeds) and hands it "init" and "LoadContentNotification"; the sequence's operations and values
// are the container's too. The observers are registered before the first set-up starts any fetch; the first
// set-up runs when the screen first comes on screen, since the splash is presented from it.
//
// Until the app is ready, a remembered channel (the user setting) wins over the channel asked for, when the
// catalogue holds it: one gone from the channels feed leaves the start on the channel asked for.
//
// The radio: playRadio starts the current channel's stream at the quality the connection allows (falling back
// to "low", "medium" and "high", in that order) when the listener asked for audio (autostartRadio, or the
// channel's stream plays already), and otherwise only shows what is on air. A stream already playing the chosen
// address is not restarted: what is on air is published again (or the channel's name stands in), so a page
// built anew shows it; a stream of another address (a new quality, another connection) starts in its place. A
// channel without an "aac" or "mp3" stream starts nothing, on every road to it: the radio that plays stops
// (another channel's sound never goes on under its pages), its address is forgotten and the radio page says
// that the channel cannot be played. Offline a stream that still plays is left alone.
//
// The pages: the current channel's usable tabs, or a podcast's two pages, stand side by side in a page menu
// that fills the content area. Each page screen comes from the storyboard once and is kept: per tab type and
// per occurrence of that type in a channel, so two tabs of one type get a screen each. A page is joined to its
// tab through its own tabIndex (its tab's position in the channel's tab list, counting tabs that made no
// page), so a tab that makes no page never shifts the later pages onto their neighbour's tab. Every build
// first queues "resetView", and after every completed page change (and once right after a build) the
// container queues the notices the pages and the mini player act on. The page menu a build replaces is taken
// down whole: off the screen, out of the children, its tap timer stopped and its delegate cleared.
//
// The mini player: a 40-point strip under the pages with a 0.5-point line on top, showing the on-air element
// (one larger title when the subtitle is empty, else title and subtitle), a hint while a clip plays, and a
// button that plays or stops the radio or plays or pauses an episode (a playing episode is paused, whatever
// pages show, and a held episode the strip names is resumed; otherwise the audio type says what it acts on). The
// button is disabled (drawn faded, taking no press) while the radio it acts on cannot play the channel shown,
// and the strip then says so in place of a name. A tap on the strip goes to the page that shows what it plays. It slides in over 0.4 s and out over 0.3 s, after
// 0.1 s.
//
// The top bar (TopBarVC) sits above the pages. Under the strip, the cast sender's mini controls take their
// minimum height while a cast session has media and none otherwise, sliding over 0.3 s.
//
// Main thread only, except loadContent and the feed completions (the network session's queue); appIsReady is
// written on the main thread and read from both.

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
#include "playback/CastSender.h"
#include "shell/StartupSequence.h"
#include "tabs/Fanrull.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class TopBarVC;

class ContentVC : public platform::ViewController, public FanrullDelegate {
    // The services it is handed, and the start-up sequence it owns (made with them).
    const ScreenServicesRef services_;
    const std::shared_ptr<StartupSequence> startup_;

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
    // The podcast pages' titles.
    static constexpr const char* kPodcastPlayerTitle = "Hører nå";
    static constexpr const char* kPodcastEpisodesTitle = "Episoder";
    static constexpr const char* kSettingsSegue = "settingsSegue";
    static constexpr const char* kAboutSegue = "aboutSegue";
    // The mini player's text while a clip from a list page plays.
    static constexpr const char* kAudioClipHint = "Trykk for å gjenoppta radiolytting";
    // Seconds: the strip's slide in and out, after a delay; the follow-up of a move asked for by a podcast page
    // or by a tap on the strip.
    static constexpr double kMiniPlayerShowDuration = 0.4;
    static constexpr double kMiniPlayerHideDuration = 0.3;
    static constexpr double kMiniPlayerSlideDelay = 0.1;
    static constexpr double kPodcastFollowUpDelay = 0.5;
    static constexpr double kStripTapFollowUpDelay = 0.4;
    // Seconds: the cast mini controls' change of height.
    static constexpr double kCastControlsSlideDuration = 0.3;

    // The page menu's options of the pages, in `brand` colour; the last two only for a single page.
    static std::vector<FanrullOption> menuOptions(platform::Color brand, bool singlePage = false);

    // Registers this screen, the splash and the segue between them in `storyboard`.
    static void registerScenes(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit ContentVC(ScreenServicesRef services);

    // ----- What it shows and keeps (its views are found by their names: "contentView", "pageMenu", "miniPlayer",
    // "miniPlayerTitle", "miniPlayerSubtitle", "miniPlayerLargeTitle", "miniPlayerButton", "castMiniPlayer"; the
    // constraints "miniPlayerBottomConstraint" and "castMiniPlayerHeightConstraint")
    // The bar above the pages.
    const std::shared_ptr<TopBarVC>& topBar() const { return topBar_; }
    // The cast sender's mini controls; none without a cast context.
    const std::shared_ptr<CastMiniControls>& castMiniPlayerViewController() const {
        return castMiniPlayerViewController_;
    }
    // The page menu shown now; none until the first build.
    const std::shared_ptr<Fanrull>& pageMenu() const { return pageMenu_; }
    // The start-up sequence has finished: content presented and the podcasts request ended. Never returns to
    // false. Read from any thread.
    bool appIsReady() const { return startup_->appIsReady.load(); }
    // Whether building a channel's pages starts the radio.
    bool autostartRadio() const { return autostartRadio_; }
    // Whether the mini player strip is to stay on screen.
    bool constrainMiniPlayerVisible() const { return constrainMiniPlayerVisible_; }
    // The page shown is the channel's now-playing page.
    bool currentTabIsNowPlaying() const { return currentTabIsNowPlaying_; }
    // The types of the tabs that made a page in the last build of a channel's pages, in page order.
    const std::vector<std::string>& tabTypes() const { return tabTypes_; }
    // The title of the tab the next build of a channel's pages opens (empty: the first page); set by "setChannel".
    const std::string& selectTabTitle() const { return selectTabTitle_; }
    void setSelectTabTitleForTesting(std::string title) { selectTabTitle_ = std::move(title); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepare(platform::StoryboardSegue& segue, const std::any& sender) override;

    // ----- Start-up (StartupSequence)
    StartupSequence& startup() { return *startup_; }
    // Tests that drive the container's handlers themselves: its first appearance starts no start-up sequence
    // (which would show the splash and fetch the settings at a moment the test does not choose).
    void setFirstSetupDoneForTesting() { firstSetupDone_ = true; }
    // Handler of "init".
    // Then, while online, the mini player's first look and its button's first image.
    void initialSetup();
    // The offline alert: "Innstillinger" opens the app's settings page, "OK" posts "init".
    // Nothing in the app calls this today (the start-up sequence shows its own alert).
    void alert(const std::string& title, const std::string& message,
               const std::shared_ptr<platform::ViewController>& vc) {
        startup_->alert(title, message, vc);
    }
    // Nothing in the app calls this today; kept as the screen's operation.
    void openAppSettings() { startup_->openAppSettings(); }
    // Handler of "LoadContentNotification" (network session's queue).
    void loadContent() { startup_->loadContent(); }
    // Nothing in the app calls these three today (the start-up sequence runs its own steps).
    void channelsDidLoad(bool success) { startup_->channelsDidLoad(success); }
    void presentLoadedContent() { startup_->presentLoadedContent(); }
    void podcastsDidLoad() { startup_->podcastsDidLoad(); }
    void showSplashScreen(bool force) { startup_->showSplashScreen(force); }
    // Nothing in the app calls these three today (the start-up sequence runs its own steps).
    void saveDisclaimerVersion() { startup_->saveDisclaimerVersion(); }
    bool loadDisclaimerApprovedState() const { return startup_->loadDisclaimerApprovedState(); }
    std::optional<double> loadDisclaimerVersion() const { return startup_->loadDisclaimerVersion(); }

    // ----- Switching
    // Handler of "setChannel" ({"channelId": Int, "autostart": Bool, "tabId": String}).
    void setChannel(const std::optional<notes::SetChannel>& notification);
    // Handler of "setPodcast" ({"podcastId": Int}).
    void setPodcast(const notes::SetPodcast& notification);
    // Handlers of "setSettings" and "setAbout": the settings and About screens.
    void setSettings();
    void setAbout();

    // ----- Pages
    void configureChannelContent();
    void configurePodcastContent();
    // Before every build: tells the pages to drop what they show and takes the page menu down.
    void clearPageMenu();
    // The page screen of a tab type (its `occurrence`-th tab of that type): from the storyboard the first time.
    std::shared_ptr<platform::ViewController> loadViewControllerWithType(const std::string& type,
                                                                         std::size_t occurrence = 0);
    bool implementsDidMoveToPage() const override { return true; }
    void didMoveToPage(const std::shared_ptr<platform::ViewController>& controller, std::int64_t index) override;
    void handleChannelMove(std::int64_t index);
    void handlePodcastMove(std::int64_t index);
    // Handlers of "moveToPage" ({"page": Int}) and "togglePageMenuEnabled" ({"enabled": Bool}).
    void moveToPage(const notes::MoveToPage& notification);
    void togglePageMenuEnabled(const notes::TogglePageMenuEnabled& notification);
    void setGlobalTintColor();

    // ----- Mini player
    void setupMiniPlayer();
    void addTapGestureRecognizers();
    void constrainMiniPlayer();
    // Nothing in the app calls this today; kept as the screen's operation.
    void showMiniPlayer();
    void hideMiniPlayer();
    void toggleMiniPlayerVisibilityWithShow(bool show);
    // Handler of "toggleMiniPlayer" ({"show": Bool}); without such a dictionary the strip's frame drops below
    // the screen until the next layout pass.
    void toggleMiniPlayer(const notes::ToggleMiniPlayer& notification);
    // Handler of "constrainMiniPlayerVisible" ({"constrainVisible": Bool}); refused on the now-playing page.
    void constrainMiniPlayerVisibleChanged(const notes::ConstrainMiniPlayerVisible& notification);
    void updateMiniPlayer();
    void clearMiniPlayer();
    void setMiniPlayerContentForAudioClip();
    void togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification);
    void togglePlaybackButton(const notes::TogglePlaybackButton& notification);
    void togglePlaybackButtonByPlayState();
    void miniPlayerPlaybackButtonTapped();
    // A tap on the strip: to the page that shows what it plays (nothing without one); back to the channel from
    // the podcast pages while the radio is the audio.
    void miniPlayerTapHandler();
    // The position of the channel's now-playing page or the podcast's player page in the page menu.
    std::optional<std::int64_t> playerPageIndex() const;
    // The cast mini controls: embedded once at load, then sized by whether they are active.
    void addCastMiniPlayer();
    void updateControlBarsVisibility();

    // ----- Radio
    // Handler of "playRadio".
    void playRadio();
    // The address of the first "aac" stream of `quality`, else of the first "mp3" stream of it; nothing else.
    static std::optional<std::string> selectStream(const std::vector<Stream>& streams, const std::string& quality);
    // The stream to play for the asked quality: that quality, then "low", "medium" and "high".
    static std::optional<std::string> chooseStream(const std::vector<Stream>& streams, const std::string& quality);
    void startRadio(const std::string& url, const std::string& quality);
    // The channel shown has no stream the app can play: the radio stops (with its records) and forgets its
    // address, what it played is named nowhere any more, and the radio page says that the channel cannot be
    // played ("showChannelUnplayable", queued after the stop's own notices).
    void showChannelUnplayable();
    // Handler of "updateAutostartRadioFlag" ({"autostart": Bool}).
    void updateAutostartRadioFlag(const notes::UpdateAutostartRadioFlag& notification);
    // Nothing in the app calls this today; kept as the screen's operation.
    void updatePodcastItemPlayBackHasBegunStatus();

    // The page shown now, for checks and for the automation.
    std::shared_ptr<platform::ViewController> currentPage() const;

private:
    void addPageMenu(std::vector<std::shared_ptr<platform::ViewController>> pages, bool singlePage);
    void removePageMenu();
    void queueChannelNotices(bool miniPlayer, std::int64_t tabIndex);
    // After a move asked for by a podcast page or a tap on the strip: the strip goes, the controls come.
    void queueFollowUp(double delay);
    void setMiniPlayerImage(const std::string& name);
    void queueMiniPlayerImage(const std::string& name);
    void clearMiniPlayerTexts();
    // Whether the strip's button acts on a held episode (else on the radio).
    bool miniPlayerActsOnEpisode() const;
    // The strip's button takes presses, and looks so, only while the player it acts on can play. While the radio
    // of a channel without a stream the app plays is what the strip names, with nothing on air, the strip says
    // that the channel cannot be played, as its page does; once it can, that text goes.
    void updateMiniPlayerPlayability();
    void buildMiniPlayer(const std::shared_ptr<platform::View>& root);

    std::vector<Notification> notifications_;
    bool firstSetupDone_ = false;

    // ----- Views (the mini player and the cast controls are laid out here and filled in by their own work)
    std::shared_ptr<platform::View> miniPlayerView_;
    std::shared_ptr<platform::Label> miniPlayerTitleLabel_;
    std::shared_ptr<platform::Label> miniPlayerSubtitleLabel_;
    std::shared_ptr<platform::Label> miniPlayerLargeTitleLabel_;
    std::shared_ptr<platform::Button> miniPlayerPlaybackButton_;
    std::shared_ptr<platform::View> contentView_;
    std::shared_ptr<platform::View> castMiniPlayer_;
    std::shared_ptr<platform::LayoutConstraint> miniPlayerBorderHeightConstraint_;
    std::shared_ptr<platform::LayoutConstraint> miniPlayerBottomConstraint_;
    std::shared_ptr<platform::LayoutConstraint> castMiniPlayerHeightConstraint_;
    std::shared_ptr<TopBarVC> topBar_;
    std::shared_ptr<CastMiniControls> castMiniPlayerViewController_;

    // ----- State
    // The page screens made so far, with their tab type, in the order first asked for; the n-th entry of a type
    // is the screen of that type's n-th tab in a channel. Kept as long as the container.
    std::vector<std::pair<std::string, std::shared_ptr<platform::ViewController>>> controllers_;
    bool constrainMiniPlayerVisible_ = false;
    // The strip says that the channel cannot be played (updateMiniPlayerPlayability).
    bool miniPlayerSaysUnplayable_ = false;
    std::vector<std::string> tabTypes_;
    std::string selectTabTitle_;
    bool autostartRadio_ = false;
    // False from every build of pages until a channel's page change says otherwise, so podcast pages never keep
    // the value of the channel's pages before them.
    bool currentTabIsNowPlaying_ = false;
    std::shared_ptr<Fanrull> pageMenu_;
};

}  // namespace vemora
