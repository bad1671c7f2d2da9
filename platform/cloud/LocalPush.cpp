/*
 * Implements the per-user Unix-socket channel: a listener that owns the socket and a lock file and
 * serves one connection at a time on its own thread, and a sender that hands it one request and
 * reads a one-line answer. start checks the folder, takes the lock, clears a stale socket and
 * binds. The constructor then records the socket's inode, makes a wake pipe, registers the path in
 * a process-wide set and starts run. run polls the listening socket and the wake pipe and passes
 * each accepted connection to serve, which checks the peer's user, reads to end of input under a
 * deadline, calls a handler and answers. stop writes to the pipe, joins the thread, then releases
 * the descriptors, the registry entry, the socket file and finally the lock.
 */
#include "platform/cloud/LocalPush.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The listener gives each connection this long, counted from before its first poll, to deliver a
// whole request and close its writing side.
constexpr int kPayloadWaitMs = 2000;
// The sender's send and receive timeout in seconds, so a listener that stops answering cannot keep
// the sender waiting forever on one call.
constexpr int kAnswerWaitSeconds = 5;

// Each request begins with one of these names, line feed included; a show request must match
// exactly, while the other two carry a payload after the name.
constexpr std::string_view kPushRequest = "push\n";
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kOpenedRequest = "opened\n";
// The longest request: the longest name line and the largest payload.
constexpr std::size_t kMaximumRequestBytes = kMaximumPushPayloadBytes + 16;

// The sockets this process listens on.
struct Listening {
    // Guards sockets, since listeners add and remove their paths while isListening may read them
    // from any thread.
    std::mutex mutex;
    // Paths are stored lexically normalized, so "/run/x/./push.socket" and "/run/x/push.socket"
    // are one entry; symbolic links are not resolved.
    std::set<std::string> sockets;
};

Listening& listeningSockets() {
    // Allocated once and never freed, so the registry is never destroyed while a listener may
    // still stop.
    static auto* instance = new Listening;
    return *instance;
}

Error pushError(LocalPushErrorCode code, std::string description) {
    return Error{kLocalPushErrorDomain, static_cast<int>(code), std::move(description)};
}

// Reads errno, so it must run before any other call can change it; this is why callers take the
// message before close.
std::string systemMessage() { return std::strerror(errno); }

// The socket's folder, made when missing; an error unless it is the user's own closed folder.
std::optional<Error> checkFolder(const fs::path& folder, bool create) {
    // EEXIST is not an error: an existing folder is then judged by the checks below like a new
    // one; the umask can only narrow the 0700 mode further.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return pushError(LocalPushErrorCode::SocketFailed, "cannot make the push socket's folder: " + systemMessage());
    }
    struct stat status {};
    // lstat rather than stat, so a symbolic link at the folder's place is judged as a link and
    // refused by S_ISDIR instead of being followed.
    if (::lstat(folder.c_str(), &status) != 0) {
        return pushError(LocalPushErrorCode::NotListening, "the push socket's folder is missing");
    }
    // Any permission bit for group or others (mask 077) refuses the folder: 0700 passes, while
    // 0750 and 0711 do not.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        return pushError(LocalPushErrorCode::UnsafeLocation,
                         "the push socket's folder " + folder.string() + " is not the user's private folder");
    }
    return std::nullopt;
}

// sun_path needs room for the terminating NUL, so a path exactly its size is refused too; on Linux
// it holds 108 bytes, so 107 is the longest path accepted.
std::optional<sockaddr_un> socketAddress(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
    // Copies the NUL as well; the address was zero-initialized, so the rest of sun_path stays
    // zero.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool connectTo(int fd, const sockaddr_un& address) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        // Only an interrupted connect is retried; for any other failure the caller reads errno,
        // for example ENOENT or ECONNREFUSED.
        if (errno != EINTR) return false;
    }
}

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the peer's credentials as they were at connect time, or for the sender's
    // side, the listener's at the time it called listen.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE, which would
        // end the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Partial sends are normal on a stream socket, so the loop goes on with the remainder
        // until every byte is out.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

std::variant<Dictionary, std::string> readPushPayload(std::string_view text) {
    // The size is checked before parsing, so a 65537-byte payload is refused unread; exactly
    // kMaximumPushPayloadBytes is allowed.
    if (text.size() > kMaximumPushPayloadBytes) {
        return "the payload is larger than " + std::to_string(kMaximumPushPayloadBytes) + " bytes";
    }
    const auto json = parseJson(text);
    // Only a JSON object is taken; an array, a number and unreadable text all get the same reason.
    if (!json || !json->is_object()) return std::string("the payload is no JSON object");
    return *jsonToValue(*json).dictionary();
}

fs::path defaultPushSocketPath() {
    // A relative XDG_RUNTIME_DIR is ignored just like an unset one, so the socket's place never
    // depends on the current folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::path(runtime).is_absolute()) {
        return fs::path(runtime) / "vemora" / "push.socket";
    }
    // The user id in the folder name keeps users apart: uid 1000 gets a folder whose name ends in
    // "-1000".
    return fs::path("/tmp") / ("vemora-" + std::to_string(::getuid())) / "push.socket";
}

std::variant<std::unique_ptr<LocalPushListener>, Error> LocalPushListener::start(const fs::path& socket,
                                                                                 uid_t allowedUser,
                                                                                 Handlers handlers) {
    const auto address = socketAddress(socket);
    // Checked before anything is made on disk, so a path too long for sun_path leaves no folder or
    // lock behind.
    if (!address) return pushError(LocalPushErrorCode::UnsafeLocation, "the push socket's path is too long");
    // The folder is created when missing and must pass the owner and mode checks before the lock
    // or the socket is touched.
    if (auto error = checkFolder(socket.parent_path(), true)) return *error;

    // The lock beside the socket is held for the listener's life, so two starts at the same moment never both
    // take over a socket file left behind; the system lets it go with the process.
    const fs::path lockFile = socket.string() + ".lock";
    // O_NOFOLLOW makes the open fail when a symbolic link stands at the lock's place.
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return pushError(LocalPushErrorCode::SocketFailed, "cannot open the push socket's lock: " + systemMessage());
    // LOCK_NB: a lock held elsewhere fails at once with EWOULDBLOCK instead of waiting, and that
    // case is reported as AlreadyListening.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        const std::string reason = systemMessage();
        ::close(lock);
        if (held) return pushError(LocalPushErrorCode::AlreadyListening, "another instance of the app takes push payloads");
        return pushError(LocalPushErrorCode::SocketFailed, "cannot lock the push socket: " + reason);
    }
    // From here on, every failure must also close the lock, which fail does while passing the
    // error through.
    const auto fail = [lock](Error error) {
        ::close(lock);
        return error;
    };

    struct stat status {};
    // With the lock held, no other start that takes this lock can be probing or binding at the
    // same moment, so the probe and unlink below do not race one.
    if (::lstat(socket.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            return fail(pushError(LocalPushErrorCode::UnsafeLocation, "something else is at the push socket's place"));
        }
        // A socket file that accepts a connection belongs to a live listener; one that refuses it
        // is left over and gets removed. A failing socket() counts as no answer.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answered = probe >= 0 && connectTo(probe, *address);
        if (probe >= 0) ::close(probe);
        if (answered) {
            return fail(
                pushError(LocalPushErrorCode::AlreadyListening, "another instance of the app takes push payloads"));
        }
        ::unlink(socket.c_str());  // left by an instance that is gone
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(pushError(LocalPushErrorCode::SocketFailed, "cannot make the push socket: " + systemMessage()));
    }
    // EADDRINUSE here means something bound the path after the unlink, and it is reported as
    // another instance.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const bool taken = errno == EADDRINUSE;
        const std::string reason = systemMessage();
        ::close(fd);
        if (taken) {
            return fail(
                pushError(LocalPushErrorCode::AlreadyListening, "another instance of the app takes push payloads"));
        }
        return fail(pushError(LocalPushErrorCode::SocketFailed, "cannot bind the push socket: " + reason));
    }
    // The socket file is narrowed to the user after bind, with a backlog of 8 waiting connections
    // for run to take one by one; on failure the just-bound file is removed.
    if (::chmod(socket.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        const std::string reason = systemMessage();
        ::close(fd);
        ::unlink(socket.c_str());
        return fail(pushError(LocalPushErrorCode::SocketFailed, "cannot listen on the push socket: " + reason));
    }
    // Uses new because the constructor is private and std::make_unique could not call it.
    return std::unique_ptr<LocalPushListener>(
        new LocalPushListener(socket, fd, lock, allowedUser, std::move(handlers)));
}

bool LocalPushListener::isListening(const fs::path& socket) {
    auto& registry = listeningSockets();
    std::lock_guard lock(registry.mutex);
    // Looks up the normalized form, matching how the constructor stored it.
    return registry.sockets.contains(socket.lexically_normal().string());
}

LocalPushListener::LocalPushListener(fs::path socket, int listening, int lock, uid_t allowedUser, Handlers handlers)
    : socket_(std::move(socket)),
      listening_(listening),
      lock_(lock),
      allowedUser_(allowedUser),
      handlers_(std::move(handlers)) {
    struct stat status {};
    // The inode lets stop tell this listener's socket file from one that a later start put at the
    // same path.
    if (::lstat(socket_.c_str(), &status) == 0) socketInode_ = status.st_ino;
    // Without a pipe both ends are -1, and run and serve then poll only their socket.
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    {
        auto& registry = listeningSockets();
        std::lock_guard lock(registry.mutex);
        registry.sockets.insert(socket_.lexically_normal().string());
    }
    // The thread starts last, once every field that run and serve read is set.
    thread_ = std::thread([this] { run(); });
}

void LocalPushListener::stop() {
    // The flag is set before anything else, so a later call, such as the destructor's after an
    // explicit stop, does nothing.
    if (stopped_) return;
    stopped_ = true;
    if (wake_[1] >= 0) {
        const char wake = 'x';
        // The byte is never read, so the pipe stays readable and wakes both run's poll and a serve
        // poll that is waiting for request bytes.
        [[maybe_unused]] const auto written = ::write(wake_[1], &wake, 1);
    }
    // Joined before the descriptors are closed, so the thread never polls or reads a closed or
    // reused descriptor.
    if (thread_.joinable()) thread_.join();
    // The lock is not in this list: it is released only after the socket file is removed, below.
    for (int* fd : {&listening_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    {
        auto& registry = listeningSockets();
        std::lock_guard lock(registry.mutex);
        registry.sockets.erase(socket_.lexically_normal().string());
    }
    // Removes the socket file only while it is still this listener's.
    struct stat status {};
    // Unlinks only while the path's inode is still the one recorded at start; a file that another
    // listener made after this one's was replaced is left alone.
    if (::lstat(socket_.c_str(), &status) == 0 && status.st_ino == socketInode_) ::unlink(socket_.c_str());
    // Let go last, once the socket is gone.
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

LocalPushListener::~LocalPushListener() { stop(); }

void LocalPushListener::run() {
    for (;;) {
        pollfd fds[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // With no timeout the loop sleeps until a connection or a wake byte arrives; an
        // interrupted poll is retried, and any other poll failure ends the thread.
        if (::poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe, error or hang-up included, ends the loop before a waiting
        // connection is accepted.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, for example from a peer that already went away, is skipped and the loop
        // polls again.
        if (connection < 0) continue;
        // Connections are served one at a time on this thread, so a slow sender delays the next
        // one by up to the 2 s deadline.
        serve(connection);
        ::close(connection);
    }
}

void LocalPushListener::serve(int connection) {
    // Each refusal is printed and sent as one "refused: " line, which the sender's request turns
    // into PayloadRefused with the reason.
    const auto refuse = [connection](const std::string& reason) {
        writeLine("Push: refused a request: " + reason);
        sendAll(connection, "refused: " + reason + "\n");
    };
    const auto peer = peerUser(connection);
    // Checked before anything is read, so another user's bytes are never parsed; a peer whose user
    // cannot be read is refused too.
    if (!peer || *peer != allowedUser_) {
        refuse("it comes from another user");
        return;
    }

    std::string request;
    char buffer[8192];
    // One deadline for the whole request rather than for each read, so a sender trickling bytes
    // still runs out after 2 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPayloadWaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            refuse("it did not arrive whole within " + std::to_string(kPayloadWaitMs / 1000) + " s");
            return;
        }
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, static_cast<int>(left));
        // A poll failure other than an interrupt drops the connection unanswered; a timeout or an
        // interrupt loops back to the deadline check.
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if (fds[1].revents) return;  // stopping
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n < 0) {
            // EAGAIN is retried too, going back through poll before the next read.
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        // End of input, from the sender's SHUT_WR, marks the request as complete; the name and
        // payload are looked at only after it.
        if (n == 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        // A request up to 16 bytes over the payload limit passes here; readPushPayload then
        // applies the exact limit to the payload alone.
        if (request.size() > kMaximumRequestBytes) {
            refuse("the payload is larger than " + std::to_string(kMaximumPushPayloadBytes) + " bytes");
            return;
        }
    }

    // A connection that sends nothing only looks whether the app runs (another start of the app does).
    if (request.empty()) return;
    // show must be exactly "show\n": any further byte sends the request to the refusal branch.
    if (request == kShowRequest) {
        if (handlers_.show) handlers_.show();
    } else if (request.starts_with(kPushRequest) || request.starts_with(kOpenedRequest)) {
        const bool opened = request.starts_with(kOpenedRequest);
        // The name line is cut off by its own length: 5 bytes for push, 7 for opened.
        auto read = readPushPayload(
            std::string_view(request).substr(opened ? kOpenedRequest.size() : kPushRequest.size()));
        if (const auto* reason = std::get_if<std::string>(&read)) {
            refuse(*reason);
            return;
        }
        // A request whose handler is missing still gets "ok": the payload was valid and is
        // dropped.
        const auto& handler = opened ? handlers_.opened : handlers_.payload;
        if (handler) handler(std::move(std::get<Dictionary>(read)));
    } else {
        refuse("it is no request this app takes");
        return;
    }
    // Sent only after the handler has returned, so a sender's "ok" means the handler ran.
    sendAll(connection, "ok\n");
}

namespace {

// Sends one request to the app listening on `socket` and reads its answer.
std::optional<Error> request(std::string_view text, const fs::path& socket) {
    const auto address = socketAddress(socket);
    // Same length check as start, made before the folder is looked at.
    if (!address) return pushError(LocalPushErrorCode::UnsafeLocation, "the push socket's path is too long");
    // create is false, so the sender never makes the folder; a missing one means no app has
    // listened and is reported as NotListening with a plainer reason.
    if (auto error = checkFolder(socket.parent_path(), false)) {
        if (error->code == static_cast<int>(LocalPushErrorCode::NotListening)) {
            return pushError(LocalPushErrorCode::NotListening, "no app runs for this user");
        }
        return error;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return pushError(LocalPushErrorCode::SocketFailed, "cannot make a socket: " + systemMessage());
    // Closer closes the socket on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Both timeouts make a blocked send or read fail after 5 s instead of hanging on a listener
    // that stopped answering.
    const timeval wait{kAnswerWaitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    if (!connectTo(fd, *address)) {
        // A missing socket file and one nobody accepts on both mean that no app runs, not that the
        // socket failed.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            return pushError(LocalPushErrorCode::NotListening, "no app runs for this user");
        }
        return pushError(LocalPushErrorCode::SocketFailed, "cannot reach the running app: " + systemMessage());
    }
    const auto peer = peerUser(fd);
    // The listener's user must be this process's own; a socket bound by another user is refused
    // before any payload goes out.
    if (!peer || *peer != ::getuid()) {
        return pushError(LocalPushErrorCode::UnsafeLocation, "the push socket belongs to another user");
    }
    // SHUT_WR sends end of input, which is how the listener knows the request is whole.
    if (!sendAll(fd, text) || ::shutdown(fd, SHUT_WR) != 0) {
        // The app may have refused and closed before reading the request (another user, say): its answer is
        // still there to read.
        if (errno != EPIPE && errno != ECONNRESET) {
            return pushError(LocalPushErrorCode::SocketFailed, "cannot hand the request over: " + systemMessage());
        }
    }

    std::string answer;
    char buffer[256];
    // Reads until the listener closes, a timeout or error occurs, or at least 1024 bytes are in;
    // an answer cut there fails the comparisons below.
    while (answer.size() < 1024) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    // Only the exact text "ok\n" is success; an empty answer, as from a listener that stopped
    // mid-request, falls through to "did not answer".
    if (answer == "ok\n") return std::nullopt;
    if (answer.starts_with("refused: ")) {
        // 9 is the length of "refused: "; one trailing line feed is dropped, so "refused: too
        // big\n" gives "too big".
        std::string reason = answer.substr(9);
        if (!reason.empty() && reason.back() == '\n') reason.pop_back();
        return pushError(LocalPushErrorCode::PayloadRefused, "the running app refused it: " + reason);
    }
    return pushError(LocalPushErrorCode::SocketFailed, "the running app did not answer");
}

}  // namespace

std::optional<Error> sendPushPayload(std::string_view payload, const fs::path& socket, PushHandOver how) {
    // The payload is checked here first, so a too-large or non-object payload fails with
    // PayloadRefused without contacting the app.
    if (const auto read = readPushPayload(payload); const auto* reason = std::get_if<std::string>(&read)) {
        return pushError(LocalPushErrorCode::PayloadRefused, *reason);
    }
    // Arrived uses the push request and Opened the opened one; the payload text follows its line
    // unchanged.
    std::string text(how == PushHandOver::Opened ? kOpenedRequest : kPushRequest);
    text += payload;
    return request(text, socket);
}

// A show request has no body, and going through request gives it the same folder, user and answer
// checks.
std::optional<Error> askToShow(const fs::path& socket) { return request(kShowRequest, socket); }

}  // namespace platform
