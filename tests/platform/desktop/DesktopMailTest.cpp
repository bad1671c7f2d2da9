// The mail hand-off the program installs without a window: recorded as one line, no mail program started.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopMail.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using namespace platform;

// Both windowless modes are tried. After installDesktopMail, canSendMail must be true. Presenting
// a composer and draining must log first a mailto line carrying the recipient, with the HTML line
// break turned into an encoded CRLF: "<br />ID" becomes "%0D%0AID". setHandOff({}) removes the
// installed hand-off at the end so later tests see none.
TEST(DesktopMail, WithoutAWindowTheHandOffIsRecordedAsOneLine) {
    testing_support::Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    for (const auto mode : {DesktopOptions::Mode::Headless, DesktopOptions::Mode::Screenshot}) {
        DesktopOptions options;
        options.mode = mode;
        installDesktopMail(options);
        ASSERT_TRUE(MailComposeViewController::canSendMail());
        testing_support::LogCapture log;
        auto composer = std::make_shared<MailComposeViewController>();
        composer->setToRecipients({"tilbakemelding@vemora.example"});
        composer->setMessageBody("<br />ID", true);
        root->present(composer, false);
        // Draining runs the queued presentation, so the hand-off line is logged before the
        // captured lines are read.
        sim.drain();
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Mail hand-off: mailto:tilbakemelding@vemora.example?body=%0D%0AID");
        root->dismiss(false);
        sim.drain();
    }
    EXPECT_FALSE(openMailWithDesktop("https://example.com")) << "only mailto: addresses go to a mail program";
    MailComposeViewController::setHandOff({});
}
