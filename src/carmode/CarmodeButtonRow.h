#pragma once
// The car-mode screen's buttons: the main row under the now-playing area ("Kanaler", "Naviger", playback and
// "Avslutt", each an icon over its caption, laid out again on every turn of the device) and the small row at the
// screen's foot while driving (channels, playback and the logo). The screen builds it with its view tree, wires
// the taps and tells it the playback state. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace vemora {

class CarmodeButtonRow {
public:
    // What a tap on a button does.
    enum class Action { Channels, Navigate, Playback, Exit };

    // Builds the main row into `mainArea`, `top` points below its top, and the driving row at the foot of `root`
    // (hidden).
    void build(const std::shared_ptr<platform::View>& mainArea, const std::shared_ptr<platform::View>& root, double top);
    // Calls `wire` with each button and what a tap on it does: the main row's four, then the driving row's two.
    void wireTaps(const std::function<void(const std::shared_ptr<platform::View>&, Action)>& wire) const;

    const std::shared_ptr<platform::View>& mainRow() const { return mainMenuButtonsWrapper; }
    const std::shared_ptr<platform::View>& drivingRow() const { return navButtonsWrapper; }
    double drivingRowHeight() const { return navButtonsWrapperHeight; }

    // The playback buttons' icon and caption for the players' state word ("play", "pause" or "stop"), and whether
    // the main row's playback button takes taps (a stream starting holds it off briefly).
    void setPlaybackState(const std::string& word);
    void setPlaybackEnabled(bool enabled);
    // Whether a press of the playback buttons can act at all: when not, neither takes taps, whatever
    // setPlaybackEnabled said, and both are drawn faded.
    void setPlaybackActs(bool acts);
    // The exit caption in its warning red.
    void colourExit();
    // The driving row's logo for podcast content.
    void showPodcastLogo();
    // Spreads the shown buttons of the main row evenly over the screen's width ("portrait") or over the row's
    // ("landscape": 2 points further right).
    void layOut(const std::optional<std::string>& orientation);

    // The constraints the row builds, with their names (the screen names them all alike).
    std::vector<std::pair<std::shared_ptr<platform::LayoutConstraint>, const char*>> namedConstraints() const;

private:
    bool playbackEnabled_ = true;
    bool playbackActs_ = true;
    double mainMenuButtonsWrapperHeight = 75.0;
    double navButtonsWrapperHeight = 49.0;
    std::shared_ptr<platform::View> mainMenuButtonsWrapper;
    std::shared_ptr<platform::View> channelsButton;
    std::shared_ptr<platform::View> navigationButton;
    std::shared_ptr<platform::View> playbackButton;
    std::shared_ptr<platform::View> exitButton;
    std::shared_ptr<platform::Label> exitLabel;
    std::shared_ptr<platform::Label> playbackButtonLabel;
    std::shared_ptr<platform::ImageView> playbackButtonIcon;
    std::shared_ptr<platform::LayoutConstraint> channelsButtonLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> navigationButtonLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> playbackButtonLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> exitButtonLeadingConstraint;
    std::shared_ptr<platform::View> navButtonsWrapper;
    std::shared_ptr<platform::View> navChannelsButton;
    std::shared_ptr<platform::View> navPlaybackButton;
    std::shared_ptr<platform::ImageView> navPlaybackButtonIcon;
    std::shared_ptr<platform::ImageView> navLogoImage;
    std::shared_ptr<platform::LayoutConstraint> radiopanelHeightConstraint;
};

}  // namespace vemora
