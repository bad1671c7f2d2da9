#pragma once
// A progress bar: a thin track filled from the left to the progress (0 to 1) in the tint colour.

#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace platform {

class ProgressView : public View {
public:
    ProgressView();
    explicit ProgressView(Rect frame);

    double progress() const { return progress_; }
    // Cut to 0..1; a value that is not a number is 0. Animated: the bar grows there over a short time, or
    // along the animation block it is set in.
    void setProgress(double progress, bool animated = false);

    // The filled part: this colour, else the tint. The rest: this colour, else a light grey.
    void setProgressTintColor(std::optional<Color> color);

    // The subview that draws the filled part.
    const std::shared_ptr<View>& progressBar() const { return bar_; }

    void layoutSubviews() override;
    Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, kBarHeight}; }
    Size sizeThatFits(Size size) const override { return {size.width, kBarHeight}; }
    void tintColorDidChange() override;
    void didMoveToSuperview() override;

    static constexpr double kBarHeight = 2;
    static constexpr double kProgressAnimationDuration = 0.25;

private:
    void attachBar();
    void updateColors();
    void placeBar();

    double progress_ = 0;
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
    std::shared_ptr<View> bar_;
};

}  // namespace platform
