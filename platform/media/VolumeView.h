#pragma once
// The system's output control: the button that sends the sound to another output (a wireless speaker), drawn
// by the platform with its own route glyph. The app may replace the button's image per state (to draw it as
// a template in its tint colour) and switch the button off.
//
// On the desktop a tap on the button opens the output picker (platform/media/OutputPicker.h) over the window's
// top screen: the sound server's outputs, the current one marked. There is no volume slider; the desktop's
// volume is the sound server's.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace platform {

class VolumeView : public View {
public:
    explicit VolumeView(Rect frame = {});

    bool showsRouteButton() const { return !routeButton_->isHidden(); }
    void setShowsRouteButton(bool shows);

    // The route button's image for a state; nothing puts the platform's glyph back.
    void setRouteButtonImage(std::shared_ptr<const Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<const Image> routeButtonImage(ControlState state = ControlState::Normal) const;

    // The platform's route glyph (a screen with a triangle below it), black on clear, 26 x 22 points at `scale`.
    static std::shared_ptr<const Image> routeGlyph(double scale);

    // The route button fills the view.
    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    void attachRouteButton();

    std::shared_ptr<Button> routeButton_;
};

}  // namespace platform
