/*
 * Drives the shell's automation command interpreter against a small real window: a root screen
 * holding a label with a text and a button whose taps are counted, plus a quit callback that
 * counts quits. Each command line goes through `run`, which keeps the last answer the interpreter
 * reports and then moves the simulated clock on a second. The tests check the one-line answer and
 * error text of each command, presenting registered scenes over the screen and scrolling inside
 * them, and that the JSON dump lists only views that can be seen.
 */
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/Automation.h"
#include "ShellFixture.h"

using namespace platform;

namespace {

class AutomationCommands : public shell_testing::ShellFixture {
protected:
    // The window is shown and its pending work drained before the automation is made, so the
    // automation starts with a window whose views are already in place.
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
        // Counts only completed taps (touch up inside), so `taps` rises only for a tap command
        // that reached the button.
        button->addAction(ControlEvent::TouchUpInside, [this](Control&) { ++taps; });
        root->view()->addSubview(button);
        simulation.drain();
        // The quit callback only counts, so the `quit` command can be checked without ending the
        // test process.
        automation = std::make_shared<vemora::Automation>(window, [this] { ++quits; });
    }

    std::string run(const std::string& line) {
        // "(none)" marks a command that never answered, so such a case fails with a visible text
        // instead of an empty string.
        std::string answer = "(none)";
        automation->execute(line, [&](const std::string& text) { answer = text; });
        // The answer is read only after a simulated second, so an answer given later, such as
        // after `wait 0.5`, is still caught; the last answer given wins.
        simulation.advance(1.0);
        return answer;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<vemora::Automation> automation;
    int taps = 0;
    int quits = 0;
};

}  // namespace

TEST_F(AutomationCommands, EachCommandAnswersOneLine) {
    struct Case {
        std::string line;
        std::string answer;
    };
    // Order matters: the two good `post` lines make the two `playRadio` posts counted below, while
    // the third is refused before posting because its JSON is an array, not an object.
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
    for (const auto& c : cases) EXPECT_EQ(run(c.line), c.answer) << c.line;
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(postCount("playRadio"), 2u);
    // The first post carries the parsed JSON object, with its bool and its number kept as such.
    EXPECT_EQ(posts().front().notification.userInfo, (Dictionary{{"a", true}, {"n", 2}}));
}

TEST_F(AutomationCommands, PresentShowsARegisteredSceneOverTheScreenAndScrollMovesTheViewUnderIt) {
    auto& storyboard = Storyboard::main();
    // A weak pointer keeps the test from owning the scroller, so a successful lock shows the
    // presented scene still holds it.
    std::weak_ptr<ScrollView> shown;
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
    EXPECT_EQ(window->rootViewController()->presentedViewController()->view()->subviews().front(), shown.lock());
    EXPECT_EQ(run("scroll pages 0 120"), "ok");
    // From a zero offset, `scroll pages 0 120` leaves the vertical offset at exactly 120.
    EXPECT_DOUBLE_EQ(shown.lock()->contentOffset().y, 120);
    // What is presented now presents the next screen.
    EXPECT_EQ(run("present AutomationTestScreen"), "ok");
    // The second scene stacks on top of the first instead of replacing it.
    EXPECT_TRUE(window->rootViewController()->presentedViewController()->presentedViewController());
}

TEST_F(AutomationCommands, TheDumpShowsOnlyVisibleViewsWithTheirOutletsAndTexts) {
    const auto tree = parseJson(run("dump"));
    ASSERT_TRUE(tree);
    const auto text = tree->dump();
    EXPECT_NE(text.find(R"("outlet":"titleLabel")"), std::string::npos);
    EXPECT_NE(text.find(R"("text":"Nordavind")"), std::string::npos);
    // The frame is given as x, y, width and height in window points, here the label's own rect.
    EXPECT_NE(text.find(R"("frame":[10.0,100.0,200.0,30.0])"), std::string::npos);

    // Hidden and fully transparent count alike as not visible, for the dump and for taps.
    label->setHidden(true);
    button->setAlpha(0);
    const auto hidden = run("dump");
    EXPECT_EQ(hidden.find("Nordavind"), std::string::npos);
    EXPECT_EQ(hidden.find("playButton"), std::string::npos);
    EXPECT_EQ(run("tap playButton"), "error: no visible view named playButton") << "an invisible view takes no tap";
}
