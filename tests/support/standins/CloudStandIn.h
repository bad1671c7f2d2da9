#pragma once
// A stand-in for the cloud services on 127.0.0.1, speaking the subset of their REST interfaces the app uses:
//
// - identity: POST /v1/accounts:signUp (a new anonymous user) and POST /v1/token (grant_type=refresh_token),
//   answering as the real services do (idToken, refreshToken, expiresIn, localId; id_token, refresh_token,
//   expires_in, user_id), or with {"error": {"code": ..., "message": "NAME"}};
// - database: GET and PATCH of /<path>.json?auth=<ID token>, and GET with "Accept: text/event-stream" for an
//   event stream ("put" with the whole value first, then "put" and "patch" for every change).
//
// Every open event stream has a thread of its own (never one that requests wait for) and writes a keep-alive
// while it is quiet, so that a stream whose client has gone ends. Every database request must carry a valid ID token: none, an unknown one or an expired one gets 401. Under
// "users/<uid>" only that user's token counts. Every request is recorded with its body. A test can change
// the data as another writer would, expire tokens (open streams using them get "auth_revoked" and end),
// drop streams, send any event, answer the next requests with a redirect, and make sign-ups or refreshes fail.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cloud/CloudApp.h"
#include "platform/foundation/JSONFwd.h"
#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
}

namespace testing_support {

struct CloudRequest {
    std::string method;
    // Decoded, without the query.
    std::string path;
    // The query as sent.
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Decoded query values ("auth", "key").
    std::map<std::string, std::string> parameters;

    std::string header(std::string_view name) const;
    std::string parameter(const std::string& name) const;
};

class CloudStandIn {
public:
    // Connections served at once, open event streams included.
    static constexpr std::size_t kMostConnections = 256;

    // On `port` of 127.0.0.1, or on a free one when it is 0. With `stateFile`, keeps its state there as
    // keepStateIn does, taken in before the first request can come (see stateFileError()).
    explicit CloudStandIn(int port = 0, std::filesystem::path stateFile = {});
    ~CloudStandIn();
    CloudStandIn(const CloudStandIn&) = delete;
    CloudStandIn& operator=(const CloudStandIn&) = delete;

    int port() const { return serving_.port(); }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string url(std::string_view pathAndQuery = {}) const;
    // Options naming this stand-in for every service, with the keychain, messaging state and push socket in
    // `folder`.
    platform::CloudOptions options(const std::filesystem::path& folder) const;

    // Keeps the users, their tokens and the data in `file` from now on, so that a stand-in started again later
    // knows the same listeners: what the file holds is taken first, and every change is written to it. A file
    // that cannot be read is moved aside (to the same name with ".unreadable" added) and the stand-in starts
    // empty. Returns what went wrong with the file, empty when nothing did.
    std::string keepStateIn(std::filesystem::path file);
    // What went wrong with the constructor's state file, empty when nothing did.
    const std::string& stateFileError() const { return stateFileError_; }

    // Identity.
    // Requests without this "key" are refused (400).
    void requireApiKey(std::string key);
    // The lifetime of the ID tokens issued from now on, in seconds (3600 at first).
    void setTokenLifetime(int seconds);
    // Sign-ups (or refreshes) are answered with `status` and the error `name` until called with status 0.
    void failSignUps(int status, std::string name = "OPERATION_NOT_ALLOWED");
    void failRefreshes(int status, std::string name = "INTERNAL");
    // Every ID token issued so far stops counting; open streams using one get "auth_revoked" and end.
    void expireTokens();
    // Every refresh token issued so far is refused from now on (INVALID_REFRESH_TOKEN).
    void forgetRefreshTokens();
    // The users signed up so far, in order.
    std::vector<std::string> userIds() const;

    // Database.
    // Seconds a stream stays quiet before it writes a keep-alive (30 at first). A stream whose client has gone
    // ends at the latest with the second keep-alive after that.
    void setKeepAliveInterval(double seconds);
    platform::Json value(std::string_view path = "/") const;
    // Changes the data as another writer would; open streams at or below or above `path` get the change.
    void setValue(std::string_view path, platform::Json value);
    // Ends every open stream without a proper end (the connection closes).
    void dropStreams();
    // Sends an event with the data text to every open stream.
    void sendEvent(const std::string& event, const std::string& data);
    std::size_t openStreamCount() const;
    // The next `count` database requests are answered with `status` (a server error by default).
    void failNextDatabaseRequests(int count, int status = 503);
    // The next `count` requests are answered "307 Temporary Redirect" to the same address, its query extended by
    // "redirected=1".
    void redirectNextRequests(int count);

    // Holding the record's traffic, to put the events of a test in the order it chooses. While writes are held,
    // every PATCH waits, unapplied and unanswered, until let through; while events are held, the streams' events
    // (the first value of a new stream included) wait in order, each stream's own.
    void holdWrites();
    // Lets the writes waiting now through, in the order they came; those coming later wait while writes are held.
    void letWaitingWritesThrough();
    // Writes are no longer held: the waiting ones go through, and every later one at once.
    void releaseWrites();
    std::size_t writesWaiting() const;
    // The PATCH requests applied so far.
    std::size_t writesApplied() const;
    void holdEvents();
    // Sends the events waiting now; those made later wait while events are held.
    void sendWaitingEvents();
    // Events are no longer held: the waiting ones go out, and every later one at once.
    void releaseEvents();

    // Every request received so far, in order; or those of a method and a path.
    std::vector<CloudRequest> requests() const;
    std::vector<CloudRequest> requests(std::string_view method, std::string_view path) const;
    // From now on only the newest `count` requests are kept (all of them at first); the numbers below count
    // every request that arrived.
    void keepAtMost(std::size_t count);
    // The requests numbered `from` and later, in order of arrival.
    RecentLog<CloudRequest>::Since requestsSince(std::size_t from) const;

private:
    std::string stateFileError_;
    struct Stream;
    struct Token {
        std::string uid;
        bool expired = false;
        // Issued as the how-many-th of everything the stand-in numbered.
        int serial = 0;
    };

    void record(CloudRequest request);
    // The uid of a valid ID token that may reach `path`, or the refusal text.
    bool authorise(const std::string& token, const std::vector<std::string>& path, std::string& refusal) const;
    std::string issueIdToken(const std::string& uid);
    // Writes the state to the kept file, when there is one.
    void saveLocked();
    void queueEvent(Stream& stream, const std::string& event, const platform::Json& data);
    // Queues an event's text for the stream; it may go out now unless events are held.
    void queueText(Stream& stream, std::string text);
    void notifyChangeLocked(const std::vector<std::string>& path, bool patch, const platform::Json& children);

    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    RecentLog<CloudRequest> requests_;
    std::string requiredKey_;
    int tokenLifetime_ = 3600;
    double keepAliveInterval_ = 30.0;
    int signUpFailure_ = 0;
    std::string signUpFailureName_;
    int refreshFailure_ = 0;
    std::string refreshFailureName_;
    int redirects_ = 0;
    int databaseFailures_ = 0;
    int databaseFailureStatus_ = 0;
    bool writesHeld_ = false;
    // Writes are numbered as they come; those up to `writesLetThrough_` may go on while writes are held.
    std::size_t writesArrived_ = 0;
    std::size_t writesLetThrough_ = 0;
    std::size_t writesWaiting_ = 0;
    std::size_t writesApplied_ = 0;
    bool eventsHeld_ = false;
    int counter_ = 0;
    std::vector<std::string> users_;
    std::map<std::string, Token> idTokens_;
    std::map<std::string, std::string> refreshTokens_;
    // The database; held by pointer, so that this header only names the tree.
    std::unique_ptr<platform::Json> data_;
    std::set<std::shared_ptr<Stream>> streams_;
    std::filesystem::path stateFile_;
};

}  // namespace testing_support
