#pragma once
// The row of one played item on a "History" page: its start time, a small image whose width follows the
// element's shape (square for "1:1", 16:9 otherwise, none for an empty address), the title and the subtitle.
// An element with an empty subtitle has its title and time lowered into the middle of the row. Main queue only.

#include <memory>
#include <optional>

#include "feeds/Element.h"
#include "ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"

namespace vemora {

class HistoryCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "HistoryCell";
    // Points: the row's fixed height.
    static constexpr double kRowHeight = 60.0;

    HistoryCell();

    std::shared_ptr<platform::Label> timeLabel;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> subtitleLabel;
    std::shared_ptr<platform::ImageView> elementImageView;
    std::shared_ptr<platform::LayoutConstraint> titleLabelTopConstraint;
    std::shared_ptr<platform::LayoutConstraint> timeLabelTopConstraint;
    std::shared_ptr<platform::LayoutConstraint> elementImageWiewWidthConstraint;
    std::optional<Element> element;

    const double defaultTitleTopConstraint = 12.0;
    const double squareImageViewConstraint = 40.0;
    const double wideImageViewConstraint = 71.11111111111111;
    // The tops of title and time for an element whose subtitle is present but empty.
    static constexpr double kCentredTop = 20.5;

    // "00:00", empty texts, no image (and no pending load), tops back to 12.
    void prepareForReuse() override;
    void configure(const Element& element, ImageLoader images);
    // The element's image: the cache under its own address, else the loader at the logo pixel height.
    void addImage();

private:
    // The loader the row was configured with; no image loads before.
    std::optional<ImageLoader> images_;
};

}  // namespace vemora
