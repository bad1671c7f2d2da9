#pragma once
// A button: an image and a title per state (normal, highlighted, selected, disabled), drawn by its own image
// view and title label, side by side and centred. A state without its own image or title shows the normal
// one; a disabled button without an image of its own for the state draws that image faded
// (kDisabledImageAlpha), so that it looks as unable to act as it is. A system button draws its images and default
// title colour in the tint colour.
//
// The appearance proxy (Button::appearance()) holds a tint colour that buttons created afterwards take.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace platform {

class ImageView;
class Label;

class Button : public Control {
public:
    enum class Type { Custom, System };

    // The opacity of the image a disabled button takes from another state.
    static constexpr double kDisabledImageAlpha = 0.35;

    // Defaults for buttons made afterwards.
    struct Appearance {
        std::optional<Color> tintColor;
    };
    static Appearance& appearance();

    explicit Button(Type type = Type::Custom);
    Button(Type type, Rect frame);

    void setImage(std::shared_ptr<const Image> image, ControlState state = ControlState::Normal);
    // The image set for exactly this state.
    std::shared_ptr<const Image> image(ControlState state) const;
    void setBackgroundImage(std::shared_ptr<const Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<const Image> backgroundImage(ControlState state) const;
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    std::optional<std::string> title(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::Normal);

    // What shows in the current state.
    std::shared_ptr<const Image> currentImage() const;
    std::shared_ptr<const Image> currentBackgroundImage() const;
    std::optional<std::string> currentTitle() const;
    Color currentTitleColor() const;

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);

    // The subviews that draw the content.
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    void tintColorDidChange() override;
    void didMoveToSuperview() override;

protected:
    void stateDidChange() override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, ControlState state);
    void updateContent();
    void attachContentViews();
    Size contentSize() const;

    Type type_;
    std::map<unsigned, std::shared_ptr<const Image>> images_;
    std::map<unsigned, std::shared_ptr<const Image>> backgroundImages_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    EdgeInsets contentInsets_;
    std::shared_ptr<ImageView> backgroundView_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> titleLabel_;
};

// The close button of the full-screen screens (the video player, the interstitial ad): `title` in white,
// semibold, on `background` with rounded corners, identified as "closeButton"; `action` runs on each tap.
std::shared_ptr<Button> makeCloseButton(const std::string& title, Color background, std::function<void()> action);

// Where such a button stands: kCloseButtonTop below the screen's top and kCloseButtonMargin in from its side,
// kCloseButtonHeight high and as wide as its title with room around it.
inline constexpr double kCloseButtonMargin = 16;
inline constexpr double kCloseButtonTop = 24;
inline constexpr double kCloseButtonHeight = 44;
// Its frame in `bounds`, at the left edge or (`atRight`) the right one.
Rect closeButtonFrame(Button& button, const Rect& bounds, bool atRight);

}  // namespace platform
