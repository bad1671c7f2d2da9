/*
 * Implements the realtime database client: snapshots, references and a DatabaseCore that does all
 * network work on the URL session's callback queue. Reads and writes become REST requests to
 * <base>/<path>.json carrying the ID token as "auth". Writes are PATCHes sent one at a time in
 * order. Failures that may pass (no answer, 429, 5xx, no token) are retried after 1 s, doubling to
 * 60 s. Watching a location opens one event stream per path, shared by its observers. Put and
 * patch events update a kept value, and observers get a main-queue snapshot whenever it changes.
 * Connection numbers make callbacks of dropped connections harmless, and close cancels live
 * streams and fails queued writes.
 */
#include "platform/cloud/Database.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/cloud/Auth.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/EventStream.h"
#include "platform/cloud/ServiceAddress.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/net/URLSession.h"

namespace platform {

namespace {

// Longer than the service's keep-alive interval: a stream silent for this long is taken as dropped.
constexpr double kStreamIdleTimeout = 90.0;
constexpr double kLongestRetryDelay = 60.0;

// Failures 1, 2, 3 give 1, 2, 4 seconds; the seventh would be 64 and is capped at 60. The clamp
// keeps zero or negative counts at 1 s and bounds the exponent.
double retryDelay(int failures) { return std::min(kLongestRetryDelay, std::pow(2.0, std::clamp(failures - 1, 0, 10))); }

Error databaseError(DatabaseErrorCode code, std::string description) {
    return Error{kDatabaseErrorDomain, static_cast<int>(code), std::move(description)};
}

std::optional<std::string> lastName(const DatabasePath& path) {
    if (path.empty()) return std::nullopt;
    return path.back();
}

// Walks `path` through nested dictionaries and arrays; a name missing, out of range or applied to
// a scalar gives null. An empty path returns `value` itself.
const Value* childValue(const Value& value, const DatabasePath& path) {
    const Value* node = &value;
    for (const auto& name : path) {
        if (const auto* dictionary = node->dictionary()) {
            const auto found = dictionary->find(name);
            if (found == dictionary->end()) return nullptr;
            node = &found->second;
        } else if (const auto* array = node->array()) {
            // Array names must be plain decimal without a leading zero and at most nine digits, so
            // stoul cannot overflow: "0" and "12" index, "01", "-1" and "1e3" give null.
            if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos ||
                (name.size() > 1 && name.front() == '0')) {
                return nullptr;
            }
            const std::size_t index = std::stoul(name);
            if (index >= array->size()) return nullptr;
            node = &(*array)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

// Why `value` cannot be written, if it cannot.
std::optional<std::string> unwritable(const Value& value) {
    // Data, object references and infinite or NaN doubles are refused. Arrays and dictionaries are
    // checked element by element, and dictionary names must pass isValidDatabaseKey. The first
    // reason found is returned.
    switch (value.kind()) {
        case Value::Kind::Data: return "bytes have no form in the database";
        case Value::Kind::Object: return "an object reference has no form in the database";
        case Value::Kind::Double:
            if (!std::isfinite(*value.asDouble())) return "a number that is not finite has no form in the database";
            return std::nullopt;
        case Value::Kind::Array:
            for (const auto& element : *value.array()) {
                if (auto reason = unwritable(element)) return reason;
            }
            return std::nullopt;
        case Value::Kind::Dictionary:
            for (const auto& [name, element] : *value.dictionary()) {
                if (!isValidDatabaseKey(name)) return "a name the database cannot hold";
                if (auto reason = unwritable(element)) return reason;
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

// The names of an event's path ("/a/b"), as the service sent them.
DatabasePath eventPath(const std::string& text) {
    DatabasePath path;
    std::size_t start = 0;
    // "/a/b" traces as: slash at 0 is skipped, "a" ends at 2, "b" ends at text end, giving [a, b].
    // Empty segments are dropped, so "/" and "" give the root.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) path.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

void reportFailure(const std::string& what, const DatabasePath& path, const Error& error) {
    writeLine("Database: " + what + " " + databasePathString(path) + " failed: " + error.description);
}

}  // namespace

bool DataSnapshot::hasChild(const std::string& path) const {
    // An unparsable or empty path gives false, and a child whose value is null also counts as
    // absent.
    const auto names = parseDatabasePath(path);
    if (!names || names->empty()) return false;
    const Value* child = childValue(value_, *names);
    return child && !child->isNull();
}

DataSnapshot DataSnapshot::childSnapshot(const std::string& path) const {
    const auto names = parseDatabasePath(path);
    // An unparsable path yields a keyless null snapshot. A valid path to a missing child keeps the
    // last name as key with a null value.
    if (!names || names->empty()) return DataSnapshot(std::nullopt, Value());
    const Value* child = childValue(value_, *names);
    return DataSnapshot(names->back(), child ? *child : Value());
}

// The database's state and work. Everything but the entry points runs on the session's callback queue.
class DatabaseCore : public std::enable_shared_from_this<DatabaseCore> {
public:
    DatabaseCore(URL base, std::shared_ptr<Auth> auth, std::shared_ptr<URLSession> session)
        : base_(std::move(base)), auth_(std::move(auth)), session_(std::move(session)) {}

    // The request is built on the caller's thread and handed to the queue; the captured `self`
    // keeps the core alive until send runs.
    void read(DatabasePath path, SnapshotBlock block, CancelBlock cancel) {
        auto request = std::make_shared<Request>();
        request->path = std::move(path);
        request->block = std::move(block);
        request->cancel = std::move(cancel);
        queue().async([self = shared_from_this(), request] { self->send(request); });
    }

    void update(DatabasePath path, Json children, WriteCompletion completion) {
        auto request = std::make_shared<Request>();
        request->path = std::move(path);
        request->isWrite = true;
        request->body = std::move(children);
        request->completion = std::move(completion);
        // The write joins the queue and goes out only if no other write is in flight, so writes
        // reach the service in call order.
        queue().async([self = shared_from_this(), request] {
            self->writes_.push_back(request);
            self->sendNextWrite();
        });
    }

    void observe(DatabasePath path, SnapshotBlock block, CancelBlock cancel) {
        queue().async([self = shared_from_this(), path = std::move(path), block = std::move(block),
                       cancel = std::move(cancel)]() mutable {
            self->addObserver(std::move(path), Observer{std::move(block), std::move(cancel)});
        });
    }

    // Cancels the path's live connection and clears reconnectPending, so an already-scheduled
    // reconnect does nothing when it fires. Observers get no cancel call.
    void removeObservers(DatabasePath path) {
        queue().async([self = shared_from_this(), path = std::move(path)] {
            const auto found = self->streams_.find(databasePathString(path));
            if (found == self->streams_.end()) return;
            const auto stream = found->second;
            self->dropConnection(stream);
            stream->reconnectPending = false;
            stream->observers.clear();
            self->streams_.erase(found);
        });
    }

    void close() {
        // The exchange makes only the first close act. Live stream tasks are cancelled from the
        // calling thread at once; the rest is left to closeNow on the queue.
        if (closed_.exchange(true)) return;
        std::map<std::uint64_t, std::shared_ptr<DataTask>> tasks;
        {
            std::lock_guard lock(tasksMutex_);
            tasks.swap(liveStreams_);
        }
        for (auto& [connection, task] : tasks) task->cancel();
        queue().async([self = shared_from_this()] { self->closeNow(); });
    }

private:
    struct Observer {
        SnapshotBlock block;
        CancelBlock cancel;
    };

    struct Request {
        DatabasePath path;
        bool isWrite = false;
        Json body;
        SnapshotBlock block;
        CancelBlock cancel;
        WriteCompletion completion;
        int failures = 0;
        bool forceRefresh = false;
        bool refreshedOnce = false;
    };

    struct Stream {
        DatabasePath path;
        std::vector<Observer> observers;
        // The number of the current connection; 0 while there is none.
        std::uint64_t connection = 0;
        EventStreamParser parser;
        bool sawFirstEvent = false;
        // The location's value as last known, and as the observers last got it.
        std::optional<Json> value;
        std::optional<Json> delivered;
        int failures = 0;
        bool reconnectPending = false;
    };

    DispatchQueue& queue() const { return session_->delegateQueue(); }

    // Runs `next` on the queue with a token (none without a signed-in user), or with `failed` set when no token
    // could be had.
    void withToken(bool force, std::function<void(std::optional<std::string> token, bool failed)> next) {
        // Without sign-in, requests go unauthenticated rather than failing.
        if (!auth_) {
            next(std::nullopt, false);
            return;
        }
        auth_->getIDToken(force, queue(), [next = std::move(next)](auto token, auto error) {
            // No signed-in user is not a failure: the request is sent without a token. Any other
            // sign-in error marks it failed, which callers treat as a retry.
            if (error && error->domain == kAuthErrorDomain &&
                error->code == static_cast<int>(AuthErrorCode::NoSignedInUser)) {
                next(std::nullopt, false);
            } else {
                next(std::move(token), error.has_value());
            }
        });
    }

    std::optional<URL> address(const DatabasePath& path, const std::optional<std::string>& token) const {
        std::string encoded;
        for (const auto& name : path) encoded += "/" + percentEncoded(name);
        // The root location becomes "/.json"; otherwise each name is percent-encoded, e.g. [a, "b
        // c"] gives "/a/b%20c.json".
        if (encoded.empty()) encoded = "/";
        return serviceAddress(base_, encoded + ".json", token ? "auth=" + percentEncoded(*token) : "");
    }

    // Reads and writes.

    void send(const std::shared_ptr<Request>& request) {
        if (closed_) {
            fail(request, databaseError(DatabaseErrorCode::Closed, "the database is closed"));
            return;
        }
        // The forced refresh is consumed here, so only the first send after a 401 asks Auth for a
        // new token.
        const bool force = std::exchange(request->forceRefresh, false);
        // The token callback and data task hold only a weak pointer, so a pending token or
        // response does not keep a dropped core alive.
        std::weak_ptr<DatabaseCore> weak = weak_from_this();
        withToken(force, [weak, request](std::optional<std::string> token, bool failed) {
            const auto self = weak.lock();
            if (!self) return;
            if (self->closed_) {
                self->fail(request, databaseError(DatabaseErrorCode::Closed, "the database is closed"));
                return;
            }
            // No token could be had; the request is retried with backoff instead of being sent
            // unauthenticated.
            if (failed) {
                self->retryLater(request);
                return;
            }
            const auto url = self->address(request->path, token);
            if (!url) {
                self->fail(request, databaseError(DatabaseErrorCode::InvalidPath, "the location forms no address"));
                return;
            }
            URLRequest http(*url);
            if (request->isWrite) {
                http.httpMethod = "PATCH";
                http.headers.emplace_back("Content-Type", "application/json");
                const std::string body = compactJson(request->body);
                http.httpBody = Data(body.begin(), body.end());
            }
            self->session_
                ->dataTask(http,
                           [weak, request](std::optional<Data> body, std::optional<HTTPURLResponse> response,
                                           std::optional<Error> error) {
                               if (const auto self = weak.lock()) self->ended(request, body, response, error);
                           })
                ->resume();
        });
    }

    void ended(const std::shared_ptr<Request>& request, const std::optional<Data>& body,
               const std::optional<HTTPURLResponse>& response, const std::optional<Error>& error) {
        // A request that ends after close fails as closed, which for a write also lets finishWrite
        // take it off the queue.
        if (closed_) {
            fail(request, databaseError(DatabaseErrorCode::Closed, "the database is closed"));
            return;
        }
        if (error || !response) {
            retryLater(request);
            return;
        }
        const int status = response->statusCode;
        // The first 401 triggers one resend with a forced token refresh; a second 401 on the same
        // request is reported as permission denied.
        if (status == 401 && !request->refreshedOnce) {
            request->refreshedOnce = true;
            request->forceRefresh = true;
            send(request);
            return;
        }
        if (status == 401) {
            fail(request, databaseError(DatabaseErrorCode::PermissionDenied, "the database refused access (401)"));
            return;
        }
        // Rate limiting and server errors are retried; other non-2xx statuses fail at once.
        if (status == 429 || status >= 500) {
            retryLater(request);
            return;
        }
        if (status < 200 || status > 299) {
            fail(request, databaseError(DatabaseErrorCode::ServiceError,
                                        "the database answered " + std::to_string(status)));
            return;
        }
        if (request->isWrite) {
            if (request->completion) {
                DispatchQueue::main().async([completion = request->completion] { completion(std::nullopt); });
            }
            // Advances the write queue only after success has been posted, keeping write order.
            finishWrite();
            return;
        }
        const std::string_view text = body ? std::string_view(reinterpret_cast<const char*>(body->data()), body->size())
                                            : std::string_view();
        // Fragments are allowed because a location's value may be a bare number, string or null.
        const auto json = parseJson(text, JsonReading::FragmentsAllowed);
        if (!json) {
            fail(request, databaseError(DatabaseErrorCode::ServiceError, "the database's answer is no JSON"));
            return;
        }
        DispatchQueue::main().async(
            [block = request->block, snapshot = DataSnapshot(lastName(request->path), jsonToValue(*json))] {
                if (block) block(snapshot);
            });
    }

    void retryLater(const std::shared_ptr<Request>& request) {
        // The count belongs to the request, so each retry waits longer: 1, 2, 4 s and so on up to
        // 60 s.
        ++request->failures;
        std::weak_ptr<DatabaseCore> weak = weak_from_this();
        queue().asyncAfter(retryDelay(request->failures), [weak, request] {
            if (const auto self = weak.lock()) self->send(request);
        });
    }

    void fail(const std::shared_ptr<Request>& request, const Error& error) {
        reportFailure(request->isWrite ? "writing" : "reading", request->path, error);
        if (request->isWrite) {
            if (request->completion) {
                DispatchQueue::main().async([completion = request->completion, error] { completion(error); });
            }
            // A failed write still leaves the queue, so later writes are not blocked behind it.
            finishWrite();
        } else if (request->cancel) {
            DispatchQueue::main().async([cancel = request->cancel, error] { cancel(error); });
        }
    }

    void sendNextWrite() {
        // At most one write is in flight; the queue's front is always the write being sent.
        if (writeInFlight_ || writes_.empty()) return;
        writeInFlight_ = true;
        send(writes_.front());
    }

    void finishWrite() {
        writeInFlight_ = false;
        // The guard covers closeNow having already emptied the queue of waiting writes.
        if (!writes_.empty()) writes_.pop_front();
        sendNextWrite();
    }

    // Streams.

    void addObserver(DatabasePath path, Observer observer) {
        if (closed_) {
            if (observer.cancel) {
                DispatchQueue::main().async([cancel = observer.cancel] {
                    cancel(databaseError(DatabaseErrorCode::Closed, "the database is closed"));
                });
            }
            return;
        }
        // One stream per path string: observers of the same location share a connection.
        auto& stream = streams_[databasePathString(path)];
        if (!stream) {
            stream = std::make_shared<Stream>();
            stream->path = std::move(path);
        }
        // A newcomer to a stream that has already delivered gets the last delivered value at once,
        // not only after the next change.
        if (stream->delivered) {
            DispatchQueue::main().async([block = observer.block, snapshot = snapshotOf(*stream)] {
                if (block) block(snapshot);
            });
        }
        stream->observers.push_back(std::move(observer));
        // Connects only when idle; with a reconnect scheduled, the timer connects for all
        // observers.
        if (stream->connection == 0 && !stream->reconnectPending) connect(stream, false);
    }

    static DataSnapshot snapshotOf(const Stream& stream) {
        return DataSnapshot(lastName(stream.path), stream.delivered ? jsonToValue(*stream.delivered) : Value());
    }

    // A callback is current only when the database is open, its connection number matches and the
    // map still holds this stream. Callbacks of dropped, replaced or cancelled connections
    // therefore do nothing.
    bool isCurrent(const std::shared_ptr<Stream>& stream, std::uint64_t connection) const {
        if (closed_ || stream->connection != connection) return false;
        const auto found = streams_.find(databasePathString(stream->path));
        return found != streams_.end() && found->second == stream;
    }

    void connect(const std::shared_ptr<Stream>& stream, bool force) {
        stream->reconnectPending = false;
        // Connection numbers start at 1 and only grow, leaving 0 to mean no connection.
        const std::uint64_t connection = ++connections_;
        stream->connection = connection;
        std::weak_ptr<DatabaseCore> weak = weak_from_this();
        withToken(force, [weak, stream, connection](std::optional<std::string> token, bool failed) {
            const auto self = weak.lock();
            if (!self || !self->isCurrent(stream, connection)) return;
            if (failed) {
                self->scheduleReconnect(stream, false);
                return;
            }
            const auto url = self->address(stream->path, token);
            if (!url) {
                self->cancelStream(stream, databaseError(DatabaseErrorCode::InvalidPath, "the location forms no address"));
                return;
            }
            URLRequest http(*url);
            http.headers.emplace_back("Accept", "text/event-stream");
            // The request times out after 90 s without data, while the whole transfer may last
            // forever, so a silent dropped stream ends and reconnects.
            http.timeoutInterval = kStreamIdleTimeout;
            http.resourceTimeout = std::numeric_limits<double>::infinity();
            // Each connection starts a fresh parser and counts as not yet started, so a half event
            // from the last connection is not carried over.
            stream->parser = EventStreamParser();
            stream->sawFirstEvent = false;
            auto task = self->session_->streamTask(
                http,
                [weak, stream, connection](const HTTPURLResponse& response, Data piece) {
                    if (const auto self = weak.lock()) self->received(stream, connection, response, piece);
                },
                [weak, stream, connection](std::optional<Data>, std::optional<HTTPURLResponse> response,
                                           std::optional<Error> error) {
                    if (const auto self = weak.lock()) self->streamEnded(stream, connection, response, error);
                });
            {
                std::lock_guard lock(self->tasksMutex_);
                // Registered under the mutex so close, on another thread, can find and cancel the
                // task.
                self->liveStreams_[connection] = task;
            }
            task->resume();
            // A close that came meanwhile has not seen this task.
            if (self->closed_) task->cancel();
        });
    }

    void received(const std::shared_ptr<Stream>& stream, std::uint64_t connection, const HTTPURLResponse& response,
                  const Data& piece) {
        // Pieces of a non-200 answer, such as an error body, are not parsed as events.
        if (!isCurrent(stream, connection) || response.statusCode != 200) return;
        const auto events =
            stream->parser.feed(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
        for (const auto& event : events) {
            handle(stream, event);
            // Handling an event may reconnect or cancel the stream; the remaining events of this
            // piece then belong to a dead connection and are dropped.
            if (!isCurrent(stream, connection)) return;
        }
        // An event too long for the parser ends this connection; the stream reconnects after a
        // delay.
        if (stream->parser.overflowed()) {
            writeLine("Database: an event for " + databasePathString(stream->path) + " is too long; reconnecting");
            scheduleReconnect(stream, false);
        }
    }

    void handle(const std::shared_ptr<Stream>& stream, const ServerSentEvent& event) {
        if (event.event == "put" || event.event == "patch") {
            const auto json = parseJson(event.data);
            const bool readable = json && json->is_object() && json->contains("path") && (*json)["path"].is_string() &&
                                  json->contains("data") && (event.event == "put" || (*json)["data"].is_object());
            if (!readable) {
                writeLine("Database: an unreadable " + event.event + " event for " +
                          databasePathString(stream->path) + "; reconnecting");
                scheduleReconnect(stream, false);
                return;
            }
            // The first event starts from null, so a put at "/" sets the whole value.
            Json value = stream->value.value_or(Json());
            const DatabasePath path = eventPath((*json)["path"].get<std::string>());
            if (event.event == "put") {
                setDatabaseValue(value, path, (*json)["data"]);
            } else {
                updateDatabaseChildren(value, path, (*json)["data"]);
            }
            stream->value = std::move(value);
            // A working connection resets the failure count, so the next drop waits only 1 s
            // again.
            if (!stream->sawFirstEvent) {
                stream->sawFirstEvent = true;
                stream->failures = 0;
            }
            deliverIfChanged(stream);
        } else if (event.event == "auth_revoked") {
            // The token expired or was revoked: connect again with a fresh one, at once unless this stream
            // never got going.
            if (stream->sawFirstEvent) {
                dropConnection(stream);
                connect(stream, true);
            } else {
                scheduleReconnect(stream, true);
            }
        } else if (event.event == "cancel") {
            // The service stopped the stream; the stream is removed and its observers get
            // permission denied.
            cancelStream(stream, databaseError(DatabaseErrorCode::PermissionDenied,
                                               "the database stopped sending changes of the location"));
        }
        // "keep-alive" and other events change nothing.
    }

    void deliverIfChanged(const std::shared_ptr<Stream>& stream) {
        // Nothing is posted when the value equals what observers last got. The first event is
        // always delivered, even if its value is null.
        if (stream->delivered && stream->value && *stream->delivered == *stream->value) return;
        stream->delivered = stream->value;
        const DataSnapshot snapshot = snapshotOf(*stream);
        for (const auto& observer : stream->observers) {
            DispatchQueue::main().async([block = observer.block, snapshot] {
                if (block) block(snapshot);
            });
        }
    }

    void streamEnded(const std::shared_ptr<Stream>& stream, std::uint64_t connection,
                     const std::optional<HTTPURLResponse>& response, const std::optional<Error>& error) {
        if (!isCurrent(stream, connection)) return;
        {
            std::lock_guard lock(tasksMutex_);
            liveStreams_.erase(connection);
        }
        stream->connection = 0;
        // A transport error or missing response reads as status 0 and is retried.
        const int status = response && !error ? response->statusCode : 0;
        // A 401 reconnects with a forced token refresh; 200 (the service closed a good stream),
        // 429 and 5xx reconnect plainly.
        if (status == 401) {
            scheduleReconnect(stream, true);
        } else if (status == 0 || status == 200 || status == 429 || status >= 500) {
            scheduleReconnect(stream, false);
        } else {
            cancelStream(stream, databaseError(DatabaseErrorCode::ServiceError,
                                               "the database answered " + std::to_string(status)));
        }
    }

    void dropConnection(const std::shared_ptr<Stream>& stream) {
        std::shared_ptr<DataTask> task;
        {
            std::lock_guard lock(tasksMutex_);
            // The task is taken out under the lock and cancelled after it, so cancel never runs
            // with the mutex held.
            if (const auto found = liveStreams_.find(stream->connection); found != liveStreams_.end()) {
                task = found->second;
                liveStreams_.erase(found);
            }
        }
        if (task) task->cancel();
        // Zero marks the stream idle, which makes every callback of the old connection fail
        // isCurrent.
        stream->connection = 0;
    }

    void scheduleReconnect(const std::shared_ptr<Stream>& stream, bool force) {
        dropConnection(stream);
        ++stream->failures;
        stream->reconnectPending = true;
        std::weak_ptr<DatabaseCore> weak = weak_from_this();
        // The timer is checked against 0 because dropConnection left the stream idle. A connect,
        // removeObservers or cancelStream meanwhile makes it give up.
        queue().asyncAfter(retryDelay(stream->failures), [weak, stream, force] {
            const auto self = weak.lock();
            if (!self || !stream->reconnectPending || !self->isCurrent(stream, 0)) return;
            self->connect(stream, force);
        });
    }

    void cancelStream(const std::shared_ptr<Stream>& stream, const Error& error) {
        dropConnection(stream);
        stream->reconnectPending = false;
        // Erasing first makes later callbacks of this stream fail isCurrent.
        streams_.erase(databasePathString(stream->path));
        reportFailure("watching", stream->path, error);
        for (const auto& observer : stream->observers) {
            if (observer.cancel) DispatchQueue::main().async([cancel = observer.cancel, error] { cancel(error); });
        }
    }

    void closeNow() {
        // Clearing the map makes every stream callback and pending reconnect fail isCurrent.
        streams_.clear();
        // A write under way fails when its request ends; the others fail now.
        std::deque<std::shared_ptr<Request>> writes;
        if (writeInFlight_ && !writes_.empty()) {
            writes.push_back(writes_.front());
            writes_.pop_front();
        }
        // After the swap, writes_ holds only the write in flight, which finishWrite removes when
        // its request ends; the local deque holds the waiting ones, failed below.
        writes.swap(writes_);
        for (const auto& request : writes) {
            if (request->completion) {
                DispatchQueue::main().async([completion = request->completion] {
                    completion(databaseError(DatabaseErrorCode::Closed, "the database is closed"));
                });
            }
        }
    }

    const URL base_;
    const std::shared_ptr<Auth> auth_;
    const std::shared_ptr<URLSession> session_;
    // Atomic because close sets it from the caller's thread while queue work reads it.
    std::atomic<bool> closed_{false};

    // Guards liveStreams_, the one piece of stream state touched off the queue.
    std::mutex tasksMutex_;
    // Live stream tasks by connection number; entries leave on end, drop or close.
    std::map<std::uint64_t, std::shared_ptr<DataTask>> liveStreams_;

    // Only on the queue.
    std::map<std::string, std::shared_ptr<Stream>> streams_;
    std::uint64_t connections_ = 0;
    std::deque<std::shared_ptr<Request>> writes_;
    bool writeInFlight_ = false;
};

// An invalid base or an unparsable or empty child path gives an invalid reference keeping the base
// path. Otherwise the names are appended, so child("a/b") adds two levels.
DatabaseReference DatabaseReference::child(const std::string& path) const {
    const auto names = parseDatabasePath(path);
    if (!valid_ || !names || names->empty()) return DatabaseReference(core_, path_, false);
    DatabasePath joined = path_;
    joined.insert(joined.end(), names->begin(), names->end());
    return DatabaseReference(core_, std::move(joined), true);
}

// The root has no key.
std::optional<std::string> DatabaseReference::key() const { return lastName(path_); }

std::string DatabaseReference::path() const { return databasePathString(path_); }

namespace {

Error invalidLocation() {
    return databaseError(DatabaseErrorCode::InvalidPath, "the location is no valid database location");
}

}  // namespace

// An invalid location is refused without a request; the cancel block gets InvalidPath on the main
// queue.
void DatabaseReference::observeSingleEvent(SnapshotBlock block, CancelBlock cancel) const {
    if (!valid_) {
        writeLine("Database: reading an invalid location refused");
        if (cancel) DispatchQueue::main().async([cancel = std::move(cancel)] { cancel(invalidLocation()); });
        return;
    }
    core_->read(path_, std::move(block), std::move(cancel));
}

void DatabaseReference::observe(SnapshotBlock block, CancelBlock cancel) const {
    if (!valid_) {
        writeLine("Database: watching an invalid location refused");
        if (cancel) DispatchQueue::main().async([cancel = std::move(cancel)] { cancel(invalidLocation()); });
        return;
    }
    core_->observe(path_, std::move(block), std::move(cancel));
}

// An invalid reference has no stream to remove, so nothing happens.
void DatabaseReference::removeAllObservers() const {
    if (valid_) core_->removeObservers(path_);
}

// All children are checked before anything is sent; the first bad name or value refuses the whole
// update, and nothing is written.
void DatabaseReference::updateChildValues(const Dictionary& values, WriteCompletion completion) const {
    std::optional<Error> refusal;
    if (!valid_) refusal = invalidLocation();
    Json children = Json::object();
    for (const auto& [name, value] : values) {
        if (refusal) break;
        const auto names = parseDatabasePath(name);
        if (!names || names->empty()) {
            refusal = databaseError(DatabaseErrorCode::InvalidPath, "a child name is no valid database location");
        } else if (auto reason = unwritable(value)) {
            refusal = databaseError(DatabaseErrorCode::InvalidValue, "the value of a child cannot be written: " + *reason);
        } else {
            // The name is used as given, not as its parsed names, so a multi-level name such as
            // "a/b" reaches the service unchanged.
            children[name] = valueToJson(value);
        }
    }
    if (refusal) {
        writeLine("Database: writing " + (valid_ ? path() : std::string("an invalid location")) +
                  " refused: " + refusal->description);
        if (completion) {
            DispatchQueue::main().async([completion = std::move(completion), error = *refusal] { completion(error); });
        }
        return;
    }
    // An empty dictionary completes with success and sends no request.
    if (children.empty()) {
        if (completion) DispatchQueue::main().async([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    core_->update(path_, std::move(children), std::move(completion));
}

std::shared_ptr<Database> Database::database() {
    const auto app = CloudApp::defaultApp();
    return app ? app->database() : nullptr;
}

std::shared_ptr<Database> Database::make(const URL& url, std::shared_ptr<Auth> auth,
                                         std::shared_ptr<URLSession> session) {
    // The core is shared so queue work holding `self` can outlive this Database; the destructor
    // only closes it.
    return std::shared_ptr<Database>(
        new Database(std::make_shared<DatabaseCore>(url, std::move(auth), std::move(session))));
}

// Closing stops the streams and fails queued writes; callbacks that come later see the database as
// closed.
Database::~Database() { core_->close(); }

// The root reference: no names and always valid.
DatabaseReference Database::reference() const { return DatabaseReference(core_, {}, true); }

}  // namespace platform
