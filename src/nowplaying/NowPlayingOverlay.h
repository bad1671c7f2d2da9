#pragma once
// The on-air overlay of the radio page: a white gradient band over the artwork and an invitation to start the
// radio ("Trykk for å starte radiolytting" before the first start, "Trykk for å gjenoppta radiolytting"
// after it). A tap on it asks the content container to start the radio. While the radio plays on a cast device
// the overlay shows at once and says so ("Spilles av på <device>") until the radio comes back (clearing it waits
// until then), and a tap on it starts nothing. So it does for a channel without a stream the app can play
// ("Kanalen kan ikke spilles av nå"), until the pages are built again.
//
// Hidden while the radio plays; once the radio stops (or the page shows without it playing) a reveal is armed,
// and 5 s later, when the radio still does not play, the overlay fades in over 0.5 s. A pending reveal is never
// postponed, and playing, "stopTimers", "resetView" and "clearOnairOverlay" end it.
//
// Main queue only. The page owns the overlay and lays it out through build().

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "ui/ScreenServices.h"

namespace vemora {

class NowPlayingOverlay : public std::enable_shared_from_this<NowPlayingOverlay> {
public:
    // The invitations.
    static constexpr const char* kOverlayTextNeverStarted = "Trykk for å starte radiolytting";
    static constexpr const char* kOverlayTextResume = "Trykk for å gjenoppta radiolytting";
    // Followed by the cast device's name.
    static constexpr const char* kOverlayTextRemotePrefix = "Spilles av på ";
    // The channel shown has no stream the app can play.
    static constexpr const char* kOverlayTextUnplayable = "Kanalen kan ikke spilles av nå";
    // Seconds: the reveal delay, the reveal fade, the animated clear.
    static constexpr double kOverlayRevealDelay = 5.0;
    static constexpr double kOverlayFadeIn = 0.5;
    static constexpr double kOverlayClearDuration = 0.3;

    // Asks `services` whether the radio plays.
    explicit NowPlayingOverlay(ScreenServicesRef services);

    // The overlay over the content ("overlayWrapper"), made by addWrapper; the page sends a tap on it to
    // onairOverlayTapHandler.
    const std::shared_ptr<platform::View>& overlayWrapper() const { return overlayWrapper_; }
    // Present only while a reveal is pending.
    const std::shared_ptr<platform::Timer>& onairOverlayTimer() const { return onairOverlayTimer_; }
    // The white gradient, drawn in the band.
    const std::shared_ptr<platform::GradientLayer>& gradientLayer() const { return gradientLayer_; }

    // Makes the overlay's wrapper, a subview of `root` (added in the page's order of layers); build() fills it.
    void addWrapper(platform::View& root);
    // Lays the overlay out over `content`, across `root`: the band ("overlayGradient", its height constraint
    // "overlayGradientHeight") and the invitation ("overlayLabel"). The band never reaches below `artworkHeight`'s
    // constant; a reveal stops `spinner`.
    void build(const std::shared_ptr<platform::View>& root, const std::shared_ptr<platform::View>& content,
               std::shared_ptr<platform::LayoutConstraint> artworkHeight,
               std::weak_ptr<platform::ActivityIndicator> spinner);

    // Redraws the band for content `height` points high (capped at the artwork's height) and places the
    // invitation where it covers no text: over the artwork when it is high enough, else below the content.
    void addOverlayGradient(double height);
    void setOverlayLabelText(bool neverStarted);
    // Arms the reveal unless the overlay shows or a reveal is pending.
    void showOnairOverlay();
    void revealOnairOverlay();
    void clearOnairOverlay(bool animated);
    // The radio plays: no reveal pending, the overlay hidden at once.
    void hideForPlayback();
    void endPendingReveal();
    void onairOverlayTapHandler();
    // The radio plays on the cast device `device` (shown at once), or again here (nothing: back to the
    // invitation, the overlay left as it is).
    void showRemotePlayback(const std::optional<std::string>& device);
    // The channel shown cannot be played: said at once, and kept (the invitation's texts and clearing wait)
    // until clearUnplayable(); a tap on it starts nothing.
    void showUnplayable();
    void clearUnplayable();
    bool showsUnplayable() const { return unplayable_; }

private:
    void layoutNow();
    // No reveal pending, the overlay shown.
    void showAtOnce();
    void placeLabel(double contentHeight);

    const ScreenServicesRef services_;
    std::shared_ptr<platform::View> overlayWrapper_;
    std::shared_ptr<platform::View> overlayGradient_;
    std::shared_ptr<platform::LayoutConstraint> overlayGradientHeight_;
    std::shared_ptr<platform::Label> overlayLabel_;
    std::shared_ptr<platform::Timer> onairOverlayTimer_;
    const std::shared_ptr<platform::GradientLayer> gradientLayer_ = std::make_shared<platform::GradientLayer>();
    std::weak_ptr<platform::View> root_;
    std::shared_ptr<platform::LayoutConstraint> artworkHeight_;
    std::weak_ptr<platform::ActivityIndicator> spinner_;
    std::optional<std::string> remoteDevice_;
    bool unplayable_ = false;
    // The invitation's centre below the overlay's top, and its centre in the middle of the overlay.
    std::shared_ptr<platform::LayoutConstraint> labelCentre_;
    std::shared_ptr<platform::LayoutConstraint> labelInMiddle_;
};

}  // namespace vemora
