/*
 * Builds and fills one row of the new-episode list. The title and description use the shared
 * episode-row layout, with a 32-point download button on the right, a same-sized button laid over
 * it, and a 2-point progress strip along the row's bottom that starts hidden. configure stores the
 * episode and the presenting page, fills the title, then the description, and makes the row the
 * description label's delegate, so tapped links reach the row's delegate. prepareForReuse brings
 * back the arrow image and hides the strip. showAlert presents an alert from the stored page.
 */
#include "podcastpages/PodcastNewCell.h"

#include <utility>
#include <variant>

#include "app/DebugLog.h"
#include "app/Notifications.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "podcastpages/PodcastEpisodeRow.h"

namespace vemora {

using namespace platform;

namespace {

// Points: the progress bar's strip under the description.
constexpr double kProgressHeight = 2;

}  // namespace

PodcastNewCell::PodcastNewCell()
    : TableViewCell(kReuseIdentifier),
      titleLabel(episode_row::makeTitleLabel()),
      descriptionLabel(episode_row::makeDescriptionLabel()),
      downloadButton(std::make_shared<Button>(Button::Type::System)),
      downloadButtonCover(std::make_shared<Button>()),
      progressWrapperView(std::make_shared<View>()),
      progressView(std::make_shared<ProgressView>()) {
    // 32 points are kept free on the right for the download button.
    episode_row::layOut(*this, titleLabel, descriptionLabel, episode_row::kButtonSize);

    auto content = contentView();
    // The cover is added after the button, so it lies above it in the content.
    for (const auto& view : std::vector<std::shared_ptr<View>>{downloadButton, downloadButtonCover, progressWrapperView}) {
        content->addSubview(view);
    }
    progressWrapperView->addSubview(progressView);
    // The strip stays hidden until something shows it; prepareForReuse hides it again.
    progressWrapperView->setHidden(true);
    downloadButton->setImage(Image::named("downloadArrow"));
    downloadButton->addAction(ControlEvent::TouchUpInside, [this](Control&) { downloadButtonTapped(); });
    // The button sits a full vertical inset (12) below the top and half the side inset from the
    // right. The cover copies its top, leading edge and size. The strip spans the full width at
    // the bottom, 2 points high, and the progress view fills it.
    LayoutConstraint::activate({
        downloadButton->topAnchor().constraintEqualTo(content->topAnchor(), episode_row::kVerticalInset),
        downloadButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -episode_row::kSideInset / 2),
        downloadButton->widthAnchor().constraintEqualToConstant(episode_row::kButtonSize),
        downloadButton->heightAnchor().constraintEqualToConstant(episode_row::kButtonSize),
        downloadButtonCover->topAnchor().constraintEqualTo(downloadButton->topAnchor()),
        downloadButtonCover->leadingAnchor().constraintEqualTo(downloadButton->leadingAnchor()),
        downloadButtonCover->widthAnchor().constraintEqualTo(downloadButton->widthAnchor()),
        downloadButtonCover->heightAnchor().constraintEqualTo(downloadButton->heightAnchor()),
        progressWrapperView->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        progressWrapperView->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        progressWrapperView->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        progressWrapperView->heightAnchor().constraintEqualToConstant(kProgressHeight),
        progressView->topAnchor().constraintEqualTo(progressWrapperView->topAnchor()),
        progressView->bottomAnchor().constraintEqualTo(progressWrapperView->bottomAnchor()),
        progressView->leadingAnchor().constraintEqualTo(progressWrapperView->leadingAnchor()),
        progressView->trailingAnchor().constraintEqualTo(progressWrapperView->trailingAnchor()),
    });
    titleLabel->setAccessibilityIdentifier("titleLabel");
    descriptionLabel->setAccessibilityIdentifier("descriptionLabel");
    downloadButton->setAccessibilityIdentifier("downloadButton");
}

void PodcastNewCell::configure(const PodcastItem& shown, const std::shared_ptr<ViewController>& presenter) {
    MAIN_THREAD_ONLY();
    // Set on every configure, not only at construction.
    setSelectionStyle(SelectionStyle::None);
    item = shown;
    // Stored for showAlert; once the page is gone, the lock there finds nothing.
    vc = presenter;
    titleLabel->setText(shown.title);

    auto read = episode_row::descriptionText(shown.description);
    // With an unreadable description, the method stops after logging. The label keeps its current
    // text, the delegate is not set and the button stays as it was.
    if (const auto* error = std::get_if<Error>(&read)) {
        Logger::error(*error, std::string(kDescriptionErrorMessage));
        return;
    }
    auto& text = std::get<AttributedText>(read);

    // The delegate is set before the text, so links in the new text report to this row.
    descriptionLabel->setDelegate(std::static_pointer_cast<PodcastNewCell>(shared_from_this()));
    descriptionLabel->setAttributedText(std::move(text));

    // After a readable description, the button loses its image, takes no touches and is hidden.
    downloadButton->setImage(nullptr);
    downloadButton->setUserInteractionEnabled(false);
    downloadButton->setHidden(true);
}

void PodcastNewCell::prepareForReuse() {
    MAIN_THREAD_ONLY();
    TableViewCell::prepareForReuse();
    titleLabel->setText("");
    descriptionLabel->setText("");
    // The arrow comes back and the strip is hidden again, as in a fresh row.
    downloadButton->setImage(Image::named("downloadArrow"));
    progressWrapperView->setHidden(true);
}

void PodcastNewCell::downloadButtonTapped() { MAIN_THREAD_ONLY(); }

void PodcastNewCell::showAlert() {
    MAIN_THREAD_ONLY();
    auto presenter = vc.lock();
    // No alert is shown once the presenting page is gone.
    if (!presenter) return;
    auto alert = std::make_shared<AlertController>(std::string(kAlertTitle), std::string(kAlertMessage),
                                                   AlertController::Style::Alert);
    // The settings choice only posts SetSettings; "OK" only closes the alert.
    alert->addAction({"Innstillinger", AlertAction::Style::Default, [](const AlertAction&) {
                          queuePost<notes::SetSettings>();
                      }});
    alert->addAction({"OK", AlertAction::Style::Default, nullptr});
    presenter->present(alert, true);
}

void PodcastNewCell::attributedLabelDidSelectLink(AttributedLabel&, const std::string& address) {
    MAIN_THREAD_ONLY();
    // The delegate is held weakly, so a link tapped after it is gone does nothing.
    if (auto listener = delegate.lock()) listener->linkInTextTapped(*this, address);
}

Size PodcastNewCell::sizeThatFits(Size size) const {
    MAIN_THREAD_ONLY();
    // The height is measured with the button's 32 points kept free, matching the layout's
    // trailingRoom.
    return {size.width, episode_row::height(size.width, *titleLabel, *descriptionLabel, episode_row::kButtonSize)};
}

}  // namespace vemora
