/*
 * Builds the row for one played item. The constructor lays out time, image, title and subtitle
 * with constraints, and keeps three of them, the two tops and the image width, as fields so they
 * can be changed per element. configure fills in the texts, adjusts those three constraints, and
 * then calls addImage, which takes the image from the cache or from the loader. prepareForReuse
 * puts the texts and tops back to their starting state; configure sets the image width again on
 * every call.
 */
#include "tabs/HistoryCell.h"

#include "app/ProcessValues.h"
#include "platform/foundation/MainThreadChecker.h"
#include "tabs/ListLayout.h"
#include "ui/ImageLoader.h"

namespace vemora {

using namespace platform;
using namespace list_layout;

namespace {

// Points.
constexpr double kTimeWidth = 46;
// The image is always 40 high, so it is square at a width of 40 and 16:9 at 71.1 (40 × 16 / 9).
constexpr double kImageHeight = 40;

}  // namespace

HistoryCell::HistoryCell()
    : TableViewCell(kReuseIdentifier),
      timeLabel(platform::makeLabel(listLabel(Font::monospacedDigitSystem(15.0, FontWeight::Medium), kAccentHex))),
      titleLabel(platform::makeLabel(listLabel(Font::system(15, FontWeight::Semibold), kTextHex))),
      subtitleLabel(platform::makeLabel(listLabel(Font::system(13), kSecondaryTextHex))),
      elementImageView(std::make_shared<ImageView>()) {
    auto content = contentView();
    content->setBackgroundColor(Color::white());
    for (const auto& view : std::vector<std::shared_ptr<View>>{timeLabel, elementImageView, titleLabel, subtitleLabel}) {
        content->addSubview(view);
    }
    elementImageView->setContentMode(ContentMode::AspectFit);
    elementImageView->setClipsToBounds(true);
    // Matches the placeholder that prepareForReuse restores, so a new row and a reused row start
    // out the same.
    timeLabel->setText("00:00");

    // Only these three constraints are kept, because they are the only ones configure and
    // prepareForReuse change later. The constraints in the list below stay fixed for the row's
    // lifetime.
    titleLabelTopConstraint = titleLabel->topAnchor().constraintEqualTo(content->topAnchor(), defaultTitleTopConstraint);
    timeLabelTopConstraint = timeLabel->topAnchor().constraintEqualTo(content->topAnchor(), defaultTitleTopConstraint);
    elementImageWiewWidthConstraint = elementImageView->widthAnchor().constraintEqualToConstant(squareImageViewConstraint);
    LayoutConstraint::activate({
        titleLabelTopConstraint,
        timeLabelTopConstraint,
        elementImageWiewWidthConstraint,
        timeLabel->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kSideInset),
        timeLabel->widthAnchor().constraintEqualToConstant(kTimeWidth),
        elementImageView->leadingAnchor().constraintEqualTo(timeLabel->trailingAnchor(), 8),
        elementImageView->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        elementImageView->heightAnchor().constraintEqualToConstant(kImageHeight),
        titleLabel->leadingAnchor().constraintEqualTo(elementImageView->trailingAnchor(), 10),
        titleLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kSideInset),
        subtitleLabel->leadingAnchor().constraintEqualTo(titleLabel->leadingAnchor()),
        subtitleLabel->trailingAnchor().constraintEqualTo(titleLabel->trailingAnchor()),
        subtitleLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), 2),
    });
}

void HistoryCell::prepareForReuse() {
    MAIN_THREAD_ONLY();
    TableViewCell::prepareForReuse();
    timeLabel->setText("00:00");
    titleLabel->setText("");
    subtitleLabel->setText("");
    // Cancelling first means a load started for the previous element cannot put its image into
    // this reused row.
    cancelImageLoad(*elementImageView);
    elementImageView->setImage(nullptr);
    // configure only ever lowers the tops, so they must be put back here. Otherwise a row once
    // used for an empty subtitle would keep 20.5.
    titleLabelTopConstraint->setConstant(defaultTitleTopConstraint);
    timeLabelTopConstraint->setConstant(defaultTitleTopConstraint);
}

void HistoryCell::configure(const Element& newElement, ImageLoader images) {
    MAIN_THREAD_ONLY();
    // Kept so addImage can use it; addImage does nothing until a loader has been stored.
    images_ = std::move(images);
    element = newElement;
    setSelectionStyle(SelectionStyle::None);
    titleLabel->setText(newElement.title);
    subtitleLabel->setText(newElement.subtitle.value_or(""));
    timeLabel->setText(newElement.startTime.value_or(""));
    timeLabel->setFont(Font::monospacedDigitSystem(15.0, FontWeight::Medium));

    // Subtitle absent: tops stay at 12. Subtitle "": tops become 20.5. Subtitle "Live": tops stay
    // at 12.
    if (newElement.subtitle && newElement.subtitle->empty()) {
        titleLabelTopConstraint->setConstant(kCentredTop);
        timeLabelTopConstraint->setConstant(kCentredTop);
    }
    // An empty address collapses the image to width 0 and loads nothing. An absent address falls
    // through and gets a width, but addImage then returns without loading.
    if (newElement.imageUrl && newElement.imageUrl->empty()) {
        elementImageWiewWidthConstraint->setConstant(0);
        return;
    }
    // Only the exact string "1:1" gives 40. Any other ratio, including none, gives 71.1.
    elementImageWiewWidthConstraint->setConstant(newElement.aspectRatio == "1:1" ? squareImageViewConstraint
                                                                                 : wideImageViewConstraint);
    addImage();
}

void HistoryCell::addImage() {
    MAIN_THREAD_ONLY();
    if (!element || !element->imageUrl || !images_) return;
    if (auto cached = images_->cache().object(*element->imageUrl)) {
        // Stops any load still pending, so it cannot later replace the cached image.
        cancelImageLoad(*elementImageView);
        elementImageView->setImage(cached);
        return;
    }
    // The logo pixel size is passed in the height position, and the width is left open.
    imageFromServerURL(*images_, elementImageView, *element->imageUrl, std::nullopt, logoImagePixelSize(), false, true);
}

}  // namespace vemora
