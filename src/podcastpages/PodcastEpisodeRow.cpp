#include "podcastpages/PodcastEpisodeRow.h"

#include "platform/ui/LayoutConstraint.h"

namespace vemora::episode_row {

using namespace platform;

std::shared_ptr<Label> makeTitleLabel() {
    return list_layout::makeLabel(Font::system(15, FontWeight::Semibold), list_layout::kTextHex, 0);
}

void layOut(TableViewCell& cell, const std::shared_ptr<Label>& title, const std::shared_ptr<Label>& description,
            double trailingRoom) {
    auto content = cell.contentView();
    content->setBackgroundColor(Color::white());
    content->addSubview(title);
    content->addSubview(description);
    LayoutConstraint::activate({
        title->topAnchor().constraintEqualTo(content->topAnchor(), kVerticalInset),
        title->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kSideInset),
        title->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -(kSideInset + trailingRoom)),
        description->topAnchor().constraintEqualTo(title->bottomAnchor(), kDescriptionSpacing),
        description->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
        description->trailingAnchor().constraintEqualTo(title->trailingAnchor()),
    });
}

double height(double width, const Label& title, const Label& description, double trailingRoom) {
    const double textWidth = width - 2 * kSideInset - trailingRoom;
    double total = kVerticalInset + title.sizeThatFits({textWidth, 0}).height;
    if (!description.displayedText().string().empty()) {
        total += kDescriptionSpacing + description.sizeThatFits({textWidth, 0}).height;
    }
    return total + kVerticalInset;
}

}  // namespace vemora::episode_row
