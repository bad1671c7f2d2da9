#pragma once
// The cast sender's screens: the device chooser the cast button opens, the mini controls shown under the
// content while a session plays media, the full-screen expanded controls, and the style their buttons' texts
// take. All of them work on the shared cast context and live on the main thread.
//
// - The chooser is an action sheet. Without a session it lists the devices (CastDiscovery), and choosing one
//   starts a session; with a session it names the device and offers "Koble fra" (stop casting and disconnect).
//   "Avbryt" closes it either way.
// - The mini controls show the device with the receiver's player state, what plays and a stop button. They are
//   active while a session is connected and its receiver reports media; their delegate hears of every change.
// - The expanded controls fill the screen with the same texts, a stop button and "Lukk"; they follow every
//   media status and close when their session ends.
// The screens keep a reference to the context, which outlives them (it lives until the program's end).

#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/cast/CastContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

namespace platform {

class AlertController;
class Label;

// The button text colours of the chooser and of the stop buttons of the controls. Set, then `apply`: screens
// made afterwards take the applied colours.
struct CastStyle {
    std::optional<Color> deviceChooserButtonTextColor;
    std::optional<Color> connectionControllerButtonTextColor;

    static CastStyle& shared();
    void apply();
    static const CastStyle& applied();
};

// What a media status says plays: the title, else the subtitle, else the content id; empty without media.
std::string castNowPlayingText(const std::optional<CastMediaStatus>& status);
// Where and how it plays, for the controls: "Kobler til <device>" while connecting, then by the receiver's
// player state "Spiller på", "Pause på", "Laster inn på" or (idle, nothing reported) "Koblet til <device>".
std::string castDeviceStateText(const std::string& device, bool connecting,
                                const std::optional<CastMediaStatus>& status);

std::shared_ptr<AlertController> makeCastDeviceChooser(CastContext& context);

// Opens the device chooser over its presenter (held weakly) when the shared context exists.
class CastButton : public Button {
public:
    CastButton();
    void setPresenter(const std::shared_ptr<ViewController>& presenter) { presenter_ = presenter; }

private:
    std::weak_ptr<ViewController> presenter_;
};

class CastMiniControlsViewController;

class CastMiniControlsDelegate {
public:
    virtual ~CastMiniControlsDelegate() = default;
    // The controls became active or inactive.
    virtual void castMiniControlsShouldAppear(CastMiniControlsViewController& controls, bool shouldAppear) = 0;
};

// Follows the context's sessions and their media for the screens below.
class CastSessionFollower;

class CastMiniControlsViewController : public ViewController {
public:
    static constexpr double kMinimumHeight = 48;

    explicit CastMiniControlsViewController(CastContext& context);
    ~CastMiniControlsViewController() override;

    // True while a session is connected and its receiver reports media.
    bool active() const;
    double minHeight() const { return kMinimumHeight; }
    // Held weakly.
    void setDelegate(const std::shared_ptr<CastMiniControlsDelegate>& delegate) { delegate_ = delegate; }

    const std::shared_ptr<Label>& deviceLabel() const { return deviceLabel_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Button>& stopButton() const { return stopButton_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void update();

    CastContext& context_;
    std::shared_ptr<CastSessionFollower> follower_;
    std::weak_ptr<CastMiniControlsDelegate> delegate_;
    std::shared_ptr<Label> deviceLabel_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> stopButton_;
    bool wasActive_ = false;
};

class CastExpandedControlsViewController : public ViewController {
public:
    explicit CastExpandedControlsViewController(CastContext& context);
    ~CastExpandedControlsViewController() override;

    // Presents new expanded controls full screen over the key window's top-most screen. False without one.
    static bool presentDefault(CastContext& context);

    const std::shared_ptr<Label>& deviceLabel() const { return deviceLabel_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void update();

    CastContext& context_;
    std::shared_ptr<CastSessionFollower> follower_;
    std::shared_ptr<Label> deviceLabel_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> stopButton_;
    std::shared_ptr<Button> closeButton_;
};

}  // namespace platform
