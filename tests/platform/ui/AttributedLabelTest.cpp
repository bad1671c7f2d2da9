/*
 * Tests an attributed label that finds web addresses in its text, draws them with link attributes
 * and reports taps on them to a delegate, along with the free function that detects the addresses.
 * The Row fixture builds a window holding a touch-counting cell, with a label inside it that draws
 * links blue and underlined and a held link green, so a test can read link state from colours
 * alone. Touches go in through Window::sendTouch, which exercises the label's hit testing and the
 * cell's fallback together. The last test installs the Pango measurer to check hit testing against
 * real glyph widths, and puts the default back when it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/HTML.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::Simulation;

namespace {

// Keeps every reported address in order, so a test can compare the whole list and catch a second,
// unwanted report.
class RecordingDelegate : public AttributedLabelDelegate {
public:
    std::vector<std::string> addresses;
    void attributedLabelDidSelectLink(AttributedLabel&, const std::string& address) override {
        addresses.push_back(address);
    }
};

// A view that counts the touches that reach it.
class TouchCounter : public View {
public:
    using View::View;
    // Begins and ends are counted apart, so a test can confirm that both halves of a tap fell
    // through to the cell.
    int began = 0;
    int ended = 0;
    void touchesBegan(const Touch&) override { ++began; }
    void touchesEnded(const Touch&) override { ++ended; }
};

// The two link colours differ, so the foreground colour alone tells an idle link (blue) from a
// held one (green).
const Color kBlue{0, 0, 1, 1};
const Color kGreen{0, 1, 0, 1};

// A row showing a description, in a window. With the plain estimate (no measurer installed), a 10-point font
// sets characters 5 points wide on lines 12 points high.
struct Row {
    // The cell sits at window y 100 and the label at (10, 10) inside it, so the label's top-left
    // corner is at window point (10, 110).
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<TouchCounter> cell = std::make_shared<TouchCounter>(Rect{0, 100, 390, 100});
    std::shared_ptr<AttributedLabel> label = std::make_shared<AttributedLabel>(Rect{10, 10, 300, 60});
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    explicit Row(const std::string& text) {
        window->makeKeyAndVisible();
        window->addSubview(cell);
        cell->addSubview(label);
        label->setFont(Font::system(10));
        label->setNumberOfLines(0);
        label->setDetectsLinks(true);
        TextAttributes link;
        link.foregroundColor = kBlue;
        link.underlineStyle = UnderlineStyle::Single;
        label->setLinkAttributes(link);
        TextAttributes active;
        active.foregroundColor = kGreen;
        label->setActiveLinkAttributes(active);
        label->setDelegate(delegate);
        label->setText(text);
    }
    // The window point over the middle of a character (by its column) of a line; the text stands centred
    // in the label's height.
    Point overCharacter(std::size_t column, std::size_t line = 0) const {
        // Measures the way the label lays out, with its text, font, 300 by 60 size, line limit and
        // break mode, so the vertical centring below matches the drawn text.
        const double textHeight = TextMeasurer::current()
                                      .measure(label->displayedText(), label->font(), {300, 60}, 0,
                                               label->lineBreakMode())
                                      .height;
        // One 12-point line gives top = (60 - 12) / 2 = 24, and two lines give 18.
        const double top = (60 - textHeight) / 2;
        // x is the label's left edge plus 5 points per column plus half a character, and y is
        // cell, label and top offset plus half a line plus 12 per line; column 8 of a one-line
        // text gives (52.5, 140).
        return {10 + 5.0 * static_cast<double>(column) + 2.5, 100 + 10 + top + 6 + 12.0 * static_cast<double>(line)};
    }
};

}  // namespace

TEST(WebAddressDetection, FindsHttpHttpsAndWwwAddresses) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<TextLink> links;
    };
    const std::vector<Case> cases = {
        {"https", "Les https://x.no i dag", {{4, 12, "https://x.no"}}},
        {"http with a path and query", "http://x.no/a?b=1#c", {{0, 19, "http://x.no/a?b=1#c"}}},
        {"www gets http", "Se www.x.no.", {{3, 8, "http://www.x.no"}}},
        {"capitals", "HTTPS://X.NO", {{0, 12, "HTTPS://X.NO"}}},
        {"sentence punctuation stays outside", "(se https://x.no/side), og", {{4, 17, "https://x.no/side"}}},
        {"a bracket the address opened stays", "https://x.no/a_(b)", {{0, 18, "https://x.no/a_(b)"}}},
        {"two addresses", "https://a.no og www.b.no", {{0, 12, "https://a.no"}, {16, 8, "http://www.b.no"}}},
        {"quotes and angle brackets end an address", "\"https://x.no\"<", {{1, 12, "https://x.no"}}},
        {"a scheme alone is no address", "https:// og www.", {}},
        {"inside a word is no address", "xhttps://x.no post@www.x.no", {}},
        {"other schemes", "ftp://x.no mailto:a@x.no javascript:alert(1)", {}},
    };
    for (const auto& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectWebAddresses(c.text), c.links);
    }
}

TEST(AttributedLabel, LinksAreDrawnWithTheLinkAttributesAndMarkupShowsAsTyped) {
    // The <b> tags are ordinary characters here, because setText is given plain text.
    Row row("Hør <b>https://x.no</b> og www.x.no");
    const AttributedText shown = row.label->displayedText();
    EXPECT_EQ(shown.string(), "Hør <b>https://x.no</b> og www.x.no") << "the text is never read as markup";
    ASSERT_EQ(row.label->links().size(), 2u);
    for (const auto& link : row.label->links()) {
        SCOPED_TRACE(link.address);
        // Reads the attributes at the link's first character.
        const TextAttributes a = shown.attributes(link.location);
        EXPECT_EQ(a.foregroundColor, kBlue);
        EXPECT_EQ(a.underlineStyle, UnderlineStyle::Single);
        EXPECT_EQ(a.link, link.address);
    }
    // Character 0 is 'H', which lies outside both links, so no underline style is set there.
    EXPECT_FALSE(shown.attributes(0).underlineStyle) << "text outside links keeps the label's look";

    // Links carried by the text win over detected ones; detection off leaves only the carried ones.
    auto html = attributedTextFromHTML("<a href=\"https://y.no\">lytt på https://z.no</a> eller www.x.no");
    // std::get throws std::bad_variant_access if the HTML reader returned an Error.
    row.label->setAttributedText(std::get<AttributedText>(html));
    EXPECT_EQ(row.label->links(), (std::vector<TextLink>{{0, 21, "https://y.no"}, {28, 8, "http://www.x.no"}}));
    row.label->setDetectsLinks(false);
    // Turning detection off removes only the detected link; the anchor's link comes from the text.
    EXPECT_EQ(row.label->links(), (std::vector<TextLink>{{0, 21, "https://y.no"}}));
}

TEST(AttributedLabel, ATapOnALinkTellsTheDelegateAndOtherTouchesPassThrough) {
    Simulation sim;
    Row row("Les https://x.no i dag");

    // Held: the link shows the active look; lifted on it: the delegate hears the address.
    row.window->sendTouch(TouchPhase::Began, row.overCharacter(8));
    ASSERT_TRUE(row.label->activeLink());
    // The active attributes set only a colour, so the link's underline stays while it is held.
    EXPECT_EQ(row.label->displayedText().attributes(8).foregroundColor, kGreen);
    EXPECT_EQ(row.label->displayedText().attributes(8).underlineStyle, UnderlineStyle::Single);
    row.window->sendTouch(TouchPhase::Ended, row.overCharacter(8));
    EXPECT_EQ(row.delegate->addresses, std::vector<std::string>{"https://x.no"});
    EXPECT_FALSE(row.label->activeLink());
    EXPECT_EQ(row.label->displayedText().attributes(8).foregroundColor, kBlue);
    // The label kept the touch, so the cell never saw it begin.
    EXPECT_EQ(row.cell->began, 0) << "a tap on a link is not the row's";

    // Dragged off the link before lifting: nothing opens.
    row.window->sendTouch(TouchPhase::Began, row.overCharacter(6));
    row.window->sendTouch(TouchPhase::Moved, row.overCharacter(1));
    EXPECT_FALSE(row.label->activeLink());
    row.window->sendTouch(TouchPhase::Ended, row.overCharacter(1));
    EXPECT_EQ(row.delegate->addresses.size(), 1u);

    // Off the links (plain text, beside the line, below it) the row gets the touch.
    for (Point p : {row.overCharacter(1), row.overCharacter(40), row.overCharacter(2, 2)}) {
        row.window->sendTouch(TouchPhase::Began, p);
        row.window->sendTouch(TouchPhase::Ended, p);
    }
    EXPECT_EQ(row.cell->began, 3);
    EXPECT_EQ(row.cell->ended, 3);
    EXPECT_EQ(row.delegate->addresses.size(), 1u);

    // A link on a wrapped line: 300 points hold 60 characters, so the address runs onto the second line.
    Row wrapped(std::string(58, 'a') + " https://x.no");
    wrapped.window->sendTouch(TouchPhase::Began, wrapped.overCharacter(3, 1));
    wrapped.window->sendTouch(TouchPhase::Ended, wrapped.overCharacter(3, 1));
    EXPECT_EQ(wrapped.delegate->addresses, std::vector<std::string>{"https://x.no"});
}

TEST(AttributedLabel, HitTestingFollowsTheDrawnTextAndMarkupIsNotRead) {
    // The Pango measurer gives real glyph widths, so the 5-point estimate that the Row helper
    // relies on no longer holds in this test.
    PangoTextMeasurer::installAsCurrent();
    struct Restore {
        // Runs when the test ends, even after an ASSERT returns early, so later tests get the
        // plain estimate again.
        ~Restore() { TextMeasurer::install(nullptr); }
    } restore;
    Simulation sim;
    Row row("");
    row.label->setFont(Font::system(15));
    auto html = attributedTextFromHTML("Hør: <a href=\"https://x.no\">lytt</a> nå");
    row.label->setAttributedText(std::get<AttributedText>(html));
    const Font font = Font::system(15);
    // Measured on one line in a 1000-point width, so nothing wraps and the widths are exactly the
    // lengths of the first line's pieces.
    const double before = TextMeasurer::current().measure(AttributedText("Hør: "), font, {1000, 100}, 1,
                                                          LineBreakMode::WordWrapping).width;
    const double linkWidth = TextMeasurer::current().measure(AttributedText("lytt"), font, {1000, 100}, 1,
                                                             LineBreakMode::WordWrapping).width;
    // linkAtPoint takes points in the label's own coordinates: the text starts at x 0, and 30 is
    // half the 60-point height, where the single line is centred.
    const double middleY = 30;
    EXPECT_EQ(row.label->linkAtPoint({before + linkWidth / 2, middleY}).value_or(TextLink{}).address, "https://x.no");
    // Four points to either side fall on ": " or " nå", which carry no link.
    EXPECT_FALSE(row.label->linkAtPoint({before - 4, middleY}));
    EXPECT_FALSE(row.label->linkAtPoint({before + linkWidth + 4, middleY}));

    // "<b>" is text: it takes room as the characters it is.
    const double markup = TextMeasurer::current().measure(AttributedText("<b>fet</b>"), font, {1000, 100}, 1,
                                                          LineBreakMode::WordWrapping).width;
    const double plain = TextMeasurer::current().measure(AttributedText("fet"), font, {1000, 100}, 1,
                                                         LineBreakMode::WordWrapping).width;
    // "<b>fet</b>" is 10 characters against 3, so a width of more than twice as much shows that
    // the tags are drawn as text.
    EXPECT_GT(markup, plain * 2);
}
