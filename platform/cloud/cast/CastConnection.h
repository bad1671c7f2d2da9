#pragma once
// One TLS connection that carries cast frames (CastWire.h), on a thread of its own. The sender opens one to a
// device; the loopback receiver of the tests and the demo serves one on each socket it accepts.
//
// - The thread connects (at most `connectTimeoutSeconds` of real time for the TCP connection and the TLS
//   handshake together), then reads frames and writes what `send` queued. A sender's connection encrypts but
//   does not authenticate the device: cast devices prove themselves with their maker's certificates, which
//   this app does not have.
// - The handlers run on the connection's thread: `connected` once the handshake is done, `message` with each
//   frame read, `closed` once with the reason when the connection fails or the other end closes it (a bad
//   frame closes it too). None runs once `close` has begun.
// - At most kMaximumQueuedCastBytes wait to be written; `send` refuses more.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cloud/cast/CastWire.h"
#include "platform/foundation/Error.h"

namespace platform {

inline constexpr const char* kCastErrorDomain = "CastErrorDomain";

enum class CastErrorCode : int {
    // No connection to the device could be made, or its TLS handshake failed.
    ConnectionFailed = 1,
    // The connection broke, the device closed it, or it sent a frame that is no cast message.
    ConnectionLost = 2,
    // The device fell silent for longer than the heartbeat allows.
    Silent = 3,
    // The device refused to launch the receiver application.
    LaunchFailed = 4,
    // The device did not launch the receiver application in time.
    LaunchTimedOut = 5,
    // A message could not be sent: no connected session, or the message is too large.
    NotConnected = 6,
};

Error castError(CastErrorCode code, std::string description);

inline constexpr std::size_t kMaximumQueuedCastBytes = 1024 * 1024;

class CastConnection {
public:
    struct Handlers {
        std::function<void()> connected;
        std::function<void(CastWireMessage)> message;
        std::function<void(Error)> closed;
    };

    // A sender's connection to `host`:`port`, started at once.
    static std::unique_ptr<CastConnection> connect(std::string host, int port, Handlers handlers,
                                                   double connectTimeoutSeconds = 10.0);
    // Serves the accepted socket `socket` (taken over) with the certificate and key given in PEM.
    static std::unique_ptr<CastConnection> serve(int socket, std::string certificatePem, std::string keyPem,
                                                 Handlers handlers);

    // Closes the connection at once and joins its thread. Not from a handler. Safe to call more than once.
    void close();
    // Writes what is queued, for at most `realSeconds`, then closes as `close` does.
    void closeAfterSending(double realSeconds = 1.0);
    ~CastConnection();
    CastConnection(const CastConnection&) = delete;
    CastConnection& operator=(const CastConnection&) = delete;

    // Queues `message`. False when it cannot go: too large, too much waiting, or the connection has ended.
    bool send(const CastWireMessage& message);
    // True once the thread has ended (the connection failed or was closed).
    bool finished() const { return finished_; }

private:
    struct Tls;
    CastConnection(Handlers handlers);
    void start();
    void run();
    bool establish(Error& error);
    bool exchange(Error& error);
    void finish(const Error& error);
    void wake();

    Handlers handlers_;
    std::unique_ptr<Tls> tls_;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> flushing_{false};
    std::atomic<bool> finished_{false};
    double flushSeconds_ = 0;
    std::mutex mutex_;
    std::string queued_;
    bool ended_ = false;
};

}  // namespace platform
