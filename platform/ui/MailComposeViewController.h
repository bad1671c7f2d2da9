#pragma once
// A mail composer: one message (recipients, a body that may be HTML) that the user sends with their own mail
// program. Present it to send: on the desktop the message goes to the desktop's mail program as a mailto:
// address through the hand-off (below); on the next turn of the main queue after that the delegate is told
// Sent, or Failed when the hand-off did not start a mail program. The delegate dismisses the composer.
//
// The mailto: address is made only here: "mailto:" + the recipients (each percent-encoded around its "@",
// joined by ",") + "?body=" + the body percent-encoded (an HTML body's "<br />" becomes CRLF first); no body,
// no "?body=".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

namespace platform {

class MailComposeViewController;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<Error>& error) = 0;
};

class MailComposeViewController : public ViewController {
public:
    // How a message leaves the app: whether a mail program is there, and handing it a mailto: address
    // (true when it was started). The program installs the desktop's (platform/desktop/DesktopMail.h);
    // without one no mail can be sent.
    struct HandOff {
        std::function<bool()> hasMailProgram;
        std::function<bool(const std::string& mailtoAddress)> open;
    };
    static void setHandOff(HandOff handOff);

    // Whether a mail program takes messages.
    static bool canSendMail();

    MailComposeViewController();

    // Held weakly.
    void setMailComposeDelegate(const std::shared_ptr<MailComposeViewControllerDelegate>& delegate);
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    void setMessageBody(std::string body, bool isHTML);

    std::string mailtoAddress() const;

    void loadView() override;
    // The first appearance hands the message off.
    void viewWillAppear(bool animated) override;

private:
    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
    std::vector<std::string> recipients_;
    std::string body_;
    bool bodyIsHTML_ = false;
    bool handedOff_ = false;
};

}  // namespace platform
