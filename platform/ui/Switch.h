#pragma once
// A switch: on or off, drawn as a rounded track with a white knob at its left (off) or right (on). The track
// is filled with the on colour while on and a light grey while off, outlined in the tint colour. A tap (a
// touch-up inside) flips it, moving the knob over a short time, and then sends ValueChanged; setOn changes it
// without sending anything.

#include <optional>

#include "platform/ui/Control.h"

namespace platform {

class Switch : public Control {
public:
    Switch();
    explicit Switch(Rect frame);

    bool isOn() const { return on_; }
    // Animated: the knob moves over kToggleAnimationDuration (or along the animation block it is set in).
    void setOn(bool on, bool animated = false);

    // The track's fill while on; nothing: a green.
    void setOnTintColor(std::optional<Color> color);

    // The knob's frame in the switch's coordinates.
    Rect thumbRect() const;
    const std::shared_ptr<View>& trackView() const { return track_; }
    const std::shared_ptr<View>& thumbView() const { return thumb_; }

    void touchesEnded(const Touch& touch) override;
    void layoutSubviews() override;
    void tintColorDidChange() override;
    void didMoveToSuperview() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;

    static constexpr Size kSize{51, 31};
    static constexpr double kToggleAnimationDuration = 0.25;

protected:
    void stateDidChange() override;

private:
    void attachParts();
    void updateAppearance();
    void placeParts();

    bool on_ = false;
    std::optional<Color> onTint_;
    std::shared_ptr<View> track_;
    std::shared_ptr<View> thumb_;
};

}  // namespace platform
