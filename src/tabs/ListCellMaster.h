#pragma once
// The master row of the list pages: the element's image across the row (its height by the element's aspect
// ratio), a video badge over it once the image is there, the title and the subtitle, and, for an element with
// sponsors, a strip under them: the first sponsor's text over the sponsors' logos in centred lines of 65 x 30
// point cells. The strip's cells come from the list page, which finds the row's element by the strip's tag.
//
// An element whose sponsor list is empty shows no strip, as one without a list. Clearing the row's image
// also ends its pending load, so a late image never lands on a row that now shows another element. The row
// measures itself (sizeThatFits) for the table's automatic heights. Main queue only.

#include <cstddef>
#include <memory>
#include <optional>

#include "feeds/Element.h"
#include "ui/ImageLoader.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"

namespace vemora {

class ListCellMaster : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ListCellMaster";
    // Points: the row's estimated height, for rows not measured yet.
    static constexpr double kEstimatedRowHeight = 59.0;
    // Points: the strip's caption and margins, and each line of logos.
    static constexpr double kSponsorCaptionHeight = 36;
    static constexpr double kSponsorLineHeight = 40;
    static constexpr platform::Size kSponsorItemSize{65, 30};
    static constexpr double kSponsorSpacing = 10;

    ListCellMaster();

    std::shared_ptr<platform::CollectionView> sponsorCollectionView;
    std::shared_ptr<platform::ImageView> itemImageView;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> subtitleLabel;
    std::shared_ptr<platform::View> sponsorWrapper;
    std::shared_ptr<platform::Label> sponsorTextLabel;
    std::shared_ptr<platform::View> videoOverlayView;
    std::shared_ptr<platform::LayoutConstraint> itemImageViewHeight;
    std::shared_ptr<platform::LayoutConstraint> itemImageViewLeading;
    std::shared_ptr<platform::LayoutConstraint> itemImageViewTrailing;
    std::shared_ptr<platform::LayoutConstraint> itemImageViewBottomSpacing;
    std::shared_ptr<platform::LayoutConstraint> sponsorWrapperHeight;
    std::optional<Element> item;

    // Fills the row from the element, resetting everything an earlier element left.
    void configure(const Element& element, ImageLoader images);
    // `source` serves the strip (held weakly by the strip); the strip's tag becomes `row`.
    template <class Source>
    void setSponsorDataSource(const std::shared_ptr<Source>& source, std::size_t row) {
        connectSponsorStrip(source, source, row);
    }
    virtual void addImage();
    virtual void showVideoOverlay();
    virtual double getHeightBasedOnAspectRatio();

    void prepareForReuse() override;
    platform::Size sizeThatFits(platform::Size size) const override;

private:
    void connectSponsorStrip(const std::shared_ptr<platform::CollectionViewDataSource>& dataSource,
                             const std::shared_ptr<platform::CollectionViewDelegate>& delegate, std::size_t row);
    void clearImage();

    // The loader the row was configured with; no image loads before.
    std::optional<ImageLoader> images_;
};

}  // namespace vemora
