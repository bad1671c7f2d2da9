/*
 * Exercises the URL session's data tasks against a loopback server: bodies and statuses are passed
 * through, requests go out as written, redirects are followed, completions run on the session's
 * queue, time-outs reach the HTTP library's settings, transport errors are reported, and one task
 * or all transfers can be cancelled. Fetch starts a task when it is built and has its completion
 * fill a shared Outcome. wait() lets the Simulation run until that completion has run, then
 * returns a copy. Every test builds its own Simulation and server, and those live for the whole
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionTesting.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Data;
using platform::DataTask;
using platform::DispatchQueue;
using platform::Error;
using platform::HTTPURLResponse;
using platform::URL;
using platform::URLErrorCode;
using platform::URLRequest;
using platform::URLSession;
using platform::URLSessionConfiguration;
using testing_support::LoopbackServer;
using testing_support::Simulation;

namespace {

// Filled in by a Fetch completion; the optionals tell an absent body, response or error apart from
// an empty one.
struct Outcome {
    int calls = 0;
    bool onSessionQueue = false;
    // Starts true and is overwritten by the completion, so it stays true only while no completion
    // has run.
    bool onMainQueue = true;
    std::optional<Data> body;
    std::optional<HTTPURLResponse> response;
    std::optional<Error> error;
    // Real time, in seconds, from the Fetch's construction to its completion running.
    double seconds = 0;

    // An absent body reads as "<no body>", so it never compares equal to an expected empty body.
    std::string text() const { return body ? std::string(body->begin(), body->end()) : "<no body>"; }
    // 0 when there is no error, so a successful fetch fails any check for an error code.
    int code() const { return error ? error->code : 0; }
};

URL makeURL(const std::string& text) {
    auto url = URL::make(text);
    // A failed parse is reported with the text that failed, which names the bad address in the
    // test output.
    EXPECT_TRUE(url) << text;
    return *url;
}

struct Fetch {
    // Shared with the completion, which keeps it alive, so a temporary Fetch such as
    // Fetch(...).wait(sim) can still be filled and read.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    std::shared_ptr<DataTask> task;

    Fetch(URLSession& session, const URLRequest& request) {
        const auto started = std::chrono::steady_clock::now();
        // The session is captured by reference, so it must outlive the completion; started fixes
        // the zero point for Outcome::seconds.
        task = session.dataTask(request, [outcome = outcome, &session, started](auto body, auto response, auto error) {
            ++outcome->calls;
            // Both queue checks run inside the completion, which is the only place they mean
            // anything.
            outcome->onSessionQueue = session.delegateQueue().isCurrent();
            outcome->onMainQueue = DispatchQueue::main().isCurrent();
            outcome->body = std::move(body);
            outcome->response = std::move(response);
            outcome->error = std::move(error);
            outcome->seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        });
        task->resume();
    }
    Fetch(URLSession& session, const std::string& url) : Fetch(session, URLRequest(makeURL(url))) {}

    // Runs the queues until the completion ran (the transfer itself is real I/O).
    Outcome wait(Simulation& sim, double realSeconds = 20) {
        // Waits at most realSeconds of real time; drain() then runs whatever else is queued, so
        // the returned copy reflects a settled state.
        EXPECT_TRUE(sim.waitUntil([this] { return outcome->calls > 0; }, realSeconds)) << "no completion";
        sim.drain();
        return *outcome;
    }
};

// Both arguments are in seconds; the tests pass small values so that time-outs end within the
// test.
std::shared_ptr<URLSession> sessionWith(double requestTimeout, double resourceTimeout) {
    return URLSession::make(URLSessionConfiguration{requestTimeout, resourceTimeout});
}

}  // namespace

TEST(URLSession, PassesBodyAndStatusThroughWhateverTheStatus) {
    Simulation sim;
    LoopbackServer server;
    struct Case {
        int status;
        std::string body;
        std::string contentType;
    };
    const Case cases[] = {
        {200, R"([{"id":1}])", "application/json"},
        {500, R"({"error":"boom"})", "application/json"},
        {404, "<html>missing</html>", "text/html"},
        {200, "", "application/json"},  // an empty body is a body, not a missing one
    };
    auto session = sessionWith(5, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // serve() is called again for each case, so every fetch of /feed sees that case's status,
        // body and type.
        server.serve("/feed", c.status, c.body, c.contentType);
        const auto outcome = Fetch(*session, server.url("/feed")).wait(sim);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.body);
        EXPECT_EQ(outcome.text(), c.body);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, c.status);
        // The header lookup ignores case: "content-TYPE" finds the Content-Type header.
        EXPECT_EQ(outcome.response->value("content-TYPE").value_or(""), c.contentType);
        // Without a redirect, the response reports the address that was asked for.
        EXPECT_EQ(outcome.response->url.absoluteString(), server.url("/feed"));
    }
}

TEST(URLSession, SendsAGetWithTheQueryAsWrittenAndTheRequestHeaders) {
    Simulation sim;
    LoopbackServer server;
    server.serve("/feed", 200, "[]");
    URLRequest request(makeURL(server.url("/feed?w=300&key=a%20b")));
    request.headers = {{"Icy-MetaData", "1"}};
    Fetch(URLSession::shared(), request).wait(sim);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/feed");
    // The query reaches the server exactly as written; "%20" is neither decoded nor encoded again.
    EXPECT_EQ(requests[0].query, "w=300&key=a%20b");
    EXPECT_EQ(requests[0].header("Icy-MetaData"), "1");
}

TEST(URLSession, FollowsRedirectsAndReportsTheFinalAddress) {
    Simulation sim;
    LoopbackServer server;
    server.redirect("/old", server.url("/new"));
    server.serve("/new", 200, "[1]");
    // The shared session is used, which also shows that it follows redirects.
    const auto outcome = Fetch(URLSession::shared(), server.url("/old")).wait(sim);
    EXPECT_EQ(outcome.text(), "[1]");
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    // After a redirect, the response's URL is the final address, not the one requested.
    EXPECT_EQ(outcome.response->url.absoluteString(), server.url("/new"));
}

TEST(URLSession, CompletionsRunOnTheSessionsOwnSerialQueue) {
    Simulation sim;
    LoopbackServer server;
    server.serve("/a", 200, "a");
    auto session = sessionWith(5, 10);
    Fetch own(*session, server.url("/a"));
    Fetch shared(URLSession::shared(), server.url("/a"));
    EXPECT_TRUE(own.wait(sim).onSessionQueue);
    EXPECT_FALSE(own.outcome->onMainQueue);
    EXPECT_TRUE(shared.wait(sim).onSessionQueue);
    // The own session and the shared one each have their own delegate queue, and the own session's
    // queue is serial.
    EXPECT_NE(&session->delegateQueue(), &URLSession::shared().delegateQueue());
    EXPECT_EQ(session->delegateQueue().kind(), DispatchQueue::Kind::Serial);
}

TEST(URLSession, ADefaultSessionWaitsThirtySecondsForDataAndSixtyForTheWholeTransfer) {
    Simulation sim;
    // A session made with a default configuration, and the shared session, both start from 30 s of
    // waiting for data and 60 s for the whole transfer.
    EXPECT_EQ(URLSession::shared().configuration().requestTimeout, 30.0);
    EXPECT_EQ(URLSession::shared().configuration().resourceTimeout, 60.0);
    EXPECT_EQ(URLSessionConfiguration{}.requestTimeout, 30.0);
    EXPECT_EQ(URLSessionConfiguration{}.resourceTimeout, 60.0);

    // What the transfer handed to the HTTP library.
    LoopbackServer server;
    server.serve("/feed", 200, "[]");
    Fetch fetch(URLSession::shared(), server.url("/feed"));
    fetch.wait(sim);
    // Read after the completion, from the settings the task handed to the HTTP library; seconds
    // arrive as milliseconds, so 30 s becomes 30'000.
    const auto settings = fetch.task->transferSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->connectTimeoutMs, 30'000);
    EXPECT_EQ(settings->idleTimeoutMs, 30'000);
    EXPECT_EQ(settings->timeoutMs, 60'000);
    EXPECT_TRUE(settings->verifyPeer);
    EXPECT_EQ(settings->verifyHost, 2);
}

TEST(URLSession, RequestTimeOutsOverrideTheSessions) {
    Simulation sim;
    LoopbackServer server;
    server.serve("/feed", 200, "[]");
    URLRequest request(makeURL(server.url("/feed")));
    // A request's own values replace the session's: 12.5 s becomes 12'500 ms for both connect and
    // idle, and 90 s becomes the 90'000 ms total.
    request.timeoutInterval = 12.5;
    request.resourceTimeout = 90;
    Fetch fetch(URLSession::shared(), request);
    fetch.wait(sim);
    const auto settings = fetch.task->transferSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->connectTimeoutMs, 12'500);
    EXPECT_EQ(settings->idleTimeoutMs, 12'500);
    EXPECT_EQ(settings->timeoutMs, 90'000);
}

TEST(URLSession, TimesOutWhenNoMoreDataComes) {
    Simulation sim;
    LoopbackServer server;
    // /stall sends a partial body and then nothing; /late holds back its headers for 30 s. With a
    // 1 s request time-out and a 30 s resource time-out, both should end after about a second.
    server.stall("/stall", "[{\"id\":");
    server.delayHeaders("/late", 30, 200, "[]");
    auto session = sessionWith(1, 30);
    for (const char* path : {"/stall", "/late"}) {
        SCOPED_TRACE(path);
        const auto outcome = Fetch(*session, server.url(path)).wait(sim);
        EXPECT_EQ(outcome.code(), static_cast<int>(URLErrorCode::TimedOut));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, platform::kURLErrorDomain);
        // The description names the method and the full address; these addresses carry no query.
        EXPECT_EQ(outcome.error->description, "The request timed out (GET " + server.url(path) + ").");
        EXPECT_FALSE(outcome.body);
        // A partial body that arrived before the time-out is not handed on, and neither is a
        // response.
        EXPECT_FALSE(outcome.response);
        // The one-second wait for data ended it, counted from the last bytes, long before the resource time-out.
        EXPECT_GE(outcome.seconds, 0.9);
        EXPECT_LT(outcome.seconds, 4);
    }
}

TEST(URLSession, ASlowButLiveTransferEndsAtTheResourceTimeOut) {
    Simulation sim;
    LoopbackServer server;
    // The server keeps sending data bit by bit, so only the 3 s resource time-out can end the
    // transfer.
    server.trickle("/slow", 0.1);
    auto session = sessionWith(1, 3);
    const auto outcome = Fetch(*session, server.url("/slow")).wait(sim);
    EXPECT_EQ(outcome.code(), static_cast<int>(URLErrorCode::TimedOut));
    EXPECT_FALSE(outcome.body);
    // Data kept coming, so the one-second wait for data never ran out.
    EXPECT_GE(outcome.seconds, 2.9);
    EXPECT_LT(outcome.seconds, 10);
}

TEST(URLSession, TransportErrorsHaveAKindAndADescriptionNamingTheAddressWithoutItsQuery) {
    Simulation sim;
    LoopbackServer server;
    struct Case {
        std::string url;
        URLErrorCode code;
        std::string description;
    };
    const auto refused = LoopbackServer::refusedUrl("/feed?key=secret");
    const auto dropping = server.droppingUrl("/feed?key=secret");
    // Cuts at the first '?': ".../feed?key=secret" becomes ".../feed". Without a '?', find gives
    // npos and the whole text is kept.
    const auto withoutQuery = [](const std::string& url) { return url.substr(0, url.find('?')); };
    const Case cases[] = {
        {refused, URLErrorCode::CannotConnectToHost,
         "Could not connect to the server (GET " + withoutQuery(refused) + ")."},
        {dropping, URLErrorCode::NetworkConnectionLost,
         "The network connection was lost (GET " + withoutQuery(dropping) + ")."},
        // A name under .invalid never resolves.
        {"http://feeds.vemora.invalid/feed?key=secret", URLErrorCode::CannotFindHost,
         "A server with the specified hostname could not be found (GET http://feeds.vemora.invalid/feed)."},
        {"ftp://127.0.0.1/feed?key=secret", URLErrorCode::UnsupportedURL, "unsupported URL"},
        {"/feeds/channels.json?key=secret", URLErrorCode::UnsupportedURL, "unsupported URL"},
    };
    // Long enough for a resolver without network to give up on its own.
    auto session = sessionWith(25, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Allows up to 30 s of real time per case, matching the session's long time-outs.
        const auto outcome = Fetch(*session, c.url).wait(sim, 30);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code(), static_cast<int>(c.code));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->description, c.description);
        // The query's value must appear in no description, including the "unsupported URL" ones
        // that name no address.
        EXPECT_EQ(outcome.error->description.find("secret"), std::string::npos);
        EXPECT_FALSE(outcome.body);
        EXPECT_FALSE(outcome.response);
        // Failures that happen before any request is sent still complete on the session's queue.
        EXPECT_TRUE(outcome.onSessionQueue);
    }
    // The dropped request did reach a listener; the others never left.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(URLSession, CancellingEndsTheTaskOnceWithACancelledError) {
    Simulation sim;
    LoopbackServer server;
    server.stall("/stall", "[");
    auto session = sessionWith(20, 40);

    Fetch running(*session, server.url("/stall"));
    // Waiting until the server has seen the request makes the cancel hit a transfer that is in
    // flight, not one still being set up.
    ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() == 1; }));
    running.task->cancel();
    // A second cancel must not add a second completion; outcome.calls is checked to be 1 below.
    running.task->cancel();
    const auto outcome = running.wait(sim);
    EXPECT_EQ(outcome.code(), static_cast<int>(URLErrorCode::Cancelled));
    EXPECT_EQ(outcome.error->description, "cancelled");
    EXPECT_EQ(running.task->state(), DataTask::State::Completed);

    auto outcomeOfSuspended = std::make_shared<Outcome>();
    auto suspended = session->dataTask(makeURL(server.url("/stall")), [outcomeOfSuspended](auto, auto, auto error) {
        ++outcomeOfSuspended->calls;
        outcomeOfSuspended->error = std::move(error);
    });
    // Cancelling a task that was never resumed completes it with Cancelled; the resume after that
    // sends nothing, which requestCount staying at 1 confirms.
    suspended->cancel();
    suspended->resume();  // an ended task does not start again
    sim.drain();
    EXPECT_EQ(outcomeOfSuspended->calls, 1);
    EXPECT_EQ(outcomeOfSuspended->error->code, static_cast<int>(URLErrorCode::Cancelled));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(outcome.calls, 1);
}

TEST(URLSession, CancellingAllTransfersEndsEveryOneAtOnceAndLaterTransfersStillRun) {
    Simulation sim;
    LoopbackServer server;
    server.stall("/stall", "[");
    server.serve("/ok", 200, "fine");
    auto session = sessionWith(60, 120);
    auto other = sessionWith(60, 120);

    // Many transfers in flight, on two sessions, none of which will ever end by itself (the server answers a
    // few at a time: the others wait for it).
    std::vector<std::unique_ptr<Fetch>> fetches;
    for (int i = 0; i < 32; ++i) {
        // Odd i goes to session, even i to other, 16 each; the n=i query makes every address
        // distinct.
        fetches.push_back(std::make_unique<Fetch>(i % 2 ? *session : *other, server.url("/stall?n=" + std::to_string(i))));
    }
    // At least four requests have reached the server; the rest may still be waiting for it.
    ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() >= 4; }));

    const auto started = std::chrono::steady_clock::now();
    URLSession::cancelAllTransfers();
    // cancelAllTransfers must return within 2 s, without waiting for any stalled transfer to end.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 2.0)
        << "the end waited for the transfers";
    for (auto& fetch : fetches) {
        // Each completion has 2 s of real time to arrive with Cancelled and leave the task
        // Completed.
        const auto outcome = fetch->wait(sim, 2);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code(), static_cast<int>(URLErrorCode::Cancelled));
        EXPECT_EQ(fetch->task->state(), DataTask::State::Completed);
    }

    // The network thread comes back for the next transfer (once the server has let go of the stalled ones).
    server.release();
    const auto later = Fetch(*session, server.url("/ok")).wait(sim);
    EXPECT_EQ(later.text(), "fine");
}

// A transfer that starts while all are being cancelled, as the app's queues start requests while it ends, is
// cancelled at once: no new network thread takes over the transfers the cancelling thread is ending. Each ends
// once, and the next transfer afterwards runs.
TEST(URLSession, ATransferStartedWhileAllAreBeingCancelledIsCancelledToo) {
    Simulation sim;
    LoopbackServer server;
    server.stall("/stall", "[");
    server.serve("/ok", 200, "fine");
    auto session = sessionWith(60, 120);

    std::vector<std::unique_ptr<Fetch>> fetches;
    for (int i = 0; i < 4; ++i) fetches.push_back(std::make_unique<Fetch>(*session, server.url("/stall")));
    // Waits until all four tasks have transfer settings, which means each has been handed to the
    // transfer machinery.
    ASSERT_TRUE(sim.waitUntil([&] {
        return std::all_of(fetches.begin(), fetches.end(), [](const auto& f) { return f->task->transferSettings(); });
    }));

    std::unique_ptr<Fetch> meanwhile;
    std::optional<DataTask::State> stateAtOnce;
    // The hook runs inside cancelAllTransfers while it is ending transfers. A fetch started there
    // must already be Completed when its state is read straight after.
    platform::setURLSessionEndingTransfersHookForTesting([&] {
        meanwhile = std::make_unique<Fetch>(*session, server.url("/ok"));
        stateAtOnce = meanwhile->task->state();
    });
    URLSession::cancelAllTransfers();
    // Cleared at once, so no later cancel in this process runs the hook.
    platform::setURLSessionEndingTransfersHookForTesting({});

    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(stateAtOnce, DataTask::State::Completed) << "handed to a network thread of its own";
    // Added to the others so its completion is also checked: exactly once, with Cancelled.
    fetches.push_back(std::move(meanwhile));
    for (auto& fetch : fetches) {
        const auto outcome = fetch->wait(sim, 5);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code(), static_cast<int>(URLErrorCode::Cancelled));
    }

    server.release();
    EXPECT_EQ(Fetch(*session, server.url("/ok")).wait(sim).text(), "fine");
}
