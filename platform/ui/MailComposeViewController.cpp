/*
 * Sends a composed message to an outside mail program through a process-wide pair of callbacks set
 * with setHandOff, and shows only a blank white view. On its first appearance the controller
 * builds a mailto address from the recipients and the body, passes it to the open callback, and
 * logs the outcome. It then reports Sent or Failed to its delegate on the main queue. A mutex
 * guards the shared callbacks, and readers take a copy of them.
 */
#include "platform/ui/MailComposeViewController.h"

#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

std::mutex handOffMutex;

MailComposeViewController::HandOff& currentHandOff() {
    // A function-local static, created on first use; every access goes through the mutex.
    static MailComposeViewController::HandOff handOff;
    return handOff;
}

MailComposeViewController::HandOff handOff() {
    std::lock_guard lock(handOffMutex);
    // A copy is returned so that the callbacks run without the lock held.
    return currentHandOff();
}

// The address with its local part and its domain encoded apart, so that only its one "@" stays as it is.
std::string encodedRecipient(const std::string& address) {
    // The split is at the last "@"; an address without one is encoded as a single piece.
    const auto at = address.rfind('@');
    if (at == std::string::npos) return percentEncoded(address);
    return percentEncoded(std::string_view(address).substr(0, at)) + "@" +
           percentEncoded(std::string_view(address).substr(at + 1));
}

std::string lineBreaksOf(std::string body) {
    static constexpr std::string_view kBreak = "<br />";
    // Searching resumes after the two inserted characters, so "a<br />b" becomes "a\r\nb". Only
    // this exact tag spelling is converted; other markup stays in the text.
    for (std::size_t at = body.find(kBreak); at != std::string::npos; at = body.find(kBreak, at + 2)) {
        body.replace(at, kBreak.size(), "\r\n");
    }
    return body;
}

}  // namespace

void MailComposeViewController::setHandOff(HandOff handOff) {
    std::lock_guard lock(handOffMutex);
    currentHandOff() = std::move(handOff);
}

bool MailComposeViewController::canSendMail() {
    const auto current = handOff();
    // Both callbacks must be set, because sending later relies on open, and the mail-program check
    // must return true.
    return current.hasMailProgram && current.open && current.hasMailProgram();
}

MailComposeViewController::MailComposeViewController() = default;

void MailComposeViewController::setMailComposeDelegate(const std::shared_ptr<MailComposeViewControllerDelegate>& delegate) {
    delegate_ = delegate;
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    body_ = std::move(body);
    bodyIsHTML_ = isHTML;
}

std::string MailComposeViewController::mailtoAddress() const {
    std::string address = "mailto:";
    for (std::size_t i = 0; i < recipients_.size(); ++i) {
        if (i > 0) address += ",";
        address += encodedRecipient(recipients_[i]);
    }
    // Recipients are separated by commas, and an empty body adds no query.
    if (!body_.empty()) address += "?body=" + percentEncoded(bodyIsHTML_ ? lineBreaksOf(body_) : body_);
    return address;
}

void MailComposeViewController::loadView() {
    auto root = std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds()));
    root->setBackgroundColor(Color::white());
    setView(root);
}

void MailComposeViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Only the first appearance hands the message off; later ones only run the base method.
    if (handedOff_) return;
    handedOff_ = true;
    const auto current = handOff();
    // A missing open callback counts as a failure. Sent is reported as soon as open returns true.
    const bool started = current.open && current.open(mailtoAddress());
    writeLine(started ? "Mail: the message went to the desktop's mail program"
                      : "Mail: no mail program could be started");
    // The delegate is told after this method returns. The weak pointer keeps the queued task from
    // holding the controller alive; if the controller is gone by then, nothing is reported.
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, started] {
        auto self = std::static_pointer_cast<MailComposeViewController>(weak.lock());
        if (!self) return;
        auto delegate = self->mailComposeDelegate();
        if (!delegate) return;
        std::optional<Error> error;
        if (!started) error = Error{"MailCompose", 1, "No mail program could be started"};
        delegate->mailComposeControllerDidFinish(*self, started ? MailComposeResult::Sent : MailComposeResult::Failed,
                                                 error);
    });
}

}  // namespace platform
