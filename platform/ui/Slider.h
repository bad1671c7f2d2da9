#pragma once
// A slider: a value between a minimum and a maximum shown as a thumb on a horizontal track, the part before
// the thumb in the tint colour. Dragging the thumb changes the value and sends ValueChanged while it moves
// (or once at the end when not continuous); a touch that begins off the thumb passes on. A pan recogniser
// added to the slider that does not cancel touches sees the drag's began and ended alongside it.
//
// The thumb is the image set for it, drawn as a template in the tint when the image is one; without an
// image, a white disc with a soft shadow.

#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace platform {

class ImageView;

class Slider : public Control {
public:
    Slider();
    explicit Slider(Rect frame);

    double value() const { return value_; }
    // Cut to the range. Animated: the thumb moves there over a short time, or along the animation block it
    // is set in; the value itself changes at once. Sends no events.
    void setValue(double value, bool animated = false);
    // A maximum below the minimum is taken as the minimum; the value is cut to the new range.
    void setRange(double minimum, double maximum);

    void setContinuous(bool continuous) { continuous_ = continuous; }

    // The thumb image for a state; a state without its own shows the normal one.
    void setThumbImage(std::shared_ptr<const Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<const Image> thumbImage(ControlState state) const;
    std::shared_ptr<const Image> currentThumbImage() const;

    // Where the thumb is, in the slider's coordinates.
    Rect thumbRect() const;
    // The subviews that draw the track and the thumb.
    const std::shared_ptr<View>& minimumTrackView() const { return minimumTrack_; }
    const std::shared_ptr<ImageView>& thumbView() const { return thumb_; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    void tintColorDidChange() override;
    void didMoveToSuperview() override;

    static constexpr double kTrackHeight = 2;
    static constexpr double kDefaultThumbSize = 28;
    // Touches this far around the thumb still take it.
    static constexpr double kThumbSlop = 12;
    // The duration of an animated value change outside an animation block.
    static constexpr double kValueAnimationDuration = 0.25;

protected:
    void stateDidChange() override;

private:
    void attachParts();
    Size thumbSize() const;
    double fraction() const;
    double valueAt(double thumbCentreX) const;
    void placeParts();
    void updateAppearance();

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool continuous_ = true;
    double valueAtTouchDown_ = 0;
    // How far from the thumb's centre the finger took it.
    double grabOffset_ = 0;
    std::map<unsigned, std::shared_ptr<const Image>> thumbImages_;
    std::optional<Color> minimumTrackTint_;
    std::optional<Color> maximumTrackTint_;
    std::shared_ptr<View> maximumTrack_;
    std::shared_ptr<View> minimumTrack_;
    std::shared_ptr<ImageView> thumb_;
};

}  // namespace platform
