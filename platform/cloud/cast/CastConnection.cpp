/*
 * Runs one Cast TLS connection on a thread of its own, started at creation: as a sender dialling a
 * host, or as a receiver on a socket it is given. send encodes a frame and appends it to queued_
 * under mutex_, then wakes the thread through an eventfd. The thread moves queued bytes into its
 * own buffer, writes and reads without blocking around poll, and feeds incoming bytes to a
 * CastFrameReader, calling handlers_.message for each message. handlers_.connected follows the
 * handshake; handlers_.closed is called once on failure unless close or closeAfterSending had
 * begun. close stops and joins at once, while closeAfterSending first lets queued bytes go out
 * within a time limit.
 */
#include "platform/cloud/cast/CastConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

Error castError(CastErrorCode code, std::string description) {
    return Error{kCastErrorDomain, static_cast<int>(code), std::move(description)};
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 so poll never gets a negative, endless timeout: a deadline 3 ms past gives 0, and
// poll returns at once.
int millisecondsLeft(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Reports the oldest queued OpenSSL error and drops the rest. With none queued, the peer closed
// without a TLS error.
std::string tlsFailure() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the connection closed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

// Owns the socket, including a receiver's socket handed to serve; the destructor frees the SSL
// before its context, then closes the socket.
struct CastConnection::Tls {
    bool server = false;
    std::string host;
    int port = 0;
    double connectTimeoutSeconds = 10;
    std::string certificatePem;
    std::string keyPem;
    int socket = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;

    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
        if (socket >= 0) ::close(socket);
    }
};

CastConnection::CastConnection(Handlers handlers) : handlers_(std::move(handlers)), tls_(std::make_unique<Tls>()) {}

// Returns before the connection is made; the outcome arrives through the handlers on the
// connection's thread.
std::unique_ptr<CastConnection> CastConnection::connect(std::string host, int port, Handlers handlers,
                                                        double connectTimeoutSeconds) {
    std::unique_ptr<CastConnection> connection(new CastConnection(std::move(handlers)));
    connection->tls_->host = std::move(host);
    connection->tls_->port = port;
    connection->tls_->connectTimeoutSeconds = connectTimeoutSeconds;
    connection->start();
    return connection;
}

std::unique_ptr<CastConnection> CastConnection::serve(int socket, std::string certificatePem, std::string keyPem,
                                                      Handlers handlers) {
    std::unique_ptr<CastConnection> connection(new CastConnection(std::move(handlers)));
    connection->tls_->server = true;
    connection->tls_->socket = socket;
    connection->tls_->certificatePem = std::move(certificatePem);
    connection->tls_->keyPem = std::move(keyPem);
    connection->start();
    return connection;
}

// If eventfd fails, wake_ stays negative and wake does nothing.
void CastConnection::start() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

// close joins the thread before wake_ is closed, so the thread never polls a closed descriptor.
CastConnection::~CastConnection() {
    close();
    if (wake_ >= 0) ::close(wake_);
}

// Adds 1 to the eventfd counter; several wakes before a read make one readable event.
void CastConnection::wake() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

// The thread checks stopping_ at several points and returns. After the join, thread_ is no longer
// joinable, so a second call only writes a wake.
void CastConnection::close() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
}

// flushSeconds_ is written under the lock before flushing_ is set, and the thread reads both under
// the same lock. The join waits for the flush to end, so the close that follows only sets
// stopping_.
void CastConnection::closeAfterSending(double realSeconds) {
    {
        std::lock_guard lock(mutex_);
        flushSeconds_ = realSeconds;
    }
    flushing_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    close();
}

bool CastConnection::send(const CastWireMessage& message) {
    auto frame = encodeCastFrame(message);
    if (!frame) return false;
    {
        std::lock_guard lock(mutex_);
        // A frame that would push the queue past kMaximumQueuedCastBytes is refused whole. Once
        // the connection has ended, every send is refused.
        if (ended_ || queued_.size() + frame->size() > kMaximumQueuedCastBytes) return false;
        queued_ += *frame;
    }
    wake();
    return true;
}

// Unsent bytes are dropped. The closed handler is skipped when the owner itself asked to close.
void CastConnection::finish(const Error& error) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        queued_.clear();
    }
    if (!stopping_ && !flushing_ && handlers_.closed) handlers_.closed(error);
}

// A clean end (stop or flush) does not call finish, so closed is not called; ended_ is still set
// so that later sends are refused.
void CastConnection::run() {
    Error error;
    if (!establish(error)) {
        finish(error);
        finished_ = true;
        return;
    }
    if (!stopping_ && handlers_.connected) handlers_.connected();
    if (!exchange(error)) finish(error);
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    finished_ = true;
}

// Makes the TCP connection (a sender) and the TLS handshake, within the connect time for a sender.
bool CastConnection::establish(Error& error) {
    Tls& tls = *tls_;
    const auto deadline =
        SteadyClock::now() + std::chrono::milliseconds(static_cast<long long>(tls.connectTimeoutSeconds * 1000));
    auto waitFor = [&](int fd, short events) {
        pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, tls.server ? -1 : millisecondsLeft(deadline));
        return ready > 0 && !stopping_ && !(fds[1].revents & POLLIN);
    };
    if (!tls.server) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(tls.port);
        if (::getaddrinfo(tls.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
            error = castError(CastErrorCode::ConnectionFailed, "the device's address " + tls.host + " is unknown");
            return false;
        }
        std::string failure = "no address answered";
        // Tries each resolved address in turn. A non-blocking connect that reports EINPROGRESS
        // waits until writable, and SO_ERROR then tells whether it succeeded.
        for (addrinfo* at = found; at && tls.socket < 0; at = at->ai_next) {
            const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
            if (fd < 0) continue;
            if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ||
                (errno == EINPROGRESS && waitFor(fd, POLLOUT))) {
                int socketError = 0;
                socklen_t length = sizeof socketError;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 && socketError == 0) {
                    tls.socket = fd;
                    break;
                }
                failure = std::strerror(socketError);
            } else {
                // The reason kept is that of the last address tried.
                failure = stopping_ ? "closed" : (errno == EINPROGRESS ? "timed out" : std::strerror(errno));
            }
            ::close(fd);
        }
        ::freeaddrinfo(found);
        if (tls.socket < 0) {
            error = castError(CastErrorCode::ConnectionFailed,
                              "could not connect to " + tls.host + ":" + port + ": " + failure);
            return false;
        }
    } else {
        ::fcntl(tls.socket, F_SETFL, ::fcntl(tls.socket, F_GETFL) | O_NONBLOCK);
    }
    // Messages are small and each waits for an answer: none may wait for the previous one's acknowledgement.
    const int on = 1;
    ::setsockopt(tls.socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    tls.context = SSL_CTX_new(tls.server ? TLS_server_method() : TLS_client_method());
    if (!tls.context) {
        error = castError(CastErrorCode::ConnectionFailed, "TLS is unavailable: " + tlsFailure());
        return false;
    }
    // Protocols older than TLS 1.2 are refused on both sides.
    SSL_CTX_set_min_proto_version(tls.context, TLS1_2_VERSION);
    if (tls.server) {
        // The PEM texts are read from memory buffers. The parsed objects are freed afterwards
        // because SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references.
        BIO* certificate = BIO_new_mem_buf(tls.certificatePem.data(), static_cast<int>(tls.certificatePem.size()));
        BIO* key = BIO_new_mem_buf(tls.keyPem.data(), static_cast<int>(tls.keyPem.size()));
        X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        const bool usable = x509 && pkey && SSL_CTX_use_certificate(tls.context, x509) == 1 &&
                            SSL_CTX_use_PrivateKey(tls.context, pkey) == 1;
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(certificate);
        BIO_free(key);
        if (!usable) {
            error = castError(CastErrorCode::ConnectionFailed, "the receiver's certificate is unusable");
            return false;
        }
    } else {
        // Cast devices carry certificates of their maker's own roots, which no system trusts: the connection is
        // encrypted, and the device is not authenticated.
        SSL_CTX_set_verify(tls.context, SSL_VERIFY_NONE, nullptr);
    }
    tls.ssl = SSL_new(tls.context);
    SSL_set_fd(tls.ssl, tls.socket);
    // Partial writes let SSL_write return after part of out. Moving buffers are needed because out
    // is a std::string whose data can move between retries.
    SSL_set_mode(tls.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Cleared so that tlsFailure reports this handshake's error, not an older one.
    ERR_clear_error();
    for (;;) {
        const int result = tls.server ? SSL_accept(tls.ssl) : SSL_connect(tls.ssl);
        if (result == 1) return true;
        const int reason = SSL_get_error(tls.ssl, result);
        // Each handshake step that would block waits for the direction it needs, then retries;
        // anything else ends the attempt.
        if ((reason == SSL_ERROR_WANT_READ && waitFor(tls.socket, POLLIN)) ||
            (reason == SSL_ERROR_WANT_WRITE && waitFor(tls.socket, POLLOUT))) {
            continue;
        }
        error = castError(CastErrorCode::ConnectionFailed,
                          "the TLS handshake failed: " + (stopping_ ? std::string("closed") : tlsFailure()));
        return false;
    }
}

// Reads and writes until the connection ends. False with the reason when it failed.
bool CastConnection::exchange(Error& error) {
    // Each loop takes the queued bytes, checks the flush end, polls, writes what it can, then
    // reads all that is readable.
    Tls& tls = *tls_;
    CastFrameReader reader;
    std::string out;
    bool wantWrite = false;
    SteadyClock::time_point flushDeadline{};
    bool flushStarted = false;
    char buffer[16 * 1024];
    for (;;) {
        if (stopping_) return true;
        {
            std::lock_guard lock(mutex_);
            // The bytes move into the local out, so writing happens without holding the lock.
            out += queued_;
            queued_.clear();
            // The flush deadline starts at the first loop after flushing_ is seen.
            if (flushing_ && !flushStarted) {
                flushStarted = true;
                flushDeadline =
                    SteadyClock::now() + std::chrono::milliseconds(static_cast<long long>(flushSeconds_ * 1000));
            }
        }
        // Ends once everything is written or the deadline passes; SSL_shutdown sends the close
        // notice without waiting for the peer's.
        if (flushStarted && (out.empty() || millisecondsLeft(flushDeadline) == 0)) {
            SSL_shutdown(tls.ssl);
            return true;
        }
        // POLLOUT is asked for only when there is something to write or TLS wants to write;
        // otherwise an always-writable socket would wake poll endlessly.
        pollfd fds[2] = {{tls.socket, static_cast<short>(POLLIN | (!out.empty() || wantWrite ? POLLOUT : 0)), 0},
                         {wake_, POLLIN, 0}};
        // The poll waits without a limit outside a flush. EINTR is treated like a wake.
        if (::poll(fds, 2, flushStarted ? millisecondsLeft(flushDeadline) : -1) < 0 && errno != EINTR) {
            error = castError(CastErrorCode::ConnectionLost, std::string("waiting failed: ") + std::strerror(errno));
            return false;
        }
        // Reading resets the eventfd counter, so the next poll blocks again.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
        if (stopping_) return true;
        wantWrite = false;
        ERR_clear_error();
        // Writes until out is empty or the socket would block. wantWrite asks for POLLOUT on the
        // next poll even when out is empty.
        while (!out.empty()) {
            const int written = SSL_write(tls.ssl, out.data(), static_cast<int>(out.size()));
            if (written > 0) {
                out.erase(0, static_cast<std::size_t>(written));
                continue;
            }
            const int reason = SSL_get_error(tls.ssl, written);
            if (reason == SSL_ERROR_WANT_WRITE || reason == SSL_ERROR_WANT_READ) {
                wantWrite = true;
                break;
            }
            error = castError(CastErrorCode::ConnectionLost, "writing failed: " + tlsFailure());
            return false;
        }
        // Reading is skipped when the socket signalled nothing and OpenSSL holds no decrypted
        // bytes.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !SSL_pending(tls.ssl)) continue;
        // Reads until TLS would block. Each chunk may complete zero or more messages, and the
        // handlers run on this thread.
        for (;;) {
            const int got = SSL_read(tls.ssl, buffer, sizeof buffer);
            if (got > 0) {
                for (auto& message : reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
                    if (stopping_) return true;
                    if (handlers_.message) handlers_.message(std::move(message));
                }
                if (reader.failed()) {
                    error = castError(CastErrorCode::ConnectionLost, "the device sent a bad frame: " + reader.failure());
                    return false;
                }
                continue;
            }
            const int reason = SSL_get_error(tls.ssl, got);
            if (reason == SSL_ERROR_WANT_READ) break;
            if (reason == SSL_ERROR_WANT_WRITE) {
                wantWrite = true;
                break;
            }
            // SSL_ERROR_ZERO_RETURN means the device sent its TLS close notice.
            error = castError(CastErrorCode::ConnectionLost, reason == SSL_ERROR_ZERO_RETURN
                                                                 ? std::string("the device closed the connection")
                                                                 : "the connection broke: " + tlsFailure());
            return false;
        }
    }
}

}  // namespace platform
