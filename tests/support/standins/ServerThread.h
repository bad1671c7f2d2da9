#pragma once
// The one way every local HTTP server of the tests and the demo starts and stops: it listens on a port of
// 127.0.0.1 with SO_REUSEADDR (a server that stops can listen on its port again at once, while the
// connections it closed wait out TIME-WAIT there, yet it never shares a port another listener holds; the HTTP
// library's own default lets a second listener share it), serves on a thread of its own, and `start` returns
// only once the server runs, so that connections are accepted and a `stop` right after is never lost.

#include <atomic>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace testing_support {

class ServerThread {
public:
    ServerThread() = default;
    // Stops the server when it still runs.
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Serves `server` on `port` of 127.0.0.1 (a free one when 0) and returns once it runs. Throws
    // std::runtime_error naming `what` and the port when it cannot listen there.
    void start(httplib::Server& server, int port, const std::string& what);
    // Stops serving and joins the thread; once the handlers' answers have ended. Nothing when not started.
    void stop();

    // The port listened on; 0 before the start.
    int port() const { return port_; }

private:
    httplib::Server* server_ = nullptr;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> ended_{false};
};

}  // namespace testing_support
