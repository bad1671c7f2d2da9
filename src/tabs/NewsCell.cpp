/*
 * Builds and drives the news row. The constructor adds the inherited image and labels, puts a
 * badge (the play/pause image and a time label) over the image, and pins everything with one batch
 * of constraints. configure fills the texts, the image and the clip's duration. The list page then
 * calls togglePlaybackButton, updateTime and reset to move the badge with the clip player of an
 * AudioClipService. The badge's 80 % black background is set at construction and set again on
 * every selection or highlight change, and nothing else happens on those changes.
 */
#include "tabs/NewsCell.h"

#include <cmath>

#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Image.h"
#include "playback/AudioClipService.h"
#include "tabs/ListLayout.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;
using namespace list_layout;

namespace {

// Points.
constexpr double kImageWidth = 92;
// This gap sits above and below the image inside the row, so a row 68 points high gives an image
// 52 points high.
constexpr double kVerticalInset = 8;
constexpr double kBadgeHeight = 20;
// The badge is 62 by 20. The 14-point image and three 4-point gaps leave 62 − 4 − 14 − 4 − 4 = 36
// points for the time text.
constexpr double kBadgeWidth = 62;
constexpr double kPlayImageSize = 14;

}  // namespace

NewsCell::NewsCell()
    : ListCellLargeImage(kReuseIdentifier),
      audiOverlay(std::make_shared<View>()),
      playbackButton(std::make_shared<ImageView>(Image::named("playMedia"))),
      timeLabel(platform::makeLabel(listLabel(Font::monospacedDigitSystem(9.0, FontWeight::Light), "#FFFFFF"))) {
    setSelectionStyle(SelectionStyle::None);
    auto content = contentView();
    content->setBackgroundColor(Color::white());
    // These views are added first so that they are in the content view's hierarchy before the
    // constraints below tie them to its anchors.
    for (const auto& view : std::vector<std::shared_ptr<View>>{itemImageView, itemTitleLabel, itemSubtitleLabel}) {
        content->addSubview(view);
    }
    itemImageView->setBackgroundColor(colorFromHex(kSeparatorHex));
    // The overlays are children of the image, so the constraints place them relative to the
    // image's edges and not the row's.
    itemImageView->addSubview(videoOverlayView);
    itemImageView->addSubview(audiOverlay);
    audiOverlay->addSubview(playbackButton);
    audiOverlay->addSubview(timeLabel);
    audiOverlay->layer().setCornerRadius(3);
    audiOverlay->setAccessibilityIdentifier("audiOverlay");
    // The badge colour is set here and set again by setSelected and setHighlighted.
    keepOverlayColour();
    playbackButton->setContentMode(ContentMode::AspectFit);

    // The image keeps its place whatever its height constraint says; the constraint stays unused here.
    itemImageViewLeadingConstraint->setActive(true);
    LayoutConstraint::activate({
        itemImageView->topAnchor().constraintEqualTo(content->topAnchor(), kVerticalInset),
        itemImageView->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kVerticalInset),
        itemImageView->widthAnchor().constraintEqualToConstant(kImageWidth),
        audiOverlay->leadingAnchor().constraintEqualTo(itemImageView->leadingAnchor(), 4),
        audiOverlay->bottomAnchor().constraintEqualTo(itemImageView->bottomAnchor(), -4),
        audiOverlay->widthAnchor().constraintEqualToConstant(kBadgeWidth),
        audiOverlay->heightAnchor().constraintEqualToConstant(kBadgeHeight),
        playbackButton->leadingAnchor().constraintEqualTo(audiOverlay->leadingAnchor(), 4),
        playbackButton->centerYAnchor().constraintEqualTo(audiOverlay->centerYAnchor()),
        playbackButton->widthAnchor().constraintEqualToConstant(kPlayImageSize),
        playbackButton->heightAnchor().constraintEqualToConstant(kPlayImageSize),
        timeLabel->leadingAnchor().constraintEqualTo(playbackButton->trailingAnchor(), 4),
        timeLabel->trailingAnchor().constraintEqualTo(audiOverlay->trailingAnchor(), -4),
        timeLabel->centerYAnchor().constraintEqualTo(audiOverlay->centerYAnchor()),
        videoOverlayView->topAnchor().constraintEqualTo(itemImageView->topAnchor(), 4),
        videoOverlayView->trailingAnchor().constraintEqualTo(itemImageView->trailingAnchor(), -4),
        videoOverlayView->widthAnchor().constraintEqualToConstant(22),
        videoOverlayView->heightAnchor().constraintEqualToConstant(16),
        itemTitleLabel->leadingAnchor().constraintEqualTo(itemImageView->trailingAnchor(), 12),
        itemTitleLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kSideInset),
        itemTitleLabel->topAnchor().constraintEqualTo(content->topAnchor(), 10),
        itemSubtitleLabel->leadingAnchor().constraintEqualTo(itemTitleLabel->leadingAnchor()),
        itemSubtitleLabel->trailingAnchor().constraintEqualTo(itemTitleLabel->trailingAnchor()),
        itemSubtitleLabel->topAnchor().constraintEqualTo(itemTitleLabel->bottomAnchor(), 2),
    });
    itemTitleLabel->setFont(Font::system(15, FontWeight::Semibold));
}

void NewsCell::configure(const Element& element, ImageLoader images) {
    MAIN_THREAD_ONLY();
    images_ = std::move(images);
    title = element.title;
    subtitle = element.subtitle;
    imageUrl = element.imageUrl;
    addImage(element.imageUrl, element.videoUrl);
    itemTitleLabel->setText(element.title);
    // An element without a subtitle clears the text that a reused cell kept from its previous
    // element.
    itemSubtitleLabel->setText(element.subtitle.value_or(""));
    showDuration(element);
    timeLabel->setFont(Font::monospacedDigitSystem(9.0, FontWeight::Light));
}

void NewsCell::addImage(const std::optional<std::string>& url, const std::optional<std::string>& videoUrl) {
    MAIN_THREAD_ONLY();
    showImage(url, videoUrl);
}

void NewsCell::showDuration(const Element& element) {
    MAIN_THREAD_ONLY();
    if (element.audioDuration) timeLabel->setText(UIHelper::formatTime(*element.audioDuration));
}

void NewsCell::togglePlaybackButton(const std::string& state) {
    MAIN_THREAD_ONLY();
    playbackButton->setImage(Image::named(state + "Media"));
}

void NewsCell::updateTime(const AudioClipService& clips) {
    MAIN_THREAD_ONLY();
    double seconds = 0;
    if (const auto player = clips.audioClipPlayer(); player && player->currentItem()) {
        const double position = player->currentTime();
        if (std::isfinite(position)) seconds = position;
    }
    // trunc drops the fraction instead of rounding, so a position of 12.9 s shows as 12 s.
    timeLabel->setText(UIHelper::formatTime(static_cast<std::int64_t>(std::trunc(seconds))));
}

void NewsCell::reset(const AudioClipService& clips) {
    MAIN_THREAD_ONLY();
    // The seek acts on the shared clip player and not on this row, so the clip goes back to 0 s
    // for every row that shows it.
    if (const auto player = clips.audioClipPlayer()) player->seek(0);
    playbackButton->setImage(Image::named("playMedia"));
}

// Both ignore their arguments and only set the badge colour again, so a selection or a highlight
// leaves the row's look unchanged.
void NewsCell::setSelected(bool, bool) { MAIN_THREAD_ONLY(); keepOverlayColour(); }

void NewsCell::setHighlighted(bool, bool) { MAIN_THREAD_ONLY(); keepOverlayColour(); }

void NewsCell::keepOverlayColour() { audiOverlay->setBackgroundColor(Color::fromRGBA(0, 0, 0, 0.8)); }

}  // namespace vemora
