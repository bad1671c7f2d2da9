/*
 * Acts as a notification daemon on a D-Bus bus. A task on a GLib thread connects to the given
 * address, registers the interface from the introspection XML and requests the well-known name.
 * Incoming calls reach methodCall, which records Notify and CloseNotification under the mutex and
 * wakes waiters on the condition variable. Test threads read copies of the records or block in
 * waitForNotifications. Signals the test asks for are emitted and flushed from the caller's
 * thread.
 */
#include "support/NotificationServer.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>

#include "platform/foundation/GLibThread.h"

namespace testing_support {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Only the first interface here is registered, and its argument types fix the signatures
// methodCall unpacks.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

}  // namespace

// The constructor's GLib task fills in the bus state; the records below the mutex are written by
// methodCall on the GLib thread and read by test threads, so they are only touched under the lock.
struct NotificationServer::Impl {
    std::vector<std::string> capabilities;
    platform::GLibThread glib;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusConnection* connection = nullptr;
    // Zero until the object is registered; the destructor unregisters only a nonzero id.
    guint registration = 0;
    // True only when both the registration and the name request succeeded; ready() returns it.
    bool owned = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Notification> notifications;
    std::vector<std::uint32_t> closedByClient;
    // Incremented before each use, so the first id is 1 and 0 never names a notification.
    std::uint32_t lastId = 0;

    ~Impl() {
        // The GLib thread is stopped first so no method call runs while the connection and node
        // are torn down.
        glib.stop();
        if (connection) {
            if (registration) g_dbus_connection_unregister_object(connection, registration);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node) g_dbus_node_info_unref(node);
    }

    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, signal, parameters, nullptr);
        // The flush makes the signal leave this process before emit returns.
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }

    // Dispatches by method name alone; any name other than the three handled gets the
    // server-information answer.
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const std::string_view name(method);
        if (name == "GetCapabilities") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            for (const auto& capability : self.capabilities) g_variant_builder_add(&names, "s", capability.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
        } else if (name == "Notify") {
            Notification notification;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            // The & forms borrow strings from parameters, so they are copied into the record right
            // away; the actions iterator and the hints dictionary are owned here and freed below.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &notification.replacesId, &icon, &summary, &body,
                          &actions, &hints, &notification.expireTimeout);
            notification.applicationName = app;
            notification.icon = icon;
            notification.summary = summary;
            notification.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action)) notification.actions.emplace_back(action);
            g_variant_iter_free(actions);
            const gchar* entry = nullptr;
            // A missing hint, or one that is not a string, leaves desktopEntry empty.
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) notification.desktopEntry = entry;
            g_variant_unref(hints);
            {
                std::lock_guard lock(self.mutex);
                // The id is taken under the same lock as the push, so ids rise in the order of the
                // list.
                notification.id = ++self.lastId;
                self.notifications.push_back(notification);
            }
            // Waiters are woken after the lock is released.
            self.changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
        } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::lock_guard lock(self.mutex);
                self.closedByClient.push_back(id);
            }
            self.changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The reply goes out before the signal, which carries reason 3, closed by a call.
            self.emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
        } else {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "recording", "vemora-tests", "1", "1.2"));
        }
    }
};

NotificationServer::NotificationServer(const std::string& address, std::vector<std::string> capabilities)
    : impl_(std::make_unique<Impl>()) {
    impl_->capabilities = std::move(capabilities);
    // The task captures address by reference, which is valid only while the constructor runs.
    impl_->glib.asDefault([impl = impl_.get(), &address] {
        impl->connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // On a failed connection or unparsable XML the task ends early and owned stays false.
        if (!impl->connection || !impl->node) return;
        // Static so the table outlives the registration; impl is the user data that methodCall
        // receives as data.
        static const GDBusInterfaceVTable vtable = {&Impl::methodCall, nullptr, nullptr, {}};
        impl->registration = g_dbus_connection_register_object(impl->connection, kPath, impl->node->interfaces[0],
                                                               &vtable, impl, nullptr, nullptr);
        // Asks the bus for the name, waiting at most 5 s; no reply leaves owned false.
        GVariant* reply = g_dbus_connection_call_sync(
            impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // Owned only when the object is registered and the bus answered 1.
        impl->owned = impl->registration != 0 && result == 1;
    });
    // Started after the task is queued.
    impl_->glib.start();
}

NotificationServer::~NotificationServer() = default;

bool NotificationServer::ready() const { return impl_->owned; }

std::vector<NotificationServer::Notification> NotificationServer::notifications() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->notifications;
}

std::vector<std::uint32_t> NotificationServer::closedByClient() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closedByClient;
}

// The predicate is checked before any wait, so enough notifications already in give true at once;
// false when the time runs out with fewer.
bool NotificationServer::waitForNotifications(std::size_t count, double seconds) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return impl_->notifications.size() >= count; });
}

void NotificationServer::invokeAction(std::uint32_t id, const std::string& action) {
    // Emitted from the caller's thread on the shared connection.
    impl_->emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

void NotificationServer::close(std::uint32_t id, std::uint32_t reason) {
    impl_->emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

}  // namespace testing_support
