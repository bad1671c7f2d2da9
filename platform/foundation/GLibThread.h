#pragma once
// A thread of its own that runs a GLib main context. What is made while that context is the thread default
// (inside asDefault) delivers its callbacks there: bus connections, their replies, exported objects and signal
// subscriptions. The session-bus clients (the media panels' export, the desktop notifications) each run on one,
// over a connection opened and closed by the functions below the class.

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace platform {

class GLibThread {
public:
    GLibThread();
    // Stops the thread; work still queued on the context is dropped with it, never run.
    ~GLibThread();
    GLibThread(const GLibThread&) = delete;
    GLibThread& operator=(const GLibThread&) = delete;

    GMainContext* context() const { return context_; }
    // Runs `make` on the calling thread with the context as its thread default.
    void asDefault(const std::function<void()>& make);
    // Starts the thread.
    void start();
    // Queues `work` for the thread, in order (before start(), it runs once started). Callable from any thread.
    void post(std::function<void()> work);
    // Quits the loop from inside it and joins the thread. Safe more than once, and without a start.
    void stop();

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// The session bus's address from DBUS_SESSION_BUS_ADDRESS; null when it is unset or empty.
const char* sessionBusAddress();
// A client connection to the message bus at `address`, made at once. It delivers to the calling thread's default
// context, so a GLibThread's client opens it inside asDefault. Null when it fails, with `error` set when given.
GDBusConnection* openBusConnection(const char* address, GError** error);
// Closes `connection` (waiting for the close) and releases it.
void closeBusConnection(GDBusConnection* connection);

}  // namespace platform
