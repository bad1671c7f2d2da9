#pragma once
// An HTTP server on 127.0.0.1 for tests, on a port of its own, running on its own threads from construction to
// destruction. Each path gets a behaviour: a fixed response, a fixture file, or a misbehaviour (late headers, a
// stall after part of the body, an endless trickle, no answer until the test lets it). Paths without one answer 404. Every request that reaches
// it is recorded, so a test can also check that none was made.
//
// Stalls, trickles and held answers hold their connection until the server is destroyed (or `release()`), so tearing the
// server down never hangs on them.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

struct RecordedRequest {
    std::string method;
    // The path as it was sent, without the query.
    std::string path;
    // The text after "?" as it was sent; empty without one.
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (compared without regard to case), or empty.
    std::string header(std::string_view name) const;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return serving_.port(); }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string url(std::string_view pathAndQuery) const;

    // Answers `path` with `status`, the content type and the body.
    void serve(const std::string& path, int status, std::string body,
               std::string contentType = "application/json");
    // Answers `path` with a redirect to `location`.
    void redirect(const std::string& path, const std::string& location, int status = 302);
    // Answers `path` with the file `name` of tests/fixtures.
    void serveFixture(const std::string& path, const std::string& name, int status = 200,
                      std::string contentType = "application/json");
    // Answers `path` as `serve` does, but only after `seconds` (nothing is sent before).
    void delayHeaders(const std::string& path, double seconds, int status, std::string body,
                      std::string contentType = "application/json");
    // Accepts requests for `path` and answers nothing until `answerHeld(path)`, then answers as `serve` does
    // (a connection that never answers, unless the test lets it).
    void hold(const std::string& path, int status, std::string body, std::string contentType = "application/json");
    // Lets the requests `hold` keeps for `path` have their answer, and answers later ones at once.
    void answerHeld(const std::string& path);
    // Lets the earliest request `hold` keeps for `path` that has not been let go yet have its answer; the others
    // stay held (a slow server answering in the order asked).
    void answerHeldOne(const std::string& path);
    // Sends the headers (announcing `announcedLength` bytes) and `partialBody`, then nothing more.
    void stall(const std::string& path, std::string partialBody, std::size_t announcedLength = 1000);
    // Sends the headers, then one byte every `intervalSeconds`, without end.
    void trickle(const std::string& path, double intervalSeconds);
    // Answers `path` with `body` sent as it is under the header "Content-Encoding: <encoding>" (a body the
    // client is to decompress).
    void serveEncoded(const std::string& path, std::string body, const std::string& encoding,
                      std::string contentType = "application/octet-stream");
    // Sends the headers, then a body without end, as fast as the client reads it.
    void flood(const std::string& path, std::string contentType = "application/octet-stream");

    // An address on a second listener of this server that reads each request and closes the connection
    // without an answer. Those requests are recorded too.
    std::string droppingUrl(std::string_view pathAndQuery);
    // An address on 127.0.0.1 where nothing listens (connections are refused).
    static std::string refusedUrl(std::string_view pathAndQuery);

    // Every request received so far, in order.
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;

    // Lets every stalled or trickling response end (its connection is closed).
    void release();

private:
    struct Route;
    void record(RecordedRequest request);
    // Waits until `seconds` pass or the server is released; true when released.
    bool waitOrRelease(double seconds);
    void runDropListener();

    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable releaseSignal_;
    bool released_ = false;
    std::map<std::string, std::shared_ptr<Route>> routes_;
    std::vector<RecordedRequest> requests_;

    int dropSocket_ = -1;
    int dropPort_ = 0;
    int dropWake_[2] = {-1, -1};
    std::thread dropThread_;
};

}  // namespace testing_support
