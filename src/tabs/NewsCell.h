#pragma once
// The row of a news element with an audio clip: its image at the left with a dark badge over it that carries
// the play/pause image and the clip's time, the title and the subtitle beside it. The tap is the row's
// selection; the list page plays or pauses the clip and drives the badge of its first row.
//
// The play/pause image follows the button states the page forwards ("play" shows "playMedia", "pause"
// "pauseMedia"); the time shows the clip's duration until the page's first tick, then the clip player's
// position. Selecting or highlighting the row changes nothing of its look. Main queue only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "tabs/ListCell.h"

namespace vemora {

class AudioClipService;

class NewsCell : public ListCellLargeImage {
public:
    static constexpr const char* kReuseIdentifier = "NewsCell";
    // Points: the row's fixed height.
    static constexpr double kRowHeight = 68.0;

    NewsCell();

    std::shared_ptr<platform::View> audiOverlay;
    std::shared_ptr<platform::ImageView> playbackButton;
    std::shared_ptr<platform::Label> timeLabel;
    // The element's texts and image address, as configured.
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<std::string> imageUrl;

    // Fills the row: texts, image, the clip's duration. The play/pause image is left as it is.
    void configure(const Element& element, ImageLoader images);
    void addImage(const std::optional<std::string>& imageUrl, const std::optional<std::string>& videoUrl);
    // The time shows the element's clip length; without one it keeps its text.
    void showDuration(const Element& element);
    using ListCellLargeImage::addImage;
    // The play/pause image becomes the asset named `state` followed by "Media".
    void togglePlaybackButton(const std::string& state);
    // The position of the clip player of `clips` in whole seconds; 0 without a player, an item or a finite
    // position.
    void updateTime(const AudioClipService& clips);
    // The clip player of `clips` back to 0 s and the "playMedia" image; the time is kept.
    void reset(const AudioClipService& clips);

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;

private:
    void keepOverlayColour();
};

}  // namespace vemora
