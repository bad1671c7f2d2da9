/*
 * Builds and lays out the two kinds of About-screen rows. Each cell creates its labels and buttons
 * once in the constructor and fills them in configure from the view model. It sizes itself through
 * a single place() routine that either only measures (sizeThatFits) or also sets frames
 * (layoutSubviews), so the reported height and the laid-out frames follow the same arithmetic.
 * AboutCell also wires its two buttons: one opens a mail composer, for which it is the delegate,
 * and the other opens the terms in the in-app browser.
 */
#include "menu/AboutCells.h"

#include <algorithm>
#include <cmath>

#include "feeds/ChannelManager.h"
#include "menu/AboutViewViewModel.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewMaking.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kMargin = 16;
constexpr double kGap = 8;
constexpr double kButtonHeight = 30;

// Every text label starts black in the system font at the given size; callers change the colour
// afterwards where needed.
std::shared_ptr<Label> textLabel(double size, FontWeight weight = FontWeight::Regular) {
    return makeLabel({Font::system(size, weight), Color::black(), 0});
}

std::shared_ptr<Button> linkButton(const char* outlet) {
    auto button = std::make_shared<Button>(Button::Type::System);
    button->setAccessibilityIdentifier(outlet);
    return button;
}

// Puts `view` at `y`, `height` high and `width` wide, when applying; the height it takes.
double stack(const std::shared_ptr<View>& view, double y, double width, double height, bool apply) {
    if (apply) view->setFrame({kMargin, y, width, height});
    return height;
}

double labelHeight(const std::shared_ptr<Label>& label, double width) {
    // Rounded up to a whole point so a fractional text height is not clipped.
    return std::ceil(label->sizeThatFits({width, 0}).height);
}

}  // namespace

// ----- The texts

AboutCell::AboutCell() : TableViewCell(kReuseIdentifier) {
    label1 = textLabel(15);
    label2 = textLabel(15);
    vendorIdLabel = textLabel(13);
    vendorIdLabel->setTextColor(Color{0.43, 0.43, 0.45, 1});
    vendorIdLabel->setAccessibilityIdentifier("vendorIdLabel");
    emailButton = linkButton("emailButton");
    disclaimerButton = linkButton("disclaimerButton");
    // Added in the same top-to-bottom order that place() stacks them.
    for (const std::shared_ptr<View>& part :
         std::initializer_list<std::shared_ptr<View>>{label1, emailButton, label2, disclaimerButton, vendorIdLabel}) {
        contentView()->addSubview(part);
    }
    emailButton->addAction(ControlEvent::TouchUpInside, [this](Control&) { emailButtonTapped(); });
    disclaimerButton->addAction(ControlEvent::TouchUpInside, [this](Control&) { disclaimerButtonTapped(); });
}

void AboutCell::configure(const std::shared_ptr<AboutViewViewModel>& model, const std::shared_ptr<ViewController>& presenter,
                          ScreenServicesRef services) {
    MAIN_THREAD_ONLY();
    services_ = std::move(services);
    viewModel = model;
    vc = presenter;
    setSelectionStyle(SelectionStyle::None);
    // Without a view model or its info, the labels keep whatever text they had before; the
    // services and presenter are stored first in any case.
    if (!viewModel || !viewModel->info) return;
    const auto& info = *viewModel->info;
    label1->setText(info.info1);
    label2->setText(info.info2);
    if (info.vendorId) vendorIdLabel->setText("ID: " + *info.vendorId);
    emailButton->setTitle(info.emailButtonTitle);
    disclaimerButton->setTitle(info.disclaimerButtonTitle);
    // The tint follows the main channel's colour; with no main channel, the buttons keep their
    // default tint.
    if (const auto mainChannel = services_->channels().mainChannel()) {
        const Color tint = colorFromHex(mainChannel->mainColor);
        emailButton->setTintColor(tint);
        disclaimerButton->setTintColor(tint);
    }
    setNeedsLayout();
}

void AboutCell::emailButtonTapped() {
    MAIN_THREAD_ONLY();
    if (!viewModel || !viewModel->info) return;
    const auto& info = *viewModel->info;
    auto composer = std::make_shared<MailComposeViewController>();
    composer->setMailComposeDelegate(
        std::shared_ptr<MailComposeViewControllerDelegate>(std::static_pointer_cast<AboutCell>(shared_from_this()), this));
    // The reference id follows kReferencePrefix, whose line breaks are written as HTML tags; with
    // no vendor id, the body is left unset.
    if (info.vendorId) composer->setMessageBody(kReferencePrefix + *info.vendorId, true);
    composer->setToRecipients({info.emailButtonUrl});
    // The check comes after the composer is set up. When mail cannot be sent, nothing is shown and
    // the composer is dropped when this method returns.
    if (!MailComposeViewController::canSendMail()) return;
    // vc is held weakly, so if the presenting screen is gone, the tap does nothing.
    if (auto presenter = vc.lock()) presenter->present(composer, true);
}

void AboutCell::disclaimerButtonTapped() {
    MAIN_THREAD_ONLY();
    // If any of these is absent, the tap does nothing.
    if (!viewModel || !viewModel->info || !viewModel->info->disclaimerButtonUrl || !services_) return;
    UIHelper::openUrl(*viewModel->info->disclaimerButtonUrl, vc.lock(), services_);
}

void AboutCell::mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult,
                                               const std::optional<Error>&) {
    MAIN_THREAD_ONLY();
    // The orientation is set to portrait for every result and error before the dismissal.
    Device::setOrientation(DeviceOrientation::Portrait);
    // The composer's own presentation closes (the screen's would close the About screen with it).
    controller.dismiss(true);
}

// For a width of 375, inner is 343 and y starts at 16. It grows by label1's height, then by 30 + 8
// for the e-mail button, then by label2's height, then by 30 + 8 for the terms button, then by at
// least 16 for the id. With label heights of 0, that gives 16 + 38 + 38 + 16 = 108, plus the 16
// bottom margin: 124.
double AboutCell::place(double width, bool apply) const {
    // Clamped at 0 so that widths below 32 never give the parts a negative width.
    const double inner = std::max(0.0, width - 2 * kMargin);
    double y = kMargin;
    y += stack(label1, y, inner, labelHeight(label1, inner), apply);
    y += stack(emailButton, y, inner, kButtonHeight, apply) + kGap;
    y += stack(label2, y, inner, labelHeight(label2, inner), apply);
    y += stack(disclaimerButton, y, inner, kButtonHeight, apply) + kGap;
    // The id label keeps at least 16 points even without text, so the row's bottom spacing is the
    // same with or without a vendor id.
    y += stack(vendorIdLabel, y, inner, std::max(16.0, labelHeight(vendorIdLabel, inner)), apply);
    return y + kMargin;
}

// Only the width of the proposed size is used; the height is whatever place() measures at that
// width.
Size AboutCell::sizeThatFits(Size size) const { return {size.width, place(size.width, false)}; }

void AboutCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    place(contentView()->bounds().width(), true);
}

// ----- A licence

LicenseCell::LicenseCell() : TableViewCell(kReuseIdentifier) {
    titleLabel = textLabel(15, FontWeight::Semibold);
    licenseLabel = textLabel(13);
    licenseLabel->setTextColor(Color{0.43, 0.43, 0.45, 1});
    descriptionLabel = textLabel(13);
    contentView()->addSubview(titleLabel);
    contentView()->addSubview(licenseLabel);
    contentView()->addSubview(descriptionLabel);
}

void LicenseCell::configure(const std::shared_ptr<AboutViewViewModel>& viewModel, std::size_t row) {
    MAIN_THREAD_ONLY();
    setSelectionStyle(SelectionStyle::None);
    // A missing list, or a row past its end, leaves the labels as they were.
    if (!viewModel || !viewModel->licenses || row >= viewModel->licenses->size()) return;
    const auto& license = (*viewModel->licenses)[row];
    titleLabel->setText(license.title);
    licenseLabel->setText(license.license);
    descriptionLabel->setText(license.description);
    setNeedsLayout();
}

// Uses 8 above and below instead of AboutCell's 16 margins, with 4 more between the licence name
// and its text, and no buttons.
double LicenseCell::place(double width, bool apply) const {
    const double inner = std::max(0.0, width - 2 * kMargin);
    double y = kGap;
    y += stack(titleLabel, y, inner, labelHeight(titleLabel, inner), apply);
    y += stack(licenseLabel, y, inner, labelHeight(licenseLabel, inner), apply) + 4;
    y += stack(descriptionLabel, y, inner, labelHeight(descriptionLabel, inner), apply);
    return y + kGap;
}

Size LicenseCell::sizeThatFits(Size size) const { return {size.width, place(size.width, false)}; }

void LicenseCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    place(contentView()->bounds().width(), true);
}

}  // namespace vemora
