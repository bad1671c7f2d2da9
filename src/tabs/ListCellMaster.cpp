/*
 * Builds and fills the master list row: the element's image with a video badge over it, then the
 * title, the subtitle and an optional sponsor strip, stacked by layout constraints created once in
 * the constructor. configure resets every constant an earlier element set and then applies the new
 * element's values; addImage and getHeightBasedOnAspectRatio read the `item` and `images_` that
 * configure has just stored. sizeThatFits adds up the same constraint constants, so the table's
 * automatic height matches what the layout shows. The strip's cells are served by the page through
 * connectSponsorStrip, keyed by the row number in the strip's tag.
 */
#include "tabs/ListCellMaster.h"

#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Screen.h"
#include "tabs/ListCell.h"
#include "tabs/ListLayout.h"
#include "ui/ImageLoader.h"
#include "ui/SponsorCell.h"

namespace vemora {

using namespace platform;
using namespace list_layout;

namespace {

// Points.
constexpr double kImageInset = 15;
// Kept equal to the top and bottom terms that sizeThatFits adds; changing one without the other
// makes the measured height differ from the laid-out one.
constexpr double kTopInset = 12;
constexpr double kBottomInset = 12;
constexpr double kSubtitleSpacing = 2;
constexpr double kSponsorTextHeight = 26;
constexpr double kSponsorTopSpacing = 4;

}  // namespace

ListCellMaster::ListCellMaster()
    : TableViewCell(kReuseIdentifier),
      sponsorCollectionView(std::make_shared<CollectionView>()),
      itemImageView(std::make_shared<ImageView>()),
      titleLabel(platform::makeLabel(listLabel(Font::system(17, FontWeight::Semibold), kTextHex, 0))),
      subtitleLabel(platform::makeLabel(listLabel(Font::system(14), kSecondaryTextHex, 0))),
      sponsorWrapper(std::make_shared<View>()),
      sponsorTextLabel(platform::makeLabel(listLabel(Font::system(12), kSecondaryTextHex))),
      videoOverlayView(makeVideoBadge()) {
    auto content = contentView();
    content->setBackgroundColor(Color::white());
    itemImageView->setContentMode(ContentMode::AspectFill);
    itemImageView->setClipsToBounds(true);
    itemImageView->setBackgroundColor(colorFromHex(kSeparatorHex));
    sponsorTextLabel->setTextAlignment(TextAlignment::Center);
    sponsorCollectionView->setBackgroundColor(Color::white());
    // The strip makes its own sponsor cells, so the page only has to dequeue them under this
    // identifier.
    sponsorCollectionView->registerCell(SponsorCell::kReuseIdentifier, [] { return std::make_shared<SponsorCell>(); });
    sponsorWrapper->setHidden(true);
    // Clipping lets a height of 0 hide the caption and logos completely, even though their own
    // constraints still place them inside the wrapper.
    sponsorWrapper->setClipsToBounds(true);

    for (const auto& view : std::vector<std::shared_ptr<View>>{itemImageView, titleLabel, subtitleLabel, sponsorWrapper}) {
        content->addSubview(view);
    }
    itemImageView->addSubview(videoOverlayView);
    sponsorWrapper->addSubview(sponsorTextLabel);
    sponsorWrapper->addSubview(sponsorCollectionView);

    // Held so that configure can change these constants for each element: the image height and
    // title gap go from 0 to a value when there is an image, and the strip height grows with its
    // sponsor count.
    itemImageViewHeight = itemImageView->heightAnchor().constraintEqualToConstant(0);
    itemImageViewLeading = itemImageView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kImageInset);
    // Written as content.trailing = image.trailing + 15, so the constant is positive like the
    // leading one; getHeightBasedOnAspectRatio and sizeThatFits subtract both to get the image and
    // text width.
    itemImageViewTrailing = content->trailingAnchor().constraintEqualTo(itemImageView->trailingAnchor(), kImageInset);
    itemImageViewBottomSpacing = titleLabel->topAnchor().constraintEqualTo(itemImageView->bottomAnchor(), 0);
    // Starts at 0 while the wrapper is hidden; the caption occupies 4 to 30 points and the logos
    // start at kSponsorCaptionHeight (36), so any height above 36 shows logo lines.
    sponsorWrapperHeight = sponsorWrapper->heightAnchor().constraintEqualToConstant(0);
    // Top to bottom: the layout fills what stays open in the order the views first appear here, so a view
    // comes after the views its place depends on.
    LayoutConstraint::activate({
        itemImageView->topAnchor().constraintEqualTo(content->topAnchor(), kTopInset),
        itemImageViewHeight,
        itemImageViewLeading,
        itemImageViewTrailing,
        videoOverlayView->topAnchor().constraintEqualTo(itemImageView->topAnchor(), 8),
        videoOverlayView->trailingAnchor().constraintEqualTo(itemImageView->trailingAnchor(), -8),
        videoOverlayView->widthAnchor().constraintEqualToConstant(28),
        videoOverlayView->heightAnchor().constraintEqualToConstant(20),
        itemImageViewBottomSpacing,
        titleLabel->leadingAnchor().constraintEqualTo(itemImageView->leadingAnchor()),
        titleLabel->trailingAnchor().constraintEqualTo(itemImageView->trailingAnchor()),
        subtitleLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), kSubtitleSpacing),
        subtitleLabel->leadingAnchor().constraintEqualTo(titleLabel->leadingAnchor()),
        subtitleLabel->trailingAnchor().constraintEqualTo(titleLabel->trailingAnchor()),
        sponsorWrapper->topAnchor().constraintEqualTo(subtitleLabel->bottomAnchor(), kSponsorTopSpacing),
        sponsorWrapperHeight,
        sponsorWrapper->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        sponsorWrapper->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        sponsorTextLabel->topAnchor().constraintEqualTo(sponsorWrapper->topAnchor(), 4),
        sponsorTextLabel->heightAnchor().constraintEqualToConstant(kSponsorTextHeight),
        sponsorTextLabel->leadingAnchor().constraintEqualTo(sponsorWrapper->leadingAnchor(), kImageInset),
        sponsorTextLabel->trailingAnchor().constraintEqualTo(sponsorWrapper->trailingAnchor(), -kImageInset),
        sponsorCollectionView->topAnchor().constraintEqualTo(sponsorWrapper->topAnchor(), kSponsorCaptionHeight),
        sponsorCollectionView->bottomAnchor().constraintEqualTo(sponsorWrapper->bottomAnchor()),
        sponsorCollectionView->leadingAnchor().constraintEqualTo(sponsorWrapper->leadingAnchor(), kImageInset),
        sponsorCollectionView->trailingAnchor().constraintEqualTo(sponsorWrapper->trailingAnchor(), -kImageInset),
    });
}

void ListCellMaster::configure(const Element& element, ImageLoader images) {
    MAIN_THREAD_ONLY();
    // Stored before addImage, which returns without loading anything while `images_` is empty.
    images_ = std::move(images);
    setSelectionStyle(SelectionStyle::None);
    // Must be set before getHeightBasedOnAspectRatio and addImage, because both read `item` rather
    // than `element`.
    item = element;
    titleLabel->setText(element.title);
    subtitleLabel->setText(element.subtitle.value_or(""));

    // Cancels any load still running for the previous element, then zeroes the image height, gap
    // and badge, so an element without an image leaves nothing from the last one.
    clearImage();
    itemImageViewHeight->setConstant(0);
    itemImageViewBottomSpacing->setConstant(0);
    videoOverlayView->setHidden(true);
    if (element.imageUrl) {
        // For example, on a 375-point screen the width is 375 - 15 - 15 = 345, so a "1:1" ratio
        // gives 345 and an unrecognised ratio gives 345 / 1.777… ≈ 194.
        itemImageViewHeight->setConstant(getHeightBasedOnAspectRatio());
        itemImageViewBottomSpacing->setConstant(5);
        itemImageView->setNeedsDisplay();
        addImage();
    }

    sponsorWrapperHeight->setConstant(0);
    sponsorWrapper->setNeedsDisplay();
    sponsorWrapper->setHidden(true);
    // An empty list has no first sponsor to caption the strip: no strip, as without a list.
    if (element.sponsors && !element.sponsors->empty()) {
        const auto count = element.sponsors->size();
        sponsorWrapper->setHidden(false);
        sponsorTextLabel->setText(element.sponsors->front().text.value_or(""));
        // One logo line per started group of four plus the caption: 3 sponsors give (0 + 1) × 40 +
        // 36 = 76 points, 5 sponsors give (1 + 1) × 40 + 36 = 116.
        sponsorWrapperHeight->setConstant(static_cast<double>(count / 4 + 1) * kSponsorLineHeight +
                                          kSponsorCaptionHeight);
        sponsorWrapper->setNeedsDisplay();
    }
    setNeedsLayout();
}

void ListCellMaster::connectSponsorStrip(const std::shared_ptr<CollectionViewDataSource>& dataSource,
                                         const std::shared_ptr<CollectionViewDelegate>& delegate, std::size_t row) {
    sponsorCollectionView->setCollectionDelegate(delegate);
    sponsorCollectionView->setDataSource(dataSource);
    sponsorCollectionView->setTag(static_cast<int>(row));
    // Reloads with the new tag before the layout is replaced, so the item count comes from this
    // row's element and not the one the reused strip served before.
    sponsorCollectionView->reloadData();
    // A fresh centred flow layout is created on every connect, using the item size and spacing
    // constants declared in the header.
    auto layout = std::make_shared<CenteredFlowLayout>();
    layout->minimumInteritemSpacing = kSponsorSpacing;
    layout->minimumLineSpacing = kSponsorSpacing;
    layout->itemSize = kSponsorItemSize;
    sponsorCollectionView->setCollectionViewLayout(layout);
    sponsorCollectionView->setNeedsDisplay();
}

void ListCellMaster::addImage() {
    MAIN_THREAD_ONLY();
    if (!item || !item->imageUrl || !images_) return;
    // Requires the row to be owned by a shared_ptr; the table's registered factory creates it with
    // make_shared. The weak reference means a pending load does not keep a discarded row alive.
    std::weak_ptr<ListCellMaster> weak = std::static_pointer_cast<ListCellMaster>(shared_from_this());
    showRowImage(*images_, itemImageView, *item->imageUrl, [weak, url = *item->imageUrl] {
        // Only while the row still shows the element that asked.
        auto row = weak.lock();
        // If the row was reconfigured while loading, the URL comparison fails and the new
        // element's badge is left as it is; the badge appears only for elements that have a video
        // URL.
        if (row && row->item && row->item->imageUrl == url && row->item->videoUrl) row->showVideoOverlay();
    });
}

void ListCellMaster::showVideoOverlay() {
    MAIN_THREAD_ONLY();
    videoOverlayView->setHidden(false);
    videoOverlayView->layer().setCornerRadius(1.0);
}

double ListCellMaster::getHeightBasedOnAspectRatio() {
    MAIN_THREAD_ONLY();
    // Uses the screen's width rather than the row's, so the height is already known in configure,
    // before the row has been laid out.
    const double width = Screen::main().bounds().width - itemImageViewLeading->constant() - itemImageViewTrailing->constant();
    return imageHeight(item ? item->aspectRatio : std::string{}, width);
}

void ListCellMaster::prepareForReuse() {
    MAIN_THREAD_ONLY();
    TableViewCell::prepareForReuse();
    // Only the image and its load are cleared here; configure resets the text, constants and badge
    // when the row is filled again.
    clearImage();
}

void ListCellMaster::clearImage() {
    // Cancels the load before clearing the image, so a load that finishes afterwards cannot put an
    // image back on the cleared view.
    cancelImageLoad(*itemImageView);
    itemImageView->setImage(nullptr);
}

Size ListCellMaster::sizeThatFits(Size size) const {
    MAIN_THREAD_ONLY();
    // Unlike getHeightBasedOnAspectRatio, this uses the proposed width, so the labels wrap at the
    // width the table actually offers.
    const double textWidth = size.width - itemImageViewLeading->constant() - itemImageViewTrailing->constant();
    // With no image, no subtitle and no strip the result is 12 + 0 + 0 + title + 2 + 12, that is,
    // the title's height plus 26 points.
    double height = kTopInset + itemImageViewHeight->constant() + itemImageViewBottomSpacing->constant();
    height += titleLabel->sizeThatFits({textWidth, 0}).height;
    height += kSubtitleSpacing;
    // An empty subtitle adds no height, but the 2-point spacing above is still counted.
    if (!subtitleLabel->text().empty()) height += subtitleLabel->sizeThatFits({textWidth, 0}).height;
    if (!sponsorWrapper->isHidden()) height += kSponsorTopSpacing + sponsorWrapperHeight->constant();
    return {size.width, height + kBottomInset};
}

}  // namespace vemora
