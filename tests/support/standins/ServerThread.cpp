/*
 * Runs an httplib server on a thread of its own, bound to 127.0.0.1. start() binds to the port
 * asked for, or to any free port for 0. It runs listen_after_bind on the thread and returns only
 * once the loop runs, throwing if listening ended first. stop() and the destructor stop the server
 * and join the thread. server_ marks a started server: stop() before a start does nothing, and a
 * second start throws.
 */
#include "support/standins/ServerThread.h"

#include <sys/socket.h>

#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace testing_support {

namespace {

void reuseAddress(int socket) {
    // SO_REUSEADDR lets a port that was just closed be bound again.
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

ServerThread::~ServerThread() { stop(); }

void ServerThread::start(httplib::Server& server, int port, const std::string& what) {
    if (server_) throw std::logic_error(what + ": started twice");
    server.set_socket_options(reuseAddress);
    // bind_to_port only reports success, so it is mapped to the port, or to -1 on failure.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error(what + (port == 0 ? ": no free port of 127.0.0.1 can be used"
                                                   : ": port " + std::to_string(port) +
                                                         " of 127.0.0.1 is taken or cannot be used"));
    }
    port_ = bound;
    ended_ = false;
    thread_ = std::thread([this, &server] {
        server.listen_after_bind();
        ended_ = true;
    });
    // The socket already listens; the library only takes a stop once its loop runs.
    while (!server.is_running() && !ended_) std::this_thread::yield();
    if (!server.is_running()) {
        thread_.join();
        throw std::runtime_error(what + ": cannot serve on port " + std::to_string(bound) + " of 127.0.0.1");
    }
    server_ = &server;
}

void ServerThread::stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_ = nullptr;
}

}  // namespace testing_support
