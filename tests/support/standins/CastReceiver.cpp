/*
 * Runs a loopback TLS cast device. The constructor makes a self-signed key and certificate, and
 * start() binds a listening socket and starts acceptLoop, which hands each accepted socket to
 * CastConnection::serve together with a message handler. handle() records each message, then
 * decides an answer under mutex_ from the namespace and type, updating the one running application
 * and its media state. Callbacks run, and answers are sent, only after that lock is released. All
 * mutable state, connections_ included, is guarded by mutex_. changed_ wakes waitFor whenever a
 * message is recorded, and an eventfd wakes acceptLoop when stop() is called.
 */
#include "support/standins/CastReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace testing_support {

using platform::CastConnection;
using platform::CastWireMessage;
using platform::Json;

namespace {

// Copies a memory BIO's contents and frees the BIO, which the caller must not use afterwards.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

// A P-256 key and a certificate for it, signed by itself, valid for a day.
std::pair<std::string, std::string> makeCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("CastReceiver: no key could be made");
    // The version field counts from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from a minute ago, so a peer whose clock is a little behind this one still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 60 * 60);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vemora loopback receiver"), -1, -1, 0);
    // The issuer is the subject itself, and the certificate is signed with its own key, which
    // makes it self-signed.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    BIO* certificateBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return {bioText(certificateBio), bioText(keyBio)};
}

// Gives "" when jsonString finds no string under `key`.
std::string textAt(const Json& json, const char* key) { return platform::jsonString(json, key).value_or(""); }

// Source and destination are swapped, so the answer goes back to the sender from the id it
// addressed.
CastWireMessage reply(const CastWireMessage& to, const char* protocolNamespace, const Json& payload) {
    CastWireMessage message;
    message.sourceId = to.destinationId;
    message.destinationId = to.sourceId;
    message.nameSpace = protocolNamespace;
    message.payloadUtf8 = payload.dump();
    return message;
}

}  // namespace

CastReceiver::CastReceiver() {
    auto [certificate, key] = makeCertificate();
    certificatePem_ = std::move(certificate);
    keyPem_ = std::move(key);
}

CastReceiver::~CastReceiver() { stop(); }

void CastReceiver::start(int port) {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a port. The getsockname call after bind reads back the port
    // actually bound.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, 16) != 0) {
        ::close(listening_);
        listening_ = -1;
        throw std::runtime_error(port == 0 ? std::string("CastReceiver: no free port of 127.0.0.1 can be used")
                                           : "CastReceiver: port " + std::to_string(port) +
                                                 " of 127.0.0.1 is taken or cannot be used");
    }
    socklen_t length = sizeof address;
    ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // stop() writes to this eventfd to wake the poll in acceptLoop.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The accept thread is woken and joined first, so it cannot add a connection after dropConnections
// empties the list. The descriptors are closed after that. A second call, or a call on a receiver
// that never started, finds nothing joinable and skips the -1 descriptors.
void CastReceiver::stop() {
    if (acceptThread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        acceptThread_.join();
    }
    dropConnections();
    if (listening_ >= 0) ::close(listening_);
    if (wake_ >= 0) ::close(wake_);
    listening_ = wake_ = -1;
}

void CastReceiver::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listening_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake descriptor is checked before accept, so stop() ends the loop even when a
        // connection is also pending.
        if (fds[1].revents & POLLIN) return;
        const int socket = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        std::vector<std::unique_ptr<CastConnection>> finished;
        std::lock_guard lock(mutex_);
        // The holder lets the handlers reach their connection; they wait for the lock taken here.
        auto holder = std::make_shared<CastConnection*>(nullptr);
        CastConnection::Handlers handlers;
        // The handler reads the connection pointer under the lock. It calls handle() after
        // releasing the lock, because handle() takes mutex_ itself.
        handlers.message = [this, holder](CastWireMessage message) {
            std::unique_lock lock(mutex_);
            CastConnection* connection = *holder;
            lock.unlock();
            if (connection) handle(*connection, std::move(message));
        };
        // Messages may arrive as soon as serve returns. Their handlers block on mutex_ until this
        // iteration ends, and by then *holder is set.
        auto connection = CastConnection::serve(socket, certificatePem_, keyPem_, std::move(handlers));
        *holder = connection.get();
        // Finished connections are pruned only when a new connection is accepted, so an ended one
        // stays in connections_ until then or until dropConnections.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished()) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // Ended connections are joined once the lock is given up (declared before it, they go after it).
        connections_.push_back(std::move(connection));
    }
}

// A payload that does not parse is recorded as null Json with an empty type, and sequence() lists
// it as "text".
void CastReceiver::handle(CastConnection& connection, CastWireMessage message) {
    Received entry;
    entry.message = message;
    if (message.payloadUtf8) {
        entry.payload = platform::parseJson(*message.payloadUtf8).value_or(Json());
        if (entry.payload.is_object()) entry.type = textAt(entry.payload, "type");
    }
    // Copies are taken before `entry` is moved into received_.
    const Json payload = entry.payload;
    const std::string type = entry.type;
    std::unique_lock lock(mutex_);
    // Dropping the oldest entry keeps at most kMaximumRecorded messages.
    if (received_.size() >= kMaximumRecorded) received_.erase(received_.begin());
    received_.push_back(std::move(entry));
    changed_.notify_all();
    // While silent, a message is still recorded and waiters are woken, but no answer is sent and
    // no callback runs.
    if (silent_) return;
    // A missing requestId becomes 0, and that value is echoed in the answer.
    const long long requestId = platform::jsonInteger(payload, "requestId").value_or(0);
    const std::string& ns = message.nameSpace;
    std::vector<CastWireMessage> answers;
    std::function<void(const Json&)> onLoad;
    std::function<void()> onStop;
    std::function<void(const std::string&, const std::string&)> onText;
    bool answerMedia = false;
    Json loaded;
    // A PING gets an answer whether or not an application is running.
    if (ns == platform::kCastHeartbeatNamespace && type == "PING") {
        answers.push_back(reply(message, platform::kCastHeartbeatNamespace, {{"type", "PONG"}}));
    } else if (ns == platform::kCastReceiverNamespace && type == "GET_STATUS") {
        answers.push_back(reply(message, platform::kCastReceiverNamespace, receiverStatus(requestId)));
    } else if (ns == platform::kCastReceiverNamespace && type == "LAUNCH") {
        if (ignoreLaunch_) {
            // No answer.
        } else if (refuseLaunch_) {
            answers.push_back(reply(message, platform::kCastReceiverNamespace,
                                    {{"type", "LAUNCH_ERROR"}, {"reason", "NOT_ALLOWED"}, {"requestId", requestId}}));
        } else {
            // Sessions are numbered by launches_. The first launch gives "session-1" and "web-1".
            // A second LAUNCH replaces the application with "session-2" and clears the media
            // state.
            ++launches_;
            application_ = Application{textAt(payload, "appId"), "session-" + std::to_string(launches_),
                                       "web-" + std::to_string(launches_)};
            mediaSessionId_ = 0;
            media_ = Json();
            playerState_.clear();
            answers.push_back(reply(message, platform::kCastReceiverNamespace, receiverStatus(requestId)));
        }
    } else if (ns == platform::kCastReceiverNamespace && type == "STOP") {
        // A STOP takes effect only when its sessionId matches. Otherwise it is still answered with
        // the current status, which stays unchanged.
        if (application_ && textAt(payload, "sessionId") == application_->sessionId) {
            application_.reset();
            onStop = onStop_;
        }
        answers.push_back(reply(message, platform::kCastReceiverNamespace, receiverStatus(requestId)));
    } else if (ns == platform::kCastMediaNamespace && application_ &&
               message.destinationId == application_->transportId) {
        if (type == "LOAD" && payload.contains("media")) {
            // Each LOAD starts a new media session, numbered 1, 2 and so on.
            ++mediaSessionId_;
            loaded = payload["media"];
            media_ = loaded;
            playerState_ = "PLAYING";
            onLoad = onLoad_;
        }
        // Answered once the callbacks ran, so the answer says what the application made of the load.
        answerMedia = type == "LOAD" || type == "GET_STATUS";
    } else if (application_ && message.destinationId == application_->transportId && message.payloadUtf8 &&
               ns.rfind("urn:x-cast:com.google.cast.", 0) != 0) {
        onText = onText_;
    }
    // Callbacks run without the lock, so they can call reportMedia or the setters, which take
    // mutex_.
    lock.unlock();
    if (onLoad) onLoad(loaded);
    if (onStop) onStop();
    if (onText) onText(ns, *message.payloadUtf8);
    // The media status is built after onLoad runs, so a reportMedia call made inside onLoad shows
    // up in the answer.
    if (answerMedia) {
        std::lock_guard again(mutex_);
        answers.push_back(reply(message, platform::kCastMediaNamespace, mediaStatus(requestId)));
    }
    for (const auto& answer : answers) connection.send(answer);
}

// Before any LOAD or report, mediaSessionId_ is 0 and the status array is empty.
Json CastReceiver::mediaStatus(long long requestId) const {
    Json status = Json::array();
    if (mediaSessionId_ > 0) {
        Json entry = {{"mediaSessionId", mediaSessionId_}, {"playerState", playerState_}};
        if (!media_.is_null()) entry["media"] = media_;
        status.push_back(entry);
    }
    return {{"type", "MEDIA_STATUS"}, {"requestId", requestId}, {"status", status}};
}

// Starts media session 1 when there is none yet. The status goes to destination "*" with requestId
// 0, as an unprompted report to every sender.
void CastReceiver::reportMedia(const Json& media, const std::string& playerState) {
    std::lock_guard lock(mutex_);
    if (!application_) return;
    if (mediaSessionId_ == 0) mediaSessionId_ = 1;
    media_ = media;
    playerState_ = playerState;
    CastWireMessage message;
    message.sourceId = application_->transportId;
    message.destinationId = "*";
    message.nameSpace = platform::kCastMediaNamespace;
    message.payloadUtf8 = mediaStatus(0).dump();
    for (const auto& connection : connections_) {
        if (!connection->finished()) connection->send(message);
    }
}

void CastReceiver::setOnText(std::function<void(const std::string&, const std::string&)> onText) {
    std::lock_guard lock(mutex_);
    onText_ = std::move(onText);
}

Json CastReceiver::receiverStatus(long long requestId) const {
    Json applications = Json::array();
    if (application_) {
        applications.push_back({{"appId", application_->appId},
                                {"displayName", "Vemora"},
                                {"sessionId", application_->sessionId},
                                {"transportId", application_->transportId},
                                {"namespaces", Json::array({{{"name", platform::kCastMediaNamespace}}})}});
    }
    return {{"type", "RECEIVER_STATUS"},
            {"requestId", requestId},
            {"status", {{"applications", applications}, {"volume", {{"level", 1.0}, {"muted", false}}}}}};
}

void CastReceiver::setRefuseLaunch(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseLaunch_ = refuse;
}

void CastReceiver::setIgnoreLaunch(bool ignore) {
    std::lock_guard lock(mutex_);
    ignoreLaunch_ = ignore;
}

void CastReceiver::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

// Counts as a launch for session numbering, but unlike LAUNCH it leaves the media session, media
// and player state as they were.
void CastReceiver::setApplicationRunning(const std::string& appId) {
    std::lock_guard lock(mutex_);
    ++launches_;
    application_ = Application{appId, "session-" + std::to_string(launches_), "web-" + std::to_string(launches_)};
}

void CastReceiver::setOnLoad(std::function<void(const Json&)> onLoad) {
    std::lock_guard lock(mutex_);
    onLoad_ = std::move(onLoad);
}

void CastReceiver::setOnStop(std::function<void()> onStop) {
    std::lock_guard lock(mutex_);
    onStop_ = std::move(onStop);
}

// The list is swapped out under the lock and closed outside it, so handlers on the connections'
// threads, which take mutex_, are not held up by it.
void CastReceiver::dropConnections() {
    std::vector<std::unique_ptr<CastConnection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection->close();
}

std::vector<CastReceiver::Received> CastReceiver::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// A LOAD on "urn:x-cast:x" becomes "x LOAD", and a payload without a type becomes "x text". The 11
// characters erased are the length of "urn:x-cast:".
std::vector<std::string> CastReceiver::sequence() const {
    std::vector<std::string> steps;
    for (const auto& entry : received()) {
        if (entry.message.nameSpace == platform::kCastHeartbeatNamespace) continue;
        std::string ns = entry.message.nameSpace;
        if (ns.rfind("urn:x-cast:", 0) == 0) ns.erase(0, 11);
        steps.push_back(ns + " " + (entry.type.empty() ? std::string("text") : entry.type));
    }
    return steps;
}

// The predicate is checked first, so this returns true at once when `done` already holds. It
// returns false when time runs out and `done` still fails.
bool CastReceiver::waitFor(const std::function<bool(const std::vector<Received>&)>& done, double realSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return done(received_); });
}

// Only the record is cleared; the application and media state stay.
void CastReceiver::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

std::optional<std::string> CastReceiver::runningApplication() const {
    std::lock_guard lock(mutex_);
    if (!application_) return std::nullopt;
    return application_->appId;
}

}  // namespace testing_support
