#pragma once
// The top bar: the bar at the top of the content, above the page menu. It shows the current channel's logo, or a
// podcast icon and the podcast's title while a podcast is shown, and carries the menu button (the side menu, on
// the next pass of the main queue), the car-mode button (hidden on a tablet) and the cast button (the device
// chooser of the cast sender).
//
// The same screen hands live radio to a cast receiver and back (TopBarVCCasting.cpp). When a session starts
// (or is resumed), a playing local stream stops, and the play buttons end up disabled half a second later; the
// receiver loads the channel's first "low" stream as live "audio/<type>" with the subtitle "Kobler til...", or
// the media it last reported, and gets the channel's feed object as JSON text on the app's own namespace. The
// first media status after a hand-over brings up the expanded controls unless the splash shows. When the session
// ends (or fails to start), the local stream starts again when that session's hand-over stopped one, and the play
// buttons are enabled. A channel switch while casting loads the last reported media again and sends the new channel's
// text; choosing a podcast ends the session. The cast sender's `isCasting` follows the cast state of the last
// cast-state post. While the radio plays on the device, the sender's `remotePlaybackDevice()` names it and
// "remotePlaybackDidChange" {"device"} tells the radio pages ({} when it plays here again). Without a cast sender
// the cast button stays hidden.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "playback/CastSender.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

// Where audio plays.
enum class PlaybackMode { none, local, remote };

class TopBarVC : public platform::ViewController, public CastSessionListener, public CastMediaStatusListener {
public:
    static constexpr const char* kStoryboardIdentifier = "TopBarVC";
    static constexpr const char* kCarmodeSegue = "CarmodeSegue";
    // The receiver application's own namespace for the channel's JSON text.
    static constexpr const char* kCastNamespace = "urn:x-cast:com.vemorahuset.radio.vemora.media";
    static constexpr const char* kConnectingSubtitle = "Kobler til...";
    // Points.
    static constexpr double kBarHeight = 44;
    // The logo's share of the bar's width.
    static constexpr double kLogoWidthShare = 0.4;
    // Seconds after a hand-over stopped the local stream until the play buttons are disabled.
    static constexpr double kDisableButtonsDelay = 0.5;

    // Registers this screen, the car-mode screen and the segue between them in `storyboard`.
    static void registerScenes(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit TopBarVC(ScreenServicesRef services);

    // What tests look at besides the outlets named in the view tree ("topBarLogo", "topBarPodcastTitle",
    // "menuButton", "carModeButton", "castButton").
    std::shared_ptr<platform::View> titleView() const { return titleView_; }
    std::shared_ptr<platform::ImageView> podcastIconImage() const { return podcastIconImage_; }
    std::shared_ptr<platform::LayoutConstraint> logoImageWidthConstraint() const { return logoImageWidthConstraint_; }
    std::shared_ptr<platform::LayoutConstraint> carmodeButtonWidthConstraint() const {
        return carmodeButtonWidthConstraint_;
    }
    // The cast hand-over's state.
    PlaybackMode playbackMode() const { return playbackMode_; }
    // Set when a hand-over stopped a playing local stream; cleared by the hand-back that starts it again.
    bool audioWasPlaying() const { return audioWasPlaying_; }
    std::shared_ptr<CastSender> sessionManager() const { return sessionManager_; }
    std::shared_ptr<CastSenderSession> castSession() const { return castSession_; }
    std::shared_ptr<CastTextChannel> castChannel() const { return castChannel_; }
    // The media the receiver last reported.
    const std::optional<platform::CastMediaInformation>& mediaInfo() const { return mediaInfo_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setupUI();
    void setChannelLogo();
    // Handler of "PodcastIsSetNotification".
    void podcastIsSet();
    void updatePodcastTopTitle(const std::string& title);
    // Nothing in the app calls this today; kept as the screen's operation.
    void setPodcastTitle();
    // Handler of "ShowGoogleCastButtonNotification" (shows the button only while a cast sender is installed);
    // both queue the change on the main queue.
    void showGoogleCastButton();
    void hideGoogleCastButton();
    void menuButtonTapped();
    void carModeButtonTapped();
    // Handler of "OpenCarmodeNotification": the maps key, then car mode, unless car mode shows already.
    void openCarmode();
    void castButtonTapped();

    // ----- Cast hand-over (TopBarVCCasting.cpp)
    void setupCasting();
    // Handler of "ChannelIsSetNotification".
    void channelIsSet();
    // Handler of the cast-state post.
    void castDeviceDidChange();
    void switchToRemotePlayback();
    void switchToLocalPlayback();
    void stopAudioPlayback();
    void loadMedia();
    void sendTextMessageToCastReceiver();
    // Handler of "StopCastingNotification"; also when a podcast is chosen.
    void stopCasting();
    void setupCastStyles();

    void sessionDidStart(const std::string& session) override;
    void sessionDidResume(const std::string& session) override;
    void sessionDidEnd(const std::optional<platform::Error>& error) override;
    void sessionDidFailToStart(const platform::Error& error) override;
    void mediaStatusDidUpdate(const std::optional<platform::CastMediaInformation>& media) override;

private:
    // ----- Outlets
    std::shared_ptr<platform::ImageView> logoImageView_;
    std::shared_ptr<platform::View> titleView_;
    std::shared_ptr<platform::ImageView> podcastIconImage_;
    std::shared_ptr<platform::Label> podcastTitleLabel_;
    std::shared_ptr<platform::Button> menuButton_;
    std::shared_ptr<platform::Button> carModeButton_;
    std::shared_ptr<platform::Button> castButton_;
    std::shared_ptr<platform::LayoutConstraint> logoImageWidthConstraint_;
    std::shared_ptr<platform::LayoutConstraint> carmodeButtonWidthConstraint_;

    // ----- Cast hand-over
    PlaybackMode playbackMode_ = PlaybackMode::none;
    // Set when a hand-over stopped a playing local stream; cleared by the hand-back that starts it again.
    bool audioWasPlaying_ = false;
    std::shared_ptr<CastSender> sessionManager_;
    std::shared_ptr<CastSenderSession> castSession_;
    std::shared_ptr<CastTextChannel> castChannel_;
    // The media the receiver last reported.
    std::optional<platform::CastMediaInformation> mediaInfo_;

    std::shared_ptr<TopBarVC> self();
    // The media for the receiver: the first "low" stream of the current channel, if any.
    std::optional<platform::CastMediaInformation> lowStreamMedia() const;

    ScreenServicesRef services_;
    std::vector<Notification> notifications_;
    std::optional<platform::ObserverToken> castStateToken_;
};

}  // namespace vemora
