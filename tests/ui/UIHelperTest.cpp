/*
 * Tests UIHelper: time formatting, opening web addresses in the browser screen while handing the
 * page to the application's opener, button tint following the main channel while that screen
 * shows, the location-services alert and its car mode post, the drop shadow, the haptic signal and
 * the hidden navigation bar. The fixture starts from fresh app state, saves the global button
 * appearance and sets a sentinel tint so that any change shows, records every opened address and
 * shows a window with an empty root screen. Teardown puts the opener, the appearance and the main
 * channel back, so the shared state does not carry into later tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SelectionFeedbackGenerator.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"
#include "ui/WebBrowserViewController.h"
#include "support/TestServices.h"

using platform::AlertAction;
using platform::AlertController;
using platform::Button;
using platform::Color;
using platform::ViewController;
using testing_support::LogCapture;
using testing_support::Simulation;
using vemora::AppState;
using vemora::ChannelManager;
using vemora::UIHelper;
using vemora::WebBrowserViewController;

namespace {

// A shown window with a root screen, a recording opener, a quiet print sink and a known starting state.
class UIHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::freshAppState();
        // The appearance is global, so a copy is kept here and restored in TearDown.
        savedAppearance_ = Button::appearance();
        Button::appearance().tintColor = kSentinel;
        // The opener records each address and reports success. Tests that need a failure install
        // their own opener.
        platform::Application::shared().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // The main channel is reset to -1, the same value the fallback test uses to mean there is no
    // main channel.
    void TearDown() override {
        platform::Application::shared().setURLOpener({});
        Button::appearance() = savedAppearance_;
        ChannelManager::shared().setMainChannel(-1);
        testing_support::freshAppState();
    }

    // Sets up a single channel, id 4242, and makes it the main channel, so its colour string
    // becomes the browser's tint.
    static void useMainChannel(const std::string& colour) {
        vemora::Channel channel;
        channel.id = 4242;
        channel.name = "Vemora Test";
        channel.mainColor = colour;
        ChannelManager::shared().setChannels({channel});
        ChannelManager::shared().setMainChannel(4242);
    }

    std::shared_ptr<WebBrowserViewController> browser() const {
        return std::dynamic_pointer_cast<WebBrowserViewController>(root->presentedViewController());
    }
    // A newly built button reads the global appearance, so its tint shows what openUrl or closing
    // set there.
    Color tintOfANewButton() const { return std::make_shared<Button>()->tintColor(); }

    // A tint the helper never sets, so finding it still in place shows that nothing was changed.
    static constexpr Color kSentinel{0.1, 0.2, 0.3, 1};
    Simulation sim;
    LogCapture quiet;
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::vector<std::string> opened;

private:
    Button::Appearance savedAppearance_;
};

// Counts posts of one name on the default centre.
struct PostCounter {
    // The callback captures `this`, so the counter must stay where it is built. Removing the
    // observer in the destructor limits the counting to the counter's scope.
    explicit PostCounter(const std::string& name)
        : token(platform::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, nullptr, [this](const platform::PostedNotification&) { ++count; })) {}
    ~PostCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    platform::ObserverToken token;
};

}  // namespace

// Below an hour, the time is shown as minutes and seconds; from an hour on, as hours, minutes and
// seconds, with a sign in front of negative times. For example, 3661 becomes 1:01:01. The int64
// minimum does not overflow: 9223372036854775808 s is 2562047788015215 hours with 1808 s left
// over, which is 30:08.
TEST(UIHelperFormatTime, MinutesAndSecondsBelowAnHourHoursFromThere) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0:00"},       {59, "0:59"},        {65, "1:05"},         {600, "10:00"},
        {3599, "59:59"},   {3600, "1:00:00"},   {3661, "1:01:01"},    {4200, "1:10:00"},
        {36000, "10:00:00"}, {360000, "100:00:00"}, {-65, "-1:05"}, {-3661, "-1:01:01"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(UIHelper::formatTime(seconds), text) << seconds;
    EXPECT_EQ(UIHelper::formatTime(std::numeric_limits<std::int64_t>::min()), "-2562047788015215:30:08");
}

TEST_F(UIHelperTest, OpenUrlShowsOnlyHttpAndHttpsAddresses) {
    struct Case {
        const char* address;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://vemora.no/program?id=12", true},
        {"http://127.0.0.1:8080/pages/vilkar.html", true},
        {"HTTPS://VEMORA.NO/", true},
        {"", false},
        {"not a web address", false},
        {"vemora.no/program", false},
        {"ftp://vemora.no/file", false},
        {"mailto:lytter@vemora.no", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        // The sentinel is set again for each case, so a change left by an earlier case cannot hide
        // a change made by this one.
        Button::appearance().tintColor = kSentinel;
        UIHelper::openUrl(c.address, root, testing_support::screenServices());
        // Advancing one second lets the presentation finish.
        sim.advance(1);
        if (c.opens) {
            ASSERT_TRUE(browser());
            // The browser keeps the address exactly as given, so the upper-case case comes back in
            // upper case.
            EXPECT_EQ(browser()->url().absoluteString(), c.address);
            EXPECT_EQ(browser()->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
            EXPECT_EQ(opened, std::vector<std::string>{c.address}) << "the page goes to the user's browser";
            EXPECT_TRUE(AppState::shared().isShowingWebView());
            // The browser is closed and given time to finish, so the next case presents from an
            // empty root.
            browser()->close();
            sim.advance(1);
        } else {
            EXPECT_FALSE(root->presentedViewController());
            EXPECT_TRUE(opened.empty());
            EXPECT_FALSE(AppState::shared().isShowingWebView());
            EXPECT_EQ(Button::appearance().tintColor, kSentinel) << "nothing changes";
        }
    }
}

// The tint follows the main channel from the moment openUrl is called, and goes back to black only
// once the browser has fully gone.
TEST_F(UIHelperTest, TheBrowsersButtonsTakeTheMainChannelColourAndBlackAfterItCloses) {
    useMainChannel("#E4002B");
    UIHelper::openUrl("https://vemora.no", root, testing_support::screenServices());
    // The flag is set inside openUrl itself, before any simulated time passes.
    EXPECT_TRUE(AppState::shared().isShowingWebView()) << "set before the browser shows";
    EXPECT_EQ(tintOfANewButton(), vemora::colorFromHex("#E4002B"));
    sim.advance(1);

    // The listener taps "Ferdig" in the window.
    auto page = browser()->view();
    std::shared_ptr<platform::View> doneButton;
    // Looks among the browser view's direct subviews for the button titled "Ferdig".
    for (auto& sub : page->subviews()) {
        if (auto b = std::dynamic_pointer_cast<Button>(sub); b && b->currentTitle() == "Ferdig") doneButton = b;
    }
    ASSERT_TRUE(doneButton);
    const auto center = doneButton->convertTo(doneButton->bounds().center(), nullptr);
    window->sendTouch(platform::TouchPhase::Began, center);
    window->sendTouch(platform::TouchPhase::Ended, center);
    // During the dismissal animation the screen is still showing, so the flag is still set. It
    // clears only after the advance.
    EXPECT_TRUE(AppState::shared().isShowingWebView()) << "still on screen while it slides away";
    sim.advance(1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(AppState::shared().isShowingWebView());
    EXPECT_EQ(tintOfANewButton(), Color::black());
}

// With no main channel, the tint falls back to #007AFF.
TEST_F(UIHelperTest, WithoutAMainChannelTheBrowserTakesTheFallbackBlue) {
    ChannelManager::shared().setMainChannel(-1);
    UIHelper::openUrl("https://vemora.no", root, testing_support::screenServices());
    EXPECT_EQ(tintOfANewButton(), vemora::colorFromHex("#007AFF"));
}

// The browser sits on top of a cover screen. Dismissing from the root removes both screens without
// calling the browser's close, and the flag and tint are still reset.
TEST_F(UIHelperTest, ABrowserDismissedWithTheScreensBelowItAlsoClearsTheFlag) {
    auto cover = std::make_shared<ViewController>();
    root->present(cover, false);
    sim.drain();
    UIHelper::openUrl("https://vemora.no", cover, testing_support::screenServices());
    sim.advance(1);
    ASSERT_TRUE(cover->presentedViewController());
    root->dismiss(false);
    sim.drain();
    EXPECT_FALSE(AppState::shared().isShowingWebView());
    EXPECT_EQ(tintOfANewButton(), Color::black());
}

// The root is already presenting, so the browser cannot be presented. The flag must not stay set,
// a message containing "already presenting" is logged, and the opener is never called.
TEST_F(UIHelperTest, ABrowserThatCannotBePresentedLeavesNoFlagBehind) {
    root->present(std::make_shared<ViewController>(), false);
    sim.drain();
    UIHelper::openUrl("https://vemora.no", root, testing_support::screenServices());
    sim.advance(1);
    EXPECT_FALSE(AppState::shared().isShowingWebView());
    EXPECT_NE(quiet.text().find("already presenting"), std::string::npos);
    EXPECT_TRUE(opened.empty());
}

// The two actions keep their order, and the settings action carries the cancel style.
TEST_F(UIHelperTest, LocationServicesAlertHasItsTextsAndActionsInOrder) {
    UIHelper::showLocationServicesAlert(root, testing_support::screenServices()->application());
    auto alert = std::dynamic_pointer_cast<AlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), AlertController::Style::Alert);
    EXPECT_EQ(alert->alertTitle(), "Ingen stedstjenester");
    EXPECT_EQ(alert->message(), "Tilgang til stedstjenester må være tillatt for å bruke karttjenestene.");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, "OK");
    EXPECT_EQ(alert->actions()[0].style, AlertAction::Style::Default);
    EXPECT_EQ(alert->actions()[1].title, "Innstillinger");
    EXPECT_EQ(alert->actions()[1].style, AlertAction::Style::Cancel);
    EXPECT_FALSE(alert->shouldAutorotate());
    EXPECT_EQ(alert->supportedInterfaceOrientations(), platform::InterfaceOrientationMask::Portrait);
}

// For each answer, a second observer records the post in the same list as the opener's calls, so
// the order of the two can be checked. tapAction returns false on a second tap, so an alert can be
// answered only once.
TEST_F(UIHelperTest, EitherAnswerPostsOpenCarmodeOnceAndSettingsOpensTheSettingsPageFirst) {
    for (const std::string answer : {"OK", "Innstillinger"}) {
        SCOPED_TRACE(answer);
        opened.clear();
        PostCounter carmode("OpenCarmodeNotification");
        std::vector<std::string> order;
        platform::Application::shared().setURLOpener([&](const std::string& url) {
            order.push_back("open " + url);
            return true;
        });
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            "OpenCarmodeNotification", nullptr, nullptr, [&](const platform::PostedNotification& n) {
                order.push_back("post");
                EXPECT_EQ(n.object, nullptr);
                EXPECT_TRUE(n.userInfo.empty());
            });

        UIHelper::showLocationServicesAlert(root, testing_support::screenServices()->application());
        sim.advance(1);
        auto alert = std::dynamic_pointer_cast<AlertController>(root->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->tapAction(answer));
        EXPECT_FALSE(alert->tapAction(answer)) << "one answer only";
        sim.advance(1);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_EQ(carmode.count, 1);
        if (answer == "OK") {
            EXPECT_EQ(order, std::vector<std::string>{"post"});
        } else {
            EXPECT_EQ(order, (std::vector<std::string>{"open app-settings:", "post"}));
        }
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }

    // Without a way to open the settings (no opener, or a desktop without location settings), "Innstillinger"
    // says where the desktop gives an app the location and goes on to car mode once that hint has closed: car
    // mode could not be presented while it shows.
    const std::vector<platform::Application::URLOpener> openers = {
        {}, [](const std::string&) { return false; }};
    for (const auto& opener : openers) {
        platform::Application::shared().setURLOpener(opener);
        PostCounter carmode("OpenCarmodeNotification");
        UIHelper::showLocationServicesAlert(root, testing_support::screenServices()->application());
        sim.advance(1);
        // The result of tapAction is not checked here. The hint that follows it is what the loop
        // tests.
        std::dynamic_pointer_cast<AlertController>(root->presentedViewController())->tapAction("Innstillinger");
        sim.advance(1);
        EXPECT_EQ(carmode.count, 0) << "not while the hint shows";
        auto told = std::dynamic_pointer_cast<AlertController>(root->presentedViewController());
        ASSERT_TRUE(told);
        EXPECT_EQ(told->alertTitle(), UIHelper::kLocationSettingsAlertTitle);
        // The message is optional, so an empty string stands in for a missing one and makes the
        // find checks fail.
        const std::string message = told->message().value_or("");
        EXPECT_NE(message.find("personverninnstillinger for stedstjenester"), std::string::npos) << message;
        EXPECT_NE(message.find("/etc/geoclue/geoclue.conf"), std::string::npos) << message;
        EXPECT_EQ(message.find("UserDefaults"), std::string::npos) << "the settings file holds no location permission";
        // Closing the hint with OK is what lets the car mode post go out, once, afterwards.
        EXPECT_TRUE(told->tapAction("OK"));
        sim.advance(1);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_EQ(carmode.count, 1);
    }
}

// The status reads as "opening" until the opener has run. After that it depends on the opener's
// answer, while the address label shows the whole address in both cases.
TEST_F(UIHelperTest, TheBrowserScreenSaysWhetherTheBrowserTookThePageAndShowsTheWholeAddress) {
    const std::string address = "https://vemora.no/program/kveldssol?dag=mandag&uke=12";
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        opened.clear();
        // `opens` is captured by value, so each loop round's opener keeps its own answer.
        platform::Application::shared().setURLOpener([&, opens](const std::string& url) {
            opened.push_back(url);
            return opens;
        });
        UIHelper::openUrl(address, root, testing_support::screenServices());
        ASSERT_TRUE(browser());
        // The view is loaded so that the status text and label exist before the opener is called.
        browser()->loadViewIfNeeded();
        EXPECT_EQ(browser()->statusText(), WebBrowserViewController::kOpeningText) << "nothing said before it tried";
        sim.advance(1);
        EXPECT_EQ(opened, std::vector<std::string>{address});
        EXPECT_EQ(browser()->pageOpenSucceeded(), opens);
        EXPECT_EQ(browser()->statusText(),
                  opens ? WebBrowserViewController::kOpenedText : WebBrowserViewController::kNotOpenedText);
        const auto label = browser()->addressLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), address) << "the whole address, as one run";
        // Character wrapping with unlimited lines (0) keeps a long address complete instead of
        // truncating it.
        EXPECT_EQ(label->lineBreakMode(), platform::LineBreakMode::CharWrapping);
        EXPECT_EQ(label->numberOfLines(), 0);
        EXPECT_FALSE(label->isHidden());
        browser()->close();
        sim.advance(1);
    }
}

// The colour starts as white, so black afterwards shows that the call overwrites it. A scale of 2
// is set to show that the call leaves the scale unchanged.
TEST(UIHelperDropShadow, SetsTheStandardShadowAndRasterisesOnlyWhenAsked) {
    platform::View view;
    view.layer().setShadowColor(Color::white());
    UIHelper::addDropShadow(view, false);
    EXPECT_EQ(view.layer().shadowColor(), Color::black());
    EXPECT_EQ(view.layer().shadowOpacity(), 0.16);
    EXPECT_EQ(view.layer().shadowOffset(), (platform::Size{0, 0}));
    EXPECT_EQ(view.layer().shadowRadius(), 3.0);
    EXPECT_FALSE(view.layer().shouldRasterize());

    view.layer().setRasterizationScale(2);
    UIHelper::addDropShadow(view, true);
    EXPECT_TRUE(view.layer().shouldRasterize());
    EXPECT_EQ(view.layer().rasterizationScale(), 2) << "the scale is left alone";
    UIHelper::addDropShadow(view, false);
    EXPECT_TRUE(view.layer().shouldRasterize()) << "false leaves the setting as it was";
}

// The count is compared with its value before the call, so counts left by earlier tests do not
// matter.
TEST(UIHelperHapticFeedback, SignalsOneSelectionChange) {
    const auto before = platform::SelectionFeedbackGenerator::selectionChangeCount();
    UIHelper::addHapticFeedback();
    EXPECT_EQ(platform::SelectionFeedbackGenerator::selectionChangeCount(), before + 1);
}

// The bar keeps the width it is offered and takes zero height, so the top screen's view fills the
// whole 600-point navigation view starting at y 0.
TEST(HiddenNavbar, TakesTheWidthAndNoHeight) {
    Simulation sim;
    auto bar = std::make_shared<vemora::HiddenNavbar>();
    EXPECT_EQ(bar->sizeThatFits({375, 44}), (platform::Size{375, 0}));
    auto nav = std::make_shared<platform::NavigationController>(std::make_shared<ViewController>(), bar);
    nav->view()->setFrame({0, 0, 375, 600});
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(nav->topViewController()->view()->frame(), (platform::Rect{0, 0, 375, 600}));
}
