// Request bodies and stream tasks of the URL session.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/net/URLSession.h"
#include "support/Simulation.h"
#include "support/standins/ServerThread.h"

using namespace platform;
using testing_support::Simulation;

namespace {

// A server on 127.0.0.1 that records request bodies and sends a body in pieces the test hands it.
class PieceServer {
public:
    // Registers every handler on server_ before serving_.start; port 0 goes to start, and url()
    // reads back the port actually in use through serving_.port().
    PieceServer() {
        // A pool of four workers lets a /pieces handler sit blocked waiting for pieces while other
        // requests on other connections are still answered.
        server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
        // Each connection carries a single request and is then closed, so every request in a test
        // arrives on a connection of its own.
        server_.set_keep_alive_max_count(1);
        // Records "METHOD Content-Type body" under mutex_, because handlers run on pool threads
        // while the test reads bodies(); a POST of {} as application/json is kept as "POST
        // application/json {}".
        const auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                bodies_.push_back(req.method + " " + req.get_header_value("Content-Type") + " " + req.body);
            }
            res.set_content("taken", "text/plain");
        };
        server_.Post("/echo", echo);
        server_.Patch("/echo", echo);
        server_.Put("/echo", echo);
        // A 307 pointing at /pieces, so a client that follows it lands on the piece stream; the
        // stream test checks the final address is /pieces.
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 307;
            res.set_header("Location", "/pieces");
        });
        server_.Get("/pieces", [this](const httplib::Request&, httplib::Response& res) {
            // httplib calls this provider again after each piece; each call blocks on changed_
            // until a piece is queued or stopping_ is set. An empty queue after the wait can only
            // mean stopping, and returning false then drops the response. An empty piece ends the
            // chunked body with sink.done(). Otherwise the write's result is returned, so a client
            // that went away ends the provider.
            res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
                if (pieces_.empty()) return false;
                const std::string piece = pieces_.front();
                pieces_.pop_front();
                // The lock is released before the socket write, so send() and the destructor are
                // never held up behind a slow write.
                lock.unlock();
                if (piece.empty()) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), piece.size());
            });
        });
        serving_.start(server_, 0, "piece server");
    }

    // stopping_ is set and every waiting provider woken before serving_.stop(), so no provider is
    // left blocked in its wait while the server shuts down.
    ~PieceServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        serving_.stop();
    }

    URL url(const std::string& path) const { return *URL::make("http://127.0.0.1:" + std::to_string(serving_.port()) + path); }

    // Sends `piece` to the open stream; an empty piece ends the body properly.
    void send(std::string piece) {
        {
            std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(piece));
        }
        // Notified after the lock is released; the provider's wait predicate sees the new piece
        // under mutex_.
        changed_.notify_all();
    }

    // Returns a copy taken under the lock, so the caller can compare it while handlers keep
    // running.
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    httplib::Server server_;
    testing_support::ServerThread serving_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // stopping_, pieces_ and bodies_ are read and written only while mutex_ is held.
    bool stopping_ = false;
    std::deque<std::string> pieces_;
    std::vector<std::string> bodies_;
};

}  // namespace

TEST(URLSessionBody, SentWithItsMethodAndContentType) {
    Simulation sim;
    PieceServer server;
    const auto session = URLSession::make(URLSessionConfiguration{});
    int done = 0;
    // Sends one request per method in turn and waits for each completion, so bodies_ ends up in
    // the order POST, PATCH, PUT.
    for (const char* method : {"POST", "PATCH", "PUT"}) {
        URLRequest request(server.url("/echo"));
        request.httpMethod = method;
        request.headers.emplace_back("Content-Type", "application/json");
        // The non-ASCII key checks that UTF-8 bytes of the body reach the server unchanged; for
        // PATCH the body is {"m":"PATCH","ø":[1,2]}.
        const std::string body = std::string(R"({"m":")") + method + "\",\"ø\":[1,2]}";
        request.httpBody = Data(body.begin(), body.end());
        session->dataTask(request, [&done](auto body, auto response, auto error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(response->statusCode, 200);
            EXPECT_EQ(std::string(body->begin(), body->end()), "taken");
            ++done;
        })->resume();
        ASSERT_TRUE(sim.waitUntil([&] { return done == 1; }));
        // Reset so the next iteration's waitUntil waits for that request's own completion.
        done = 0;
    }
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{
                                   R"(POST application/json {"m":"POST","ø":[1,2]})",
                                   R"(PATCH application/json {"m":"PATCH","ø":[1,2]})",
                                   R"(PUT application/json {"m":"PUT","ø":[1,2]})",
                               }));
}

TEST(URLSessionStream, PiecesArriveInOrderAsTheyComeThenTheCompletion) {
    Simulation sim;
    PieceServer server;
    const auto session = URLSession::make(URLSessionConfiguration{});
    std::vector<std::string> events;
    std::optional<std::string> finalAddress;
    bool onSessionQueue = true;
    URLRequest request(server.url("/moved"));
    request.headers.emplace_back("Accept", "text/event-stream");
    const auto task = session->streamTask(
        request,
        [&](const HTTPURLResponse& response, Data piece) {
            // Accumulates over every piece: one call off the delegate queue leaves it false for
            // good.
            onSessionQueue = onSessionQueue && session->delegateQueue().isCurrent();
            EXPECT_EQ(response.statusCode, 200);
            EXPECT_EQ(response.value("Content-Type"), "text/event-stream");
            finalAddress = response.url.path();
            events.emplace_back(piece.begin(), piece.end());
        },
        [&](auto body, auto response, auto error) {
            EXPECT_FALSE(error);
            ASSERT_TRUE(body);
            // The pieces were already handed to the piece callback, so the completion's body is
            // present but empty.
            EXPECT_TRUE(body->empty());
            EXPECT_EQ(response->statusCode, 200);
            events.push_back("<end>");
        });
    task->resume();

    // Each piece is handed on before the next one is even sent.
    for (const std::string piece : {"event: put\n", "data: 1\n\n", "event: keep-alive\ndata: null\n\n"}) {
        const std::size_t before = events.size();
        server.send(piece);
        ASSERT_TRUE(sim.waitUntil([&] { return events.size() > before; }));
    }
    // Checks the joined text rather than one event per piece, so a piece that arrives split over
    // several callbacks still passes.
    std::string joined;
    for (const auto& event : events) joined += event;
    EXPECT_EQ(joined, "event: put\ndata: 1\n\nevent: keep-alive\ndata: null\n\n");
    EXPECT_EQ(finalAddress, "/pieces");

    // The empty piece makes the provider call sink.done(), which ends the body and lets the
    // completion append "<end>".
    server.send("");
    ASSERT_TRUE(sim.waitUntil([&] { return !events.empty() && events.back() == "<end>"; }));
    EXPECT_TRUE(onSessionQueue);
}

TEST(URLSessionStream, CancelEndsAStreamThatNeverEnds) {
    Simulation sim;
    PieceServer server;
    const auto session = URLSession::make(URLSessionConfiguration{});
    std::size_t pieces = 0;
    std::optional<Error> ended;
    const auto task = session->streamTask(
        URLRequest(server.url("/pieces")), [&](const HTTPURLResponse&, Data) { ++pieces; },
        [&](auto, auto, auto error) { ended = error.value_or(Error{"none", 0, ""}); });
    task->resume();
    server.send("data: 1\n\n");
    ASSERT_TRUE(sim.waitUntil([&] { return pieces == 1; }));
    // The server never sends an ending piece here, so only the cancel can end the task; the
    // server's destructor later releases the blocked provider.
    task->cancel();
    ASSERT_TRUE(sim.waitUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->code, static_cast<int>(URLErrorCode::Cancelled));
}
