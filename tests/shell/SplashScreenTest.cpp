/*
 * Tests the splash screen presented over a plain root controller in a key window. It covers the
 * two layouts, the loader and the disclaimer, and how each is chosen: by the flag handed over at
 * presentation and by later "forceLoader" posts. It also covers closing by post or by the approve
 * button, the terms link opening a browser over the splash, the label's single tap recogniser and
 * the upright orientation. The fixture's present() mirrors how the content container presents a
 * splash, and shown() reduces four outlets to a struct that whole layouts are compared against.
 */
#include <gtest/gtest.h>

#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "ui/HexColor.h"
#include "shell/SplashScreenVC.h"
#include "ShellFixture.h"
#include "support/Outlets.h"

using namespace platform;
using vemora::AppState;
using vemora::SplashScreenVC;

namespace {

// Adds a key, visible window whose root controller is the presenter every test presents the splash
// on.
class SplashScreen : public shell_testing::ShellFixture {
protected:
    void SetUp() override {
        // The shell fixture's set-up runs first, so the window and presenter are built after the
        // storyboard, defaults and app state are reset.
        ShellFixture::SetUp();
        window = std::make_shared<Window>();
        presenter = std::make_shared<ViewController>();
        window->setRootViewController(presenter);
        // The window must be key and visible, since tap() delivers its touches through it.
        window->makeKeyAndVisible();
        // Lets the root controller's appearance finish before any test presents over it.
        simulation.drain();
    }

    // Presents a new splash as the content container does, handing over `forceLoader`.
    std::shared_ptr<SplashScreenVC> present(bool forceLoader) {
        auto splash = std::make_shared<SplashScreenVC>(testing_support::screenServices());
        // Set before presentation, so the first layout after appearing already reflects the
        // handed-over state.
        splash->setForceLoader(forceLoader);
        presenter->present(splash, true);
        // One simulated second is more than the animated presentation needs, so the returned
        // splash has fully appeared.
        simulation.advance(1.0);
        return splash;
    }

    // Posts with no sender and drains, so the observers' main-queue work has run before the caller
    // checks anything.
    void post(const std::string& name, Dictionary userInfo = {}) {
        vemora::notificationCenter().post(name, nullptr, std::move(userInfo));
        simulation.drain();
    }

    // The four visible properties that tell the two layouts apart; the defaulted equality lets
    // EXPECT_EQ compare a whole layout at once.
    struct Shown {
        bool spinning;
        bool logoHidden;
        bool labelHidden;
        bool buttonHidden;
        bool operator==(const Shown&) const = default;
    };
    // Reads the outlets by name: the spinner's animation, then the hidden flags of the logo, the
    // disclaimer label and the approve button.
    static Shown shown(const SplashScreenVC& splash) {
        return {testing_support::outlet<platform::ActivityIndicator>(splash, "activityIndicator")->isAnimating(), testing_support::outlet<platform::ImageView>(splash, "logoImage")->isHidden(),
                testing_support::outlet<platform::Label>(splash, "disclaimerLabel")->isHidden(), testing_support::outlet<platform::Button>(splash, "approveButton")->isHidden()};
    }
    // Loader: the spinner turns, and the logo, label and button are all hidden.
    static constexpr Shown kLoader{true, true, true, true};
    // Disclaimer: the spinner is stopped, and the logo, label and button are all visible.
    static constexpr Shown kDisclaimer{false, false, false, false};

    // Taps the middle of a view: the bounds are converted into window coordinates (a null target
    // means the window). For example, a frame at (20, 100) of size 200×40 is touched at (120,
    // 120). Began then Ended make one tap, and the drain delivers the recogniser's action.
    void tap(const std::shared_ptr<View>& view) {
        const Rect frame = view->convertTo(view->bounds(), nullptr);
        const Point center{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
        window->sendTouch(TouchPhase::Began, center);
        window->sendTouch(TouchPhase::Ended, center);
        simulation.drain();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> presenter;
};

}  // namespace

TEST_F(SplashScreen, StartsAsTheLoaderAndShowsTheStateItsPresenterHandedOver) {
    auto fresh = std::make_shared<SplashScreenVC>(testing_support::screenServices());
    // Loads the view without presenting it, so shown() can read the outlets of a splash that never
    // appeared.
    fresh->loadViewIfNeeded();
    EXPECT_EQ(shown(*fresh), kLoader) << "the first layout is the loader";

    auto loader = present(true);
    EXPECT_EQ(shown(*loader), kLoader);
    // The app-state flag is set while the splash is presented.
    EXPECT_TRUE(AppState::shared().isShowingSplashScreen());
    // Dismissed without animation and drained, so the next present() starts from a presenter that
    // shows nothing.
    presenter->dismiss(false);
    simulation.drain();

    // A splash presented again for changed terms asks for approval at once; no later post would switch it.
    auto disclaimer = present(false);
    EXPECT_EQ(shown(*disclaimer), kDisclaimer);
}

// Each post acts on the layout the previous case left, so the order matters. After "true" shows
// the loader, the ignored cases must leave it, and only the last case switches back. As the cases
// show, a switch needs a Bool forceLoader. A text value, a missing key, a non-Bool value beside
// it, or no user information leaves the layout alone.
TEST_F(SplashScreen, ForceLoaderPostsSwitchBetweenLoaderAndDisclaimer) {
    // The channels are stored first, so the main channel is known for the button and label checks
    // after the table.
    storeDemoChannels();
    auto splash = present(true);

    struct Case {
        const char* what;
        Dictionary userInfo;
        Shown expected;
    };
    const Case cases[] = {
        {"false shows the disclaimer", {{"forceLoader", false}}, kDisclaimer},
        {"true shows the loader", {{"forceLoader", true}}, kLoader},
        {"a text value is ignored", {{"forceLoader", "false"}}, kLoader},
        {"another Bool key alone is ignored", {{"other", false}}, kLoader},
        {"a mixed dictionary is ignored", {{"forceLoader", false}, {"count", 1}}, kLoader},
        {"no user information is ignored", {}, kLoader},
        {"false again", {{"forceLoader", false}, {"other", true}}, kDisclaimer},
    };
    for (const auto& c : cases) {
        // post() drains, so the layout has been updated before it is read.
        post("forceLoader", c.userInfo);
        EXPECT_EQ(shown(*splash), c.expected) << c.what;
    }

    // With the main channel known the disclaimer carries its link and the button the channel's colour.
    EXPECT_EQ(testing_support::outlet<platform::Button>(*splash, "approveButton")->currentTitle(), std::optional<std::string>("GODKJENN"));
    // The colour is built through colorFromHex, so the expectation goes through the same parsing
    // as the app.
    EXPECT_EQ(testing_support::outlet<platform::Button>(*splash, "approveButton")->backgroundColor(), vemora::colorFromHex("#E4002B"));
    EXPECT_DOUBLE_EQ(testing_support::outlet<platform::Button>(*splash, "approveButton")->layer().cornerRadius(), 2.0);
    ASSERT_TRUE(testing_support::outlet<platform::Label>(*splash, "disclaimerLabel")->attributedText());
    // The label holds exactly the text the static builder produces, so the run checks of the next
    // test apply to it.
    EXPECT_EQ(*testing_support::outlet<platform::Label>(*splash, "disclaimerLabel")->attributedText(), SplashScreenVC::produceAttributedText());
    EXPECT_FALSE(testing_support::outlet<platform::ImageView>(*splash, "backgroundImage")->isHidden()) << "the background stays in both states";
}

TEST_F(SplashScreen, OnlyTheTermsPartOfTheDisclaimerIsALink) {
    const auto text = SplashScreenVC::produceAttributedText();
    const std::string plain = "Ved å bruke denne appen aksepterer du ";
    const std::string link = "våre brukervilkår og personvernerklæring";
    // The whole text is the plain part, then the link part, then a full stop; the run check below
    // relies on this split.
    ASSERT_EQ(text.string(), plain + link + ".");

    std::vector<std::pair<std::string, bool>> runs;
    for (const auto& run : text.runs()) {
        // A run counts as a link only when it has both a single underline and the link colour;
        // either alone is not enough.
        const bool isLink = run.attributes.underlineStyle == UnderlineStyle::Single &&
                            run.attributes.foregroundColor == SplashScreenVC::linkColor();
        // The run's location and length cut its text out of the whole string, so each piece can be
        // compared with the expected part.
        runs.emplace_back(text.string().substr(run.location, run.length), isLink);
    }
    const std::vector<std::pair<std::string, bool>> expected{{plain, false}, {link, true}, {".", false}};
    // Exactly three runs in this order; a split or merged run fails the comparison.
    EXPECT_EQ(runs, expected);
    // Pins the link colour by its RGBA components.
    EXPECT_EQ(SplashScreenVC::linkColor(), Color::fromRGBA(0.0, 0.47843137254901963, 1.0, 1.0));
}

TEST_F(SplashScreen, ClosingTurnsTheDeviceUprightStoresTheApprovalAndClearsTheFlagOnlyWhenDone) {
    enum class How { Post, ApproveButton };
    // Both ways of closing go through the same checks, each on a freshly presented splash that
    // shows the disclaimer.
    for (const How how : {How::Post, How::ApproveButton}) {
        // Clears any approval left by the previous round, so the pre-drain check sees this round's
        // state alone.
        UserDefaults::standard().remove(SplashScreenVC::kDisclaimerApprovedKey);
        storeDemoChannels();
        auto splash = present(false);
        ASSERT_TRUE(AppState::shared().isShowingSplashScreen());
        // Resets the orientation record, so the check below sees only the request this close made.
        Device::resetRequestedOrientationForTesting();

        if (how == How::Post) {
            vemora::notificationCenter().post("dismissSplashScreen");
        } else {
            testing_support::outlet<platform::Button>(*splash, "approveButton")->sendActions(ControlEvent::TouchUpInside);
        }
        // Before the drain, only the upright request has happened. The flag and the stored
        // approval wait for the dismissal's completion.
        EXPECT_EQ(Device::requestedOrientation(), std::optional<DeviceOrientation>(DeviceOrientation::Portrait));
        EXPECT_TRUE(AppState::shared().isShowingSplashScreen()) << "until the closing completes";
        EXPECT_FALSE(UserDefaults::standard().boolForKey(SplashScreenVC::kDisclaimerApprovedKey));
        // Runs the dismissal, whose completion clears the flag and stores the approval.
        simulation.drain();

        EXPECT_FALSE(AppState::shared().isShowingSplashScreen());
        EXPECT_EQ(UserDefaults::standard().boolForKey(SplashScreenVC::kDisclaimerApprovedKey), true);
        EXPECT_FALSE(presenter->presentedViewController());
    }
}

TEST_F(SplashScreen, AClosedSplashIgnoresFurtherPostsAndASecondCloseLeavesThePresenterAlone) {
    auto splash = present(true);
    // Closes the splash for real; the later calls then find the presenter showing another
    // controller.
    post("dismissSplashScreen");
    ASSERT_FALSE(presenter->presentedViewController());

    // Whatever the presenter shows next stays, however often the splash is told to close.
    auto other = std::make_shared<ViewController>();
    presenter->present(other, false);
    simulation.drain();
    post("dismissSplashScreen");
    // A direct dismiss on the closed splash must not reach the presenter's new controller either.
    splash->dismiss();
    simulation.drain();
    EXPECT_EQ(presenter->presentedViewController(), other);
    post("forceLoader", {{"forceLoader", false}});
    // Still the loader from present(true): the closed splash no longer follows forceLoader posts.
    EXPECT_EQ(shown(*splash), kLoader);
}

TEST_F(SplashScreen, TheTermsOpenOverTheSplashWhichStillHearsItsPostsAndClosesWithTheBrowser) {
    serveDemoFeeds();
    // storeSettings waits for LoadContentNotification, so the served settings are stored before
    // the splash appears.
    storeSettings();
    storeDemoChannels();
    auto splash = present(false);
    // After appearing, the label carries exactly one recogniser, the one the tap goes through.
    ASSERT_EQ(testing_support::outlet<platform::Label>(*splash, "disclaimerLabel")->gestureRecognizers().size(), 1u);

    tap(testing_support::outlet<platform::Label>(*splash, "disclaimerLabel"));
    // A simulated second lets the browser's animated presentation finish.
    simulation.advance(1.0);
    // The browser is presented by the splash itself, not by the root presenter.
    auto browser = splash->presentedViewController();
    ASSERT_TRUE(browser) << "the terms page opens in the in-app browser";
    EXPECT_TRUE(AppState::shared().isShowingWebView());
    EXPECT_TRUE(AppState::shared().isShowingSplashScreen()) << "covered, the splash still counts as shown";

    post("forceLoader", {{"forceLoader", true}});
    EXPECT_EQ(shown(*splash), kLoader) << "covered, the splash still follows the content container";

    post("dismissSplashScreen");
    // One post closes the splash together with the browser over it, leaving the presenter with
    // nothing presented.
    simulation.advance(1.0);
    EXPECT_FALSE(presenter->presentedViewController()) << "the splash and the browser over it are gone";
    EXPECT_FALSE(AppState::shared().isShowingSplashScreen());
    EXPECT_EQ(UserDefaults::standard().boolForKey(SplashScreenVC::kDisclaimerApprovedKey), true);
}

// Each cover and uncover makes the splash appear again; after three reappearances the label must
// still hold just one recogniser.
TEST_F(SplashScreen, EveryAppearanceKeepsOneTapRecogniser) {
    auto splash = present(false);
    auto cover = std::make_shared<ViewController>();
    for (int i = 0; i < 3; ++i) {
        splash->present(cover, false);
        simulation.drain();
        splash->dismiss(false);
        simulation.drain();
        // Each round must end with the splash appeared again, so the count is taken after three
        // real reappearances.
        ASSERT_EQ(splash->appearanceState(), ViewController::AppearanceState::Appeared);
    }
    EXPECT_EQ(testing_support::outlet<platform::Label>(*splash, "disclaimerLabel")->gestureRecognizers().size(), 1u);
}

TEST_F(SplashScreen, WithoutAChannelIdTheLayoutStaysUntouched) {
    // A text ChannelId replaces the number from the default bundle information, so the app has no
    // channel id to read.
    setInfo({{"ChannelId", "one"}});
    storeDemoChannels();
    auto splash = present(false);
    // Without a channel id, the label gets no attributed text, yet the layout is still the
    // disclaimer.
    EXPECT_FALSE(testing_support::outlet<platform::Label>(*splash, "disclaimerLabel")->attributedText()) << "no link without a channel id";
    EXPECT_EQ(shown(*splash), kDisclaimer);
}

TEST_F(SplashScreen, StandsUpright) {
    SplashScreenVC splash(testing_support::screenServices());
    EXPECT_FALSE(splash.shouldAutorotate());
    EXPECT_EQ(splash.supportedInterfaceOrientations(), InterfaceOrientationMask::Portrait);
}

TEST_F(SplashScreen, PostsWhileItSlidesInAreNotLost) {
    storeDemoChannels();
    auto splash = std::make_shared<SplashScreenVC>(testing_support::screenServices());
    splash->setForceLoader(true);
    presenter->present(splash, true);
    // Checked before any time passes: the flag is set as soon as the appearance begins.
    EXPECT_TRUE(AppState::shared().isShowingSplashScreen()) << "it counts as shown from the start of its appearance";
    // Posted straight, not through post(), so no drain runs and the post arrives while the splash
    // is still sliding in.
    vemora::notificationCenter().post("forceLoader", nullptr, Dictionary{{"forceLoader", false}});
    simulation.advance(1.0);
    EXPECT_EQ(shown(*splash), kDisclaimer);

    auto second = std::make_shared<SplashScreenVC>(testing_support::screenServices());
    // The first splash is gone before the second is presented, so the presenter can show it.
    presenter->dismiss(false);
    simulation.drain();
    presenter->present(second, true);
    // Sent during the second splash's slide-in; the close must still happen once the splash has
    // come in.
    vemora::notificationCenter().post("dismissSplashScreen");
    simulation.advance(1.0);
    EXPECT_FALSE(presenter->presentedViewController()) << "closed once it had come in";
    EXPECT_FALSE(AppState::shared().isShowingSplashScreen());
}
