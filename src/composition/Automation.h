#pragma once
// The automation interface of `vemora --automation`: commands read from a stream, one per line, each answered
// with one line. It is how the end-to-end checks drive the running app.
//
//   post NAME JSON      posts NAME on the main queue with the JSON object as its user information ("{}" or
//                       nothing: none)       -> "ok" once the main queue has run the work the post queued, and
//                       what that work queued in turn (not what waits for a delay or the network)
//   wait-post NAME [SECONDS]
//                       answers as post does once NAME has been posted since the last post command (at once when
//                       it has been); an error when SECONDS (30 when not given) pass first
//   tap NAME            a tap on the visible view whose outlet name is NAME, at the middle of the part of it a
//                       touch can reach (inside the window and inside every view around it; on a list whose
//                       rows in view do not reach that point, at the middle of those rows)  -> "ok"; an
//                       error when no such part is left, another view covers that point, the list has no
//                       row in view there, or a screen is sliding in or out (what the tap opened would be
//                       refused)
//   type TEXT           types TEXT into the text field that has the focus, one key press per letter, as the
//                       keyboard does                   -> "ok"; "error: no text field has the focus" without one
//   wait-for NAME [SECONDS]
//                       answers once `tap NAME` would reach that view, checking every 0.1 s; an error when
//                       SECONDS (30 when not given) pass first. NAME may hold blanks (the last word is SECONDS
//                       when it is a number); in double quotes it is taken whole ("Fjordveien 12" 5)
//   scroll NAME DX DY   a wheel or trackpad swipe of DX, DY points over the middle of that view: a scroll view
//                       under it moves its content by that much (positive DY shows what lies further down,
//                       positive DX what lies further right), then settles         -> "ok" once it has
//                       settled; an error when nothing under the view scrolls, or nothing moved
//   orientation N       the device as if held as N: 0 unknown, 1 portrait, 2 upside down, 3 and 4 landscape,
//                       5 face up, 6 face down                                      -> "ok"
//   present SCENE       presents the storyboard scene SCENE full screen over what is shown, without
//                       animation (developer screens are registered as scenes), once no screen is sliding in
//                       or out (5 s at most)                                        -> "ok"
//   route LAT LON       asks the location service for a route from its current location to LAT, LON (degrees),
//                       as car mode does when a destination is chosen; the answer arrives later and is announced
//                       as for car mode (RouteTestScreen shows it)  -> "ok"; "error: no location" without a fix
//   dismiss             dismisses the screen presented last (by `present` or by the app), without animation
//                                                                                   -> "ok"
//   dump                the visible view tree as one line of JSON: type, outlet, frame [x, y, width, height]
//                       in window points, hidden, alpha, text (labels and button titles), children
//   screenshot FILE     the window drawn into a PNG file                            -> "ok"
//   wait SECONDS        answers after that many seconds, the app running meanwhile   -> "ok"
//   window EVENT        the window as if the desktop reported EVENT: focus, blur, minimise or restore; the
//                       application's state follows as the host sets it (for runs without a window) -> "ok"
//   quit                answers, then the app ends                                   -> "ok"
//
// A command that cannot be carried out answers "error: " and the reason; failedCommands() counts them, so the
// program can end with a status that says so. Commands run on the main queue one after the other: the next is
// read only once the last one has answered. The end of the input ends the app.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

namespace platform {
class ViewController;
class Window;
}

namespace vemora {

class Automation : public std::enable_shared_from_this<Automation> {
public:
    using Answer = std::function<void(const std::string& line)>;

    // `window` is the window the commands look at; `quit` ends the app.
    Automation(std::shared_ptr<platform::Window> window, std::function<void()> quit);
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // Runs one command line; `answer` gets its one line (for "wait", after the wait). Call on the main queue.
    void execute(const std::string& line, Answer answer);

    // How many commands have answered with an error so far.
    int failedCommands() const { return failures_->load(); }

    // Reads commands from the file descriptor on a thread of its own, runs each on the main queue, and writes
    // each answer to `output` as one line.
    void startReading(int input, int output);

    // The tree under `view` as the dump shows it.
    static platform::Json dump(const platform::View& view);
    // The visible view whose outlet name is `name`: not hidden, not transparent, on a visible branch.
    static std::shared_ptr<platform::View> findVisible(const std::shared_ptr<platform::View>& root,
                                                       const std::string& name);
    // Where `tap name` touches the window: the middle of the part of the visible view named `name` that a touch
    // can reach (on a list whose rows in view do not reach that point, the middle of those rows), when that point
    // reaches the view (or, for a view that takes no touches, a view around it); else why it cannot be tapped.
    std::variant<platform::Point, std::string> tapPoint(const std::string& name) const;

    // The names posted on the default centre since the last post command. Safe from any thread.
    class PostedNames {
    public:
        void clear();
        void add(const std::string& name);
        bool contains(const std::string& name) const;

    private:
        mutable std::mutex mutex_;
        std::set<std::string> names_;
    };

private:
    // The commands, each given what follows its name on the line.
    void post(const std::string& argument, const Answer& answer);
    void orientation(const std::string& argument, const Answer& answer);
    void tap(const std::string& name, const Answer& answer);
    void type(const std::string& text, const Answer& answer);
    void waitFor(const std::string& argument, const Answer& answer);
    // Presents the scene's controller once no screen slides in or out, or tries at the deadline all the same.
    void presentWhenSettled(const std::string& scene, const std::shared_ptr<platform::ViewController>& controller,
                            double deadline, const Answer& answer);
    void waitPost(const std::string& argument, const Answer& answer);
    void scroll(const std::string& argument, const Answer& answer);
    void present(const std::string& scene, const Answer& answer);
    void route(const std::string& argument, const Answer& answer);
    void dismiss(const std::string& argument, const Answer& answer);
    void dumpWindow(const std::string& argument, const Answer& answer);
    void screenshot(const std::string& file, const Answer& answer);
    void wait(const std::string& argument, const Answer& answer);
    void windowEvent(const std::string& argument, const Answer& answer);
    void quit(const std::string& argument, const Answer& answer);

    std::shared_ptr<platform::Window> window_;
    std::function<void()> quit_;
    // What the window commands said of the window.
    platform::WindowPresence presence_;
    std::shared_ptr<std::atomic<int>> failures_ = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<PostedNames> posted_ = std::make_shared<PostedNames>();
    std::optional<platform::ObserverToken> postedToken_;
    std::thread reader_;
    int stopPipe_[2] = {-1, -1};
};

}  // namespace vemora
