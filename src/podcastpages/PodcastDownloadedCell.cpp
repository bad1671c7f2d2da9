#include "podcastpages/PodcastDownloadedCell.h"

#include "platform/ui/LayoutConstraint.h"
#include "podcastpages/PodcastEpisodeRow.h"
#include "tabs/ListLayout.h"

namespace vemora {

using namespace platform;

namespace {

// Points: the delete button's width, which leaves room for its title.
constexpr double kDeleteWidth = 52;

}  // namespace

PodcastDownloadedCell::PodcastDownloadedCell()
    : TableViewCell(kReuseIdentifier),
      titleLabel(episode_row::makeTitleLabel()),
      descriptionLabel(list_layout::makeLabel(Font::system(12, FontWeight::Light), list_layout::kSecondaryTextHex, 0)),
      deleteButton(std::make_shared<Button>(Button::Type::System)) {
    setSelectionStyle(SelectionStyle::None);
    episode_row::layOut(*this, titleLabel, descriptionLabel, kDeleteWidth);
    auto content = contentView();
    content->addSubview(deleteButton);
    deleteButton->setTitle(std::string(kDeleteTitle));
    deleteButton->addAction(ControlEvent::TouchUpInside, [this](Control& sender) { deleteButtonTapped(sender); });
    LayoutConstraint::activate({
        deleteButton->topAnchor().constraintEqualTo(content->topAnchor(), episode_row::kVerticalInset / 2),
        deleteButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -episode_row::kSideInset / 2),
        deleteButton->widthAnchor().constraintEqualToConstant(kDeleteWidth),
        deleteButton->heightAnchor().constraintEqualToConstant(episode_row::kButtonSize),
    });
    titleLabel->setAccessibilityIdentifier("titleLabel");
    descriptionLabel->setAccessibilityIdentifier("descriptionLabel");
    deleteButton->setAccessibilityIdentifier("deleteButton");
}

void PodcastDownloadedCell::configure(const PodcastItem& shown) {
    item = shown;
    titleLabel->setText(shown.title);
    descriptionLabel->setText(shown.description);
    deleteButton->setTintColor(Color{0, 0, 0, 0.4});
}

void PodcastDownloadedCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    titleLabel->setText("");
    descriptionLabel->setText("");
}

void PodcastDownloadedCell::deleteButtonTapped(Control& sender) {
    if (auto listener = delegate.lock()) listener->podcastDeleteCellTapped(*this, sender);
}

Size PodcastDownloadedCell::sizeThatFits(Size size) const {
    return {size.width, episode_row::height(size.width, *titleLabel, *descriptionLabel, kDeleteWidth)};
}

}  // namespace vemora
