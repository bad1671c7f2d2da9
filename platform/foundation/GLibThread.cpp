/*
 * A private GLib main context runs on its own std::thread. The constructor makes the context and a
 * loop on it; start() runs that loop on the thread with the context as its default; post() queues
 * idle callbacks onto it; stop() quits the loop and joins. The bus helpers below open and close
 * message-bus connections that deliver to whichever context is the default when they are opened.
 */
#include "platform/foundation/GLibThread.h"

#include <gio/gio.h>

#include <cstdlib>
#include <thread>

namespace platform {

GLibThread::GLibThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

GLibThread::~GLibThread() {
    // The thread still uses the loop and the context, so it is joined before they are released.
    stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GLibThread::asDefault(const std::function<void()>& make) {
    g_main_context_push_thread_default(context_);
    make();
    g_main_context_pop_thread_default(context_);
}

void GLibThread::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

void GLibThread::post(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The heap copy of `work` belongs to the source: the destroy notify deletes it after its
    // single run, or when the source is dropped unrun along with the context.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

void GLibThread::stop() {
    if (!thread_.joinable()) return;
    // Quit from inside the loop: a quit before the thread has entered the loop would be lost.
    GSource* quit = g_idle_source_new();
    // High priority lets the quit run ahead of queued default-priority work, so that work does not
    // run before the thread ends.
    g_source_set_priority(quit, G_PRIORITY_HIGH);
    g_source_set_callback(
        quit,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
}

const char* sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address ? address : nullptr;
}

GDBusConnection* openBusConnection(const char* address, GError** error) {
    return g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
}

void closeBusConnection(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace platform
