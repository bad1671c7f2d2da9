/*
 * Builds and fills one row of the stored-episode list: title and description in the shared
 * episode-row layout, plus a delete button in the top-right corner. configure must run before the
 * row is shown. It stores the episode, fills both labels and makes the row the description label's
 * delegate, so a tapped link reaches attributedLabelDidSelectLink. The delete tap and the link
 * both go to the weakly held delegate, and nothing is sent once that delegate is gone. The row's
 * height comes from the shared measure, with the button's width kept free on the right.
 */
#include "podcastpages/PodcastDownloadedCell.h"

#include <utility>
#include <variant>

#include "app/DebugLog.h"
#include "platform/foundation/MainThreadChecker.h"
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
      descriptionLabel(episode_row::makeDescriptionLabel()),
      deleteButton(std::make_shared<Button>(Button::Type::System)) {
    setSelectionStyle(SelectionStyle::None);
    // The labels end kDeleteWidth (52) points plus the side inset before the right side, so their
    // text never runs under the button.
    episode_row::layOut(*this, titleLabel, descriptionLabel, kDeleteWidth);
    auto content = contentView();
    content->addSubview(deleteButton);
    deleteButton->setTitle(std::string(kDeleteTitle));
    // The tapped button is passed on to the delegate as `sender`.
    deleteButton->addAction(ControlEvent::TouchUpInside, [this](Control& sender) { deleteButtonTapped(sender); });
    // The button sits 6 points (half of kVerticalInset 12) below the content top and half the side
    // inset from the right, and is 52 by 32 points.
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
    MAIN_THREAD_ONLY();
    item = shown;
    titleLabel->setText(shown.title);
    auto read = episode_row::descriptionText(shown.description);
    // An unreadable description is logged and shows as empty text, so the previous episode's
    // description never remains.
    if (auto* text = std::get_if<AttributedText>(&read)) {
        descriptionLabel->setAttributedText(std::move(*text));
    } else {
        Logger::error(std::get<Error>(read), std::string(episode_row::kDescriptionErrorMessage));
        descriptionLabel->setText("");
    }
    // Set on every configure. shared_from_this needs the cell to be held by a shared_ptr, which
    // the page's registered factory provides.
    descriptionLabel->setDelegate(std::static_pointer_cast<PodcastDownloadedCell>(shared_from_this()));
    deleteButton->setTintColor(Color{0, 0, 0, 0.4});
}

void PodcastDownloadedCell::prepareForReuse() {
    MAIN_THREAD_ONLY();
    // Only the texts are cleared here; `item` and the delegate stay until the next configure
    // replaces them.
    TableViewCell::prepareForReuse();
    titleLabel->setText("");
    descriptionLabel->setText("");
}

void PodcastDownloadedCell::deleteButtonTapped(Control& sender) {
    MAIN_THREAD_ONLY();
    // The delegate is held weakly, so a tap after the list is gone does nothing.
    if (auto listener = delegate.lock()) listener->podcastDeleteCellTapped(*this, sender);
}

void PodcastDownloadedCell::attributedLabelDidSelectLink(AttributedLabel&, const std::string& address) {
    MAIN_THREAD_ONLY();
    if (auto listener = delegate.lock()) listener->linkInTextTapped(*this, address);
}

Size PodcastDownloadedCell::sizeThatFits(Size size) const {
    MAIN_THREAD_ONLY();
    // The width is passed through unchanged; the height is the shared row height with 52 points
    // kept for the button.
    return {size.width, episode_row::height(size.width, *titleLabel, *descriptionLabel, kDeleteWidth)};
}

}  // namespace vemora
