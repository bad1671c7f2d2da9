#include "shell/Automation.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <sstream>
#include <typeinfo>

#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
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

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Automation::Automation(std::shared_ptr<Window> window, std::function<void()> quit)
    : window_(std::move(window)), quit_(std::move(quit)) {}

Automation::~Automation() {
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

void Automation::execute(const std::string& line, Answer answer) {
    const auto [command, argument] = splitCommand(line);
    if (command == "post") {
        const auto [name, json] = splitCommand(argument);
        if (name.empty()) return answer("error: post needs a name");
        Dictionary userInfo;
        if (!json.empty()) {
            const auto parsed = parseJson(json);
            if (!parsed || !parsed->is_object()) return answer("error: the user information is no JSON object");
            const Value value = jsonToValue(*parsed);
            if (const auto* dictionary = value.dictionary()) userInfo = *dictionary;
        }
        DispatchQueue::main().async([name = name, userInfo = std::move(userInfo), answer] {
            notificationCenter().post(name, nullptr, userInfo);
            answer("ok");
        });
    } else if (command == "tap") {
        auto view = findVisible(window_, argument);
        if (!view) return answer("error: no visible view named " + argument);
        const Rect frame = view->convertTo(view->bounds(), nullptr);
        const Point middle{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
        window_->sendTouch(TouchPhase::Began, middle);
        window_->sendTouch(TouchPhase::Ended, middle);
        answer("ok");
    } else if (command == "scroll") {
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
        if (!window_->sendScroll(middle, {dx, dy})) return answer("error: nothing scrolls under " + name);
        answer("ok");
    } else if (command == "present") {
        if (argument.empty()) return answer("error: present needs a scene");
        auto root = window_->rootViewController();
        if (!root) return answer("error: the window shows no screen");
        auto controller = Storyboard::main().instantiateViewController(argument);
        if (!controller) return answer("error: no scene named " + argument);
        auto presenter = root;
        while (auto presented = presenter->presentedViewController()) presenter = presented;
        controller->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        presenter->present(controller, false, [answer] { answer("ok"); });
        // A presentation that is refused (another one still runs) never completes: say so now.
        if (!controller->presentingViewController()) answer("error: " + argument + " cannot be presented now");
    } else if (command == "dump") {
        answer(dump(*window_).dump());
    } else if (command == "screenshot") {
        if (argument.empty()) return answer("error: screenshot needs a file");
        window_->layoutIfNeeded();
        auto image = snapshot(*window_);
        std::error_code error;
        if (!image || !writePNG(*image, argument, error)) return answer("error: cannot write " + argument);
        answer("ok");
    } else if (command == "wait") {
        char* end = nullptr;
        const double seconds = std::strtod(argument.c_str(), &end);
        if (argument.empty() || *end != '\0' || !(seconds >= 0) || seconds > 3600) {
            return answer("error: wait needs a number of seconds");
        }
        DispatchQueue::main().asyncAfter(seconds, [answer] { answer("ok"); });
    } else if (command == "window") {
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
    } else if (command == "quit") {
        answer("ok");
        if (quit_) quit_();
    } else {
        answer("error: unknown command " + command);
    }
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
