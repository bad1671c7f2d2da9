/*
 * Tests the automation command interpreter against a real window whose root view holds a label and
 * a button that counts its taps. Each command line gets exactly one answer through a callback,
 * sometimes after the simulated clock has moved; `run` executes one line and gives the clock a
 * second to answer, while `script` chains lines as a script does, each queued on the main queue
 * once the last has answered. The cases cover posting and waiting for notifications, taps and
 * their hit rules, scrolling, presenting and dismissing scenes, typing, the view dump, and the
 * counting of failed commands.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"
#include "platform/ui/Button.h"
#include "shell/ShellFixture.h"
#include "composition/Automation.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

class AutomationCommands : public shell_testing::ShellFixture {
protected:
    // Builds the window and its two views before the interpreter exists, so every test starts from
    // the same screen.
    void SetUp() override {
        ShellFixture::SetUp();
        window = std::make_shared<Window>();
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        label = std::make_shared<Label>(Rect(10, 100, 200, 30));
        label->setText("Nordavind");
        label->setAccessibilityIdentifier("titleLabel");
        root->view()->addSubview(label);
        button = std::make_shared<Button>(Button::Type::Custom, Rect(10, 200, 100, 40));
        button->setAccessibilityIdentifier("playButton");
        // Each completed touch on the play button counts one tap; the tests compare tap counts
        // before and after a command to see whether a touch landed.
        button->addAction(ControlEvent::TouchUpInside, [this](Control&) { ++taps; });
        root->view()->addSubview(button);
        // Lets the window's queued work run before the interpreter is made.
        simulation.drain();
        // The quit callback only counts, so a `quit` command can be checked without ending the
        // process.
        automation = std::make_shared<vemora::Automation>(window, [this] { ++quits; });
    }

    std::string run(const std::string& line) {
        // "(none)" stays the answer when the command has not answered within the second `run`
        // allows.
        std::string answer = "(none)";
        automation->execute(line, [&](const std::string& text) { answer = text; });
        // One simulated second is enough for the short timed commands, such as "wait 0.5", to
        // answer before `run` returns.
        simulation.advance(1.0);
        return answer;
    }

    // Runs the lines as a script runs them: the next is queued on the main queue once the last one has answered.
    // The answers so far.
    std::shared_ptr<std::vector<std::string>> script(std::vector<std::string> lines) {
        // Shared so the caller sees answers appear as the test advances the clock after `script`
        // has returned.
        auto answers = std::make_shared<std::vector<std::string>>();
        // The step function lives behind a `shared_ptr` so the queued work can reach it later.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [this, lines = std::move(lines), answers, weakNext = std::weak_ptr(next)](std::size_t at) {
            // Past the last line the chain ends without answering anything more.
            if (at == lines.size()) return;
            automation->execute(lines[at], [answers, weakNext, at](const std::string& text) {
                answers->push_back(text);
                // Queuing the next line, instead of running it inside the callback, gives work
                // queued by the previous command a turn of the main queue first.
                platform::DispatchQueue::main().async([weakNext, at] {
                    // The chain holds itself only weakly, to avoid a cycle of `shared_ptr`s that
                    // could never be freed; if its owner is gone the next line is not run.
                    if (auto following = weakNext.lock()) (*following)(at + 1);
                });
            });
        };
        // Keeps each chain alive until the fixture ends, since the queued work holds only weak
        // references to it.
        scripts_.push_back(next);
        (*next)(0);
        return answers;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<vemora::Automation> automation;
    int taps = 0;
    int quits = 0;

private:
    // Owners of the running script chains.
    std::vector<std::shared_ptr<std::function<void(std::size_t)>>> scripts_;
};

}  // namespace

TEST_F(AutomationCommands, EachCommandAnswersOneLine) {
    struct Case {
        std::string line;
        std::string answer;
    };
    const Case cases[] = {
        {R"(post playRadio {"a": true, "n": 2})", "ok"},
        {"post playRadio", "ok"},
        {"post playRadio [1]", "error: the user information is no JSON object"},
        {"post", "error: post needs a name"},
        {"tap playButton", "ok"},
        {"tap missing", "error: no visible view named missing"},
        {"scroll titleLabel 0 40", "error: nothing scrolls under titleLabel"},
        {"scroll titleLabel 40", "error: scroll needs a name and two numbers of points"},
        {"scroll missing 0 40", "error: no visible view named missing"},
        {"present", "error: present needs a scene"},
        {"present NoSuchScene", "error: no scene named NoSuchScene"},
        {"wait 0.5", "ok"},
        {"wait soon", "error: wait needs a number of seconds"},
        {"wait -1", "error: wait needs a number of seconds"},
        {"fly", "error: unknown command fly"},
        {"quit", "ok"},
    };
    // Counts the cases whose expected answer is an error, to compare with the interpreter's own
    // count.
    int errors = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.answer) << c.line;
        errors += c.answer.starts_with("error: ") ? 1 : 0;
    }
    EXPECT_EQ(automation->failedCommands(), errors) << "every error is counted, for --automation=strict";
    // Only "tap playButton" touches the button; the failed taps count nothing.
    EXPECT_EQ(taps, 1);
    // Only "quit" reaches the quit callback.
    EXPECT_EQ(quits, 1);
    // Two posts go out: the one with a JSON object and the bare one; the post whose user
    // information is an array is refused before posting.
    EXPECT_EQ(postCount("playRadio"), 2u);
    // The object's members arrive unchanged as the notification's user information.
    EXPECT_EQ(posts().front().notification.userInfo, (Dictionary{{"a", true}, {"n", 2}}));
}

TEST_F(AutomationCommands, ATapRightAfterAPostActsOnWhatTheWorkThePostQueuedShows) {
    // The observer shows the button through a chain of `depth` turns of the main queue, as screens do that queue
    // a post whose observer queues its work in turn.
    std::function<void(int)> showAfter = [&](int turns) {
        // At zero turns the button is shown at once.
        if (turns == 0) return button->setHidden(false);
        // `turns` is captured by value because each queued step needs its own count; `showAfter`
        // is captured by reference and outlives every step, which all run within the loop's
        // iteration.
        platform::DispatchQueue::main().async([&, turns] { showAfter(turns - 1); });
    };
    // Read by the observer when the post arrives, so each loop iteration sets how many turns the
    // button waits for.
    int depth = 0;
    const auto token = vemora::addNotificationObserver(std::string("showPlayButton"), nullptr, nullptr,
                                                       [&](const auto&) { showAfter(depth); });
    // For every depth from 0 to 3, the tap that follows the post must find the button visible and
    // touch it once.
    for (depth = 0; depth <= 3; ++depth) {
        SCOPED_TRACE(depth);
        // Hides the button again and lets the earlier iteration's queued work finish, so each
        // depth starts hidden.
        button->setHidden(true);
        simulation.drain();
        const int before = taps;
        const auto answers = script({"post showPlayButton", "tap playButton"});
        simulation.advance(1.0);
        EXPECT_EQ(*answers, (std::vector<std::string>{"ok", "ok"}));
        EXPECT_EQ(taps - before, 1);
    }
    vemora::notificationCenter().removeObserver(token);
}

TEST_F(AutomationCommands, WaitPostAnswersOnceTheNameWasPostedSinceTheLastPostAndNeverOnAnEarlierOne) {
    // What a post starts ends a while later in another post, as a list does once its feed has come.
    const auto token = vemora::addNotificationObserver(std::string("loadList"), nullptr, nullptr, [](const auto&) {
        // The observer posts listLoaded two simulated seconds after each loadList.
        platform::DispatchQueue::main().asyncAfter(2, [] { vemora::notificationCenter().post("listLoaded", nullptr, {}); });
    });

    // `run` advances 1 s and the test 1.5 s more, so listLoaded went out at 2 s, after the post
    // and before the wait-post that follows; the wait-post therefore answers at once.
    EXPECT_EQ(run("post loadList"), "ok");
    simulation.advance(1.5);
    EXPECT_EQ(run("wait-post listLoaded 5"), "ok") << "posted after the post, before the command";
    // A later post starts afresh: what came before it does not count.
    auto answers = script({"post loadList", "wait-post listLoaded 5"});
    // At 1.9 s only the post has answered; listLoaded comes at 2 s.
    simulation.advance(1.9);
    EXPECT_EQ(*answers, std::vector<std::string>{"ok"});
    simulation.advance(0.2);
    EXPECT_EQ(*answers, (std::vector<std::string>{"ok", "ok"}));

    // playRadio starts no load, so nothing posts listLoaded and the 2.5 s wait runs out between
    // 2.4 s and 2.6 s.
    answers = script({"post playRadio", "wait-post listLoaded 2.5"});
    simulation.advance(2.4);
    EXPECT_EQ(*answers, std::vector<std::string>{"ok"});
    simulation.advance(0.2);
    EXPECT_EQ(*answers,
              (std::vector<std::string>{"ok", "error: after 2.5 s: listLoaded was not posted since the last post"}));
    // Refused: no name, seconds that are not a number, negative seconds, and a word after the
    // seconds.
    for (const char* wrong : {"wait-post", "wait-post listLoaded soon", "wait-post listLoaded -1", "wait-post a 1 2"}) {
        EXPECT_EQ(run(wrong), "error: wait-post needs a name and at most a number of seconds") << wrong;
    }
    vemora::notificationCenter().removeObserver(token);
}

TEST_F(AutomationCommands, PresentShowsARegisteredSceneOverTheScreenAndScrollMovesTheViewUnderIt) {
    auto& storyboard = Storyboard::main();
    std::weak_ptr<ScrollView> shown;
    // The scene factory keeps only a weak reference to the scroller, so the test does not keep the
    // presented screen alive.
    storyboard.registerScene("AutomationTestScreen", [&shown] {
        auto controller = std::make_shared<ViewController>();
        auto scroller = std::make_shared<ScrollView>(Rect(0, 100, 300, 200));
        scroller->setAccessibilityIdentifier("pages");
        scroller->setContentSize({300, 2000});
        controller->view()->addSubview(scroller);
        shown = scroller;
        return controller;
    });
    EXPECT_EQ(run("present AutomationTestScreen"), "ok");
    ASSERT_TRUE(shown.lock());
    // The scene was presented over the root controller, and its first subview is the scroller the
    // factory made.
    EXPECT_EQ(window->rootViewController()->presentedViewController()->view()->subviews().front(), shown.lock());
    // The two numbers are the horizontal and vertical distances; 0 and 120 move the content down
    // to offset 120.
    EXPECT_EQ(run("scroll pages 0 120"), "ok");
    EXPECT_DOUBLE_EQ(shown.lock()->contentOffset().y, 120);
    // What is presented now presents the next screen.
    EXPECT_EQ(run("present AutomationTestScreen"), "ok");
    EXPECT_TRUE(window->rootViewController()->presentedViewController()->presentedViewController());
}

TEST_F(AutomationCommands, TheDumpShowsOnlyVisibleViewsWithTheirOutletsAndTexts) {
    const auto tree = parseJson(run("dump"));
    ASSERT_TRUE(tree);
    const auto text = tree->dump();
    // Each view carries its accessibility identifier as "outlet", a label's text as "text", and
    // its frame as x, y, width and height.
    EXPECT_NE(text.find(R"("outlet":"titleLabel")"), std::string::npos);
    EXPECT_NE(text.find(R"("text":"Nordavind")"), std::string::npos);
    EXPECT_NE(text.find(R"("frame":[10.0,100.0,200.0,30.0])"), std::string::npos);

    // A hidden view and a view with zero alpha both count as invisible: neither is dumped, and the
    // zero-alpha button cannot be tapped.
    label->setHidden(true);
    button->setAlpha(0);
    const auto hidden = run("dump");
    EXPECT_EQ(hidden.find("Nordavind"), std::string::npos);
    EXPECT_EQ(hidden.find("playButton"), std::string::npos);
    EXPECT_EQ(run("tap playButton"), "error: no visible view named playButton") << "an invisible view takes no tap";
}

TEST_F(AutomationCommands, TapTouchesThePartOfAViewATouchCanReachOrSaysWhyItCannot) {
    auto& root = *window->rootViewController()->view();
    // Taken from the window so that the edge cases hold whatever its width.
    const double width = window->bounds().width();
    // Views whose middle lies outside the window, or outside the view around them, with a part inside.
    auto addButton = [&](View& parent, const char* name, Rect frame) {
        auto made = std::make_shared<Button>(Button::Type::Custom, frame);
        made->setAccessibilityIdentifier(name);
        made->addAction(ControlEvent::TouchUpInside, [this](Control&) { ++taps; });
        parent.addSubview(made);
        return made;
    };
    // Middle at x −30, outside the window, but 20 points lie inside it, so the tap reaches that
    // part.
    addButton(root, "leftEdge", Rect(-80, 300, 100, 40));
    // Only its first 10 points lie inside the window.
    addButton(root, "rightEdge", Rect(width - 10, 360, 200, 40));
    auto strip = std::make_shared<View>(Rect(0, 420, 120, 40));
    root.addSubview(strip);
    // In the 120-point strip this button spans 100 to 300: its middle lies outside the strip, but
    // 20 points lie inside it.
    addButton(*strip, "pastItsStrip", Rect(100, 0, 200, 40));
    // No part lies inside the window, so no touch can reach it.
    addButton(root, "farAway", Rect(width + 50, 500, 100, 40));
    // Spans 130 to 230 in a strip 120 points wide, so no part lies inside the view around it.
    addButton(*strip, "outsideItsStrip", Rect(130, 0, 100, 40));
    // A view over the play button takes its touches.
    auto cover = std::make_shared<View>(Rect(0, 190, 200, 60));
    cover->setAccessibilityIdentifier("cover");
    root.addSubview(cover);
    // Buttons that take no touches now: one disabled, one with its touches off (as a player's button while its
    // stream starts).
    addButton(root, "disabledButton", Rect(0, 560, 100, 40))->setEnabled(false);
    addButton(root, "untouchableButton", Rect(0, 620, 100, 40))->setUserInteractionEnabled(false);
    simulation.drain();

    struct Case {
        std::string line;
        std::string answer;
        int taps;
    };
    const Case cases[] = {
        {"tap leftEdge", "ok", 1},
        {"tap rightEdge", "ok", 1},
        {"tap pastItsStrip", "ok", 1},
        {"tap farAway", "error: farAway lies outside the window", 0},
        {"tap outsideItsStrip", "error: outsideItsStrip lies outside the views around it, where no touch reaches it", 0},
        {"tap playButton", "error: playButton is covered by cover at its middle", 0},
        // A label takes no touches itself: the tap goes to the views around it.
        {"tap titleLabel", "ok", 0},
        {"tap disabledButton", "error: disabledButton takes no touches now", 0},
        {"tap untouchableButton", "error: untouchableButton takes no touches now", 0},
    };
    for (const auto& c : cases) {
        const int before = taps;
        EXPECT_EQ(run(c.line), c.answer) << c.line;
        EXPECT_EQ(taps - before, c.taps) << c.line;
    }
    // With the cover hidden the play button takes the tap: the four taps are the three edge
    // buttons and this one.
    cover->setHidden(true);
    EXPECT_EQ(run("tap playButton"), "ok");
    EXPECT_EQ(taps, 4);
}

namespace {

// Rows of 50 points that note which was chosen.
struct Rows : TableViewDataSource, TableViewDelegate {
    // The number of rows the table asks for; the test changes it before each reload.
    std::size_t count = 0;
    // Row indices in the order they were selected.
    std::vector<std::size_t> chosen;
    std::size_t numberOfRows(TableView&, std::size_t) override { return count; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        // Uses the "Row" cell registered on the table in the test.
        return table.dequeueReusableCell("Row", path);
    }
    void didSelectRow(TableView&, IndexPath path) override { chosen.push_back(path.row()); }
};

}  // namespace

TEST_F(AutomationCommands, TapOnAListReachesTheRowAtTheMiddleOfItsRowsInView) {
    // A list 400 points high from y 300, rows of 50 points.
    auto table = std::make_shared<TableView>(Rect(0, 300, 300, 400));
    table->setAccessibilityIdentifier("rows");
    table->setRowHeight(50);
    table->registerCell("Row", [] { return std::make_shared<TableViewCell>("Row"); });
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    window->rootViewController()->view()->addSubview(table);

    struct Case {
        const char* name;
        std::size_t count;
        double offset;
        std::vector<std::size_t> chosen;
    };
    // The middle of the list lies 200 points down. With five rows or more that is row 200 / 50 =
    // 4; with fewer the middle of the rows is taken: three rows span 150 points, middle 75, row 1;
    // one row gives row 0. Scrolled by 100 the middle is at 300 in the content, row 6; scrolled by
    // 125 it is at 325, still row 6.
    const Case cases[] = {
        // The middle of the list lies below the last row: the middle of the rows.
        {"one row", 1, 0, {0}},
        {"three rows", 3, 0, {1}},
        // The rows reach the middle of the list: the row there, as on a full list.
        {"five rows", 5, 0, {4}},
        {"eight rows", 8, 0, {4}},
        {"twenty rows", 20, 0, {4}},
        {"twenty rows, scrolled by 100", 20, 100, {6}},
        {"twenty rows, scrolled by 125", 20, 125, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows->count = c.count;
        rows->chosen.clear();
        table->reloadData();
        // Set without animation so the offset holds before the tap.
        table->setContentOffset({0, c.offset}, false);
        // Lays the table out so its cells exist where the tap looks for them.
        window->layoutIfNeeded();
        EXPECT_EQ(run("tap rows"), "ok");
        EXPECT_EQ(rows->chosen, c.chosen);
    }

    // An empty list (an episode list whose feed has not come): the tap would choose nothing, and says so; a
    // wait-for the list answers once a row is there to tap.
    rows->count = 0;
    rows->chosen.clear();
    table->reloadData();
    window->layoutIfNeeded();
    // With no row the tap refuses rather than answering ok without choosing anything.
    EXPECT_EQ(run("tap rows"), "error: rows has no row in view where a touch reaches it");
    std::vector<std::string> answers;
    automation->execute("wait-for rows 5", [&answers](const std::string& text) { answers.push_back(text); });
    simulation.advance(2);
    // Two seconds in, the wait-for has not answered and its five seconds have not run out.
    EXPECT_TRUE(answers.empty()) << "no row yet";
    rows->count = 3;
    table->reloadData();
    window->layoutIfNeeded();
    simulation.advance(0.2);
    // The wait-for answers within 0.2 s of a row appearing.
    EXPECT_EQ(answers, std::vector<std::string>{"ok"});
    EXPECT_EQ(run("tap rows"), "ok");
    // With three rows the middle of the rows is row 1.
    EXPECT_EQ(rows->chosen, std::vector<std::size_t>{1});
}

TEST_F(AutomationCommands, WaitForAnswersOnceTheViewCanBeTappedOrWhenItsTimeRunsOut) {
    std::vector<std::string> answers;
    auto ask = [&](const std::string& line) {
        automation->execute(line, [&answers](const std::string& text) { answers.push_back(text); });
    };

    // A view that shows later.
    ask("wait-for lateButton 5");
    simulation.advance(2);
    EXPECT_TRUE(answers.empty());
    auto late = std::make_shared<Button>(Button::Type::Custom, Rect(10, 400, 100, 40));
    late->setAccessibilityIdentifier("lateButton");
    window->rootViewController()->view()->addSubview(late);
    simulation.advance(0.2);
    // Answered within 0.2 s of the button joining the window.
    EXPECT_EQ(answers, std::vector<std::string>{"ok"});

    // A view that is covered until the cover goes.
    answers.clear();
    // Covers y 390 to 450, which holds the late button's middle at (60, 420).
    auto cover = std::make_shared<View>(Rect(0, 390, 200, 60));
    window->rootViewController()->view()->addSubview(cover);
    // No seconds given; ten seconds pass with no answer, neither ok nor a time-out error.
    ask("wait-for lateButton");
    simulation.advance(10);
    EXPECT_TRUE(answers.empty());
    cover->removeFromSuperview();
    simulation.advance(0.2);
    EXPECT_EQ(answers, std::vector<std::string>{"ok"});

    // One that never shows: the time runs out, and the answer says what was missing.
    answers.clear();
    ask("wait-for neverButton 1.5");
    // At 1.4 s the wait is still open; by 1.6 s it has run out.
    simulation.advance(1.4);
    EXPECT_TRUE(answers.empty());
    simulation.advance(0.2);
    EXPECT_EQ(answers, std::vector<std::string>{"error: after 1.5 s: no visible view named neverButton"});

    // One that is there answers at once.
    EXPECT_EQ(run("wait-for playButton 0"), "ok");
    // Refused: no name, negative seconds, a number right after a closing quote, an unclosed quote,
    // an empty quoted name, and 4000 seconds, more than a wait may take.
    for (const char* wrong : {"wait-for", "wait-for playButton -1", "wait-for \"playButton\"5", "wait-for \"open",
                              "wait-for \"\" 2", "wait-for playButton 4000"}) {
        EXPECT_EQ(run(wrong), "error: wait-for needs a name and at most a number of seconds") << wrong;
    }

    // Names with blanks, as the side menu's rows and the addresses have: the last word is the seconds when it
    // is a number, and a name in quotes is taken whole.
    struct Named {
        const char* outlet;
        const char* line;
    };
    const Named named[] = {
        {"Alle podcaster", "wait-for Alle podcaster"},
        {"Alle podcaster", "wait-for Alle podcaster 3"},
        {"Fjordveien 12, 0152 Vemoravik, Norge", "wait-for Fjordveien 12, 0152 Vemoravik, Norge 2"},
        {"Fjordveien 12", "wait-for \"Fjordveien 12\""},
        {"Fjordveien 12", "wait-for \"Fjordveien 12\" 2"},
    };
    for (const auto& n : named) {
        SCOPED_TRACE(n.line);
        // Each name gets its own button in the same place, removed after its line so the next name
        // starts alone.
        auto row = std::make_shared<Button>(Button::Type::Custom, Rect(10, 500, 100, 40));
        row->setAccessibilityIdentifier(n.outlet);
        window->rootViewController()->view()->addSubview(row);
        EXPECT_EQ(run(n.line), "ok");
        row->removeFromSuperview();
    }
    // Without the quotes a last word that is a number is the seconds.
    answers.clear();
    // Unquoted, the last word "12" is read as the seconds, so the interpreter waits 12 s for a
    // view named "Fjordveien".
    ask("wait-for Fjordveien 12");
    simulation.advance(12.2);
    EXPECT_EQ(answers, std::vector<std::string>{"error: after 12 s: no visible view named Fjordveien"});
}

TEST_F(AutomationCommands, AScrollThatMovesNothingSaysSoAndDismissClosesWhatWasPresentedLast) {
    Storyboard::main().registerScene("AutomationScrollScreen", [] {
        auto controller = std::make_shared<ViewController>();
        auto scroller = std::make_shared<ScrollView>(Rect(0, 100, 300, 200));
        scroller->setAccessibilityIdentifier("pages");
        // Content 500 points high in a view 200 high allows offsets from 0 to 300.
        scroller->setContentSize({300, 500});
        controller->view()->addSubview(scroller);
        return controller;
    });
    EXPECT_EQ(run("present AutomationScrollScreen"), "ok");
    const auto first = window->rootViewController()->presentedViewController();
    ASSERT_TRUE(first);
    auto pages = std::dynamic_pointer_cast<ScrollView>(first->view()->subviews().front());

    // Positive deltas show what lies further down; at either end the content goes no further.
    const std::string stuck = "error: the scroll moved nothing under pages: its content goes no further that way";
    EXPECT_EQ(run("scroll pages 0 -40"), stuck) << "already at the top";
    EXPECT_DOUBLE_EQ(pages->contentOffset().y, 0);
    // 500 points down is held at the end of the content, 300.
    EXPECT_EQ(run("scroll pages 0 500"), "ok");
    EXPECT_DOUBLE_EQ(pages->contentOffset().y, 300);
    EXPECT_EQ(run("scroll pages 0 40"), stuck) << "already at the bottom";
    // From 300, 100 points up gives 200.
    EXPECT_EQ(run("scroll pages 0 -100"), "ok");
    EXPECT_DOUBLE_EQ(pages->contentOffset().y, 200);

    // Dismiss closes the screen on top, then the one under it, and then there is none.
    EXPECT_EQ(run("present AutomationScrollScreen"), "ok");
    EXPECT_TRUE(first->presentedViewController());
    EXPECT_EQ(run("dismiss"), "ok");
    EXPECT_EQ(window->rootViewController()->presentedViewController(), first);
    EXPECT_FALSE(first->presentedViewController());
    EXPECT_EQ(run("dismiss"), "ok");
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
    // With nothing presented the dismiss is an error.
    EXPECT_EQ(run("dismiss"), "error: no screen is presented");
    // Anything after the command is refused.
    EXPECT_EQ(run("dismiss now"), "error: dismiss takes nothing after it");
    EXPECT_EQ(run("tap playButton"), "ok") << "the screen under it takes taps again";
}

TEST_F(AutomationCommands, TypeTypesIntoTheFocusedFieldLetterByLetterOrSaysNoFieldHasTheFocus) {
    auto field = std::make_shared<TextField>(Rect(10, 300, 300, 44));
    field->setAccessibilityIdentifier("searchField");
    window->rootViewController()->view()->addSubview(field);
    std::vector<std::string> changes;
    // Records the text after every editing change, to check that typing makes one change per
    // letter.
    field->addAction(ControlEvent::EditingChanged, [&](Control&) { changes.push_back(field->text()); });

    // The field exists but has not been tapped, so it has no focus.
    EXPECT_EQ(run("type Fjø"), "error: no text field has the focus");
    // Tapping the field gives it the focus.
    EXPECT_EQ(run("tap searchField"), "ok");
    EXPECT_EQ(run("type Fjø"), "ok");
    EXPECT_EQ(run("type  sgata 1"), "ok") << "the blanks after the command's own are not typed";
    EXPECT_EQ(run("type"), "error: type needs a text");
    EXPECT_EQ(field->text(), "Fjøsgata 1");
    EXPECT_EQ(changes, (std::vector<std::string>{"F", "Fj", "Fjø", "Fjøs", "Fjøsg", "Fjøsga", "Fjøsgat", "Fjøsgata",
                                                 "Fjøsgata ", "Fjøsgata 1"}))
        << "one change per letter, the ø whole";

    field->removeFromSuperview();
    EXPECT_EQ(run("type x"), "error: no text field has the focus") << "a field that left the window has no focus";
    // The three errors are typing before the tap, "type" without text, and typing after the field
    // left the window.
    EXPECT_EQ(automation->failedCommands(), 3);
}

TEST_F(AutomationCommands, ATapWaitsForAScreenSlidingInOrOut) {
    // A screen sliding in refuses a screen opened from it: a tap then would open nothing, so it says so, and
    // wait-for answers once the slide is over.
    auto presented = std::make_shared<ViewController>();
    presented->setTitle("Bilmodus");
    auto inside = std::make_shared<Button>(Button::Type::Custom, Rect(10, 300, 100, 40));
    inside->setAccessibilityIdentifier("insideButton");
    presented->view()->addSubview(inside);
    ASSERT_TRUE(window->rootViewController()->present(presented, true));
    // A tenth of a second into the animated presentation the screen is still sliding in.
    simulation.advance(0.1);
    ASSERT_TRUE(presented->isBeingPresented());
    std::vector<std::string> answers;
    automation->execute("tap insideButton", [&answers](const std::string& text) { answers.push_back(text); });
    // The refusal comes at once, without the clock moving, and names the sliding screen by its
    // title.
    EXPECT_EQ(answers, std::vector<std::string>{"error: insideButton waits for Bilmodus to finish sliding in or out"});
    answers.clear();
    automation->execute("wait-for insideButton 5", [&answers](const std::string& text) { answers.push_back(text); });
    EXPECT_TRUE(answers.empty());
    simulation.advance(1);
    // Within a second the slide ends and the waiting wait-for answers.
    EXPECT_EQ(answers, std::vector<std::string>{"ok"});
    EXPECT_EQ(run("tap insideButton"), "ok");

    // The same while it slides out.
    presented->dismiss(true);
    // Five hundredths of a second into the dismissal the screen is still sliding out.
    simulation.advance(0.05);
    ASSERT_TRUE(presented->isBeingDismissed());
    answers.clear();
    // The play button on the root view is not tappable while the screen above slides out.
    automation->execute("wait-for playButton 5", [&answers](const std::string& text) { answers.push_back(text); });
    EXPECT_TRUE(answers.empty());
    simulation.advance(1);
    EXPECT_EQ(answers, std::vector<std::string>{"ok"});

    // A scene presented while a screen slides out comes once it is gone.
    ASSERT_TRUE(window->rootViewController()->present(presented, true));
    // A full second lets the presentation finish before it is dismissed again.
    simulation.advance(1);
    presented->dismiss(true);
    simulation.advance(0.05);
    ASSERT_TRUE(presented->isBeingDismissed());
    Storyboard::main().registerScene("AutomationSecondScreen", [] { return std::make_shared<ViewController>(); });
    // The present answers ok during the slide-out; once the old screen is gone the new scene is
    // what the root presents.
    EXPECT_EQ(run("present AutomationSecondScreen"), "ok");
    ASSERT_TRUE(window->rootViewController()->presentedViewController());
    EXPECT_EQ(window->rootViewController()->presentedViewController()->storyboardIdentifier(), "AutomationSecondScreen");
}
