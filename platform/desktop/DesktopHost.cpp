/*
 * Runs the desktop program's main loop, either in an SDL window or with no window at all. start()
 * creates SDLState in window mode, points the main run loop's wake handler at the shared WakeState
 * and installs the Signals reader for SIGINT and SIGTERM. Each pass of step() or run() does four
 * things. It runs the run loop and turns SDL events into touches, scrolls, key presses and
 * application states for the key window. It draws the window's dirty area into a bitmap that
 * SDLState uploads and presents. Then it sleeps in SDL's queue or on WakeState's condition
 * variable until work, a signal or quit() wakes it. The post*Event methods feed made-up input
 * through the same SDL queue, and screenshot runs wait for activity to settle before writing a
 * PNG.
 */
#include "platform/desktop/DesktopHost.h"

#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/desktop/DesktopOpener.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/render/Painter.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace platform {

// ----- The screen

double screenScaleSetting(const Bundle& bundle) {
    constexpr double kDefaultScale = 2;
    const Dictionary* info = bundle.infoDictionary();
    if (!info) return kDefaultScale;
    const auto scale = numberValue(*info, "ScreenScale");
    // A missing, non-finite or out-of-range value falls back to 2: a setting of 3 is used as it
    // is, while 0.5 or 6 give 2.
    if (!scale || !std::isfinite(*scale) || *scale < 1 || *scale > 4) return kDefaultScale;
    return *scale;
}

void configureScreen(const Bundle& bundle) { Screen::main().configure(kPhoneScreenSize, screenScaleSetting(bundle)); }

void setUpDesktop(const Bundle& bundle) {
    // Blocks of 128 KiB and more (decoded pictures, the decoder's copies of them, network bodies) get pages of
    // their own that go back to the system when they are freed. Left to itself, the allocator raises that
    // bound to the largest block freed so far, and the freed pixels of a picture then stay in the heap of the
    // worker thread that decoded it for as long as the program runs.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The workers share two heaps instead of one each: a heap per thread keeps its own free space, a few hundred
    // kilobytes a thread that the others cannot use, while the app's threads allocate too little to contend.
    mallopt(M_ARENA_MAX, 2);
    // The screen's size and scale are set here, before the text measurer and URL opener are
    // installed.
    configureScreen(bundle);
    PangoTextMeasurer::installAsCurrent();
    installDesktopURLOpener();
}

// ----- The window's presence

WindowPresence WindowPresence::after(WindowEvent event) const {
    // FocusGained also marks the window shown and not minimised, since a window with focus is on
    // screen; the other events change one flag each.
    WindowPresence next = *this;
    switch (event) {
        case WindowEvent::FocusGained:
            next.focused = true;
            next.shown = true;
            next.minimised = false;
            break;
        case WindowEvent::FocusLost: next.focused = false; break;
        case WindowEvent::Minimised: next.minimised = true; break;
        case WindowEvent::Restored: next.minimised = false; break;
        case WindowEvent::Hidden: next.shown = false; break;
        case WindowEvent::Shown: next.shown = true; break;
    }
    return next;
}

Application::State WindowPresence::applicationState() const {
    // A hidden or minimised window means Background whatever its focus; a shown, unminimised
    // window without focus is Inactive.
    if (!shown || minimised) return Application::State::Background;
    return focused ? Application::State::Active : Application::State::Inactive;
}

namespace {

std::optional<WindowEvent> windowEventOf(Uint8 event) {
    switch (event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: return WindowEvent::FocusGained;
        case SDL_WINDOWEVENT_FOCUS_LOST: return WindowEvent::FocusLost;
        case SDL_WINDOWEVENT_MINIMIZED: return WindowEvent::Minimised;
        case SDL_WINDOWEVENT_RESTORED:
        // Maximising also ends minimisation, so it counts as Restored. SDL window events not
        // listed here give nothing and are handled, if at all, in handleEvents.
        case SDL_WINDOWEVENT_MAXIMIZED: return WindowEvent::Restored;
        case SDL_WINDOWEVENT_HIDDEN: return WindowEvent::Hidden;
        case SDL_WINDOWEVENT_SHOWN: return WindowEvent::Shown;
        default: return std::nullopt;
    }
}

Uint8 sdlWindowEventOf(WindowEvent event) {
    switch (event) {
        case WindowEvent::FocusGained: return SDL_WINDOWEVENT_FOCUS_GAINED;
        case WindowEvent::FocusLost: return SDL_WINDOWEVENT_FOCUS_LOST;
        case WindowEvent::Minimised: return SDL_WINDOWEVENT_MINIMIZED;
        case WindowEvent::Restored: return SDL_WINDOWEVENT_RESTORED;
        case WindowEvent::Hidden: return SDL_WINDOWEVENT_HIDDEN;
        case WindowEvent::Shown: return SDL_WINDOWEVENT_SHOWN;
    }
    // Reached only for a value outside the enumeration.
    return SDL_WINDOWEVENT_NONE;
}

}  // namespace

// ----- Keys

namespace {

// What a page needs of a key that types no text (editing and moving keys), or of a letter with Ctrl or Alt
// held; nothing for the rest, whose text comes as text input.
std::optional<KeyPress> keyPressOf(const SDL_Keysym& keysym) {
    static const std::pair<SDL_Keycode, const char*> named[] = {
        {SDLK_RETURN, "Return"}, {SDLK_KP_ENTER, "KP_Enter"}, {SDLK_BACKSPACE, "BackSpace"}, {SDLK_TAB, "Tab"},
        {SDLK_ESCAPE, "Escape"}, {SDLK_DELETE, "Delete"}, {SDLK_LEFT, "Left"}, {SDLK_RIGHT, "Right"},
        {SDLK_UP, "Up"}, {SDLK_DOWN, "Down"}, {SDLK_HOME, "Home"}, {SDLK_END, "End"},
        {SDLK_PAGEUP, "Page_Up"}, {SDLK_PAGEDOWN, "Page_Down"},
    };
    // Modifiers are recorded for named keys too, so Shift+Left arrives as key "Left" with shift
    // set.
    KeyPress press;
    press.shift = (keysym.mod & KMOD_SHIFT) != 0;
    press.control = (keysym.mod & KMOD_CTRL) != 0;
    press.alt = (keysym.mod & KMOD_ALT) != 0;
    for (const auto& [code, name] : named) {
        if (keysym.sym == code) {
            press.key = name;
            return press;
        }
    }
    // SDL's keycodes for letters are the lowercase characters themselves, so Ctrl+V gives key "v"
    // with control set.
    if ((press.control || press.alt) && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
        press.key = std::string(1, static_cast<char>(keysym.sym));
        return press;
    }
    // Plain letters and other typing keys give nothing here, because their text comes later as
    // SDL_TEXTINPUT.
    return std::nullopt;
}

// The text on the desktop's clipboard; empty when there is none.
std::string clipboardText() {
    char* text = SDL_GetClipboardText();
    // SDL hands back a string it allocated. It is copied first, then released with SDL_free.
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

std::optional<TurnKey> turnKeyOf(const SDL_Keysym& keysym) {
    // Combinations with Ctrl, Alt or the system key fall through to keyPressOf, so F7 to F9 turn
    // the device only when pressed alone or with Shift.
    if ((keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return std::nullopt;
    switch (keysym.sym) {
        case SDLK_F7: return TurnKey::Left;
        case SDLK_F8: return TurnKey::Right;
        case SDLK_F9: return (keysym.mod & KMOD_SHIFT) != 0 ? TurnKey::FaceDown : TurnKey::FaceUp;
        default: return std::nullopt;
    }
}

}  // namespace

DeviceOrientation orientationAfter(DeviceOrientation from, TurnKey key) {
    using O = DeviceOrientation;
    switch (key) {
        case TurnKey::FaceUp: return O::FaceUp;
        case TurnKey::FaceDown: return O::FaceDown;
        case TurnKey::Left:
        case TurnKey::Right: break;
    }
    // Upright, then turned to the left (counter-clockwise): landscape left, upside down, landscape right.
    static constexpr O kLeftwards[] = {O::Portrait, O::LandscapeLeft, O::PortraitUpsideDown, O::LandscapeRight};
    // An orientation not in the list (face up or face down) leaves index at 0, so it turns as if
    // from Portrait.
    int index = 0;
    for (int i = 0; i < 4; ++i) {
        if (kLeftwards[i] == from) index = i;
    }
    // Left steps one place forward and Right three, which is one back. From Portrait, Left gives
    // LandscapeLeft and Right gives (0+3)%4 = 3, LandscapeRight.
    return kLeftwards[(index + (key == TurnKey::Left ? 1 : 3)) % 4];
}

// ----- Waking the main thread

// The main thread waits either in SDL's event queue (window mode) or on a condition variable; work for the
// main run loop, a signal or quit() wakes it.
struct DesktopHost::WakeState {
    std::mutex mutex;
    std::condition_variable cv;
    // Set by wake() and cleared by waitForEvents, so a wake that comes before the wait starts is
    // not lost.
    bool pending = false;
    // Window mode: the event type that wakes SDL's wait, and whether one is already queued.
    Uint32 sdlEvent = 0;
    // Keeps at most one wake event in SDL's queue however often wake() is called; handleEvents
    // clears it when it takes the event, so the next wake pushes again.
    std::atomic<bool> sdlEventQueued{false};

    void wake() {
        // sdlEvent is non-zero only once start() has registered it in window mode; otherwise
        // waiting uses the condition variable.
        if (sdlEvent != 0) {
            if (!sdlEventQueued.exchange(true)) {
                SDL_Event event{};
                event.type = sdlEvent;
                SDL_PushEvent(&event);
            }
            return;
        }
        {
            // pending is set under the mutex so the waiting predicate cannot miss it between
            // checking and sleeping.
            std::lock_guard lock(mutex);
            pending = true;
        }
        cv.notify_all();
    }
};

// ----- Signals: SIGINT and SIGTERM end the loop

namespace {
// File-wide because a signal handler can reach only globals; [0] is read by Signals' thread and
// [1] written by the handler. -1 means no pipe is open.
int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    const char byte = 'q';
    // errno is saved and restored because write() may change it under whatever code the signal
    // interrupted.
    const int saved = errno;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

struct DesktopHost::Signals {
    std::thread reader;
    struct sigaction oldInt {};
    struct sigaction oldTerm {};

    explicit Signals(DesktopHost& host) {
        // If the pipe cannot be made, nothing is installed and signalPipe[1] stays -1, which the
        // destructor treats as nothing to undo.
        if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes the main thread's interrupted system calls instead of failing them
        // with EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt);
        sigaction(SIGTERM, &action, &oldTerm);
        // The reader turns each byte from the handler into host.quit() on an ordinary thread,
        // where locking and SDL calls are allowed. It holds host by reference, so the host's
        // destructor resets signals_ (joining it) before anything else is torn down.
        reader = std::thread([&host, fd = signalPipe[0]] {
            char byte = 0;
            for (;;) {
                const auto n = ::read(fd, &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                // A read of 0 or an error other than EINTR also ends the thread.
                if (n <= 0 || byte == 's') return;  // 's': the host is going away
                host.quit();
            }
        });
    }

    ~Signals() {
        if (signalPipe[1] < 0) return;
        // The previous handlers return first, so no new 'q' can follow the 's' written below.
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        const char stop = 's';
        [[maybe_unused]] auto written = ::write(signalPipe[1], &stop, 1);
        if (reader.joinable()) reader.join();
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        // Reset so a later Signals starts from a closed pipe, and a second destruction does
        // nothing.
        signalPipe[0] = signalPipe[1] = -1;
    }
};

// ----- The SDL window

struct DesktopHost::SDLState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Bitmap bitmap{0, 0, 1};
    bool mouseDown = false;
    std::optional<SDL_FingerID> finger;

    ~SDLState() {
        // The observer calls SDL's screen saver functions, so it is removed before SDL is shut
        // down.
        Application::shared().setIdleTimerObserver(nullptr);
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    // Gives the window, its picture and its texture the shape of `points` at `scale`: the phone's pixels, shrunk
    // to fit the display where it is smaller. False when the texture cannot be made.
    bool fit(Size points, double scale) {
        // Example: a 780×1688-pixel picture on a display with a usable height of 1000 gives shrink
        // = 1000·0.95/1688 ≈ 0.563 and a window of 439×950. The texture keeps the full 780×1688,
        // and the renderer scales it into the window.
        bitmap = Bitmap::ofSize(points, scale);
        double shrink = 1;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            shrink = std::min({1.0, usable.w * 0.95 / bitmap.pixelWidth(), usable.h * 0.95 / bitmap.pixelHeight()});
        }
        const int w = std::max(1, static_cast<int>(std::lround(bitmap.pixelWidth() * shrink)));
        const int h = std::max(1, static_cast<int>(std::lround(bitmap.pixelHeight() * shrink)));
        if (!window) {
            window = SDL_CreateWindow("Vemora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
            if (!window) return false;
            renderer = SDL_CreateRenderer(window, -1, 0);
            // Falls back to a software renderer when no accelerated one can be made.
            if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        } else {
            SDL_SetWindowSize(window, w, h);
        }
        if (!renderer) return false;
        // The texture is made again because turning can change the picture's pixel size.
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    bitmap.pixelWidth(), bitmap.pixelHeight());
        return texture != nullptr;
    }

    // Window coordinates to points of the screen.
    Point toPoints(double x, double y) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        const Size screen = bitmap.size();
        // Scales by the ratio of points to window size: with 390 points in a 439-wide window, x =
        // 439 maps to 390. A zero window size leaves the value unchanged.
        return {w > 0 ? x * screen.width / w : x, h > 0 ? y * screen.height / h : y};
    }
    Point fromPoints(Point p) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        const Size screen = bitmap.size();
        // The inverse of toPoints, used to place posted events in window coordinates.
        return {screen.width > 0 ? p.x * w / screen.width : p.x, screen.height > 0 ? p.y * h / screen.height : p.y};
    }

    void present(const Bitmap::PixelRect& r) {
        if (!r.isEmpty()) {
            const SDL_Rect rect{r.x, r.y, r.width, r.height};
            // first points at the rect's top-left pixel. The pitch is a whole bitmap row (4 bytes
            // per ARGB8888 pixel), so SDL skips the columns outside the rect.
            const std::uint32_t* first = bitmap.pixels().data() + static_cast<std::size_t>(r.y) * bitmap.pixelWidth() + r.x;
            SDL_UpdateTexture(texture, &rect, first, bitmap.pixelWidth() * 4);
        }
        // An empty rect uploads nothing and only shows the existing texture again, which is how
        // exposure and resizing redraw the window.
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
};

// ----- The host

DesktopHost::DesktopHost(DesktopOptions options)
    : options_(std::move(options)), wake_(std::make_shared<WakeState>()) {}

DesktopHost::~DesktopHost() {
    // The run loop and the window hold lambdas that share wake_. They are detached first, then
    // signals_ is reset, whose thread calls quit(), before the SDL state goes.
    RunLoop::main().setWakeHandler({});
    if (auto window = shownWindow_.lock()) window->setDisplayRequestHandler({});
    signals_.reset();
    sdl_.reset();
}

bool DesktopHost::start() {
    // Repeated calls do nothing once started; a failed start leaves started_ false, so step()
    // tries again.
    if (started_) return true;
    if (options_.mode == DesktopOptions::Mode::Window) {
        // Keeps SDL from installing its own SIGINT and SIGTERM handlers, which would compete with
        // Signals'.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        if (!options_.videoDriver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, options_.videoDriver.c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            writeLine(std::string("The window cannot be opened: ") + SDL_GetError() +
                      " (--headless runs without a window)");
            return false;
        }
        // If fit fails below, sdl is destroyed on return and its destructor shuts the video
        // subsystem down again.
        auto sdl = std::make_unique<SDLState>();
        // SDL keeps the screen saver away while its video runs; the app allows it unless its idle timer is off.
        Application::shared().setIdleTimerObserver([](bool disabled) {
            if (disabled) {
                SDL_DisableScreenSaver();
            } else {
                SDL_EnableScreenSaver();
            }
        });
        shownSize_ = Screen::main().bounds();
        if (!sdl->fit(shownSize_, Screen::main().scale())) {
            writeLine(std::string("The window cannot be opened: ") + SDL_GetError());
            return false;
        }
        // Registered before sdl_ is set and before the run loop's wake handler is installed, so
        // every wake() in window mode goes through SDL's queue.
        wake_->sdlEvent = SDL_RegisterEvents(1);
        sdl_ = std::move(sdl);
    }
    // The handler holds wake_ by shared ownership rather than holding this, so it can still run
    // after the host has gone.
    auto wake = wake_;
    RunLoop::main().setWakeHandler([wake] { wake->wake(); });
    signals_ = std::make_unique<Signals>(*this);
    started_ = true;
    return true;
}

void DesktopHost::showWindow() {
    MAIN_THREAD_ONLY();
    if (!sdl_ || !sdl_->window) return;
    SDL_ShowWindow(sdl_->window);
    // Restoring after showing brings back a minimised window, and raising puts it in front.
    SDL_RestoreWindow(sdl_->window);
    SDL_RaiseWindow(sdl_->window);
}

void DesktopHost::quit() {
    quit_ = true;
    wakeUp();
}

void DesktopHost::wakeUp() { wake_->wake(); }

Size DesktopHost::windowPixelSize() const {
    if (!sdl_) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_->window, &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
}

double DesktopHost::waitSeconds(double now, double limit) const {
    // Ready work means no wait. Otherwise the wait is the smallest of the limit, the time to the
    // next deadline (0 if already past) and 1/60 s while the window wants drawing. With a limit of
    // 3600, a deadline 0.25 s away and an animation running, the wait is about 0.0167 s.
    if (RunLoop::main().hasReadyWork()) return 0;
    double wait = limit;
    if (auto deadline = RunLoop::main().nextDeadline()) wait = std::min(wait, std::max(0.0, *deadline - now));
    // Animations in flight and spinning indicators are drawn at 60 pictures a second.
    if (sdl_ && windowWantsDrawing(now)) wait = std::min(wait, 1.0 / 60);
    return std::max(0.0, wait);
}

bool DesktopHost::windowWantsDrawing(double now) const {
    auto window = Application::shared().keyWindow();
    return window && window->needsDisplayAt(now);
}

void DesktopHost::waitForEvents(double seconds) {
    if (sdl_) {
        // Without an event to fill, SDL only waits: handleEvents takes the events, in order.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000)));
        return;
    }
    std::unique_lock lock(wake_->mutex);
    // Returns early when pending is set; clearing it afterwards takes that wake.
    wake_->cv.wait_for(lock, std::chrono::duration<double>(std::min(seconds, 3600.0)), [&] { return wake_->pending; });
    wake_->pending = false;
}

void DesktopHost::handleEvents() {
    if (!sdl_) return;
    // The key window is fetched once, so every event in this batch goes to the same window.
    auto window = Application::shared().keyWindow();
    auto touch = [&](TouchPhase phase, Point point) {
        if (window) window->sendTouch(phase, point);
    };
    // A run of window events is told to the application as the state it ends in: a window being mapped reports
    // shown, hidden and shown again, which is no stay in the background. The state is told before any other event.
    bool presenceUntold = false;
    auto tellPresence = [&] {
        if (!presenceUntold) return;
        presenceUntold = false;
        Application::shared().setApplicationState(presence_.applicationState());
    };
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        // The wake event only ends SDL's wait; it carries nothing to handle.
        if (event.type == wake_->sdlEvent) {
            wake_->sdlEventQueued = false;
            continue;
        }
        // Any other event first reports the state that the window events before it ended in.
        if (event.type != SDL_WINDOWEVENT) tellPresence();
        switch (event.type) {
            case SDL_QUIT: quit_ = true; break;
            case SDL_MOUSEBUTTONDOWN:
                // Touches are handled as such below; SDL's mouse copies of them are left out.
                if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
                // mouseDown limits mouse motion to drags and pairs each release with a press.
                sdl_->mouseDown = true;
                touch(TouchPhase::Began, sdl_->toPoints(event.button.x, event.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (event.motion.which == SDL_TOUCH_MOUSEID || !sdl_->mouseDown) break;
                touch(TouchPhase::Moved, sdl_->toPoints(event.motion.x, event.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
                if (!sdl_->mouseDown) break;
                sdl_->mouseDown = false;
                touch(TouchPhase::Ended, sdl_->toPoints(event.button.x, event.button.y));
                break;
            case SDL_MOUSEWHEEL: {
                // SDL counts notches (fractions of one from a trackpad), up and right positive.
                if (event.wheel.which == SDL_TOUCH_MOUSEID || !window) break;
                // With a notch up (preciseY 1) and normal direction, the vertical delta is
                // -kPointsPerWheelNotch; a flipped wheel negates both axes.
                const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                window->sendScroll(sdl_->toPoints(event.wheel.mouseX, event.wheel.mouseY),
                                   {flip * event.wheel.preciseX * kPointsPerWheelNotch,
                                    -flip * event.wheel.preciseY * kPointsPerWheelNotch},
                                   (SDL_GetModState() & KMOD_SHIFT) != 0);
                break;
            }
            case SDL_KEYDOWN:
                if (const auto turn = turnKeyOf(event.key.keysym)) {
                    // The window still gets an empty key press for a turn key.
                    Device::turn(orientationAfter(Device::orientation(), *turn));
                    if (window) window->sendKeyPress();
                    break;
                }
                if (window) {
                    if (auto press = keyPressOf(event.key.keysym)) {
                        // A paste carries the desktop's clipboard text, for a text field.
                        if (press->control && !press->alt && press->key == "v") press->text = clipboardText();
                        window->sendKeyPress(*press);
                    } else {
                        window->sendKeyPress();
                    }
                }
                break;
            case SDL_TEXTINPUT:
                // The text a key typed, for a text field or a page.
                if (window) window->sendKeyPress(KeyPress{.key = {}, .text = event.text.text});
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // One finger at a time: the first one down.
                const auto& f = event.tfinger;
                const Size screen = sdl_->bitmap.size();
                // SDL gives finger positions from 0 to 1 across the window, so x 0.5 on a
                // 390-point screen is 195.
                const Point point{f.x * screen.width, f.y * screen.height};
                if (event.type == SDL_FINGERDOWN) {
                    // Other fingers are ignored until the tracked one is lifted.
                    if (sdl_->finger) break;
                    sdl_->finger = f.fingerId;
                    touch(TouchPhase::Began, point);
                } else if (sdl_->finger == f.fingerId) {
                    if (event.type == SDL_FINGERMOTION) {
                        touch(TouchPhase::Moved, point);
                    } else {
                        sdl_->finger.reset();
                        touch(TouchPhase::Ended, point);
                    }
                }
                break;
            }
            case SDL_WINDOWEVENT:
                if (const auto change = windowEventOf(event.window.event)) {
                    presence_ = presence_.after(*change);
                    presenceUntold = true;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    // Shows the current texture again without new drawing.
                    sdl_->present({});
                }
                break;
            default: break;
        }
    }
    tellPresence();
}

void DesktopHost::draw(double now) {
    if (!sdl_) return;
    auto window = Application::shared().keyWindow();
    // A change in the key window's size means the interface turned, so the SDL window and its
    // bitmap are refitted.
    if (window && window->bounds().size != shownSize_) {
        // The interface turned: the desktop's window takes its shape, and all of it is drawn.
        shownSize_ = window->bounds().size;
        if (!sdl_->fit(shownSize_, Screen::main().scale())) return;
        window->addDirtyRect(window->bounds());
    }
    Bitmap& bitmap = sdl_->bitmap;
    const Rect screen{{0, 0}, bitmap.size()};
    // When the key window changes, the old one stops waking the host, and the new one is drawn in
    // full.
    if (window != shownWindow_.lock()) {
        if (auto old = shownWindow_.lock()) old->setDisplayRequestHandler({});
        shownWindow_ = window;
        if (window) {
            auto wake = wake_;
            window->setDisplayRequestHandler([wake] { wake->wake(); });
            window->addDirtyRect(screen);
        } else {
            // Nothing to show: a black screen.
            std::fill(bitmap.data(), bitmap.data() + bitmap.pixels().size(), 0xff000000u);
            // The black frame counts as a presented frame over the whole screen.
            sdl_->present(bitmap.pixelRect(screen));
            ++framesPresented_;
            lastPresentedArea_ = screen;
        }
    }
    if (!window) return;
    window->layoutIfNeeded();
    const auto dirty = window->takeDirtyRect(now);
    if (!dirty) return;
    // Drawing is limited to the part of the dirty rect on screen; nothing is painted or presented
    // when that part is empty.
    const Rect area = dirty->intersection(screen);
    if (area.isEmpty()) return;
    Painter::paint(*window, bitmap, area, now, Color::black());
    sdl_->present(bitmap.pixelRect(area));
    ++framesPresented_;
    lastPresentedArea_ = area;
}

bool DesktopHost::step(double maxWaitSeconds) {
    if (!start()) return false;
    // Events are handled after the run loop's pass and checked for quit before drawing. After the
    // wait they are handled again, so input that ended the wait is taken in the same step.
    RunLoop::main().runPass();
    handleEvents();
    if (quit_) return false;
    const double now = Clock::current().monotonicNow();
    draw(now);
    const double wait = waitSeconds(now, maxWaitSeconds);
    if (wait > 0) waitForEvents(wait);
    handleEvents();
    return !quit_;
}

// Made-up events go through SDL's queue and reach handleEvents like real ones. which = 0 is not
// SDL_TOUCH_MOUSEID, so they are not filtered as touch copies.
void DesktopHost::postMouseEvent(MouseAction action, Point location) {
    if (!sdl_) return;
    const Point p = sdl_->fromPoints(location);
    SDL_Event event{};
    // Window positions are rounded to whole pixels.
    const auto x = static_cast<Sint32>(std::lround(p.x));
    const auto y = static_cast<Sint32>(std::lround(p.y));
    const Uint32 windowId = SDL_GetWindowID(sdl_->window);
    if (action == MouseAction::Move) {
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = windowId;
        event.motion.which = 0;
        event.motion.state = SDL_BUTTON_LMASK;
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.type = action == MouseAction::Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = windowId;
        event.button.which = 0;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = action == MouseAction::Down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    SDL_PushEvent(&event);
}

void DesktopHost::postWheelEvent(Point location, Point delta) {
    if (!sdl_) return;
    const Point p = sdl_->fromPoints(location);
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = SDL_GetWindowID(sdl_->window);
    event.wheel.which = 0;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    // The inverse of handleEvents' conversion: a delta.y of 2·kPointsPerWheelNotch becomes
    // preciseY -2, which handleEvents turns back into +2·kPointsPerWheelNotch.
    event.wheel.preciseX = static_cast<float>(delta.x / kPointsPerWheelNotch);
    event.wheel.preciseY = static_cast<float>(-delta.y / kPointsPerWheelNotch);
    // The whole-notch fields truncate toward zero, so a delta below one notch gives 0 there while
    // preciseX and preciseY keep the fraction.
    event.wheel.x = static_cast<Sint32>(event.wheel.preciseX);
    event.wheel.y = static_cast<Sint32>(event.wheel.preciseY);
    event.wheel.mouseX = static_cast<Sint32>(std::lround(p.x));
    event.wheel.mouseY = static_cast<Sint32>(std::lround(p.y));
    SDL_PushEvent(&event);
}

void DesktopHost::postTurnKey(TurnKey key) {
    if (!sdl_) return;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(sdl_->window);
    event.key.state = SDL_PRESSED;
    // FaceUp and FaceDown both use F9, told apart by the Shift set below.
    event.key.keysym.sym = key == TurnKey::Left ? SDLK_F7 : key == TurnKey::Right ? SDLK_F8 : SDLK_F9;
    event.key.keysym.mod = key == TurnKey::FaceDown ? KMOD_LSHIFT : KMOD_NONE;
    SDL_PushEvent(&event);
}

void DesktopHost::postWindowEvent(WindowEvent change) {
    if (!sdl_) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(sdl_->window);
    event.window.event = sdlWindowEventOf(change);
    SDL_PushEvent(&event);
}

int DesktopHost::finishScreenshot() {
    const double scale = Screen::main().scale();
    std::shared_ptr<const Image> picture;
    if (auto window = Application::shared().keyWindow()) {
        // Drawn from the key window at the screen's scale, not taken from the bitmap that was last
        // presented.
        picture = snapshot(*window, scale, Color::black());
    } else {
        writeLine("screenshot: no window is shown; the picture is an empty screen");
        Bitmap empty = Bitmap::ofSize(Screen::main().bounds(), scale);
        std::fill(empty.data(), empty.data() + empty.pixels().size(), 0xff000000u);
        picture = empty.makeImage();
    }
    std::error_code error;
    // The return value becomes the exit status: 0 once the PNG is written, 1 when writing fails.
    if (!writePNG(*picture, options_.screenshotFile, error)) {
        writeLine("screenshot: cannot write " + options_.screenshotFile.string() + ": " + error.message());
        return 1;
    }
    writeLine("screenshot: " + options_.screenshotFile.string());
    return 0;
}

int DesktopHost::run() {
    if (!start()) return 1;
    if (options_.mode == DesktopOptions::Mode::Window) {
        // Each step waits at most an hour; a wake, an event or a deadline ends the wait earlier.
        while (step(3600)) {
        }
        return 0;
    }

    const bool screenshot = options_.mode == DesktopOptions::Mode::Screenshot;
    // Settling is measured in real time, whatever clock the app runs on.
    using Steady = std::chrono::steady_clock;
    // Both the settling time and the screenshot timeout are measured from these steady-clock
    // times.
    const auto begin = Steady::now();
    auto lastActivity = begin;
    auto seconds = [](Steady::duration d) { return std::chrono::duration<double>(d).count(); };
    while (!quit_) {
        // A pass that ran work counts as activity; in screenshot mode, so does a window with
        // something left to draw.
        const bool ran = RunLoop::main().runPass() > 0;
        const double now = Clock::current().monotonicNow();
        bool busy = ran;
        if (auto window = Application::shared().keyWindow(); window && screenshot) {
            window->layoutIfNeeded();
            // Marks and animations count as activity until they stop.
            busy = window->takeDirtyRect(now).has_value() || busy;
        }
        const auto real = Steady::now();
        if (busy) lastActivity = real;
        double limit = 3600;
        if (screenshot) {
            // Example: with settleSeconds 1 and the last activity 0.3 s ago, quiet is 0.7; with a
            // timeout of 10 and 4 s gone, left is 6. The loop then waits at most 0.7 s before
            // checking again.
            const double quiet = options_.settleSeconds - seconds(real - lastActivity);
            const double left = options_.screenshotTimeout - seconds(real - begin);
            // A run that never settles is photographed when the timeout runs out.
            if (quiet <= 0 || left <= 0) return finishScreenshot();
            limit = std::min(quiet, left);
        }
        const double wait = waitSeconds(now, limit);
        if (wait > 0) waitForEvents(wait);
    }
    // Quitting before the program settles still writes the screenshot of whatever is shown.
    return screenshot ? finishScreenshot() : 0;
}

}  // namespace platform
