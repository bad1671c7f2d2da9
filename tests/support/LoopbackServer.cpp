/*
 * Serves test HTTP routes on loopback through httplib. One catch-all GET handler records each
 * request, looks its path up in a map of shared Route objects, and answers according to the
 * route's kind. Each setter replaces the map entry under the mutex, so a change applies to
 * requests that look the route up afterwards. Waiting routes block on releaseSignal_, which
 * answerHeld, answerHeldOne and release() wake; released_ stays set once release() has run. A
 * second raw-socket listener, started lazily by droppingUrl and stopped through a wake pipe,
 * records requests and closes them without answering.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <httplib.h>

#include "SourcePaths.h"

namespace testing_support {

namespace {

// Splits at the first '?': "/a?b=1" gives "/a" and "b=1". Without a '?' the query is empty, and
// "/a?" also gives an empty query.
std::pair<std::string, std::string> splitTarget(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {std::string(target), {}};
    return {std::string(target.substr(0, question)), std::string(target.substr(question + 1))};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values,
        // which it does not accept.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string readFixture(const std::string& name) {
    const std::string path = std::string(VEMORA_FIXTURES) + "/" + name;
    // Binary mode returns the file's bytes unchanged; a file that cannot be opened throws rather
    // than serving an empty body.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A listening socket on 127.0.0.1 with a port of the system's choice; -1 when that fails.
int bindLoopback(int& port, bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, and getsockname reads the chosen port back. With listening
    // false the socket is only bound, which refusedUrl uses to get a free port. On any failure the
    // descriptor is closed and the port is left unchanged.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 16) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Reads a request head from `fd` (up to the blank line, with a bound on time and size) and parses it.
RecordedRequest readRequestHead(int fd) {
    std::string head;
    char buffer[1024];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Reading stops at the blank line ending the head, at 64 KiB, after two seconds, or when the
    // peer closes. Poll's 100 ms timeout lets the deadline be checked even while no bytes arrive.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    std::istringstream lines(head);
    std::string line;
    if (std::getline(lines, line)) {
        std::istringstream first(line);
        std::string target;
        // "GET /x?y HTTP/1.1" splits at whitespace into method "GET" and target "/x?y". An empty
        // head leaves every field empty.
        first >> request.method >> target;
        std::tie(request.path, request.query) = splitTarget(target);
    }
    // getline keeps the '\r' of each CRLF line, so the blank line ending the head reads as "\r".
    while (std::getline(lines, line) && line != "\r" && !line.empty()) {
        if (line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    return request;
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
    // A linear scan in arrival order, so with a repeated header the first one wins.
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

// One path's configured answer. Kind picks the handler branch, and each branch reads only the
// fields it needs. The route is shared between the map and running handlers, so a route replaced
// during a response stays alive for that response.
struct LoopbackServer::Route {
    enum class Kind { Fixed, Delayed, Held, Stall, Trickle, Flood };
    std::vector<std::pair<std::string, std::string>> headers;
    Kind kind = Kind::Fixed;
    int status = 200;
    std::string body;
    std::string contentType;
    double seconds = 0;
    // Used only by Stall, as the body length the client is told to expect.
    std::size_t announcedLength = 0;
    // A held route's answer may go (guarded by the server's mutex).
    bool answered = false;
    // Held requests in the order they came, and how many of the first of them may have their answer.
    std::size_t arrived = 0;
    std::size_t letGo = 0;
};

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
    // One request per connection: the client never keeps an idle connection that would delay shutdown.
    server_->set_keep_alive_max_count(1);
    // The pattern matches every path, so each GET is recorded here before the route lookup,
    // including those that end in 404.
    server_->Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        std::tie(recorded.path, recorded.query) = splitTarget(req.target);
        for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
        const std::string path = recorded.path;
        record(std::move(recorded));

        std::shared_ptr<Route> route;
        {
            std::lock_guard lock(mutex_);
            if (auto found = routes_.find(path); found != routes_.end()) route = found->second;
        }
        if (!route) {
            res.status = 404;
            res.set_content("<html><body>Not Found</body></html>", "text/html");
            return;
        }
        switch (route->kind) {
            case Route::Kind::Delayed:
                // A Delayed route waits `seconds` first. If release() comes sooner, the handler
                // returns with nothing filled in. Otherwise it falls through, and the kind check
                // skips the Held wait, so it answers as Fixed does.
                if (waitOrRelease(route->seconds)) return;
                [[fallthrough]];
            case Route::Kind::Held:
                if (route->kind == Route::Kind::Held) {
                    std::unique_lock lock(mutex_);
                    // Each held request takes the next place number. It may answer once answered
                    // is set or letGo exceeds its place. Example: with places 0, 1 and 2, two
                    // answerHeldOne calls make letGo 2, so places 0 and 1 answer and place 2 keeps
                    // waiting.
                    const std::size_t place = route->arrived++;
                    const auto mayAnswer = [&] { return route->answered || place < route->letGo; };
                    releaseSignal_.wait(lock, [&] { return mayAnswer() || released_; });
                    // Woken only by release(), the request returns without filling the response.
                    if (!mayAnswer()) return;
                }
                [[fallthrough]];
            case Route::Kind::Fixed:
                res.status = route->status;
                for (const auto& [name, value] : route->headers) res.set_header(name, value);
                res.set_content(route->body, route->contentType);
                return;
            case Route::Kind::Stall:
                res.status = route->status;
                // The announced length is always above the partial body's size, so httplib asks
                // for more at offset body.size(). That call waits for release() and returns false,
                // which ends the response.
                res.set_content_provider(
                    route->announcedLength, "application/octet-stream",
                    [this, route](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // Writes the rest of the body past `offset`; with "abc", offset 0 writes
                        // three bytes.
                        if (offset < route->body.size()) {
                            return sink.write(route->body.data() + offset, route->body.size() - offset);
                        }
                        waitOrRelease(-1);
                        return false;
                    });
                return;
            case Route::Kind::Trickle:
                res.status = route->status;
                res.set_chunked_content_provider("application/octet-stream",
                                                 [this, route](std::size_t, httplib::DataSink& sink) {
                                                     if (!sink.write("x", 1)) return false;
                                                     return !waitOrRelease(route->seconds);
                                                 });
                return;
            case Route::Kind::Flood:
                res.status = route->status;
                res.set_chunked_content_provider(route->contentType, [](std::size_t, httplib::DataSink& sink) {
                    // Each call writes 64 KiB of spaces and continues as long as the write
                    // succeeds.
                    static const std::string filler(64 * 1024, ' ');
                    return sink.write(filler.data(), filler.size());
                });
                return;
        }
    });

    // The handler is registered before serving starts, so no request arrives without it.
    serving_.start(*server_, 0, "loopback server");
}

LoopbackServer::~LoopbackServer() {
    // release() comes first so handlers waiting in held, delayed, stall or trickle routes return
    // before the server is stopped. The drop thread is woken and joined before its descriptors are
    // closed.
    release();
    serving_.stop();
    if (dropThread_.joinable()) {
        const char wake = 'x';
        // One byte on the wake pipe makes the drop listener's poll report an event on it, and the
        // thread returns.
        [[maybe_unused]] const auto written = ::write(dropWake_[1], &wake, 1);
        dropThread_.join();
    }
    for (int fd : {dropSocket_, dropWake_[0], dropWake_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

std::string LoopbackServer::url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(serving_.port()) + std::string(pathAndQuery);
}

void LoopbackServer::serve(const std::string& path, int status, std::string body, std::string contentType) {
    // Each setter builds a new Route and replaces any earlier one for the path. Requests already
    // running keep the route they looked up.
    auto route = std::make_shared<Route>();
    route->status = status;
    route->body = std::move(body);
    route->contentType = std::move(contentType);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::redirect(const std::string& path, const std::string& location, int status) {
    auto route = std::make_shared<Route>();
    route->status = status;
    // A redirect has an empty body and is answered through the Fixed branch with its "Location"
    // header.
    route->headers.emplace_back("Location", location);
    route->contentType = "text/plain";
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::serveFixture(const std::string& path, const std::string& name, int status,
                                  std::string contentType) {
    serve(path, status, readFixture(name), std::move(contentType));
}

void LoopbackServer::delayHeaders(const std::string& path, double seconds, int status, std::string body,
                                  std::string contentType) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Kind::Delayed;
    route->seconds = seconds;
    route->status = status;
    route->body = std::move(body);
    route->contentType = std::move(contentType);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::hold(const std::string& path, int status, std::string body, std::string contentType) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Kind::Held;
    route->status = status;
    route->body = std::move(body);
    route->contentType = std::move(contentType);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::answerHeld(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        // Unknown paths are ignored. Answered stays set, so later requests to this route answer
        // without waiting.
        if (auto found = routes_.find(path); found != routes_.end()) found->second->answered = true;
    }
    releaseSignal_.notify_all();
}

void LoopbackServer::answerHeldOne(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        // Each call lets one more place through. Calls made before requests arrive still count, so
        // with letGo 1 the first request to arrive answers at once.
        if (auto found = routes_.find(path); found != routes_.end()) ++found->second->letGo;
    }
    releaseSignal_.notify_all();
}

void LoopbackServer::stall(const std::string& path, std::string partialBody, std::size_t announcedLength) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Kind::Stall;
    route->body = std::move(partialBody);
    // Body "abc" with announcedLength 2 becomes 4, so the client always waits for at least one
    // byte past the partial body.
    route->announcedLength = std::max(announcedLength, route->body.size() + 1);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::trickle(const std::string& path, double intervalSeconds) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Kind::Trickle;
    route->seconds = intervalSeconds;
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::serveEncoded(const std::string& path, std::string body, const std::string& encoding,
                                  std::string contentType) {
    auto route = std::make_shared<Route>();
    route->headers.emplace_back("Content-Encoding", encoding);
    route->body = std::move(body);
    route->contentType = std::move(contentType);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void LoopbackServer::flood(const std::string& path, std::string contentType) {
    auto route = std::make_shared<Route>();
    route->kind = Route::Kind::Flood;
    route->contentType = std::move(contentType);
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

std::string LoopbackServer::droppingUrl(std::string_view pathAndQuery) {
    std::lock_guard lock(mutex_);
    // The listener, pipe and thread are created once, under the mutex; later calls return
    // addresses on the same port.
    if (dropSocket_ < 0) {
        dropSocket_ = bindLoopback(dropPort_, true);
        if (dropSocket_ < 0 || ::pipe2(dropWake_, O_CLOEXEC) != 0) {
            throw std::runtime_error("loopback server: cannot open the dropping listener");
        }
        dropThread_ = std::thread([this] { runDropListener(); });
    }
    return "http://127.0.0.1:" + std::to_string(dropPort_) + std::string(pathAndQuery);
}

std::string LoopbackServer::refusedUrl(std::string_view pathAndQuery) {
    int port = 0;
    // Nothing holds the port after close, so connections to it are refused unless something else
    // binds it.
    const int fd = bindLoopback(port, false);
    if (fd < 0) throw std::runtime_error("loopback server: cannot find a free port");
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + std::string(pathAndQuery);
}

void LoopbackServer::runDropListener() {
    for (;;) {
        // Waits on the listening socket and the wake pipe together. EINTR retries, another poll
        // error ends the thread, and any event on the pipe ends it too.
        pollfd fds[2] = {{dropSocket_, POLLIN, 0}, {dropWake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int connection = ::accept4(dropSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // The head is recorded, then the connection is shut down both ways and closed without any
        // response bytes.
        record(readRequestHead(connection));
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    releaseSignal_.notify_all();
}

void LoopbackServer::record(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

bool LoopbackServer::waitOrRelease(double seconds) {
    std::unique_lock lock(mutex_);
    // A negative `seconds` waits without limit. wait_for with a predicate returns the predicate's
    // value, so the result is true only when released_ is set. Since released_ never goes back to
    // false, each wait after release() ends at once.
    if (seconds < 0) {
        releaseSignal_.wait(lock, [this] { return released_; });
        return true;
    }
    return releaseSignal_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return released_; });
}

}  // namespace testing_support
