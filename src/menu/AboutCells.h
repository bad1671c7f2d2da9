#pragma once
// The rows of the About screen: AboutCell (the feedback text with the e-mail button, the terms text with the
// terms button, the installation's reference id) and LicenseCell (one licence: title, licence name, text).
// Both grow to their texts (the table's automatic row height).

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class AboutViewViewModel;

class AboutCell : public platform::TableViewCell, public platform::MailComposeViewControllerDelegate {
public:
    static constexpr const char* kReuseIdentifier = "AboutCell";
    static constexpr const char* kReferencePrefix = "<br /><br />Vår referanse: ";

    AboutCell();

    // `vc` presents the mail composer and the browser (held weakly); `services` give the buttons' tint (the main
    // channel's colour) and open the browser.
    void configure(const std::shared_ptr<AboutViewViewModel>& viewModel,
                   const std::shared_ptr<platform::ViewController>& vc, ScreenServicesRef services);
    // A message to the feedback address (with the reference id in its body when there is one), presented on
    // `vc` when a mail program takes messages; else nothing.
    void emailButtonTapped();
    // The terms in the in-app browser; nothing without their address.
    void disclaimerButtonTapped();
    // Whatever the result: the device upright, then the composer dismissed.
    void mailComposeControllerDidFinish(platform::MailComposeViewController& controller,
                                        platform::MailComposeResult result,
                                        const std::optional<platform::Error>& error) override;

    std::shared_ptr<platform::Label> label1;
    std::shared_ptr<platform::Label> label2;
    std::shared_ptr<platform::Button> emailButton;
    std::shared_ptr<platform::Button> disclaimerButton;
    std::shared_ptr<platform::Label> vendorIdLabel;
    std::shared_ptr<AboutViewViewModel> viewModel;
    std::weak_ptr<platform::ViewController> vc;

    platform::Size sizeThatFits(platform::Size size) const override;
    void layoutSubviews() override;

private:
    ScreenServicesRef services_;
    // Places the parts for `width` and returns the height they need.
    double place(double width, bool apply) const;
};

class LicenseCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "LicenseCell";

    LicenseCell();

    // Licence `row` of the view model.
    void configure(const std::shared_ptr<AboutViewViewModel>& viewModel, std::size_t row);

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> licenseLabel;
    std::shared_ptr<platform::Label> descriptionLabel;

    platform::Size sizeThatFits(platform::Size size) const override;
    void layoutSubviews() override;

private:
    double place(double width, bool apply) const;
};

}  // namespace vemora
