#pragma once
// The desktop host: runs the app's main run loop on the main thread and shows the application's key window.
//
// - Window mode: an SDL window sized like a phone (the main screen's 390 x 844 points at its scale, shrunk to
//   fit the display when it is smaller). The main thread waits on window events and on the main run loop's
//   work and timers together, and sleeps while there is neither. Mouse and touch input become touches through
//   Window::sendTouch, key presses go to Window::sendKeyPress, and the turning keys (TurnKey) turn the device.
//   The picture is drawn again only where the window marked changes, and only when it did. When the key window
//   turns with the interface (844 x 390 points in landscape), the desktop's window takes its new shape.
// - Headless mode: no window and no drawing; the main run loop runs until the host is told to quit
//   (SIGINT or SIGTERM, or quit()).
// - Screenshot mode: no window either. Once start-up has settled (the main run loop stayed idle and nothing
//   asked to be drawn for `settleSeconds`, or after `screenshotTimeout` at the latest), the key window is drawn
//   into a PNG file and run() returns. Without a key window the picture is an empty screen, and the host says so.
//
// The screen's size and scale are set before anything is built: configureScreen() reads the scale from the
// bundle information ("ScreenScale", a number from 1 to 4; 2 when missing or out of range).

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"

namespace platform {

class Bundle;
class Window;

struct DesktopOptions {
    enum class Mode { Window, Headless, Screenshot };
    Mode mode = Mode::Window;
    // Screenshot mode: where the PNG goes.
    std::filesystem::path screenshotFile;
    double settleSeconds = 1.0;
    double screenshotTimeout = 30.0;
    // Window mode: the SDL video driver to use ("dummy" draws nowhere, for checks without a display);
    // empty: SDL's choice.
    std::string videoDriver;
};

// The window as the desktop shows it, and the application state that stands for: in the background while
// minimised or hidden, active while it has the focus, inactive while it shows without it.
enum class WindowEvent { FocusGained, FocusLost, Minimised, Restored, Hidden, Shown };
struct WindowPresence {
    bool shown = true;
    bool minimised = false;
    bool focused = true;

    // After `event`: a window that gains the focus is on screen.
    WindowPresence after(WindowEvent event) const;
    Application::State applicationState() const;
    bool operator==(const WindowPresence&) const = default;
};

// The main screen of the desktop: 390 x 844 points, at the scale the bundle information names.
inline constexpr Size kPhoneScreenSize{390, 844};
double screenScaleSetting(const Bundle& bundle);
void configureScreen(const Bundle& bundle);
// What the program does before it builds any view: has large blocks of memory go back to the system as soon as
// they are freed, configures the screen, makes text measure as the drawing layer draws it, and lets the app
// open addresses in the desktop's browser (DesktopOpener.h).
void setUpDesktop(const Bundle& bundle);

// The keys that turn the device in window mode: F7 a quarter turn to the left (upright becomes landscape left),
// F8 a quarter turn to the right, F9 flat on its back, Shift+F9 flat on its face. A quarter turn from a flat or
// unknown orientation starts from upright.
enum class TurnKey { Left, Right, FaceUp, FaceDown };
DeviceOrientation orientationAfter(DeviceOrientation from, TurnKey key);

class DesktopHost {
public:
    explicit DesktopHost(DesktopOptions options);
    ~DesktopHost();
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    // Opens the window (window mode) and starts listening for SIGINT and SIGTERM. False, with a line on the
    // print sink, when the window cannot be opened. run() starts the host itself when needed.
    bool start();
    // Runs until quit, the window is closed or the screenshot is written. Returns the process exit status.
    int run();
    // Ends run() after its current step. Callable from any thread.
    void quit();
    // Brings the window to the front, restored when it was minimised (another start of the app asks for this).
    // Nothing without a window. On the main thread.
    void showWindow();

    // One step of the loop, for checks: runs the main run loop's due work, handles waiting window events
    // (waiting at most `maxWaitSeconds` for one) and draws what changed. False once the host was told to quit.
    bool step(double maxWaitSeconds);

    // Window mode. Pushes a mouse event into the window's event queue, at a location in window points
    // (handled on the next step, like any event from the system).
    enum class MouseAction { Down, Move, Up };
    void postMouseEvent(MouseAction action, Point location);
    // Pushes a wheel or trackpad scroll over `location`: `delta` points to move content by (positive: towards
    // larger offsets), kPointsPerWheelNotch to a wheel's notch.
    void postWheelEvent(Point location, Point delta);
    static constexpr double kPointsPerWheelNotch = 40;
    // Pushes the press of a turning key.
    void postTurnKey(TurnKey key);
    // Pushes a change of the window's focus or visibility, as the desktop reports one.
    void postWindowEvent(WindowEvent event);
    // How many pictures were shown, and the area (in points) the last one changed.
    int framesPresented() const { return framesPresented_; }
    std::optional<Rect> lastPresentedArea() const { return lastPresentedArea_; }
    // The size of the window on the desktop, in its pixels.
    Size windowPixelSize() const;

private:
    struct SDLState;
    struct Signals;
    struct WakeState;

    void wakeUp();
    double waitSeconds(double now, double limit) const;
    void waitForEvents(double seconds);
    void handleEvents();
    void draw(double now);
    bool windowWantsDrawing(double now) const;
    int finishScreenshot();

    DesktopOptions options_;
    bool started_ = false;
    std::atomic<bool> quit_{false};
    std::unique_ptr<SDLState> sdl_;
    std::unique_ptr<Signals> signals_;
    std::shared_ptr<WakeState> wake_;
    std::weak_ptr<Window> shownWindow_;
    // The size in points the desktop's window has the shape of.
    Size shownSize_;
    // What the window's events said of it; the application's state follows.
    WindowPresence presence_;
    int framesPresented_ = 0;
    std::optional<Rect> lastPresentedArea_;
};

}  // namespace platform
