/*
 * Builds a fixed screen when the view loads: a logo, a title, a version line and a play button.
 * Each is placed from the root's width at that moment. Tapping the button toggles its selected
 * state, which swaps its image between "play" and "pause".
 */
#include "app/VersionScreenVC.h"

#include "app/Configuration.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Image.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

void VersionScreenVC::viewDidLoad() {
    auto root = view();
    // Every frame below is computed once from this width. For example, width 390 puts the
    // 160-point logo at x 115 and the 72-point button at x 159.
    const double width = root->bounds().size.width;
    root->setBackgroundColor(colorFromHex("#FFFFFF"));

    auto logo = std::make_shared<ImageView>(Image::named("demo-channel-1"));
    logo->setContentMode(ContentMode::AspectFit);
    logo->setFrame(Rect((width - 160) / 2, 180, 160, 160));
    root->addSubview(logo);

    titleLabel = std::make_shared<Label>(Rect(20, 370, width - 40, 44));
    titleLabel->setText("Vemora");
    titleLabel->setFont(Font::boldSystem(34));
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setTextColor(colorFromHex("#1A1A2E"));
    root->addSubview(titleLabel);

    versionLabel = std::make_shared<Label>(Rect(20, 420, width - 40, 24));
    versionLabel->setText(versionLine());
    versionLabel->setFont(Font::system(16));
    versionLabel->setTextAlignment(TextAlignment::Center);
    versionLabel->setTextColor(colorFromHex("#6B6B80"));
    root->addSubview(versionLabel);

    playButton = std::make_shared<Button>();
    playButton->setImage(Image::named("play"), ControlState::Normal);
    playButton->setImage(Image::named("pause"), ControlState::Selected);
    playButton->setFrame(Rect((width - 72) / 2, 480, 72, 72));
    // shared_from_this needs this controller to be owned by a shared_ptr before viewDidLoad runs.
    // The button then targets the controller itself.
    playButton->addTarget(std::static_pointer_cast<VersionScreenVC>(shared_from_this()), &VersionScreenVC::playTapped, ControlEvent::TouchUpInside);
    root->addSubview(playButton);
}

// Each tap flips selected, so the Selected image ("pause") and the Normal image ("play")
// alternate.
void VersionScreenVC::playTapped() { playButton->setSelected(!playButton->isSelected()); }

}  // namespace vemora
