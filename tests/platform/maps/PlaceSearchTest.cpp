// The place search screen against a scripted places client: when it asks for predictions, what it tells its
// delegate in which order, which answers it shows, choosing a prediction and cancelling.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/maps/PlaceSearchViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "support/ScriptedPlacesClient.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::ScriptedPlacesClient;

namespace {

// Writes down what the search tells, one word (and what it carries) per callback.
struct Recorder : PlaceSearchDelegate {
    // One entry per delegate callback, in the order the search made them; tests compare whole
    // vectors or the last entry, so every callback, including requested and updated, must leave
    // exactly one entry.
    std::vector<std::string> events;

    void placeSearchDidChoosePlace(PlaceSearchViewController&, const PlaceDetails& place) override {
        // Four decimals keep a coordinate short and fixed in width, e.g. 59.5 and 10.5 become
        // "59.5000,10.5000", and 64 bytes leave room for any two doubles printed this way.
        char where[64];
        std::snprintf(where, sizeof where, "%.4f,%.4f", place.coordinate.latitude, place.coordinate.longitude);
        // A place whose formattedAddress is empty still gets an entry, with "(no address)" in its
        // place, so the case without an address can be told apart from a failure.
        events.push_back("chose " + place.formattedAddress.value_or("(no address)") + " " + where);
    }
    void placeSearchDidFail(PlaceSearchViewController&, const Error& error) override {
        events.push_back("failed " + error.description);
    }
    void placeSearchWasCancelled(PlaceSearchViewController&) override { events.push_back("cancelled"); }
    void placeSearchDidRequestPredictions(PlaceSearchViewController&) override { events.push_back("requested"); }
    void placeSearchDidUpdatePredictions(PlaceSearchViewController&) override { events.push_back("updated"); }
};

// A window with a root screen that presents the search over full screen, as car mode does.
struct SearchScreen {
    // Declared first, so the simulation is built before and destroyed after every platform object
    // below it.
    testing_support::Simulation sim;
    // The fixture holds the recorder by shared_ptr, so a test can reset it to drop the fixture's
    // own reference, as the cancel test does.
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    std::shared_ptr<ScriptedPlacesClient> client = std::make_shared<ScriptedPlacesClient>();
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    // The country filter "no" is what every prediction ask must carry, as checked in the typing
    // test.
    std::shared_ptr<PlaceSearchViewController> search =
        std::make_shared<PlaceSearchViewController>(client, AutocompleteFilter{"no"});

    // The delegate is set before the search is presented, so no callback from the presentation is
    // lost. Advancing one second lets the animated presentation finish, and the layout gives the
    // table and the label their frames before any test reads them.
    SearchScreen() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        search->setDelegate(delegate);
        root->present(search, true);
        sim.advance(1);
        window->layoutIfNeeded();
    }
    // Clearing the root takes the presented search off the window when the fixture ends, since the
    // window outlives no test on its own.
    ~SearchScreen() { window->setRootViewController(nullptr); }

    // Letter by letter, as the keyboard sends them.
    void type(const std::string& letters) {
        // Each key press carries one whole UTF-8 character. Continuation bytes, those whose top
        // two bits are 10, are taken along with the byte before them, so "Fjø" goes out as three
        // presses: "F", "j" and the two bytes of "ø".
        for (std::size_t at = 0; at < letters.size();) {
            std::size_t length = 1;
            while (at + length < letters.size() && (static_cast<unsigned char>(letters[at + length]) & 0xC0) == 0x80) {
                ++length;
            }
            window->sendKeyPress(KeyPress{.key = {}, .text = letters.substr(at, length)});
            at += length;
        }
    }
    void backSpace(int times) {
        for (int i = 0; i < times; ++i) window->sendKeyPress(KeyPress{.key = "BackSpace", .text = {}});
    }
    // Sends a began and an ended touch at the same point, the centre of the view's bounds after
    // conversion with a null target, so the view gets a tap with no movement.
    void tap(const View& view) {
        const Point middle = view.convertTo(view.bounds(), nullptr).center();
        window->sendTouch(TouchPhase::Began, middle);
        window->sendTouch(TouchPhase::Ended, middle);
    }
    // Types `query`, waits out the pause and answers the ask with `count` predictions.
    void listPredictions(const std::string& query, std::size_t count) {
        // At least one ask must have been made by the time the pause ends, since the newest entry
        // of predictionCalls is the one answered. The answer is built from the field's current
        // text because an answer for text no longer in the field is dropped.
        type(query);
        sim.advance(PlaceSearchViewController::kTypingPause);
        client->answerPredictions(client->predictionCalls().size() - 1,
                                  ScriptedPlacesClient::predictionsFor(search->searchField()->text(), count));
        // The layout is needed before row() can return cells for the new predictions.
        window->layoutIfNeeded();
    }
    // This can be empty for a row the table has not laid out; the tests assert on it before they
    // tap it.
    std::shared_ptr<TableViewCell> row(std::size_t index) const {
        return search->predictionsTable()->cellForRow(IndexPath::forRow(index));
    }
};

}  // namespace

// Opening the search asks for nothing and tells the delegate nothing. The screen below it stays in
// the Appeared state because the presentation is over full screen.
TEST(PlaceSearch, ComesUpFullScreenOverItsPresenterWithTheFieldFocusedAndTheAttributionUnderTheList) {
    SearchScreen s;
    EXPECT_EQ(s.root->presentedViewController(), s.search);
    EXPECT_EQ(s.search->modalPresentationStyle(), ModalPresentationStyle::OverFullScreen);
    EXPECT_EQ(s.root->appearanceState(), ViewController::AppearanceState::Appeared)
        << "the screen below does not disappear";
    EXPECT_EQ(s.search->view()->frame(), s.window->bounds());

    EXPECT_EQ(s.window->focusedTextField(), s.search->searchField());
    EXPECT_EQ(s.search->searchField()->placeholder(), "Søk etter adresse");
    EXPECT_EQ(s.search->searchField()->maximumLength(), 200u);
    EXPECT_EQ(s.search->cancelButton()->currentTitle(), "Avbryt");
    const auto& attribution = *s.search->attributionLabel();
    EXPECT_EQ(attribution.text(), "powered by Google");
    EXPECT_FALSE(attribution.isHidden());
    // The attribution has to lie wholly between the bottom of the table and the bottom of the
    // window.
    EXPECT_GE(attribution.frame().y(), s.search->predictionsTable()->frame().maxY());
    EXPECT_LE(attribution.frame().maxY(), s.window->bounds().height());
    EXPECT_TRUE(s.client->predictionCalls().empty());
    EXPECT_TRUE(s.delegate->events.empty());

    // Each screen has a token of its own, a random UUID.
    const std::string& token = s.search->sessionToken();
    // 36 characters is the hyphenated text form of a UUID, and the character at index 14 is its
    // version digit, which is 4 for a random one.
    EXPECT_EQ(token.size(), 36u);
    EXPECT_EQ(token[14], '4');
    // A second controller with an empty filter, never presented, must still have a token different
    // from this one.
    const PlaceSearchViewController other(s.client, {});
    EXPECT_NE(other.sessionToken(), token);
}

// No fixture is used here because its constructor lets the presentation finish. drain() runs the
// queued work without advancing time, so the search is still presenting when the key arrives.
TEST(PlaceSearch, KeysTypedWhileTheSearchFadesInReachItsField) {
    testing_support::Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    auto client = std::make_shared<ScriptedPlacesClient>();
    auto search = std::make_shared<PlaceSearchViewController>(client, AutocompleteFilter{"no"});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->present(search, true);
    sim.drain();
    ASSERT_TRUE(search->isBeingPresented()) << "still fading in";
    EXPECT_EQ(window->focusedTextField(), search->searchField());
    window->sendKeyPress(KeyPress{.key = {}, .text = "F"});
    EXPECT_EQ(search->searchField()->text(), "F");
    sim.advance(1);
    EXPECT_EQ(window->focusedTextField(), search->searchField());
    // Done by hand, since there is no fixture destructor to detach the root.
    window->setRootViewController(nullptr);
}

TEST(PlaceSearch, TypingAsksOncePerPauseWithTheFilterTheTypedTextAndOneSessionToken) {
    SearchScreen s;
    // The gaps between keys are 0.2 s each, and the ask comes only 0.3 s after the last key: 0.29
    // s is not enough, and 0.29 + 0.01 s is.
    s.type("F");
    s.sim.advance(0.2);
    s.type("j");
    s.sim.advance(0.2);
    s.type("ø");
    s.sim.advance(0.29);
    EXPECT_TRUE(s.client->predictionCalls().empty()) << "no ask while keys come within the pause";
    s.sim.advance(0.01);
    ASSERT_EQ(s.client->queries(), std::vector<std::string>{"Fjø"});

    // A gap of exactly 0.3 s after "r" is long enough for the ask "Fjør". The 5 s after "d" then
    // gives "Fjørd" and shows that no further ask follows while no keys come.
    s.type("r");
    s.sim.advance(0.3);
    s.type("d");
    s.sim.advance(5);
    EXPECT_EQ(s.client->queries(), (std::vector<std::string>{"Fjø", "Fjør", "Fjørd"})) << "one ask per pause";
    for (const auto& call : s.client->predictionCalls()) {
        EXPECT_EQ(call.filter.country, "no");
        EXPECT_EQ(call.sessionToken, s.search->sessionToken());
    }
    // The scripted client never answers here, so each ask is closed by "updated" only when the
    // next one replaces it. The last ask is still open, which leaves "requested" at the end.
    EXPECT_EQ(s.delegate->events,
              (std::vector<std::string>{"requested", "updated", "requested", "updated", "requested"}))
        << "an ask replaced by a newer one is over before the newer one begins";
}

TEST(PlaceSearch, EveryAskIsFollowedByOneUpdateWhetherAnsweredFailedOrReplaced) {
    SearchScreen s;
    s.type("Oslo");
    s.sim.advance(0.3);
    s.type("g");
    s.sim.advance(0.3);
    ASSERT_EQ(s.client->predictionCalls().size(), 2u);

    // Ask 0 was for "Oslo" and has been replaced by ask 1 for "Oslog", so its answer changes no
    // list and tells nothing.
    s.client->answerPredictions(0, ScriptedPlacesClient::predictionsFor("Oslo", 3));
    EXPECT_TRUE(s.search->predictions().empty()) << "the answer to a replaced ask is dropped";
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"requested", "updated", "requested"}));

    // A failed ask tells "updated" first, ending the ask, and then the failure.
    s.client->answerPredictions(1, Error{"Places", 0, "REQUEST_DENIED"});
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"requested", "updated", "requested", "updated",
                                                            "failed REQUEST_DENIED"}));
    EXPECT_EQ(s.root->presentedViewController(), s.search) << "a failure keeps the search open";

    // Typing goes on; a long answer is listed up to its first twenty.
    s.type("a");
    s.sim.advance(0.3);
    s.client->answerPredictions(2, ScriptedPlacesClient::predictionsFor("Osloga", 25));
    EXPECT_EQ(s.delegate->events.back(), "updated");
    // The seven events are: requested, updated, requested, updated, failed, and then requested and
    // updated for "Osloga".
    EXPECT_EQ(s.delegate->events.size(), 7u);
    // Twenty-five predictions are answered, and only the first twenty reach the list and the
    // table.
    EXPECT_EQ(s.search->predictions().size(), 20u);
    EXPECT_EQ(s.search->predictionsTable()->numberOfRows(0), 20u);
    s.window->layoutIfNeeded();
    ASSERT_TRUE(s.row(0));
    EXPECT_EQ(s.row(0)->accessibilityIdentifier(), "Osloga 1, Norge") << "a row carries its text as its name";
    EXPECT_EQ(s.window->viewWithIdentifier("Osloga 1, Norge"), s.row(0));

    // Dismissed with an ask under way: the ask is over at once, and its late answer tells nothing.
    s.type("t");
    s.sim.advance(0.3);
    EXPECT_EQ(s.delegate->events.back(), "requested");
    // Dismissed without animation; the drain runs whatever the dismissal queued, which includes
    // the closing "updated".
    s.search->dismiss(false);
    s.sim.drain();
    EXPECT_EQ(s.delegate->events.back(), "updated");
    const auto told = s.delegate->events.size();
    // This is ask 3 ("Oslogat"): the one made after "t", which the dismissal ended.
    s.client->answerPredictions(3, ScriptedPlacesClient::predictionsFor("Oslogat", 2));
    EXPECT_EQ(s.delegate->events.size(), told);
}

TEST(PlaceSearch, AnAnswerForTextTypedOverIsDroppedAndEmptyTextClearsTheListAndAsksNothing) {
    SearchScreen s;
    s.type("Berg");
    s.sim.advance(0.3);
    s.type("e");  // before the answer, within the next pause
    // The answer reaches ask 0, for "Berg", after the field already holds "Berge". It still closes
    // that ask with "updated", but it lists nothing.
    s.client->answerPredictions(0, ScriptedPlacesClient::predictionsFor("Berg", 4));
    EXPECT_TRUE(s.search->predictions().empty()) << "the list shows nothing for text no longer in the field";
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"requested", "updated"}));
    s.sim.advance(0.3);
    // Ask 1 is for "Berge", the text now in the field, so its four predictions are listed,
    // numbered from 1.
    s.client->answerPredictions(1, ScriptedPlacesClient::predictionsFor("Berge", 4));
    EXPECT_EQ(s.search->predictions().size(), 4u);
    EXPECT_EQ(s.search->predictions()[0].text, "Berge 1, Norge");

    // Five presses clear the five letters of "Berge". The list empties at once, without waiting
    // for the pause, and no ask follows, so the counts stay at two calls and four events.
    s.backSpace(5);
    EXPECT_EQ(s.search->searchField()->text(), "");
    EXPECT_TRUE(s.search->predictions().empty());
    EXPECT_EQ(s.search->predictionsTable()->numberOfRows(0), 0u);
    s.sim.advance(5);
    EXPECT_EQ(s.client->predictionCalls().size(), 2u) << "nothing asked for empty text";
    EXPECT_EQ(s.delegate->events.size(), 4u);
}

TEST(PlaceSearch, ChoosingARowFetchesItsDetailsWithTheSearchsTokenAndTellsThePlaceOrTheFailure) {
    // Each case gets a fresh SearchScreen, so the place calls and events of one case never reach
    // the next.
    struct Case {
        const char* name;
        PlaceResult answer;
        const char* told;
    };
    const Case cases[] = {
        {"a place", PlaceDetails{"Storgata 2, 0155 Oslo, Norge", {59.9127, 10.7461}},
         "chose Storgata 2, 0155 Oslo, Norge 59.9127,10.7461"},
        {"a place without address", PlaceDetails{std::nullopt, {60.3913, 5.3221}}, "chose (no address) 60.3913,5.3221"},
        {"a failure", Error{"Places", 0, "NOT_FOUND"}, "failed NOT_FOUND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchScreen s;
        s.listPredictions("Storgata", 3);
        ASSERT_TRUE(s.row(1));
        // Row 1 holds the second prediction, and predictions are numbered from 1, so its place id
        // ends in "-2".
        s.tap(*s.row(1));
        ASSERT_EQ(s.client->placeCalls().size(), 1u);
        EXPECT_EQ(s.client->placeCalls()[0].placeId, "Storgata-2");
        EXPECT_EQ(s.client->placeCalls()[0].sessionToken, s.client->predictionCalls()[0].sessionToken)
            << "the details go with the search's token";
        s.client->answerPlace(0, c.answer);
        EXPECT_EQ(s.delegate->events.back(), c.told);
        // Neither choosing nor failing dismisses the search: it stays presented until its
        // presenter dismisses it.
        EXPECT_EQ(s.root->presentedViewController(), s.search) << "the presenter dismisses it, not the search";
    }

    // After a failure another row can be chosen; only the last choice's answer counts.
    SearchScreen s;
    s.listPredictions("Kirkeveien", 3);
    // Two rows are tapped before any answer arrives. Each tap makes its own place call, and only
    // the answer to the newest call is told.
    s.tap(*s.row(0));
    s.tap(*s.row(2));
    ASSERT_EQ(s.client->placeCalls().size(), 2u);
    s.client->answerPlace(0, PlaceDetails{"Kirkeveien 1, Norge", {59, 10}});
    // The last event is still the "updated" from the predictions answer given by listPredictions.
    EXPECT_EQ(s.delegate->events.back(), "updated") << "the earlier choice's answer tells nothing";
    s.client->answerPlace(1, PlaceDetails{"Kirkeveien 3, Norge", {59.5, 10.5}});
    EXPECT_EQ(s.delegate->events.back(), "chose Kirkeveien 3, Norge 59.5000,10.5000");
}

TEST(PlaceSearch, AvbrytTellsTheDelegateAndLeavesTheDismissalToThePresenter) {
    SearchScreen s;
    // "Tr" is typed, but no time passes before the cancel tap, so no ask has been made yet.
    s.type("Tr");
    s.tap(*s.search->cancelButton());
    EXPECT_EQ(s.delegate->events, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(s.root->presentedViewController(), s.search);

    // The pause begun by "Tr" would have run out within this second; the dismissal ends it without
    // an ask.
    s.root->dismiss(false);
    s.sim.advance(1);
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
    EXPECT_TRUE(s.client->predictionCalls().empty()) << "the pause cut short by the dismissal asks nothing";
    EXPECT_EQ(s.window->focusedTextField(), nullptr) << "the field left the window with the search";

    // A delegate that is gone is told nothing.
    SearchScreen t;
    // After this the search has no delegate to tell. The ask and the cancel tap must still run,
    // and the one ask shows the typing pause worked.
    t.delegate.reset();
    t.type("Tr");
    t.sim.advance(0.3);
    t.tap(*t.search->cancelButton());
    EXPECT_EQ(t.client->predictionCalls().size(), 1u);
}
