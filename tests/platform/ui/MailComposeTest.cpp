// The mail composer: the mailto: address it makes, the hand-off on presenting and the result it reports.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;

namespace {

// Keeps each reported result in order, and whether the latest report carried an error.
class Recorder : public MailComposeViewControllerDelegate {
public:
    std::vector<MailComposeResult> results;
    bool hadError = false;
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const std::optional<Error>& error) override {
        results.push_back(result);
        hadError = error.has_value();
    }
};

// State shared by the hand-off functions: the addresses opened, whether a mail program is
// reported, and whether opening one starts.
struct HandOffRecord {
    std::vector<std::string> opened;
    bool mailProgram = true;
    bool starts = true;
};

// The hand-off is a pair of functions, the first answering canSendMail and the second opening an
// address and returning whether it started; both hold the shared record, so the test can change
// its flags between presentations.
void installRecording(const std::shared_ptr<HandOffRecord>& record) {
    MailComposeViewController::setHandOff({[record] { return record->mailProgram; },
                                           [record](const std::string& address) {
                                               record->opened.push_back(address);
                                               return record->starts;
                                           }});
}

}  // namespace

// HTML <br /> becomes CR LF (%0D%0A), å its UTF-8 bytes %C3%A5, space %20 and colon %3A; an empty
// body leaves no ?body=. ?, = and & are escaped so recipients and body add no fields, and several
// recipients are joined by commas.
TEST(MailCompose, TheAddressIsTheRecipientsAndTheBodyPercentEncoded) {
    const struct {
        std::vector<std::string> recipients;
        std::string body;
        bool html;
        std::string address;
    } cases[] = {
        {{"tilbakemelding@vemora.example"}, "<br /><br />Vår referanse: abc", true,
         "mailto:tilbakemelding@vemora.example?body=%0D%0A%0D%0AV%C3%A5r%20referanse%3A%20abc"},
        {{"tilbakemelding@vemora.example"}, "", true, "mailto:tilbakemelding@vemora.example"},
        // A plain body keeps its markup as text.
        {{"a@b.example"}, "x<br />y", false, "mailto:a@b.example?body=x%3Cbr%20%2F%3Ey"},
        // Nothing in a recipient or the body can add fields or recipients to the address.
        {{"a?cc=x@evil.example&bcc=y"}, "1&subject=2", false,
         "mailto:a%3Fcc%3Dx@evil.example%26bcc%3Dy?body=1%26subject%3D2"},
        {{"a@b.example", "c@d.example"}, "", false, "mailto:a@b.example,c@d.example"},
    };
    for (const auto& c : cases) {
        MailComposeViewController composer;
        composer.setToRecipients(c.recipients);
        composer.setMessageBody(c.body, c.html);
        EXPECT_EQ(composer.mailtoAddress(), c.address) << c.body;
    }
}

TEST(MailCompose, PresentingHandsTheMessageOffAndReportsOnTheNextTurnOfTheMainQueue) {
    testing_support::Simulation sim;
    auto record = std::make_shared<HandOffRecord>();
    installRecording(record);
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    // A hand-off that starts reports Sent with no error; one that does not start reports Failed
    // with an error.
    for (const bool starts : {true, false}) {
        record->starts = starts;
        record->opened.clear();
        auto recorder = std::make_shared<Recorder>();
        auto composer = std::make_shared<MailComposeViewController>();
        composer->setMailComposeDelegate(recorder);
        composer->setToRecipients({"a@b.example"});
        ASSERT_TRUE(MailComposeViewController::canSendMail());
        // Presenting opens the mailto: address at once; the delegate hears only after the queue
        // turns.
        root->present(composer, false);
        EXPECT_EQ(record->opened, std::vector<std::string>{"mailto:a@b.example"});
        EXPECT_TRUE(recorder->results.empty()) << "told on the next turn, not while presenting";
        sim.drain();
        ASSERT_EQ(recorder->results.size(), 1u);
        EXPECT_EQ(recorder->results[0], starts ? MailComposeResult::Sent : MailComposeResult::Failed);
        EXPECT_EQ(recorder->hadError, !starts);
        // Dismissing does not hand off again, so one address stays opened.
        root->dismiss(false);
        sim.drain();
        EXPECT_EQ(record->opened.size(), 1u) << "one hand-off per message";
    }

    // canSendMail follows the first hand-off function, and an empty hand-off means no mail at all.
    record->mailProgram = false;
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    MailComposeViewController::setHandOff({});
    EXPECT_FALSE(MailComposeViewController::canSendMail()) << "no hand-off, no mail";
}

TEST(IdleTimer, EachChangeIsToldOnceToTheLineAndTheHostsObserver) {
    testing_support::Simulation sim;
    auto& application = Application::shared();
    std::vector<bool> told;
    // The observer hears the current state, false, at once; the repeated true is reported once. It
    // is cleared at the end so the shared Application keeps no function holding the local told.
    application.setIdleTimerObserver([&told](bool disabled) { told.push_back(disabled); });
    EXPECT_EQ(told, std::vector<bool>{false}) << "the observer hears the state at once";
    application.setIdleTimerDisabled(true);
    application.setIdleTimerDisabled(true);
    EXPECT_TRUE(application.isIdleTimerDisabled());
    application.setIdleTimerDisabled(false);
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
    application.setIdleTimerObserver(nullptr);
}
