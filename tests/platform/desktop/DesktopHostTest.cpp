/*
 * Tests the desktop host that runs the UI toolkit in an SDL window. It covers the screen scale
 * read from a bundle's Info.json, drawing only the areas that changed, and mouse, wheel, key and
 * clipboard input becoming touches, scrolls and text. It also covers the turning keys, the screen
 * saver, and how window events become the application state. The DesktopWindow fixture configures
 * the main screen, builds a window with a TapScreen root, then starts a DesktopHost on SDL's dummy
 * video driver; each test posts events, then calls step to handle them. TearDown puts the shared
 * Application and Device state back to portrait and active, and the last test runs the built
 * program as a child process against a demo server and checks the PNG screenshots it writes.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "DemoServer.h"
#include "SourcePaths.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::TempFolder;

namespace {

// Each case writes its own Info.json into a fresh temporary folder, so no case sees another's
// setting; the default of 2 covers the missing key, a string, a boolean, and the values 0, -2 and
// 12, while 1, 1.5 and 3 are taken as given.
TEST(DesktopScreen, TakesItsScaleFromTheBundleInformation) {
    const struct {
        const char* info;
        double scale;
    } cases[] = {
        {R"({})", 2},
        {R"({"ScreenScale": 3})", 3},
        {R"({"ScreenScale": 1.5})", 1.5},
        {R"({"ScreenScale": 1})", 1},
        // Not a number, or no sensible scale: the default.
        {R"({"ScreenScale": "3"})", 2},
        {R"({"ScreenScale": true})", 2},
        {R"({"ScreenScale": 0})", 2},
        {R"({"ScreenScale": -2})", 2},
        {R"({"ScreenScale": 12})", 2},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("Info.json", c.info);
        EXPECT_EQ(screenScaleSetting(Bundle(folder.path())), c.scale) << c.info;
    }
}

// A screen with a button that counts its taps and a label.
class TapScreen : public ViewController {
public:
    // Builds the hierarchy when the controller's view is first needed; the button's action
    // captures this, so each completed tap increments taps on this controller.
    void loadView() override {
        auto root = std::make_shared<View>();
        root->setBackgroundColor(Color::white());
        button = std::make_shared<Button>(Button::Type::Custom, Rect{95, 400, 200, 60});
        button->setTitle("Spill");
        // Only TouchUpInside counts, so a press that is dragged away before its release does not
        // add a tap.
        button->addAction(ControlEvent::TouchUpInside, [this](Control&) { ++taps; });
        root->addSubview(button);
        label = std::make_shared<Label>(Rect{20, 100, 200, 30});
        label->setText("Vemora");
        root->addSubview(label);
        setView(root);
    }
    // Public so the tests can reach the button and label frames and read the tap count directly.
    std::shared_ptr<Button> button;
    std::shared_ptr<Label> label;
    int taps = 0;
};

// The window on SDL's dummy video driver: everything but the desktop's display.
class DesktopWindow : public ::testing::Test {
protected:
    // The main screen is configured at the phone size with scale 2 before anything is built, and
    // the window is made key and visible before the host is created and started; the ASSERT ends
    // the test at once if the host cannot start.
    void SetUp() override {
        Screen::main().configure(kPhoneScreenSize, 2);
        window = std::make_shared<Window>();
        screen = std::make_shared<TapScreen>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        DesktopOptions options;
        // SDL's dummy driver needs no display, so these tests can run on a machine without one.
        options.videoDriver = "dummy";
        host = std::make_unique<DesktopHost>(options);
        ASSERT_TRUE(host->start());
    }
    // The host is destroyed first, then the process-wide Device, Screen and Application settings
    // are restored, so that a test that turned the device or changed the state leaves the next
    // test portrait, without a key window, and Active.
    void TearDown() override {
        host.reset();
        Device::setOrientationForTesting(std::nullopt);
        Screen::main().setLandscape(false);
        Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
        Application::shared().setKeyWindow(nullptr);
        Application::shared().setApplicationState(Application::State::Active);
    }

    // Declared first, so by C++ member order it is constructed before, and destroyed after, the
    // window, screen and host.
    testing_support::Simulation sim;
    std::shared_ptr<Window> window;
    std::shared_ptr<TapScreen> screen;
    std::unique_ptr<DesktopHost> host;
};

// The first step presents the whole 390 x 844 point window; steps with nothing changed present no
// frame, so the count stays 1. After the label's text changes, the second frame's area must cover
// the label and stay under a tenth of the window: 390 * 844 / 10 = 32,916 square points.
TEST_F(DesktopWindow, IsPhoneShapedAndDrawsOnlyWhatChanged) {
    const Size size = host->windowPixelSize();
    // The ratio of width to height, about 0.462, must match the phone's 390 / 844 whatever pixel
    // scale the window has.
    EXPECT_NEAR(size.width / size.height, 390.0 / 844.0, 0.01);

    ASSERT_TRUE(host->step(0));
    ASSERT_EQ(host->framesPresented(), 1);
    EXPECT_EQ(host->lastPresentedArea(), (Rect{0, 0, 390, 844}));

    // Nothing changed: nothing is drawn.
    host->step(0);
    host->step(0);
    EXPECT_EQ(host->framesPresented(), 1);

    screen->label->setText("Vemora Pluss");
    host->step(0);
    ASSERT_EQ(host->framesPresented(), 2);
    const Rect area = *host->lastPresentedArea();
    EXPECT_TRUE(area.intersects(screen->label->frame()));
    EXPECT_LT(area.width() * area.height(), 390 * 844 / 10.0);
}

// Down at the button's center, a 5-point move and Up inside the button make one tap. The second
// batch is handled in a single step: one press dragged to y = 800 before its release, and one
// press and release at (30, 700), which lies outside the button's 95..295 by 400..460 frame;
// neither adds a tap.
TEST_F(DesktopWindow, MouseClicksBecomeTouches) {
    host->step(0);
    const Point center = screen->button->frame().center();
    host->postMouseEvent(DesktopHost::MouseAction::Down, center);
    host->postMouseEvent(DesktopHost::MouseAction::Move, {center.x + 5, center.y});
    host->postMouseEvent(DesktopHost::MouseAction::Up, {center.x + 5, center.y});
    host->step(0);
    EXPECT_EQ(screen->taps, 1);

    // Released far away: no tap. Outside the button: no tap either.
    host->postMouseEvent(DesktopHost::MouseAction::Down, center);
    host->postMouseEvent(DesktopHost::MouseAction::Move, {center.x, 800});
    host->postMouseEvent(DesktopHost::MouseAction::Up, {center.x, 800});
    host->postMouseEvent(DesktopHost::MouseAction::Down, {30, 700});
    host->postMouseEvent(DesktopHost::MouseAction::Up, {30, 700});
    host->step(0);
    EXPECT_EQ(screen->taps, 1);
}

// A wheel delta goes to the scroll view under the pointer. The 60-point horizontal delta at (200,
// 150) moves the three-page pager to x = 60, and the pager is still dragging after the step. The
// vertical delta is not the pager's, and (200, 600) lies below the pager's 300-point height.
TEST_F(DesktopWindow, AWheelOrTrackpadScrollsThePagerUnderThePointer) {
    auto pager = std::make_shared<ScrollView>(Rect{0, 0, 390, 300});
    pager->setContentSize({390 * 3, 300});
    pager->setPagingEnabled(true);
    screen->view()->addSubview(pager);
    host->step(0);
    host->postWheelEvent({200, 150}, {60, 0});
    host->postWheelEvent({200, 150}, {0, 40});  // upright: not the pager's, nothing else scrolls there
    host->postWheelEvent({200, 600}, {60, 0});  // not over the pager
    host->step(0);
    EXPECT_EQ(pager->contentOffset(), (Point{60, 0}));
    EXPECT_TRUE(pager->isDragging());
}

// The events are pushed straight onto SDL's queue, so one step handles them in order. Text "F",
// then "ø", then Backspace removes the "ø" whole, and Ctrl+V pastes the two clipboard lines as one
// line with a blank. The 20-letter maximum then keeps "F" plus the first 19 letters, giving
// "FStorgata 1 0155 Osl".
TEST_F(DesktopWindow, TypedTextBackSpaceAndAPasteOfTheClipboardReachTheFocusedField) {
    auto field = std::make_shared<TextField>(Rect{20, 200, 350, 44});
    field->setMaximumLength(20);
    screen->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // SDL_PushEvent returns 1 when the event was queued; an ASSERT inside this lambda only leaves
    // the lambda, not the test.
    const auto push = [](SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); };
    const auto key = [&](SDL_Keycode code, Uint16 modifiers) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = code;
        event.key.keysym.mod = modifiers;
        push(event);
    };
    const auto text = [&](const char* typed) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // snprintf bounds the copy to SDL's fixed text buffer and always terminates it.
        std::snprintf(event.text.text, sizeof event.text.text, "%s", typed);
        push(event);
    };
    ASSERT_EQ(SDL_SetClipboardText("Storgata 1\n0155 Oslo, Norge"), 0);
    text("F");
    text("ø");
    key(SDLK_BACKSPACE, KMOD_NONE);
    key(SDLK_v, KMOD_LCTRL);
    host->step(0);
    EXPECT_EQ(field->text(), "FStorgata 1 0155 Osl") << "the paste cut at 20 letters, its line break a blank";
}

// The first queued block starts a worker thread that queues more work off the main thread.
// step(60) may then be waiting, and that work must end the wait. ran is only set on the main
// queue, after the worker is joined and one more step has run. If the wait ran its full course,
// the 30-second bound fails the test.
TEST_F(DesktopWindow, WorkQueuedFromAnotherThreadWakesTheWait) {
    host->step(0);
    // Work on the main queue starts a thread that queues more work; by then the step is usually waiting for
    // events (for up to a minute), and that work must end the wait at once.
    std::thread worker;
    bool ran = false;
    DispatchQueue::main().async([&] {
        worker = std::thread([&] { DispatchQueue::main().async([&] { ran = true; }); });
    });
    const auto begin = std::chrono::steady_clock::now();
    host->step(60);
    // Joining before the last step makes sure the worker's async call has been made before that
    // step runs the main queue.
    worker.join();
    host->step(0);
    EXPECT_TRUE(ran);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

TEST_F(DesktopWindow, TheScreenSaverIsAllowedUnlessTheIdleTimerIsDisabled) {
    // SDL keeps it away while its video runs; the host allows it from the start.
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    // Changing the application's idle-timer flag is expected to reach SDL at once, without a step
    // in between.
    Application::shared().setIdleTimerDisabled(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    Application::shared().setIdleTimerDisabled(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// orientationAfter is a pure function. Left steps Portrait, LandscapeLeft, PortraitUpsideDown,
// LandscapeRight and back to Portrait, and Right steps the other way. A quarter turn from FaceUp
// or Unknown starts from Portrait. The FaceUp and FaceDown keys set those orientations in the
// cases shown.
TEST(DesktopKeys, TurnTheDeviceAQuarterAtATimeOrLayItFlat) {
    using O = DeviceOrientation;
    struct Case {
        O from;
        TurnKey key;
        O to;
    };
    for (const auto& c : {Case{O::Portrait, TurnKey::Left, O::LandscapeLeft},
                          Case{O::LandscapeLeft, TurnKey::Left, O::PortraitUpsideDown},
                          Case{O::PortraitUpsideDown, TurnKey::Left, O::LandscapeRight},
                          Case{O::LandscapeRight, TurnKey::Left, O::Portrait},
                          Case{O::Portrait, TurnKey::Right, O::LandscapeRight},
                          Case{O::LandscapeLeft, TurnKey::Right, O::Portrait},
                          Case{O::FaceUp, TurnKey::Left, O::LandscapeLeft},
                          Case{O::Unknown, TurnKey::Right, O::LandscapeRight},
                          Case{O::LandscapeLeft, TurnKey::FaceUp, O::FaceUp},
                          Case{O::Portrait, TurnKey::FaceDown, O::FaceDown}}) {
        // The enums are printed as integers so a failure names the case.
        EXPECT_EQ(orientationAfter(c.from, c.key), c.to)
            << static_cast<int>(c.from) << " key " << static_cast<int>(c.key);
    }
}

// Left turns the device to LandscapeLeft, swaps the window and root view to 844 x 390, reshapes
// the OS window to the wide ratio, and redraws it all. FaceUp leaves the layout as it was. Right
// from flat goes to LandscapeRight, as if from Portrait, and Left from there returns to 390 x 844.
TEST_F(DesktopWindow, TheTurningKeysTurnTheWindowAndItsPicture) {
    host->step(0);
    host->postTurnKey(TurnKey::Left);
    host->step(0);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(screen->view()->frame().size, (Size{844, 390}));
    Size pixels = host->windowPixelSize();
    EXPECT_NEAR(pixels.width / pixels.height, 844.0 / 390.0, 0.01);
    EXPECT_EQ(host->lastPresentedArea(), (Rect{0, 0, 844, 390})) << "all of it is drawn again";

    host->postTurnKey(TurnKey::FaceUp);
    host->step(0);
    EXPECT_EQ(window->bounds().size, (Size{844, 390})) << "lying flat keeps the interface as it was";
    host->postTurnKey(TurnKey::Right);
    host->step(0);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::LandscapeRight) << "a quarter turn from flat starts upright";
    host->postTurnKey(TurnKey::Left);
    host->step(0);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    pixels = host->windowPixelSize();
    EXPECT_NEAR(pixels.width / pixels.height, 390.0 / 844.0, 0.01);
}

// WindowPresence is a value type: after returns the presence that follows an event, and
// applicationState reduces it to a state. In these cases Minimised or Hidden without the focus
// gives Background, gaining the focus gives Active even while minimised, and being on screen
// without the focus gives Inactive.
TEST(WindowPresence, TheApplicationStateFollowsTheWindowsFocusAndVisibility) {
    using E = WindowEvent;
    using S = Application::State;
    const struct {
        const char* what;
        std::vector<WindowEvent> events;
        S state;
    } cases[] = {
        {"at the start", {}, S::Active},
        {"focus lost", {E::FocusLost}, S::Inactive},
        {"focus lost and back", {E::FocusLost, E::FocusGained}, S::Active},
        {"minimised", {E::Minimised}, S::Background},
        // The desktop may take the focus before or after it minimises the window.
        {"minimised, then the focus lost", {E::Minimised, E::FocusLost}, S::Background},
        {"the focus lost, then minimised", {E::FocusLost, E::Minimised}, S::Background},
        {"restored without the focus", {E::FocusLost, E::Minimised, E::Restored}, S::Inactive},
        {"restored and focused", {E::FocusLost, E::Minimised, E::Restored, E::FocusGained}, S::Active},
        {"focused while minimised: on screen again", {E::FocusLost, E::Minimised, E::FocusGained}, S::Active},
        {"hidden", {E::FocusLost, E::Hidden}, S::Background},
        {"shown again without the focus", {E::FocusLost, E::Hidden, E::Shown}, S::Inactive},
    };
    for (const auto& c : cases) {
        WindowPresence presence;
        // Each event applies to the presence left by the previous ones, because after returns a
        // new value instead of changing this one.
        for (const auto event : c.events) presence = presence.after(event);
        EXPECT_EQ(presence.applicationState(), c.state) << c.what;
    }
}

// Each event is posted and stepped on its own, so the shared application walks Active, Inactive,
// Background, Inactive and back to Active one step at a time.
TEST_F(DesktopWindow, TheWindowsEventsSetTheApplicationState) {
    host->step(0);
    auto& application = Application::shared();
    const auto after = [&](WindowEvent event) {
        host->postWindowEvent(event);
        host->step(0);
        return application.applicationState();
    };
    EXPECT_EQ(after(WindowEvent::FocusLost), Application::State::Inactive);
    EXPECT_EQ(after(WindowEvent::Minimised), Application::State::Background);
    EXPECT_EQ(after(WindowEvent::Restored), Application::State::Inactive);
    EXPECT_EQ(after(WindowEvent::FocusGained), Application::State::Active);
}

// All events of a case are posted before one step, and the observer is told only the change from
// the state before that step to the state after it. Runs that end where they began, such as shown,
// hidden, shown, are not told at all; "restored and focused" is told once, Background to Active.
// The observer is cleared at the end because Application is shared across tests.
TEST_F(DesktopWindow, ARunOfWindowEventsIsToldAsTheStateItEndsIn) {
    host->step(0);
    auto& application = Application::shared();
    std::vector<std::pair<Application::State, Application::State>> told;
    application.setStateObserver([&](Application::State from, Application::State to) { told.emplace_back(from, to); });
    using S = Application::State;
    struct Case {
        const char* name;
        std::vector<WindowEvent> events;
        std::vector<std::pair<S, S>> expected;
    };
    const std::vector<Case> cases = {
        // What a window being mapped reports: no stay in the background.
        {"shown, hidden, shown", {WindowEvent::Shown, WindowEvent::Hidden, WindowEvent::Shown}, {}},
        {"minimised and restored", {WindowEvent::Minimised, WindowEvent::Restored}, {}},
        {"minimised", {WindowEvent::Minimised}, {{S::Active, S::Background}}},
        {"restored and focused", {WindowEvent::Restored, WindowEvent::FocusLost, WindowEvent::FocusGained},
         {{S::Background, S::Active}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        for (const auto event : c.events) host->postWindowEvent(event);
        host->step(0);
        EXPECT_EQ(told, c.expected);
    }
    application.setStateObserver({});
}

// ----- The program

int runProgram(const std::string& arguments) {
    // DISPLAY and WAYLAND_DISPLAY are removed from the child's environment so it cannot reach a
    // desktop display, and its output is discarded. The result is the program's exit status, or -1
    // when it did not exit normally.
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + VEMORA_PROGRAM + "' " +
                                arguments + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::shared_ptr<const Image> readPNG(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes for Image::decode; the caller treats a null image as no PNG
    // having been written.
    return Image::decode(Data(std::istreambuf_iterator<char>(in), {}));
}

// The program's settings for a demo broadcaster of its own on free ports, with `extra` keys over them.
platform::Json settingsFor(const demo::DemoServer& broadcaster, const platform::Json& extra) {
    // Every endpoint points at the one demo broadcaster, so the program talks to nothing else.
    // update lets extra add keys or override these, as ScreenScale does for the second case.
    platform::Json settings = {
        {"FeedHost", broadcaster.feedBase()},
        {"VideoAdServer", broadcaster.feedBase()},
        {"CloudIdentityEndpoint", broadcaster.cloudEndpoint()},
        {"CloudTokenEndpoint", broadcaster.cloudEndpoint()},
        {"CloudDatabaseURL", broadcaster.cloudEndpoint()},
        {"DeliveryStreamEndpoint", broadcaster.deliveryStreamEndpoint()},
        {"AnalyticsEndpoint", broadcaster.analyticsEndpoint()},
    };
    settings.update(extra);
    return settings;
}

// Port 0 for every service lets the demo server pick free ports, and settingsFor copies the real
// addresses into the config files. The default run expects 780 x 1688 pixels, twice the 390 x 844
// points at scale 2. The headless run with ScreenScale 1 expects 390 x 844.
TEST(DesktopProgram, WritesAScreenshotWithoutADisplay) {
    TempFolder folder;
    demo::DemoOptions options;
    options.feedPort = options.cloudPort = options.deliveryStreamPort = options.analyticsPort =
        options.functionPort = 0;
    options.feedsFolder = std::filesystem::path(VEMORA_DEMO_FOLDER) / "feeds";
    options.pagesFolder = std::filesystem::path(VEMORA_DEMO_FOLDER) / "pages";
    options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
    const demo::DemoServer broadcaster(options);
    const auto config = folder.write("config.json", settingsFor(broadcaster, platform::Json::object()).dump());
    const auto scale1 = folder.write("scale1.json", settingsFor(broadcaster, {{"ScreenScale", 1}}).dump());
    const struct {
        std::string arguments;
        std::string file;
        int width, height;
    } cases[] = {
        {"--config '" + config.string() + "' --screenshot '" + (folder / "default.png").string() + "'", "default.png",
         780, 1688},
        {"--headless --config '" + scale1.string() + "' --screenshot '" + (folder / "scale1.png").string() + "'",
         "scale1.png", 390, 844},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(runProgram(c.arguments), 0) << c.arguments;
        const auto image = readPNG(folder / c.file);
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->pixelWidth(), c.width) << c.file;
        EXPECT_EQ(image->pixelHeight(), c.height) << c.file;
    }
    // A file that cannot be written (its folder would be inside a file) is an error, not a silent success.
    EXPECT_NE(runProgram("--config '" + config.string() + "' --screenshot '" + (config / "shot.png").string() + "'"),
              0);
}

}  // namespace
