#include "composition/Automation.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string_view>
#include <thread>
#include <typeinfo>

#include "app/Notifications.h"
#include "location/LocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace vemora {

using namespace platform;

namespace {

std::string typeName(const View& view) {
    const char* mangled = typeid(view).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

std::optional<std::string> viewText(const View& view) {
    if (const auto* label = dynamic_cast<const Label*>(&view)) return label->text();
    if (const auto* button = dynamic_cast<const Button*>(&view)) return button->currentTitle();
    return std::nullopt;
}

bool isShown(const View& view) { return !view.isHidden() && view.alpha() > 0.01; }

// Splits "word rest" at the first blank.
std::pair<std::string, std::string> splitCommand(const std::string& line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const auto end = line.find(' ', start);
    if (end == std::string::npos) return {line.substr(start), {}};
    const auto rest = line.find_first_not_of(' ', end);
    return {line.substr(start, end - start), rest == std::string::npos ? std::string() : line.substr(rest)};
}

// How often wait-for looks again, how long it waits when not told, and the longest any command waits.
constexpr double kLookAgain = 0.1;
constexpr double kDefaultWaitFor = 30;
constexpr double kLongestWait = 3600;
// How often a scroll's answer looks whether the content has settled, and for how long at most.
constexpr double kSettleStep = 0.05;
constexpr double kLongestSettle = 5;
// For how long at most a post's answer waits for the main queue to run what the post queued.
constexpr double kLongestQueueWait = 5;

// Seconds written as a number from 0 to kLongestWait; nothing otherwise.
std::optional<double> secondsOf(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds >= 0) || seconds > kLongestWait) return std::nullopt;
    return seconds;
}

// Degrees written as a number from -limit to limit; nothing otherwise.
std::optional<double> degreesOf(const std::string& text, double limit) {
    char* end = nullptr;
    const double degrees = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(std::abs(degrees) <= limit)) return std::nullopt;
    return degrees;
}

// A view as an answer names it: its outlet, else its type, with the nearest named view around it.
std::string nameOf(const View& view) {
    if (!view.accessibilityIdentifier().empty()) return view.accessibilityIdentifier();
    std::string name = "a " + typeName(view);
    for (auto above = view.superview(); above; above = above->superview()) {
        if (!above->accessibilityIdentifier().empty()) return name + " in " + above->accessibilityIdentifier();
    }
    return name;
}

// Where a tap on the part `reachable` (in window points) of a list reaches a row: its middle, unless the rows in
// view do not reach it (they end above it in a list much shorter than its page), then the middle of the part the
// rows cover. Nothing when no row in view lies in that part: a tap there would choose nothing.
std::optional<Point> rowPoint(const TableView& table, const Rect& reachable) {
    Rect rows;
    for (const auto& cell : table.visibleCells()) rows = rows.united(cell->convertTo(cell->bounds(), nullptr));
    const Rect part = rows.intersection(reachable);
    if (part.isEmpty()) return std::nullopt;
    if (part.contains(reachable.center())) return reachable.center();
    return part.center();
}

// The name and the seconds of "wait-for NAME [SECONDS]". A name may hold blanks ("Alle podcaster"): the last word
// is the seconds when it is a number; a name in double quotes is taken whole, for one that ends in a number
// ("\"Fjordveien 12\" 5"). Nothing when the name is missing or the seconds are no number from 0 to the longest wait.
std::optional<std::pair<std::string, double>> nameAndSeconds(const std::string& argument) {
    const auto start = argument.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    std::string name;
    std::string rest;
    if (argument[start] == '"') {
        const auto close = argument.find('"', start + 1);
        if (close == std::string::npos) return std::nullopt;
        name = argument.substr(start + 1, close - start - 1);
        const auto after = argument.find_first_not_of(' ', close + 1);
        if (after != std::string::npos) {
            if (close + 1 == after) return std::nullopt;
            rest = argument.substr(after);
        }
    } else {
        const auto end = argument.find_last_not_of(' ');
        const std::string text = argument.substr(start, end - start + 1);
        const auto blank = text.rfind(' ');
        char* numberEnd = nullptr;
        const std::string last = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        if (!last.empty()) std::strtod(last.c_str(), &numberEnd);
        if (!last.empty() && *numberEnd == '\0') {
            name = text.substr(0, text.find_last_not_of(' ', blank) + 1);
            rest = last;
        } else {
            name = text;
        }
    }
    if (name.empty()) return std::nullopt;
    const auto seconds = rest.empty() ? std::optional<double>(kDefaultWaitFor) : secondsOf(rest);
    if (!seconds) return std::nullopt;
    return std::pair{name, *seconds};
}

// A screen of the window that is sliding in or out (presented or dismissed, the animation not yet over): a
// screen it opens meanwhile is refused, so a tap waits for it to end. Nothing when none is.
std::shared_ptr<ViewController> screenInTransition(const std::shared_ptr<ViewController>& controller) {
    if (!controller) return nullptr;
    if (controller->isBeingPresented() || controller->isBeingDismissed()) return controller;
    for (const auto& child : controller->children()) {
        if (auto found = screenInTransition(child)) return found;
    }
    return screenInTransition(controller->presentedViewController());
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Answers "ok" once the main queue holds no work that is ready to run: what the work before this call queued,
// and what that work queued in turn, has run. Work queued for later (a delay, an answer from the network) is
// not waited for. After `deadline` the answer comes all the same, should the queue never rest.
void answerOnceQueueRan(double deadline, const Automation::Answer& answer) {
    DispatchQueue::main().async([deadline, answer] {
        if (DispatchQueue::main().loop().hasReadyWork() && Clock::current().monotonicNow() < deadline) {
            return answerOnceQueueRan(deadline, answer);
        }
        answer("ok");
    });
}

// A wait-for under way.
struct Waiting {
    std::weak_ptr<Automation> automation;
    std::string name;
    double seconds;
    double deadline;
    Automation::Answer answer;
};

void lookFor(const std::shared_ptr<Waiting>& waiting) {
    auto automation = waiting->automation.lock();
    if (!automation) return;
    const auto where = automation->tapPoint(waiting->name);
    if (std::holds_alternative<Point>(where)) return waiting->answer("ok");
    if (Clock::current().monotonicNow() >= waiting->deadline) {
        std::ostringstream seconds;
        seconds << waiting->seconds;
        return waiting->answer("error: after " + seconds.str() + " s: " + std::get<std::string>(where));
    }
    DispatchQueue::main().asyncAfter(kLookAgain, [waiting] { lookFor(waiting); });
}

// A wait-post under way.
struct AwaitingPost {
    std::shared_ptr<Automation::PostedNames> posted;
    std::string name;
    double seconds;
    double deadline;
    Automation::Answer answer;
};

void lookForPost(const std::shared_ptr<AwaitingPost>& awaiting) {
    if (awaiting->posted->contains(awaiting->name)) {
        return answerOnceQueueRan(Clock::current().monotonicNow() + kLongestQueueWait, awaiting->answer);
    }
    if (Clock::current().monotonicNow() >= awaiting->deadline) {
        std::ostringstream seconds;
        seconds << awaiting->seconds;
        return awaiting->answer("error: after " + seconds.str() + " s: " + awaiting->name +
                                " was not posted since the last post");
    }
    DispatchQueue::main().asyncAfter(kLookAgain, [awaiting] { lookForPost(awaiting); });
}

// A scroll whose answer waits for the content to settle.
struct Settling {
    // The scroll views the swipe may move, and where their content stood before it.
    std::vector<std::pair<std::weak_ptr<ScrollView>, Point>> before;
    double deadline;
    std::string name;
    Automation::Answer answer;
};

void answerOnceSettled(const std::shared_ptr<Settling>& settling) {
    bool moving = false;
    bool moved = false;
    for (const auto& [weak, offset] : settling->before) {
        const auto scroller = weak.lock();
        if (!scroller) continue;
        moving = moving || scroller->isDragging() || scroller->isDecelerating() || scroller->isScrollAnimating();
        moved = moved || scroller->contentOffset() != offset;
    }
    if (moving && Clock::current().monotonicNow() < settling->deadline) {
        return DispatchQueue::main().asyncAfter(kSettleStep, [settling] { answerOnceSettled(settling); });
    }
    settling->answer(moved ? "ok"
                           : "error: the scroll moved nothing under " + settling->name +
                                 ": its content goes no further that way");
}

}  // namespace

void Automation::PostedNames::clear() {
    std::lock_guard lock(mutex_);
    names_.clear();
}

void Automation::PostedNames::add(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.insert(name);
}

bool Automation::PostedNames::contains(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return names_.contains(name);
}

Automation::Automation(std::shared_ptr<Window> window, std::function<void()> quit)
    : window_(std::move(window)), quit_(std::move(quit)) {
    // Posts may come from any thread.
    postedToken_ = addNotificationObserver(std::nullopt, nullptr, nullptr,
                                           [posted = posted_](const PostedNotification& post) { posted->add(post.name); });
}

Automation::~Automation() {
    if (postedToken_) notificationCenter().removeObserver(*postedToken_);
    if (stopPipe_[1] >= 0) {
        const char stop = 's';
        [[maybe_unused]] auto written = ::write(stopPipe_[1], &stop, 1);
    }
    if (reader_.joinable()) reader_.join();
    for (int fd : stopPipe_) {
        if (fd >= 0) ::close(fd);
    }
}

Json Automation::dump(const View& view) {
    Json node = Json::object();
    node["type"] = typeName(view);
    if (!view.accessibilityIdentifier().empty()) node["outlet"] = view.accessibilityIdentifier();
    const Rect frame = view.convertTo(view.bounds(), nullptr);
    node["frame"] = {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
    node["hidden"] = view.isHidden();
    node["alpha"] = view.alpha();
    if (const auto text = viewText(view)) node["text"] = *text;
    Json children = Json::array();
    for (const auto& child : view.subviews()) {
        if (child && isShown(*child)) children.push_back(dump(*child));
    }
    if (!children.empty()) node["children"] = std::move(children);
    return node;
}

std::shared_ptr<View> Automation::findVisible(const std::shared_ptr<View>& root, const std::string& name) {
    if (!root || !isShown(*root)) return nullptr;
    // The view drawn last (on top) wins.
    const auto& children = root->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto found = findVisible(*it, name)) return found;
    }
    return root->accessibilityIdentifier() == name ? root : nullptr;
}

void Automation::execute(const std::string& line, Answer given) {
    // Every answer passes here, so that the errors are counted.
    const Answer answer = [failures = failures_, given = std::move(given)](const std::string& text) {
        if (text.starts_with("error: ")) ++*failures;
        given(text);
    };
    // The commands, each with the member that carries it out.
    static const std::pair<std::string_view, void (Automation::*)(const std::string&, const Answer&)> commands[] = {
        {"post", &Automation::post},         {"orientation", &Automation::orientation},
        {"tap", &Automation::tap},           {"type", &Automation::type},
        {"wait-for", &Automation::waitFor},  {"scroll", &Automation::scroll},
        {"present", &Automation::present},   {"route", &Automation::route},
        {"dismiss", &Automation::dismiss},   {"dump", &Automation::dumpWindow},
        {"screenshot", &Automation::screenshot}, {"wait", &Automation::wait},
        {"window", &Automation::windowEvent}, {"quit", &Automation::quit},
        {"wait-post", &Automation::waitPost},
    };
    const auto [command, argument] = splitCommand(line);
    for (const auto& [name, run] : commands) {
        if (command == name) return (this->*run)(argument, answer);
    }
    answer("error: unknown command " + command);
}

void Automation::post(const std::string& argument, const Answer& answer) {
    const auto [name, json] = splitCommand(argument);
    if (name.empty()) return answer("error: post needs a name");
    Dictionary userInfo;
    if (!json.empty()) {
        const auto parsed = parseJson(json);
        if (!parsed || !parsed->is_object()) return answer("error: the user information is no JSON object");
        const Value value = jsonToValue(*parsed);
        if (const auto* dictionary = value.dictionary()) userInfo = *dictionary;
    }
    DispatchQueue::main().async([name = name, userInfo = std::move(userInfo), answer, posted = posted_] {
        // wait-post looks for what this post brings about.
        posted->clear();
        notificationCenter().post(name, nullptr, userInfo);
        // The next command acts on the screen the post made, not on the one before it.
        answerOnceQueueRan(Clock::current().monotonicNow() + kLongestQueueWait, answer);
    });
}

void Automation::orientation(const std::string& argument, const Answer& answer) {
    // How the device is held: 0 unknown, 1 portrait, 2 upside down, 3 and 4 landscape, 5 face up, 6 face down.
    const auto number = secondsOf(argument);
    if (!number || *number < 0 || *number > 6 || *number != static_cast<int>(*number)) {
        return answer("error: orientation needs a number from 0 to 6");
    }
    DispatchQueue::main().async([number = static_cast<int>(*number), answer] {
        Device::turn(static_cast<DeviceOrientation>(number));
        answer("ok");
    });
}

void Automation::present(const std::string& argument, const Answer& answer) {
    if (argument.empty()) return answer("error: present needs a scene");
    auto root = window_->rootViewController();
    if (!root) return answer("error: the window shows no screen");
    auto controller = Storyboard::main().instantiateViewController(argument);
    if (!controller) return answer("error: no scene named " + argument);
    presentWhenSettled(argument, controller, Clock::current().monotonicNow() + kLongestSettle, answer);
}

void Automation::presentWhenSettled(const std::string& scene, const std::shared_ptr<ViewController>& controller,
                                    double deadline, const Answer& answer) {
    auto root = window_->rootViewController();
    if (!root) return answer("error: the window shows no screen");
    // A screen sliding in or out takes no other over it: the scene waits for the slide to end.
    if (screenInTransition(root) && Clock::current().monotonicNow() < deadline) {
        return DispatchQueue::main().asyncAfter(
            kLookAgain, [weak = weak_from_this(), scene, controller, deadline, answer] {
                if (auto automation = weak.lock()) automation->presentWhenSettled(scene, controller, deadline, answer);
            });
    }
    auto presenter = root;
    while (auto presented = presenter->presentedViewController()) presenter = presented;
    controller->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // A presentation that is refused (another one still runs) never completes: say so now.
    if (!presenter->present(controller, false, [answer] { answer("ok"); })) {
        answer("error: " + scene + " cannot be presented now");
    }
}

void Automation::route(const std::string& argument, const Answer& answer) {
    const auto [latitudeText, longitudeText] = splitCommand(argument);
    const auto latitude = degreesOf(latitudeText, 90);
    const auto longitude = degreesOf(longitudeText, 180);
    if (!latitude || !longitude) return answer("error: route needs a latitude and a longitude in degrees");
    auto& service = LocationService::shared();
    const auto here = service.currentLocation();
    if (!here) return answer("error: no location");
    // As car mode asks once a destination is chosen.
    service.getRoute(here->coordinate.latitude, here->coordinate.longitude, *latitude, *longitude, false);
    answer("ok");
}

void Automation::dumpWindow(const std::string&, const Answer& answer) { answer(dump(*window_).dump()); }

void Automation::screenshot(const std::string& argument, const Answer& answer) {
    if (argument.empty()) return answer("error: screenshot needs a file");
    window_->layoutIfNeeded();
    auto image = snapshot(*window_);
    std::error_code error;
    if (!image || !writePNG(*image, argument, error)) return answer("error: cannot write " + argument);
    answer("ok");
}

void Automation::wait(const std::string& argument, const Answer& answer) {
    const auto seconds = secondsOf(argument);
    if (!seconds) return answer("error: wait needs a number of seconds");
    DispatchQueue::main().asyncAfter(*seconds, [answer] { answer("ok"); });
}

void Automation::windowEvent(const std::string& argument, const Answer& answer) {
    static const std::pair<const char*, WindowEvent> events[] = {
        {"focus", WindowEvent::FocusGained}, {"blur", WindowEvent::FocusLost},
        {"minimise", WindowEvent::Minimised}, {"restore", WindowEvent::Restored},
    };
    for (const auto& [name, event] : events) {
        if (argument != name) continue;
        presence_ = presence_.after(event);
        Application::shared().setApplicationState(presence_.applicationState());
        return answer("ok");
    }
    answer("error: window needs focus, blur, minimise or restore");
}

void Automation::quit(const std::string&, const Answer& answer) {
    answer("ok");
    if (quit_) quit_();
}

std::variant<Point, std::string> Automation::tapPoint(const std::string& name) const {
    auto view = findVisible(window_, name);
    if (!view) return "no visible view named " + name;
    // A control that is disabled or has its touches off would hand the touch to the views around it: the tap
    // would reach nothing it names.
    if (const auto* control = dynamic_cast<const Control*>(view.get());
        control && (!control->isEnabled() || !control->isUserInteractionEnabled())) {
        return name + " takes no touches now";
    }
    if (const auto sliding = screenInTransition(window_->rootViewController())) {
        return name + " waits for " + sliding->debugName() + " to finish sliding in or out";
    }
    // A touch reaches a view only through the bounds of every view around it, the window's last.
    const Rect frame = view->convertTo(view->bounds(), nullptr);
    if (frame.intersection(window_->bounds()).isEmpty()) return name + " lies outside the window";
    Rect reachable = frame;
    for (auto above = view->superview(); above && !reachable.isEmpty(); above = above->superview()) {
        reachable = reachable.intersection(above->convertTo(above->bounds(), nullptr));
    }
    if (reachable.isEmpty()) return name + " lies outside the views around it, where no touch reaches it";
    // A list is touched where a row is, however few rows there are.
    Point middle = reachable.center();
    if (const auto* table = dynamic_cast<const TableView*>(view.get())) {
        const auto row = rowPoint(*table, reachable);
        if (!row) return name + " has no row in view where a touch reaches it";
        middle = *row;
    }
    const auto hit = window_->hitTest(middle);
    // A view that takes no touches hands them to the views around it, as the window does.
    if (!hit) return "a touch at the middle of " + name + " reaches no view";
    if (!hit->isDescendantOf(*view) && !view->isDescendantOf(*hit)) {
        return name + " is covered by " + nameOf(*hit) + " at its middle";
    }
    return middle;
}

void Automation::tap(const std::string& name, const Answer& answer) {
    const auto where = tapPoint(name);
    if (const auto* problem = std::get_if<std::string>(&where)) return answer("error: " + *problem);
    const Point point = std::get<Point>(where);
    window_->sendTouch(TouchPhase::Began, point);
    window_->sendTouch(TouchPhase::Ended, point);
    answer("ok");
}

void Automation::type(const std::string& text, const Answer& answer) {
    if (text.empty()) return answer("error: type needs a text");
    if (!window_->focusedTextField()) return answer("error: no text field has the focus");
    // One key press per letter, as typing sends them, so that the field tells each change.
    for (std::size_t at = 0; at < text.size();) {
        char32_t letter = 0;
        const std::size_t length = std::max<std::size_t>(1, decodeUTF8(text, at, letter));
        window_->sendKeyPress(KeyPress{.key = {}, .text = text.substr(at, length)});
        at += length;
    }
    answer("ok");
}

void Automation::waitFor(const std::string& argument, const Answer& answer) {
    const auto asked = nameAndSeconds(argument);
    if (!asked) return answer("error: wait-for needs a name and at most a number of seconds");
    const auto& [name, seconds] = *asked;
    lookFor(std::make_shared<Waiting>(
        Waiting{weak_from_this(), name, seconds, Clock::current().monotonicNow() + seconds, answer}));
}

void Automation::waitPost(const std::string& argument, const Answer& answer) {
    const auto [name, rest] = splitCommand(argument);
    const auto seconds = rest.empty() ? std::optional<double>(kDefaultWaitFor) : secondsOf(rest);
    if (name.empty() || !seconds) return answer("error: wait-post needs a name and at most a number of seconds");
    lookForPost(std::make_shared<AwaitingPost>(
        AwaitingPost{posted_, name, *seconds, Clock::current().monotonicNow() + *seconds, answer}));
}

void Automation::scroll(const std::string& argument, const Answer& answer) {
    std::istringstream words(argument);
    std::string name;
    double dx = 0;
    double dy = 0;
    std::string extra;
    if (!(words >> name >> dx >> dy) || (words >> extra) || !std::isfinite(dx) || !std::isfinite(dy)) {
        return answer("error: scroll needs a name and two numbers of points");
    }
    auto view = findVisible(window_, name);
    if (!view) return answer("error: no visible view named " + name);
    const Rect frame = view->convertTo(view->bounds(), nullptr);
    const Point middle{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    // The scroll views the swipe may move, and where their content stands now.
    decltype(Settling::before) before;
    bool page = false;
    for (auto v = window_->hitTest(middle); v; v = v->superview()) {
        if (auto scroller = std::dynamic_pointer_cast<ScrollView>(v)) before.emplace_back(scroller, scroller->contentOffset());
        if (dynamic_cast<WebView*>(v.get())) page = true;
    }
    if (!window_->sendScroll(middle, {dx, dy})) return answer("error: nothing scrolls under " + name);
    // A web page scrolls in its engine, which tells nothing back; a view that takes wheels itself (a map) has
    // moved already.
    if (page || before.empty()) return answer("ok");
    auto settling = std::make_shared<Settling>(
        Settling{std::move(before), Clock::current().monotonicNow() + kLongestSettle, name, answer});
    // The swipe is released once the wheel has been idle a moment.
    DispatchQueue::main().asyncAfter(ScrollView::kWheelIdle + kSettleStep, [settling] { answerOnceSettled(settling); });
}

void Automation::dismiss(const std::string& argument, const Answer& answer) {
    if (!argument.empty()) return answer("error: dismiss takes nothing after it");
    auto root = window_->rootViewController();
    if (!root || !root->presentedViewController()) return answer("error: no screen is presented");
    auto presenter = root;
    while (presenter->presentedViewController()->presentedViewController()) presenter = presenter->presentedViewController();
    presenter->dismiss(false, [answer] { answer("ok"); });
}

void Automation::startReading(int input, int output) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    std::weak_ptr<Automation> weak = weak_from_this();
    const int stop = stopPipe_[0];
    reader_ = std::thread([weak, input, output, stop] {
        std::string buffer;
        char chunk[4096];
        bool open = true;
        while (open) {
            const auto newline = buffer.find('\n');
            if (newline == std::string::npos) {
                pollfd fds[2] = {{input, POLLIN, 0}, {stop, POLLIN, 0}};
                if (::poll(fds, stop >= 0 ? 2 : 1, -1) < 0) continue;
                if (stop >= 0 && fds[1].revents != 0) return;
                const auto n = ::read(input, chunk, sizeof chunk);
                if (n > 0) {
                    buffer.append(chunk, static_cast<std::size_t>(n));
                    continue;
                }
                if (buffer.empty()) break;
                buffer.push_back('\n');
                open = false;
                continue;
            }
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(' ') == std::string::npos) continue;

            auto answered = std::make_shared<std::promise<void>>();
            auto done = answered->get_future();
            DispatchQueue::main().async([weak, line, output, answered] {
                auto self = weak.lock();
                if (!self) return answered->set_value();
                self->execute(line, [output, answered, once = std::make_shared<bool>(false)](const std::string& text) {
                    if (*once) return;
                    *once = true;
                    writeAll(output, text + "\n");
                    answered->set_value();
                });
            });
            // The next command waits for this one's answer, or for the app to stop listening.
            while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                pollfd fd{stop, POLLIN, 0};
                if (stop >= 0 && ::poll(&fd, 1, 0) > 0) return;
            }
        }
        // The input ended: the app ends as after "quit".
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock(); self && self->quit_) self->quit_();
        });
    });
}

}  // namespace vemora
