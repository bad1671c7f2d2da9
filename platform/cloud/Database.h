#pragma once
// A client of the realtime database's REST interface.
//
// - A reference names a location: the root, and children by name ("users", then the user id). A name the
//   database cannot hold (empty, or with "." "$" "#" "[" "]" or control characters) makes an invalid
//   reference, whose every operation fails with InvalidPath and sends nothing.
// - A single read is one GET of <database>/<path>.json?auth=<ID token>. Writes are PATCH requests of the same
//   address whose body names the children to replace, each replaced whole; they are sent one at a time in the
//   order made.
// - A continuous observer reads the location's event stream (a GET with "Accept: text/event-stream"): "put"
//   and "patch" events change the value kept for the location, and each change that leaves it different
//   reaches every observer of the location, the first value included; "keep-alive" changes nothing;
//   "auth_revoked" and a dropped stream make it connect again with a fresh token, and the first event of the
//   new stream carries the whole value, so no change made meanwhile is missed; "cancel" ends the observers'
//   watch (their cancel blocks run). Observers of one location share one stream. Redirects are followed.
// - Without a signed-in user requests carry no token. A request the service refuses as unauthorised is sent
//   again once with a freshly refreshed token. Reads, writes and streams that fail on the way (no connection, a
//   server error, no token to be had) are tried again after 1 s, doubling up to 60 s, until they succeed or
//   the database is closed; a refusal of another kind fails them with the status, in a diagnostic line and
//   through the cancel block or write completion when one is given.
// - Every call is safe from any thread. The work runs on the cloud session's callback queue; snapshots, cancel
//   blocks and write completions run on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/DatabaseTree.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace platform {

class Auth;
class URLSession;
class DatabaseCore;

inline constexpr const char* kDatabaseErrorDomain = "DatabaseErrorDomain";

enum class DatabaseErrorCode : int {
    // The reference or a written name is no valid location.
    InvalidPath = 1,
    // A written value has no form in the database (bytes, an object reference, a number that is not finite).
    InvalidValue = 2,
    // The service refuses access, also with a fresh token, or cancelled an observer.
    PermissionDenied = 3,
    // The service answered with another error status, or with something unreadable.
    ServiceError = 4,
    // The database was closed before the operation ended.
    Closed = 5,
};

class DataSnapshot {
public:
    DataSnapshot() = default;
    DataSnapshot(std::optional<std::string> key, Value value) : key_(std::move(key)), value_(std::move(value)) {}

    // The name of the location; none for the root.
    const std::optional<std::string>& key() const { return key_; }
    // Null when nothing is there.
    const Value& value() const { return value_; }
    bool exists() const { return !value_.isNull(); }
    // True when something is at the child path ("a" or "a/b").
    bool hasChild(const std::string& path) const;
    DataSnapshot childSnapshot(const std::string& path) const;

private:
    std::optional<std::string> key_;
    Value value_;
};

using SnapshotBlock = std::function<void(const DataSnapshot& snapshot)>;
using CancelBlock = std::function<void(const Error& error)>;
using WriteCompletion = std::function<void(const std::optional<Error>& error)>;

class DatabaseReference {
public:
    // The location at `path` ("name" or "a/b") below this one.
    DatabaseReference child(const std::string& path) const;
    // The last name of the location; none for the root.
    std::optional<std::string> key() const;
    // "/users/abc", "/" for the root.
    std::string path() const;
    bool isValid() const { return valid_; }

    // Reads the value once.
    void observeSingleEvent(SnapshotBlock block, CancelBlock cancel = {}) const;
    // Watches the value: `block` gets the first value and every change after it.
    void observe(SnapshotBlock block, CancelBlock cancel = {}) const;
    // Ends every watch of this location: its stream closes, and its observers get nothing more (a value already
    // on its way to the main queue may still arrive) and no cancel.
    void removeAllObservers() const;
    // Replaces each named child (a name or a path) by its value; null removes it. Values of a kind the
    // database cannot hold fail the whole update with InvalidValue, and nothing is sent.
    void updateChildValues(const Dictionary& values, WriteCompletion completion = {}) const;

private:
    friend class Database;
    DatabaseReference(std::shared_ptr<DatabaseCore> core, DatabasePath path, bool valid)
        : core_(std::move(core)), path_(std::move(path)), valid_(valid) {}

    std::shared_ptr<DatabaseCore> core_;
    DatabasePath path_;
    bool valid_ = true;
};

class Database {
public:
    // The default app's database; null when it is unavailable or no app is configured.
    static std::shared_ptr<Database> database();
    // The database at `url`, authorised by `auth` (may be null), its requests sent through `session`.
    static std::shared_ptr<Database> make(const URL& url, std::shared_ptr<Auth> auth,
                                          std::shared_ptr<URLSession> session);

    // Closes the database: streams end, and operations under way fail with Closed.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    DatabaseReference reference() const;

private:
    explicit Database(std::shared_ptr<DatabaseCore> core) : core_(std::move(core)) {}

    std::shared_ptr<DatabaseCore> core_;
};

}  // namespace platform
