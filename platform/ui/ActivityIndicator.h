#pragma once
// A spinning activity indicator. Hidden while stopped unless told otherwise; while it spins the window keeps
// redrawing it.

#include "platform/ui/View.h"

namespace platform {

class ActivityIndicator : public View {
public:
    enum class Style { Medium, Large };

    explicit ActivityIndicator(Style style = Style::Medium);

    // Nothing: a grey.
    const std::optional<Color>& color() const { return color_; }
    void setColor(std::optional<Color> color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    void setHidesWhenStopped(bool hides);

    // Monotonic clock time the spinning started, for the renderer's angle.
    double animationStart() const { return animationStart_; }

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size) const override { return intrinsicContentSize(); }
    bool wantsContinuousDisplay() const override { return animating_ && !isHidden(); }

private:
    Style style_;
    std::optional<Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    double animationStart_ = 0;
};

}  // namespace platform
