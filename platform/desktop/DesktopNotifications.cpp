/*
 * Turns push payloads into desktop notifications and hands messages to the app. PushDelivery moves
 * each payload to the main queue. When the application is not active, it asks a DesktopNotifier to
 * show the text and waits for the outcome. BusNotifier is that notifier on the session bus: its
 * Impl lives on its own GLib thread and asks the server for its capabilities once. Until they
 * arrive it holds requests back; then it sends Notify and matches the server's ActionInvoked and
 * NotificationClosed signals to the stored answers by id. Every answer is delivered on the main
 * queue.
 */
#include "platform/desktop/DesktopNotifications.h"

#include <gio/gio.h>

#include <deque>
#include <set>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/GLibThread.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"

namespace platform {

// ----- The texts

std::string boundedText(std::string_view text, std::size_t maximumBytes) {
    // Invalid UTF-8 becomes replacement characters, so the cut below always lands in valid text.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    if (result.size() <= maximumBytes) return result;
    static constexpr std::string_view kEllipsis = "…";
    // The ellipsis alone is three bytes in UTF-8, so a limit under three gives an empty text.
    if (maximumBytes < kEllipsis.size()) return {};
    std::size_t end = maximumBytes - kEllipsis.size();
    // Back to the first byte of a character.
    while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80) --end;
    result.resize(end);
    result += kEllipsis;
    return result;
}

DesktopNotification DesktopNotification::of(const Dictionary& payload) {
    DesktopNotification notification;
    // A title inside aps.alert replaces the top-level one; a plain-string alert is the body.
    if (const auto title = stringValue(payload, "title")) notification.title = *title;
    if (const auto* aps = dictionaryValue(payload, "aps")) {
        if (const auto* alert = dictionaryValue(*aps, "alert")) {
            if (const auto title = stringValue(*alert, "title")) notification.title = *title;
            if (const auto body = stringValue(*alert, "body")) notification.body = *body;
        } else if (const auto text = stringValue(*aps, "alert")) {
            notification.body = *text;
        }
    }
    // Bounded after choosing, so each text stays within its limit whichever key supplied it.
    notification.title = boundedText(notification.title, kMaximumTitleBytes);
    notification.body = boundedText(notification.body, kMaximumBodyBytes);
    return notification;
}

// ----- The notification server on the session bus

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
// The label of the default action, where a server shows one.
constexpr const char* kDefaultActionLabel = "Åpne";
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of the error and frees it; a null error gives "unknown error".
std::string errorText(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

struct BusNotifier::Impl {
    GLibThread glib;
    GDBusConnection* connection = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    // The ActionInvoked and NotificationClosed subscriptions, in the order connect makes them; 0
    // means none.
    guint subscriptions[2] = {0, 0};

    // On the notifier's thread only.
    struct Request {
        DesktopNotification notification;
        Answer answer;
    };
    // The server's capabilities, once it named them.
    std::optional<std::set<std::string>> capabilities;
    // Keeps at most one GetCapabilities call in flight, however many requests arrive meanwhile.
    bool askingCapabilities = false;
    // Waiting for the capabilities.
    std::deque<Request> waiting;
    // Shown, waiting for the listener: the server's id and the answer.
    std::deque<std::pair<guint32, Answer>> open;

    ~Impl() {
        // Cancelling first makes every pending bus callback take its cancelled branch and return
        // before touching this Impl. The thread is stopped before the subscriptions and connection
        // go.
        g_cancellable_cancel(cancellable);
        glib.stop();
        if (connection) {
            for (guint subscription : subscriptions) {
                if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
            }
            closeBusConnection(connection);
        }
        g_object_unref(cancellable);
    }

    static void answer(const Answer& answer, Outcome outcome, std::string reason = {}) {
        // Answers always run on the main queue, never on the notifier's thread.
        DispatchQueue::main().async([answer, outcome, reason = std::move(reason)] { answer(outcome, reason); });
    }

    // --- On the notifier's thread.

    void show(Request request) {
        if (capabilities) {
            notify(std::move(request));
            return;
        }
        // At most kMaximumOpen requests wait; the oldest is failed to make room.
        if (waiting.size() == kMaximumOpen) {
            answer(waiting.front().answer, Outcome::Failed, "too many messages wait for the notification server");
            waiting.pop_front();
        }
        waiting.push_back(std::move(request));
        if (askingCapabilities) return;
        askingCapabilities = true;
        g_dbus_connection_call(connection, kServerName, kServerPath, kServerInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
                               &Impl::capabilitiesAnswered, this);
    }

    static void capabilitiesAnswered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Cancelled means the Impl is being destroyed, so data must not be touched.
        if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
        }
        auto& self = *static_cast<Impl*>(data);
        self.askingCapabilities = false;
        // Taken out before answering, so requests that arrive while answering join a fresh queue.
        // On failure capabilities stays unset, so the next show asks again.
        auto requests = std::move(self.waiting);
        self.waiting.clear();
        if (!reply) {
            const std::string reason = "no notification server: " + errorText(error);
            for (const auto& request : requests) answer(request.answer, Outcome::Failed, reason);
            return;
        }
        std::set<std::string> names;
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &name)) names.insert(name);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        self.capabilities = std::move(names);
        for (auto& request : requests) self.notify(std::move(request));
    }

    void notify(Request request) {
        // Without actions no ActionInvoked signal can report an opening, so the request fails
        // instead of showing a notification nobody could open.
        if (!capabilities->contains("actions")) {
            answer(request.answer, Outcome::Failed, "the notification server cannot open a notification");
            return;
        }
        std::string body = request.notification.body;
        // A server that reads markup would otherwise read the message's own text as markup.
        if (capabilities->contains("body-markup")) {
            gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
            body = escaped;
            g_free(escaped);
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", kDefaultAction);
        g_variant_builder_add(&actions, "s", kDefaultActionLabel);
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopId));
        // The answer moves to the heap and is owned by Call. The callback takes both into
        // unique_ptrs, so they are freed on every path, cancellation included.
        auto* pending = new Answer(std::move(request.answer));
        struct Call {
            Impl* impl;
            Answer* answer;
        };
        g_dbus_connection_call(
            connection, kServerName, kServerPath, kServerInterface, "Notify",
            g_variant_new("(susssasa{sv}i)", kApplicationName, 0u, "", request.notification.title.c_str(),
                          body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                std::unique_ptr<Answer> answered(call->answer);
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (!reply) {
                    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                        g_error_free(error);
                        return;
                    }
                    answer(*answered, Outcome::Failed, "the notification server refused it: " + errorText(error));
                    return;
                }
                guint32 id = 0;
                g_variant_get(reply, "(u)", &id);
                g_variant_unref(reply);
                call->impl->opened(id, std::move(*answered));
            },
            new Call{this, pending});
    }

    void opened(guint32 id, Answer answer) {
        open.emplace_back(id, std::move(answer));
        // Past kMaximumOpen, the oldest notification is closed on the server. Its answer is
        // dropped without being called, and no reply is awaited.
        if (open.size() <= kMaximumOpen) return;
        const guint32 oldest = open.front().first;
        open.pop_front();
        g_dbus_connection_call(connection, kServerName, kServerPath, kServerInterface, "CloseNotification",
                               g_variant_new("(u)", oldest), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               cancellable, nullptr, nullptr);
    }

    // The answer waiting for notification `id`, taken; nothing when none waits.
    std::optional<Answer> take(guint32 id) {
        // Taking removes the entry, so an answer is called at most once even when both signals
        // name the same id.
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->first != id) continue;
            Answer found = std::move(it->second);
            open.erase(it);
            return found;
        }
        return std::nullopt;
    }

    static void signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const std::string_view name(signal);
        guint32 id = 0;
        if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            // Only the default action counts; other actions leave the answer waiting.
            if (std::string_view(action) != kDefaultAction) return;
            if (auto found = self.take(id)) answer(*found, Outcome::Activated);
        } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            if (auto found = self.take(id)) answer(*found, Outcome::Closed);
        }
    }
};

BusNotifier::BusNotifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BusNotifier::~BusNotifier() = default;

std::unique_ptr<BusNotifier> BusNotifier::connect(std::string* reason) {
    // Sets the reason when the caller gave a place for it, then returns no notifier.
    const auto fail = [reason](std::string why) -> std::unique_ptr<BusNotifier> {
        if (reason) *reason = std::move(why);
        return nullptr;
    };
    const char* address = sessionBusAddress();
    if (!address) return fail("no session bus");

    auto impl = std::make_unique<Impl>();
    GError* error = nullptr;
    // The connection and the subscriptions deliver to the notifier's context, which its thread runs.
    impl->glib.asDefault([&] {
        impl->connection = openBusConnection(address, &error);
        if (!impl->connection) return;
        int i = 0;
        for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
            impl->subscriptions[i++] = g_dbus_connection_signal_subscribe(
                impl->connection, kServerName, kServerInterface, signal, kServerPath, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &Impl::signalled, impl.get(), nullptr);
        }
    });
    // On failure impl is destroyed before its thread ever ran.
    if (!impl->connection) return fail("the session bus cannot be reached: " + errorText(error));
    impl->glib.start();
    return std::unique_ptr<BusNotifier>(new BusNotifier(std::move(impl)));
}

void BusNotifier::show(const DesktopNotification& notification, Answer answer) {
    // Everything in Impl is touched only on its thread; the request is copied into the posted
    // task.
    impl_->glib.post([impl = impl_.get(), request = Impl::Request{notification, std::move(answer)}]() mutable {
        impl->show(std::move(request));
    });
}

// ----- The delivery

namespace {

const char* stateName(Application::State state) {
    switch (state) {
        case Application::State::Active: return "active";
        case Application::State::Inactive: return "inactive";
        case Application::State::Background: return "in the background";
    }
    // Reached only for a value outside the three named states.
    return "?";
}

}  // namespace

std::shared_ptr<PushDelivery> PushDelivery::make(Application& application, std::shared_ptr<DesktopNotifier> notifier,
                                                 std::function<void()> raiseWindow) {
    // Created in a shared_ptr so weak_from_this works in the callbacks below.
    return std::shared_ptr<PushDelivery>(new PushDelivery(application, std::move(notifier), std::move(raiseWindow)));
}

PushDelivery::PushDelivery(Application& application, std::shared_ptr<DesktopNotifier> notifier,
                           std::function<void()> raiseWindow)
    : application_(application), notifier_(std::move(notifier)), raiseWindow_(std::move(raiseWindow)) {}

void PushDelivery::setMissingNotifierReason(std::string reason) { missingNotifierReason_ = std::move(reason); }

void PushDelivery::deliver(Dictionary payload) {
    // Hops to the main queue; a delivery destroyed in the meantime drops the message.
    DispatchQueue::main().async([weak = weak_from_this(), payload = std::move(payload)]() mutable {
        if (auto self = weak.lock()) self->arrive(std::move(payload));
    });
}

void PushDelivery::deliverOpened(Dictionary payload) {
    DispatchQueue::main().async([weak = weak_from_this(), payload = std::move(payload)]() mutable {
        if (auto self = weak.lock()) self->handOverOpened(std::move(payload));
    });
}

void PushDelivery::arrive(Dictionary payload) {
    // An active app gets the message directly, with no notification shown.
    if (application_.applicationState() == Application::State::Active) {
        handOver(std::move(payload));
        return;
    }
    const auto notification = DesktopNotification::of(payload);
    // A message without text is shown by nobody: it goes to the app as it is.
    if (notification.isEmpty()) {
        handOver(std::move(payload));
        return;
    }
    if (!notifier_) {
        writeLine("Push: no desktop notification (" + missingNotifierReason_ + "): the message goes to the app at once");
        handOver(std::move(payload));
        return;
    }
    // The payload is copied into the answer, so it survives until the notifier answers.
    notifier_->show(notification, [weak = weak_from_this(), payload](DesktopNotifier::Outcome outcome,
                                                                     const std::string& reason) {
        auto self = weak.lock();
        if (!self) return;
        switch (outcome) {
            case DesktopNotifier::Outcome::Activated: self->handOverOpened(payload); break;
            // A closed notification's message is logged and not handed to the app.
            case DesktopNotifier::Outcome::Closed: writeLine("Push: a message's notification was closed unopened"); break;
            case DesktopNotifier::Outcome::Failed:
                // Failure falls back to handing the message over at once, as if no notifier
                // existed.
                writeLine("Push: no desktop notification (" + reason + "): the message goes to the app at once");
                self->handOver(payload);
                break;
        }
    });
}

void PushDelivery::handOver(Dictionary payload) {
    MAIN_THREAD_ONLY();
    writeLine(std::string("Push: a message goes to the app, the application ") +
              stateName(application_.applicationState()));
    application_.deliverRemoteNotificationNow(std::move(payload));
}

void PushDelivery::handOverOpened(Dictionary payload) {
    MAIN_THREAD_ONLY();
    // As on a phone opened from a message: the app is inactive while it is told, then the window comes forward
    // (and becomes active once it has the focus).
    const auto before = application_.applicationState();
    application_.setApplicationState(Application::State::Inactive);
    handOver(std::move(payload));
    // Only an app that was active gets its state back; otherwise it stays inactive until the
    // window's focus changes it.
    if (before == Application::State::Active) application_.setApplicationState(Application::State::Active);
    if (raiseWindow_) raiseWindow_();
}

}  // namespace platform
