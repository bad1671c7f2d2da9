#pragma once
// The automation interface of `vemora --automation`: commands read from a stream, one per line, each answered
// with one line. It is how the end-to-end checks drive the running app.
//
//   post NAME JSON      posts NAME on the main queue with the JSON object as its user information ("{}" or
//                       nothing: none)                                              -> "ok"
//   tap NAME            a tap at the middle of the visible view whose outlet name is NAME   -> "ok"
//   scroll NAME DX DY   a wheel or trackpad swipe of DX, DY points over the middle of that view (a scroll
//                       view under it moves its content by that much, then settles)  -> "ok"
//   present SCENE       presents the storyboard scene SCENE full screen over what is shown, without
//                       animation (developer screens are registered as scenes)      -> "ok"
//   dump                the visible view tree as one line of JSON: type, outlet, frame [x, y, width, height]
//                       in window points, hidden, alpha, text (labels and button titles), children
//   screenshot FILE     the window drawn into a PNG file                            -> "ok"
//   wait SECONDS        answers after that many seconds, the app running meanwhile   -> "ok"
//   window EVENT        the window as if the desktop reported EVENT: focus, blur, minimise or restore; the
//                       application's state follows as the host sets it (for runs without a window) -> "ok"
//   quit                answers, then the app ends                                   -> "ok"
//
// A command that cannot be carried out answers "error: " and the reason. Commands run on the main queue one
// after the other: the next is read only once the last one has answered. The end of the input ends the app.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/View.h"

namespace platform {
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

    // Reads commands from the file descriptor on a thread of its own, runs each on the main queue, and writes
    // each answer to `output` as one line.
    void startReading(int input, int output);

    // The tree under `view` as the dump shows it.
    static platform::Json dump(const platform::View& view);
    // The visible view whose outlet name is `name`: not hidden, not transparent, on a visible branch.
    static std::shared_ptr<platform::View> findVisible(const std::shared_ptr<platform::View>& root,
                                                       const std::string& name);

private:
    std::shared_ptr<platform::Window> window_;
    std::function<void()> quit_;
    // What the window commands said of the window.
    platform::WindowPresence presence_;
    std::thread reader_;
    int stopPipe_[2] = {-1, -1};
};

}  // namespace vemora
