// The About screen as the program opens it ("setAbout" over the root screen's content container), and the
// licences it lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/ProgramScreensFixture.h"
#include "menu/AboutCells.h"
#include "menu/AboutVC.h"
#include "menu/AboutViewViewModel.h"
#include "platform/ui/Device.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "support/TempFolder.h"
#include "ui/HexColor.h"
#include "ui/WebBrowserViewController.h"

using namespace platform;
using vemora::AboutViewViewModel;

namespace {

// Wraps the given specifier dictionaries in a property-list document whose root dictionary holds
// them under "PreferenceSpecifiers", the shape the loader reads. The entries are spliced in
// unescaped, so they must already be well-formed XML.
std::string plist(const std::string& entries) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>PreferenceSpecifiers</key><array>)" +
           entries + "</array></dict></plist>";
}

// Leaves out each key whose text is empty. For example, entry("x", "MIT", "") gives a dictionary
// with Title and License but no FooterText, which the cases use to build incomplete entries.
std::string entry(const std::string& title, const std::string& license, const std::string& footer) {
    std::string text = "<dict>";
    if (!title.empty()) text += "<key>Title</key><string>" + title + "</string>";
    if (!license.empty()) text += "<key>License</key><string>" + license + "</string>";
    if (!footer.empty()) text += "<key>FooterText</key><string>" + footer + "</string>";
    return text + "</dict>";
}

// Reduces the loaded licences to their titles in order, so each expectation is a plain string list
// that also checks the ordering.
std::vector<std::string> titlesOf(const std::vector<AboutViewViewModel::License>& licenses) {
    std::vector<std::string> titles;
    for (const auto& license : licenses) titles.push_back(license.title);
    return titles;
}

}  // namespace

// Each case writes zero, one or two acknowledgement files into a fresh folder and compares the
// titles loadLicenses returns, in order. An entry is kept only when Title, License and FooterText
// are all strings, and the first file's entries come before the second's.
TEST(AboutLicences, EntriesWithAllThreeTextsAreListedTheFirstFilesFirst) {
    // The introduction has no License text, so it is dropped like any other incomplete entry.
    const std::string introduction = entry("Lisenser", "", "Appen bruker programvare med disse lisensene:");
    const std::string one = entry("one", "MIT", "One's text"), two = entry("two", "BSD", "Two's text");
    // License is an integer here instead of a string, so the first case expects this entry to be
    // left out.
    const std::string numberLicense =
        "<dict><key>Title</key><string>n</string><key>License</key><integer>1</integer><key>FooterText</key><string>t</string></dict>";
    // A nullopt file is not written at all. `titles` is the expected result in order.
    const struct {
        const char* name;
        std::optional<std::string> first, second;
        std::vector<std::string> titles;
    } cases[] = {
        {"introduction and a number left out", plist(introduction + one + numberLicense), plist(two), {"one", "two"}},
        {"no footer, no title", plist(entry("x", "MIT", "") + entry("", "MIT", "y") + one), std::nullopt, {"one"}},
        {"only the second file", std::nullopt, plist(introduction + two + one), {"two", "one"}},
        {"a first file of another shape", std::string("<plist><array/></plist>"), plist(two), {"two"}},
        {"entries that are no dictionaries", plist(one + "<string>x</string>"), plist(two), {"two"}},
        {"no property list at all", std::string("not a plist"), std::string("<plist><dict><key>PreferenceSpecifiers</key><string/></dict></plist>"), {}},
        {"neither file", std::nullopt, std::nullopt, {}},
    };
    // Each case gets its own TempFolder, so files from one case never reach the next. In the fifth
    // case a single non-dictionary item costs the whole first file, not just that item, so only
    // "two" remains.
    for (const auto& c : cases) {
        testing_support::TempFolder folder;
        // The temporary stream is flushed and closed at the end of the statement, before
        // loadLicenses reads the file.
        if (c.first) std::ofstream(folder / "Acknowledgements.plist") << *c.first;
        if (c.second) std::ofstream(folder / "AdditionalAcknowledgements.plist") << *c.second;
        // The case name is streamed into the failure message, which tells which row of the table
        // failed.
        EXPECT_EQ(titlesOf(AboutViewViewModel::loadLicenses(folder.path())), c.titles) << c.name;
    }

    // An unreadable file gives nothing either.
    testing_support::TempFolder folder;
    // A directory with the file's name makes the path exist while being unreadable as a file.
    std::filesystem::create_directory(folder / "Acknowledgements.plist");
    // Failure has to come back as a false result from preferenceSpecifiers, not as an empty list.
    EXPECT_FALSE(AboutViewViewModel::preferenceSpecifiers(folder.path(), "Acknowledgements"));
}

// Uses the overloads without a folder, which read the acknowledgement files shipped with the
// program. A library licence missing from those files fails here by name.
TEST(AboutLicences, TheShippedFilesNameEveryLibraryTheProgramLinks) {
    // Both shipped files must parse; otherwise the title checks below would fail for no clear
    // reason.
    ASSERT_TRUE(AboutViewViewModel::preferenceSpecifiers("Acknowledgements"));
    ASSERT_TRUE(AboutViewViewModel::preferenceSpecifiers("AdditionalAcknowledgements"));
    const auto titles = titlesOf(AboutViewViewModel::loadLicenses());
    for (const char* library : {"cairo", "curl", "GLib and GIO", "GStreamer", "GNU libunistring", "JSON for Modern C++", "OpenSSL",
                                "Pango", "PulseAudio client library", "pugixml", "SDL2", "SQLite", "WebKitGTK",
                                "Avahi client library", "GdkPixbuf", "GTK", "Protocol Buffers"}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), library), titles.end()) << library;
    }
    // "cairo" is expected first because the first file's entries are listed before the second
    // file's.
    EXPECT_EQ(titles.front(), "cairo") << "the first file's entries first";
    // "Flere lisenser" is an entry without a licence; finding it would mean incomplete entries get
    // through.
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Flere lisenser"), titles.end()) << "an introduction is no licence";
}

namespace {

// Starts the program with a feedback address in its info. The mail hand-off is swapped for one
// that records the addresses it receives instead of opening a mail program.
class AboutScreen : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        // The email button's title and the mailto address are both taken from this value.
        setInfo({{"FeedbackEmail", "tilbakemelding@vemora.example"}});
        // `record` must exist before installHandOff, whose lambda captures this shared pointer.
        // Reassigning it later would leave the hand-off writing into the old vector.
        record = std::make_shared<std::vector<std::string>>();
        installHandOff(true);
        // Resets the requested orientation, so the check that the composer's result turns the
        // device upright cannot pass because of an earlier test.
        Device::resetRequestedOrientationForTesting();
        start(false);
    }
    void TearDown() override {
        // Clears the hand-off, whose lambdas hold `record`, so they do not outlive this fixture
        // into later tests.
        MailComposeViewController::setHandOff({});
        ProgramScreensFixture::TearDown();
    }

    // The first function answers whether a mail program exists. The second receives the mailto
    // address, appends it to `record` and reports success.
    void installHandOff(bool mailProgram) {
        auto opened = record;
        MailComposeViewController::setHandOff({[mailProgram] { return mailProgram; },
                                               [opened](const std::string& address) {
                                                   opened->push_back(address);
                                                   return true;
                                               }});
    }

    // Posts "setAbout" the way the menu does, then advances the simulated clock one second so the
    // presentation completes. The About screen is expected on top of its own navigation
    // controller. Layout at the end makes the table create its cells.
    void open() {
        vemora::notificationCenter().post("setAbout");
        simulation.advance(1.0);
        navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        ASSERT_TRUE(navigation);
        screen = std::dynamic_pointer_cast<vemora::AboutVC>(navigation->topViewController());
        ASSERT_TRUE(screen);
        window->layoutIfNeeded();
    }
    // The model with the reference id `id`, shown.
    std::shared_ptr<vemora::AboutCell> showWithId(std::optional<std::string> id) {
        // Edits a copy of the current view model and sets that copy on the screen. The relayout
        // then reconfigures the first row from it.
        auto model = std::make_shared<AboutViewViewModel>(*screen->viewModel());
        model->info->vendorId = std::move(id);
        screen->setViewModel(model);
        window->layoutIfNeeded();
        // Row 0 of section 0 is the About cell; the cast gives null if anything else is there.
        return std::dynamic_pointer_cast<vemora::AboutCell>(screen->tableView()->cellForRow({0, 0}));
    }

    std::shared_ptr<std::vector<std::string>> record;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<vemora::AboutVC> screen;
};

}  // namespace

TEST_F(AboutScreen, ShowsTheTextsTheIdAndTheLicencesUnderTheirHeader) {
    open();
    auto& table = *screen->tableView();
    // Section 0 has no header at all. Section 1 has a 40-point header carrying the licence
    // heading.
    EXPECT_EQ(table.rectForHeader(0).height(), 0);
    EXPECT_FALSE(table.headerView(0));
    EXPECT_EQ(table.rectForHeader(1).height(), 40);
    auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table.headerView(1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLabel()->text(), "LISENSER:");
    EXPECT_EQ(header->tintColor(), Color::white());
    // Section 1 has one row per loaded licence.
    EXPECT_EQ(table.numberOfRows(1), screen->viewModel()->licenses->size());
    auto first = std::dynamic_pointer_cast<vemora::LicenseCell>(table.cellForRow({1, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLabel->text(), "cairo");
    EXPECT_EQ(first->licenseLabel->text(), "LGPL-2.1");
    // The licence row is sized to its texts, so it ends up taller than the 40-point minimum.
    EXPECT_GT(table.rectForRow({1, 0}).height(), 40) << "the row grows to its texts";

    auto cell = showWithId("abc");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label1->text(), "Vi setter stor pris på ris, ros og andre tilbakemeldinger på e-post:");
    EXPECT_EQ(cell->label2->text(), "All bruk av appen er omfattet av både bruker- og personvilkår.");
    EXPECT_EQ(cell->emailButton->currentTitle(), "tilbakemelding@vemora.example");
    EXPECT_EQ(cell->disclaimerButton->currentTitle(), "Les våre brukervilkår");
    // The id is shown behind an "ID: " prefix.
    EXPECT_EQ(cell->vendorIdLabel->text(), "ID: abc");
    // Without an id the label keeps what it showed.
    cell = showWithId(std::nullopt);
    EXPECT_EQ(cell->vendorIdLabel->text(), "ID: abc");
}

TEST_F(AboutScreen, TheEmailButtonHandsTheReferenceToTheMailProgramAndTheResultClosesTheComposer) {
    open();
    auto cell = showWithId("abc");
    ASSERT_TRUE(cell);
    // sendActions fires the button's handler directly, without a touch going through hit-testing.
    cell->emailButton->sendActions(ControlEvent::TouchUpInside);
    // drain runs the queued work without moving the clock, which is enough for the hand-off to
    // receive the address.
    simulation.drain();
    // Exactly one address reaches the hand-off. It holds the feedback address and a
    // percent-encoded body ending in the id "abc".
    EXPECT_EQ(*record, std::vector<std::string>{
                           "mailto:tilbakemelding@vemora.example?body=%0D%0A%0D%0AV%C3%A5r%20referanse%3A%20abc"});
    // The result comes on the next turn: the device upright, then the composer dismissed.
    simulation.advance(1.0);
    EXPECT_EQ(Device::requestedOrientation(), DeviceOrientation::Portrait);
    // The composer is gone, and the navigation controller holding the About screen is topmost
    // again.
    EXPECT_EQ(topPresented(), navigation);

    // Without an id the body stays empty; without a mail program nothing shows.
    record->clear();
    cell = showWithId(std::nullopt);
    cell->emailButton->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    // With no id, the mailto carries no body query at all.
    EXPECT_EQ(*record, std::vector<std::string>{"mailto:tilbakemelding@vemora.example"});
    record->clear();
    // Swaps in a hand-off that reports no mail program. It writes into the same `record`.
    installHandOff(false);
    cell->emailButton->sendActions(ControlEvent::TouchUpInside);
    simulation.drain();
    // Nothing is presented and no address is handed off.
    EXPECT_EQ(topPresented(), navigation);
    EXPECT_TRUE(record->empty());
}

TEST_F(AboutScreen, TheTermsOpenOnlyWithAnAddressAndTheButtonsTakeTheMainChannelsColour) {
    open();
    auto cell = showWithId("abc");
    // The tint is kept so the test can show that a tap without a main channel leaves it unchanged.
    const Color before = cell->emailButton->tintColor();
    ASSERT_FALSE(screen->viewModel()->info->disclaimerButtonUrl) << "no settings feed stored";
    cell->disclaimerButton->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), navigation) << "no address: nothing opens";
    EXPECT_EQ(cell->emailButton->tintColor(), before) << "no main channel: the tint stays";

    // A single channel with a main colour. Both buttons are expected to take that colour once the
    // screen gets a new view model.
    vemora::Channel one;
    one.id = 1;
    one.name = "En";
    one.mainColor = "d7263d";
    vemora::ChannelManager::shared().setChannels({one});
    auto model = std::make_shared<AboutViewViewModel>(*screen->viewModel());
    // The terms address points at the test server, and it reaches the cell only through
    // setViewModel.
    model->info->disclaimerButtonUrl = server.url("/terms");
    screen->setViewModel(model);
    window->layoutIfNeeded();
    cell = std::dynamic_pointer_cast<vemora::AboutCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->emailButton->tintColor(), vemora::colorFromHex("d7263d"));
    EXPECT_EQ(cell->disclaimerButton->tintColor(), vemora::colorFromHex("d7263d"));
    cell->disclaimerButton->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    // With an address, the tap presents the in-app browser.
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::WebBrowserViewController>(topPresented())) << "the terms in the browser";
}
