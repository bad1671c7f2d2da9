/*
 * Tests the text field's editing through a simulated window: a tap gives a field the focus, and
 * key presses sent to the window reach only the focused field. Each field's editing events are
 * recorded in order, so a test can check which events fired and with what text. FieldScreen builds
 * the window, root controller and two fields, wires the listeners, and drains the simulation
 * before any input is sent. The cases cover placeholder and caret display, backspace over
 * multibyte letters, length limits and line breaks in pastes, focus moving between fields, and
 * keys going to a touched web page.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/URLSession.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;

namespace {

// Two fields in a window, with every editing event they tell, as "name:event:text".
struct FieldScreen {
    // Declared first, so it is constructed before and destroyed after every other member.
    testing_support::Simulation sim;
    // Before the window, which tells the focused field's end as it goes.
    std::vector<std::string> events;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    // The frames decide where taps land: the first field spans y 100 to 144 and the second y 200
    // to 244, so taps at y 120 and y 220 hit one each.
    std::shared_ptr<TextField> first = std::make_shared<TextField>(Rect{20, 100, 350, 44});
    std::shared_ptr<TextField> second = std::make_shared<TextField>(Rect{20, 200, 350, 44});

    // The root is set before makeKeyAndVisible so it appears with the window, and the fields go
    // into the root's view so taps reach them; drain runs any pending work so a test starts with
    // nothing queued.
    FieldScreen() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->addSubview(first);
        root->view()->addSubview(second);
        listen(*first, "first");
        listen(*second, "second");
        sim.drain();
    }
    // Adds one action per editing event; each records the field's text as it is when that event
    // fires, so a change reads as the text after the edit.
    void listen(TextField& field, const std::string& name) {
        const std::pair<ControlEvent, const char*> kinds[] = {
            {ControlEvent::EditingDidBegin, "began"},
            {ControlEvent::EditingChanged, "changed"},
            {ControlEvent::EditingDidEnd, "ended"},
            {ControlEvent::EditingDidEndOnExit, "return"},
        };
        for (const auto& [event, word] : kinds) {
            // The word is copied into the closure because the array of C strings ends with this
            // call; the cast holds because listen is only given TextField instances.
            field.addAction(event, [this, name, word = std::string(word)](Control& c) {
                events.push_back(name + ":" + word + ":" + static_cast<TextField&>(c).text());
            });
        }
    }
    // A tap is a began and an ended touch at the same point.
    void tap(Point at) {
        window->sendTouch(TouchPhase::Began, at);
        window->sendTouch(TouchPhase::Ended, at);
    }
    // A typed letter has text and no key name; a named key below has a name and no text.
    void type(const std::string& text) { window->sendKeyPress(KeyPress{.key = {}, .text = text}); }
    void key(const std::string& name) { window->sendKeyPress(KeyPress{.key = name, .text = {}}); }
    // A paste is control+v carrying the clipboard as its text; the web page test shows a page gets
    // the same press with the text emptied.
    void paste(const std::string& clipboard) {
        window->sendKeyPress(KeyPress{.key = "v", .text = clipboard, .control = true});
    }
};

}  // namespace

TEST(TextField, TypedKeysChangeTheFocusedFieldAndBackSpaceTakesAWholeLetter) {
    FieldScreen s;
    s.first->setPlaceholder("Søk etter adresse");
    EXPECT_EQ(s.first->displayLabel()->text(), "Søk etter adresse");
    EXPECT_EQ(s.first->displayLabel()->textColor(), TextField::placeholderColor()) << "the placeholder is grey";
    EXPECT_TRUE(s.first->caretView()->isHidden()) << "no caret without the focus";

    // No tap yet, so no field has the focus.
    s.type("x");
    EXPECT_EQ(s.first->text(), "") << "keys reach no field before one has the focus";

    s.tap({100, 120});
    EXPECT_TRUE(s.first->isFirstResponder());
    EXPECT_EQ(s.window->focusedTextField(), s.first);
    EXPECT_FALSE(s.first->caretView()->isHidden());
    // The ø is two bytes in UTF-8, so "Fjø" is three letters in four bytes.
    for (const char* letter : {"F", "j", "ø"}) s.type(letter);
    EXPECT_EQ(s.first->text(), "Fjø");
    EXPECT_EQ(s.first->displayLabel()->text(), "Fjø");
    EXPECT_EQ(s.first->displayLabel()->textColor(), Color::black());
    s.window->layoutIfNeeded();
    EXPECT_GT(s.first->caretView()->frame().x(), s.first->displayLabel()->frame().x()) << "the caret follows the text";

    s.key("BackSpace");
    EXPECT_EQ(s.first->text(), "Fj") << "both bytes of the ø go";
    // The emoji is added and then removed by one BackSpace, which the events below show as a
    // change to "Fj😀" and back to "Fj".
    s.type("😀");
    s.key("BackSpace");
    EXPECT_EQ(s.first->text(), "Fj") << "all four bytes of a letter outside the basic plane go";
    s.key("BackSpace");
    s.key("BackSpace");
    s.key("BackSpace");
    EXPECT_EQ(s.first->text(), "");
    EXPECT_EQ(s.first->displayLabel()->text(), "Søk etter adresse") << "the placeholder is back";
    // Return is told as EditingDidEndOnExit ("return") and no "ended" follows; Left types nothing
    // and tells nothing.
    s.key("Return");
    s.key("Left");

    // Ten events: of the three last BackSpaces on "Fj", two report "F" and "", and the third, on
    // an empty field, reports nothing.
    EXPECT_EQ(s.events, (std::vector<std::string>{
                            "first:began:", "first:changed:F", "first:changed:Fj", "first:changed:Fjø",
                            "first:changed:Fj", "first:changed:Fj😀", "first:changed:Fj", "first:changed:F",
                            "first:changed:", "first:return:"}))
        << "BackSpace on an empty field and keys that type nothing tell nothing";

    s.first->setText("Storgata");
    EXPECT_EQ(s.first->text(), "Storgata");
    EXPECT_EQ(s.events.size(), 10u) << "setting the text is no edit";
}

TEST(TextField, WhatIsTypedOrPastedIsCutAtTheMaximumLengthInLettersWithLineBreaksAsBlanks) {
    struct Case {
        const char* name;
        const char* before;
        std::size_t maximum;
        std::string inserted;
        const char* after;
    };
    // With a maximum of 0 these cases keep every letter, so 0 cuts nothing; text set through
    // setText before the tap is not an edit.
    const Case cases[] = {
        {"fits", "ab", 5, "cd", "abcd"},
        {"cut at the maximum", "ab", 5, "cdefgh", "abcde"},
        {"letters, not bytes", "", 3, "øæå€", "øæå"},
        {"full: nothing goes in", "abc", 3, "d", "abc"},
        {"line breaks become blanks, \\r\\n is one", "", 0, "Storgata 1\r\n0155 Oslo\nNorge\r!", "Storgata 1 0155 Oslo Norge !"},
        {"a blank counts as a letter", "", 4, "a\nbcd", "a bc"},
        {"bytes that are no UTF-8 are left out", "", 0, std::string("o\xff\xc3k"), "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldScreen s;
        s.first->setMaximumLength(c.maximum);
        s.first->setText(c.before);
        s.tap({100, 120});
        s.paste(c.inserted);
        EXPECT_EQ(s.first->text(), c.after);
        // A paste that changes the text adds one "changed" after "began"; the "full" case keeps
        // "abc" and so tells only "began".
        const bool changed = std::string(c.before) != c.after;
        EXPECT_EQ(s.events.size(), changed ? 2u : 1u) << "one change for a paste, none when nothing went in";
    }

    // Typed one letter at a time, the field stops taking letters at its maximum.
    FieldScreen s;
    s.first->setMaximumLength(3);
    s.tap({100, 120});
    // F, j and ø fill the three letters; r and d are refused and tell nothing.
    for (const char* letter : {"F", "j", "ø", "r", "d"}) s.type(letter);
    EXPECT_EQ(s.first->text(), "Fjø");
    EXPECT_EQ(s.events.size(), 4u) << "began and three changes";
    s.first->setMaximumLength(2);
    EXPECT_EQ(s.first->text(), "Fj") << "a smaller maximum cuts what is there";
}

TEST(TextField, TheWindowKeepsOneFocusedFieldAndAFieldThatLeavesItLosesIt) {
    FieldScreen s;
    s.tap({100, 120});
    s.type("a");
    // Moving the focus by a tap ends the first field's editing, then begins the second's.
    s.tap({100, 220});
    EXPECT_FALSE(s.first->isFirstResponder());
    EXPECT_TRUE(s.second->isFirstResponder());
    EXPECT_EQ(s.window->focusedTextField(), s.second);
    s.type("b");
    EXPECT_EQ(s.first->text(), "a");
    EXPECT_EQ(s.second->text(), "b");
    EXPECT_EQ(s.events, (std::vector<std::string>{"first:began:", "first:changed:a", "first:ended:a",
                                                  "second:began:", "second:changed:b"}))
        << "the first field ends its editing before the second begins";

    // A tap on the focused field again begins nothing new.
    s.tap({100, 220});
    // Still the five events above: no second "began" for the field that already has the focus.
    EXPECT_EQ(s.events.size(), 5u);

    // The focused field leaves the window: it loses the focus and keys reach no field.
    s.second->removeFromSuperview();
    EXPECT_FALSE(s.second->isFirstResponder());
    EXPECT_EQ(s.window->focusedTextField(), nullptr);
    EXPECT_EQ(s.events.back(), "second:ended:b");
    s.type("c");
    EXPECT_EQ(s.first->text(), "a");
    EXPECT_EQ(s.second->text(), "b");

    // Put back, it does not have the focus until tapped again; a disabled field takes none.
    s.root->view()->addSubview(s.second);
    EXPECT_EQ(s.window->focusedTextField(), nullptr);
    s.second->setEnabled(false);
    s.tap({100, 220});
    EXPECT_EQ(s.window->focusedTextField(), nullptr);
    // The disabled field refuses the focus both from a tap and when asked directly.
    EXPECT_FALSE(s.second->becomeFirstResponder());

    // Outside a window there is no focus to take.
    auto loose = std::make_shared<TextField>(Rect{0, 0, 100, 44});
    // A field that was never added to a window cannot take the focus.
    EXPECT_FALSE(loose->becomeFirstResponder());
}

// Only the change event fires when the window is destroyed: the field outlives its window and must
// still end its editing.
TEST(TextField, AFieldInAWindowThatGoesAwayEndsItsEditingAndKeepsNoFocus) {
    testing_support::Simulation sim;
    auto field = std::make_shared<TextField>(Rect{20, 100, 350, 44});
    std::vector<std::string> events;
    field->addAction(ControlEvent::EditingDidEnd, [&](Control&) { events.push_back("ended"); });
    {
        // This shared_ptr is the test's only handle to the window, and it is released at the end
        // of the block.
        auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        window->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        // Drains pending work while the window still exists, so what follows is caused by the
        // window going away.
        sim.drain();
    }
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(events, std::vector<std::string>{"ended"});
    EXPECT_TRUE(field->caretView()->isHidden());
}

TEST(TextField, AFocusedFieldTakesTheKeysBeforeThePageTouchedLastWhichGetsAPasteWithoutTheClipboardText) {
    // A page's engine that writes down the keys it gets.
    struct KeyEngine : WebEngine {
        // Points at the test's vector; the engine is used only while that vector is alive.
        std::vector<std::string>* keys;
        explicit KeyEngine(std::vector<std::string>* keys) : keys(keys) {}
        void load(const URLRequest&, const WebNavigation&) override {}
        void keyPress(const KeyPress& press) override {
            // Writes presses as "key+ctrl[text]", so a typed "a" reads "[a]" and a paste reads
            // "v+ctrl[]".
            keys->push_back(press.key + (press.control ? "+ctrl" : "") + "[" + press.text + "]");
        }
    };
    FieldScreen s;
    std::vector<std::string> pageKeys;
    // The factory is global; it is reset at the end of the test so later web views get the default
    // engine.
    WebView::setEngineFactory([&](WebView&) { return std::make_shared<KeyEngine>(&pageKeys); });
    auto page = std::make_shared<WebView>(Rect{0, 400, 390, 300});
    s.root->view()->addSubview(page);
    page->load(URLRequest(*URL::make("https://a.example/")));

    // y 500 falls inside the page's frame, y 400 to 700, and outside both fields.
    s.tap({100, 500});  // the page takes the keys
    s.type("a");
    s.paste("kopiert");
    // The paste reached the page with an empty text: the clipboard was kept back.
    EXPECT_EQ(pageKeys, (std::vector<std::string>{"[a]", "v+ctrl[]"}));

    s.tap({100, 120});  // now the field has the focus
    s.type("b");
    s.paste("c");
    s.key("Return");
    EXPECT_EQ(s.first->text(), "bc");
    EXPECT_EQ(pageKeys.size(), 2u) << "the page got none of them";
    EXPECT_EQ(s.events.back(), "first:return:bc");
    WebView::setEngineFactory({});
}
