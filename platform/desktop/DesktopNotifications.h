#pragma once
// Push messages on the desktop, handed to the app the way a phone's system hands them over:
//
// - The window active: the message goes to the app at once (the app shows it in its own way).
// - The window not active: the desktop shows a notification with the message's title and body. Only when the
//   listener opens it is the message handed to the app, with the application state inactive (as when a phone's
//   user opens the app from a message), and the window comes to the front. A notification closed unopened hands
//   over nothing.
// - Without a session bus or a notification server that can open a notification, the message goes to the app
//   at once with the state of that moment, and one line says so.
//
// Every hand-over is made on the main thread through Application::deliverRemoteNotificationNow, so the app's
// delegate reads the state the decision was made on.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"

namespace platform {

// What a desktop notification says.
struct DesktopNotification {
    std::string title;
    std::string body;

    // Longer texts are cut at a character's boundary and end in "…".
    static constexpr std::size_t kMaximumTitleBytes = 256;
    static constexpr std::size_t kMaximumBodyBytes = 2048;

    // The texts a message shows: "aps"."alert"."title" over a top-level "title", and "aps"."alert"."body" (or an
    // "alert" that is text), each cut to its bound. Other kinds of values count as missing.
    static DesktopNotification of(const Dictionary& payload);
    bool isEmpty() const { return title.empty() && body.empty(); }
    bool operator==(const DesktopNotification&) const = default;
};

// `text` cut to at most `maximumBytes` bytes at a character's boundary, ending in "…" when it was cut; invalid
// UTF-8 replaced.
std::string boundedText(std::string_view text, std::size_t maximumBytes);

// Where desktop notifications are shown.
class DesktopNotifier {
public:
    enum class Outcome {
        // The listener opened it.
        Activated,
        // It was closed unopened (dismissed, expired, or closed by the desktop).
        Closed,
        // It could not be shown; the reason comes with it.
        Failed,
    };
    // Called once per notification, on the main queue; `reason` is empty but for Failed.
    using Answer = std::function<void(Outcome outcome, const std::string& reason)>;

    virtual ~DesktopNotifier() = default;
    // Shows `notification`. Callable from any thread; returns at once.
    virtual void show(const DesktopNotification& notification, Answer answer) = 0;
};

// Notifications of the desktop's notification server: org.freedesktop.Notifications on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, through GDBus, on a thread of its own with its own main context.
//
// - The server's capabilities are asked once it answers: the body goes as escaped text when it reads markup
//   ("body-markup"); a server without "actions" cannot open a notification, so it counts as no server.
// - Every notification carries the default action; ActionInvoked with it is Activated, NotificationClosed
//   before that is Closed.
// - At most kMaximumOpen notifications wait for an answer: the oldest is closed on the server and forgotten
//   (its answer never comes).
class BusNotifier final : public DesktopNotifier {
public:
    static constexpr std::size_t kMaximumOpen = 16;
    // The application's name the server shows.
    static constexpr const char* kApplicationName = "Vemora";

    // Connects to the session bus. Nothing, with the reason, when there is none or it cannot be reached.
    static std::unique_ptr<BusNotifier> connect(std::string* reason = nullptr);

    // Leaves the bus and ends the thread; answers not yet given are dropped.
    ~BusNotifier() override;
    BusNotifier(const BusNotifier&) = delete;
    BusNotifier& operator=(const BusNotifier&) = delete;

    void show(const DesktopNotification& notification, Answer answer) override;

private:
    struct Impl;
    explicit BusNotifier(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The desktop's delivery of push messages to the app (see the top of this file).
class PushDelivery : public std::enable_shared_from_this<PushDelivery> {
public:
    // `notifier` may be missing (no session bus): every message then goes to the app at once. `raiseWindow`
    // brings the app's window to the front (on the main thread).
    static std::shared_ptr<PushDelivery> make(Application& application, std::shared_ptr<DesktopNotifier> notifier,
                                              std::function<void()> raiseWindow);
    // Why there is no notifier, for the line that says so.
    void setMissingNotifierReason(std::string reason);

    // A message that arrives. Callable from any thread; decided on the main queue.
    void deliver(Dictionary payload);
    // A message the listener already opened: handed to the app with the state inactive, no notification.
    // Callable from any thread.
    void deliverOpened(Dictionary payload);
    // On the main thread: as deliverOpened, at once.
    void handOverOpened(Dictionary payload);
    // On the main thread: hands the payload to the app at once, with the state of this moment.
    void handOver(Dictionary payload);

private:
    PushDelivery(Application& application, std::shared_ptr<DesktopNotifier> notifier,
                 std::function<void()> raiseWindow);
    void arrive(Dictionary payload);

    Application& application_;
    std::shared_ptr<DesktopNotifier> notifier_;
    std::function<void()> raiseWindow_;
    std::string missingNotifierReason_ = "no session bus";
};

}  // namespace platform
