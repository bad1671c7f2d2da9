/*
 * Keeps records on disk in a SQLite store and uploads them in batches through
 * DeliveryStreamClient. Each public method of DeliveryStreamRecorder makes a DeliveryStreamTask,
 * posts the work to Core's serial queue and returns the task at once; the task finishes when that
 * work is done, and its continuations then run. A submission walks the stored streams in the order
 * of their oldest record, sends batches, deletes what the service accepted and retries throttled
 * batches with a growing delay. At most one submission waits and one runs at a time. A second
 * table keeps records set aside, which can later be moved into a stream or dropped. Once the queue
 * is shut down, work runs on the asking thread under a recursive lock.
 */
#include "platform/cloud/DeliveryStreamRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>

#include "platform/cloud/SqliteStatement.h"
#include "platform/cloud/SqliteStore.h"
#include <unistd.h>

#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"

namespace platform {

namespace {

// Starts every line this file writes with writeLine.
constexpr const char* kLogPrefix = "DeliveryStreamRecorder: ";
// Upper bound, in seconds, on a retry delay before the random share is applied in retryDelay.
constexpr double kLongestRetryDelay = 30.0;

// Every store failure is a StoreUnavailable error; callers pass a phrase such as "cannot be
// written (<SQLite message>)".
Error storeError(const std::string& what) {
    return makeDeliveryStreamError(DeliveryStreamErrorCode::StoreUnavailable,
                                   "The delivery stream's disk store " + what);
}

using Statement = SqliteStatement;

// `id` is the row's key in the records table; it serves as the submission's cursor and to delete
// the row once the service accepts it.
struct Row {
    std::int64_t id = 0;
    Data data;
};

// The records table in a SQLite database. Used from the recorder's queue only (and its constructor).
class Store {
public:
    // The connection closes once its statements (finalized after this body) are gone.
    ~Store() {
        // sqlite3_close_v2 leaves the connection open while statements are unfinalized, and the
        // Statement members are destroyed only after this body runs.
        if (db_) sqlite3_close_v2(db_);
    }

    // Reopening closes any earlier connection first. A statement that fails to prepare closes the
    // connection through failure(), so a partly opened store never counts as open.
    std::optional<Error> open(const std::filesystem::path& file) {
        close();
        // auto_vacuum only takes effect before the first table exists: a new store gives freed pages back.
        const char* setup =
            "PRAGMA auto_vacuum = INCREMENTAL;"
            "PRAGMA journal_mode = WAL;"
            "PRAGMA synchronous = FULL;"
            "PRAGMA journal_size_limit = 1048576;"
            "CREATE TABLE IF NOT EXISTS records ("
            "  id INTEGER PRIMARY KEY,"
            "  stream TEXT NOT NULL,"
            "  data BLOB NOT NULL);"
            "CREATE TABLE IF NOT EXISTS aside ("
            "  id INTEGER PRIMARY KEY,"
            "  data BLOB NOT NULL);"
            "CREATE TABLE IF NOT EXISTS aside_batches ("
            "  key TEXT PRIMARY KEY);";
        std::string why;
        // On failure openSqliteStore returns null and leaves the reason in `why`.
        db_ = openSqliteStore(file, setup, kLogPrefix, why);
        if (!db_) return storeError(why);
        // Every statement is prepared once here and reused; each method below resets its statement
        // after stepping so it can run again.
        if (!insert_.prepare(db_, "INSERT INTO records (stream, data) VALUES (?1, ?2)") ||
            !oldest_.prepare(db_, "SELECT id, length(data) FROM records ORDER BY id") ||
            !deleteUpTo_.prepare(db_, "DELETE FROM records WHERE id <= ?1") ||
            !deleteOne_.prepare(db_, "DELETE FROM records WHERE id = ?1") ||
            !streams_.prepare(db_, "SELECT stream FROM records GROUP BY stream ORDER BY min(id)") ||
            !batch_.prepare(db_, "SELECT id, data FROM records WHERE stream = ?1 AND id > ?2 ORDER BY id LIMIT ?3") ||
            !total_.prepare(db_, "SELECT coalesce(sum(length(data)), 0) FROM records") ||
            !insertAside_.prepare(db_, "INSERT INTO aside (data) VALUES (?1)") ||
            !asideTotals_.prepare(db_, "SELECT count(*), coalesce(sum(length(data)), 0) FROM aside") ||
            !oldestAside_.prepare(db_, "SELECT id, length(data) FROM aside ORDER BY id") ||
            !deleteAsideUpTo_.prepare(db_, "DELETE FROM aside WHERE id <= ?1") ||
            !allAside_.prepare(db_, "SELECT data FROM aside ORDER BY id") ||
            !deleteAllAside_.prepare(db_, "DELETE FROM aside") ||
            !findBatch_.prepare(db_, "SELECT 1 FROM aside_batches WHERE key = ?1") ||
            !insertBatch_.prepare(db_, "INSERT INTO aside_batches (key) VALUES (?1)")) {
            return failure("cannot be read");
        }
        return std::nullopt;
    }

    bool isOpen() const { return db_ != nullptr; }

    // Counts only the records table, not the records set aside; nothing when the step fails.
    std::optional<std::uint64_t> totalBytes() {
        std::optional<std::uint64_t> total;
        if (total_.step() == SQLITE_ROW) total = static_cast<std::uint64_t>(sqlite3_column_int64(total_.get(), 0));
        total_.reset();
        return total;
    }

    // IMMEDIATE takes the write lock at BEGIN, so a busy database fails here, before anything is
    // changed.
    bool begin() { return exec("BEGIN IMMEDIATE"); }
    bool commit() { return exec("COMMIT"); }
    // The result is ignored: it runs after a failure, when the transaction may already be gone.
    void rollback() { exec("ROLLBACK"); }

    // SQLITE_STATIC means SQLite reads the caller's buffers without copying them; the step and
    // reset both finish before this returns, while `stream` and `data` are still alive.
    bool insertRecord(const std::string& stream, const Data& data) {
        sqlite3_bind_text(insert_.get(), 1, stream.data(), static_cast<int>(stream.size()), SQLITE_STATIC);
        // An empty Data binds "" so that the column holds a zero-length blob; a null pointer would
        // bind NULL, which the NOT NULL column refuses.
        sqlite3_bind_blob64(insert_.get(), 2, data.empty() ? "" : static_cast<const void*>(data.data()), data.size(),
                            SQLITE_STATIC);
        const bool done = insert_.step() == SQLITE_DONE;
        insert_.reset();
        return done;
    }

    // Removes the oldest records until at least `excess` bytes are freed; the number removed and the bytes
    // freed, or nothing on a failure.
    std::optional<std::pair<std::size_t, std::uint64_t>> removeOldest(std::uint64_t excess) {
        // Works through the oldest-first query and the delete-up-to-id statement.
        const auto removed = removeOldestItems(oldest_, deleteUpTo_, excess);
        if (!removed) return std::nullopt;
        return std::pair<std::size_t, std::uint64_t>{removed->count, removed->bytes};
    }

    // True when the record was there and is gone now.
    std::optional<bool> removeRecord(std::int64_t id) {
        sqlite3_bind_int64(deleteOne_.get(), 1, id);
        const bool done = deleteOne_.step() == SQLITE_DONE;
        deleteOne_.reset();
        if (!done) return std::nullopt;
        // sqlite3_changes counts the rows that the most recent statement on this connection
        // deleted.
        return sqlite3_changes(db_) > 0;
    }

    // Ordered by each stream's oldest record, so the stream that has waited longest is sent first.
    // A NULL text becomes "".
    std::optional<std::vector<std::string>> streamNames() {
        std::vector<std::string> names;
        int result;
        while ((result = streams_.step()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(streams_.get(), 0));
            names.emplace_back(text ? text : "");
        }
        streams_.reset();
        // A step error ends the loop with a code other than SQLITE_DONE.
        if (result != SQLITE_DONE) return std::nullopt;
        return names;
    }

    // The oldest records of `stream` after `afterId`, as many as fit one request.
    std::optional<std::vector<Row>> nextBatch(const std::string& stream, std::int64_t afterId) {
        std::vector<Row> rows;
        // The body starts at the request's own overhead, and each row adds its record cost. The
        // SQL limit caps a batch at 500 records.
        std::size_t bodyBytes = DeliveryStreamClient::requestOverhead(stream);
        sqlite3_bind_text(batch_.get(), 1, stream.data(), static_cast<int>(stream.size()), SQLITE_STATIC);
        sqlite3_bind_int64(batch_.get(), 2, afterId);
        sqlite3_bind_int64(batch_.get(), 3, static_cast<sqlite3_int64>(kDeliveryStreamMaxRecordsPerBatch));
        int result;
        while ((result = batch_.step()) == SQLITE_ROW) {
            // The size is read before the blob pointer, and the pointer stays valid only until the
            // next step, so the bytes are copied into the Row at once.
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(batch_.get(), 1));
            const std::size_t cost = DeliveryStreamClient::recordCost(size);
            // The first row is always taken. Example: with record costs of 1.5 MB each, two rows
            // make 3 MB, and a third would reach 4.5 MB, above 4 MiB. The loop stops there, and
            // the next call resumes after the second row's id.
            if (!rows.empty() && bodyBytes + cost > kDeliveryStreamMaxBatchBytes) {
                // Stopping early is not an error, so the check below must see SQLITE_DONE.
                result = SQLITE_DONE;
                break;
            }
            bodyBytes += cost;
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(batch_.get(), 1));
            rows.push_back(Row{sqlite3_column_int64(batch_.get(), 0), bytes ? Data(bytes, bytes + size) : Data()});
        }
        batch_.reset();
        if (result != SQLITE_DONE) return std::nullopt;
        return rows;
    }

    // --- Records set aside

    // How many are aside, and their bytes.
    std::optional<std::pair<std::size_t, std::uint64_t>> asideTotals() {
        std::optional<std::pair<std::size_t, std::uint64_t>> totals;
        if (asideTotals_.step() == SQLITE_ROW) {
            totals.emplace(static_cast<std::size_t>(sqlite3_column_int64(asideTotals_.get(), 0)),
                           static_cast<std::uint64_t>(sqlite3_column_int64(asideTotals_.get(), 1)));
        }
        asideTotals_.reset();
        return totals;
    }

    // Empty data is handled as in insertRecord, giving a zero-length blob rather than NULL.
    bool insertAside(const Data& data) {
        sqlite3_bind_blob64(insertAside_.get(), 1, data.empty() ? "" : static_cast<const void*>(data.data()),
                            data.size(), SQLITE_STATIC);
        const bool done = insertAside_.step() == SQLITE_DONE;
        insertAside_.reset();
        return done;
    }

    // Removes the oldest records aside until at most `mostRecords` of at most `mostBytes` are left; the number
    // removed, or nothing on a failure.
    std::optional<std::size_t> trimAside(std::size_t mostRecords, std::uint64_t mostBytes) {
        const auto totals = asideTotals();
        if (!totals) return std::nullopt;
        auto [count, bytes] = *totals;
        if (count <= mostRecords && bytes <= mostBytes) return 0;
        std::size_t removed = 0;
        std::int64_t lastId = 0;
        int result = SQLITE_ROW;
        while ((count > mostRecords || bytes > mostBytes) && (result = oldestAside_.step()) == SQLITE_ROW) {
            lastId = sqlite3_column_int64(oldestAside_.get(), 0);
            // min keeps the running total from wrapping below zero if the totals and the rows
            // disagree.
            bytes -= std::min(bytes, static_cast<std::uint64_t>(sqlite3_column_int64(oldestAside_.get(), 1)));
            --count;
            ++removed;
        }
        oldestAside_.reset();
        // `result` starts as SQLITE_ROW, so a loop that stopped because the bounds held counts as
        // success, and so does one that ran out of rows.
        if (result != SQLITE_ROW && result != SQLITE_DONE) return std::nullopt;
        if (removed == 0) return 0;
        sqlite3_bind_int64(deleteAsideUpTo_.get(), 1, lastId);
        const bool done = deleteAsideUpTo_.step() == SQLITE_DONE;
        deleteAsideUpTo_.reset();
        if (!done) return std::nullopt;
        return removed;
    }

    std::optional<std::vector<Data>> allAside() {
        std::vector<Data> rows;
        int result;
        while ((result = allAside_.step()) == SQLITE_ROW) {
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(allAside_.get(), 0));
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(allAside_.get(), 0));
            rows.push_back(bytes ? Data(bytes, bytes + size) : Data());
        }
        allAside_.reset();
        if (result != SQLITE_DONE) return std::nullopt;
        return rows;
    }

    // The number removed.
    std::optional<std::size_t> removeAllAside() {
        const bool done = deleteAllAside_.step() == SQLITE_DONE;
        deleteAllAside_.reset();
        if (!done) return std::nullopt;
        return static_cast<std::size_t>(sqlite3_changes(db_));
    }

    // Whether a batch of `key` was set aside before.
    std::optional<bool> hasBatch(const std::string& key) {
        // A row means the key is present and SQLITE_DONE means it is absent; anything else is a
        // failure.
        sqlite3_bind_text(findBatch_.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const int result = findBatch_.step();
        findBatch_.reset();
        if (result != SQLITE_ROW && result != SQLITE_DONE) return std::nullopt;
        return result == SQLITE_ROW;
    }

    bool insertBatch(const std::string& key) {
        sqlite3_bind_text(insertBatch_.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const bool done = insertBatch_.step() == SQLITE_DONE;
        insertBatch_.reset();
        return done;
    }

    // Its result is ignored: handing back free pages is not required for correctness.
    void giveBackFreePages() { exec("PRAGMA incremental_vacuum"); }

    // The message of the most recent failure on this connection; callers read it before a rollback
    // or close replaces it.
    std::string lastMessage() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // The message is taken before close(), because the closed connection can no longer report it.
    Error failure(const std::string& what) {
        Error error = storeError(what + " (" + lastMessage() + ")");
        close();
        return error;
    }

    // Each statement is finalized before the connection closes, so that sqlite3_close_v2 can close
    // it at once.
    void close() {
        for (auto* statement : {&insert_, &oldest_, &deleteUpTo_, &deleteOne_, &streams_, &batch_, &total_,
                                &insertAside_, &asideTotals_, &oldestAside_, &deleteAsideUpTo_, &allAside_,
                                &deleteAllAside_, &findBatch_, &insertBatch_}) {
            statement->finalize();
        }
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    Statement insert_, oldest_, deleteUpTo_, deleteOne_, streams_, batch_, total_;
    Statement insertAside_, asideTotals_, oldestAside_, deleteAsideUpTo_, allAside_, deleteAllAside_, findBatch_,
        insertBatch_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Settings

DeliveryStreamSettings DeliveryStreamSettings::fromDeployment(const Dictionary* info,
                                                              const EnvironmentVariables& environment) {
    // The struct's defaults stay unless `info` holds a usable value: an empty string, a limit of
    // zero or less, and an interval that is not finite or not positive are all ignored.
    DeliveryStreamSettings settings;
    if (auto region = nonEmptySetting(info, "DeliveryStreamRegion")) settings.region = std::move(*region);
    if (auto endpoint = nonEmptySetting(info, "DeliveryStreamEndpoint")) settings.endpoint = std::move(*endpoint);
    if (info) {
        const auto limit = intValue(*info, "DeliveryStreamDiskByteLimit");
        if (limit && *limit > 0) settings.diskByteLimit = static_cast<std::uint64_t>(*limit);
        const auto interval = numberValue(*info, "DeliveryStreamUploadInterval");
        if (interval && std::isfinite(*interval) && *interval > 0) settings.uploadInterval = *interval;
    }
    settings.credentials = credentialsFromDeployment(info, environment);
    // The store file always lies in the user data folder, whatever `info` holds.
    settings.storeFile = Files::userDataFolder() / "DeliveryStream.sqlite";
    return settings;
}

// Both halves of the key pair must be found, each in `info` or in the environment; otherwise there
// are no credentials and the client is never built. No session token is set.
std::optional<SigningCredentials> DeliveryStreamSettings::credentialsFromDeployment(
    const Dictionary* info, const EnvironmentVariables& environment) {
    auto accessKeyId =
        nonEmptySetting(info, "DeliveryStreamAccessKeyId", environment, "VEMORA_DELIVERY_ACCESS_KEY_ID");
    auto secretAccessKey =
        nonEmptySetting(info, "DeliveryStreamSecretAccessKey", environment, "VEMORA_DELIVERY_SECRET_ACCESS_KEY");
    if (!accessKeyId || !secretAccessKey) return std::nullopt;
    return SigningCredentials{std::move(*accessKeyId), std::move(*secretAccessKey), std::nullopt};
}

// ---------------------------------------------------------------------------------------------------------------
// Tasks

DeliveryStreamTask::DeliveryStreamTask(Private, std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

// Each getter takes `mutex_`, because finish may run on another thread.
bool DeliveryStreamTask::isCompleted() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

bool DeliveryStreamTask::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

std::optional<Error> DeliveryStreamTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::size_t DeliveryStreamTask::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

// Before completion the continuation is kept, and finish runs it on the thread that finishes.
// After completion it is posted to the queue, and the captured shared_from_this keeps the task
// alive until it runs.
void DeliveryStreamTask::continueWith(Continuation continuation) {
    {
        std::lock_guard lock(mutex_);
        if (!completed_) {
            continuations_.push_back(std::move(continuation));
            return;
        }
    }
    // `queue_` is weak, so an outstanding task does not keep the recorder's queue alive.
    auto queue = queue_.lock();
    if (!queue || queue->isShutDown()) {
        // The recorder is gone or shut down with its queue: nothing else would ever run it.
        continuation(*this);
        return;
    }
    queue->async([self = shared_from_this(), continuation = std::move(continuation)] { continuation(*self); });
}

// Only the first call counts; later calls are ignored. The continuations run after the lock is
// released, so they can call the getters without deadlocking.
void DeliveryStreamTask::finish(std::optional<Error> error, bool cancelled, std::size_t count) {
    std::vector<Continuation> continuations;
    {
        std::lock_guard lock(mutex_);
        if (completed_) return;
        completed_ = true;
        cancelled_ = cancelled;
        error_ = std::move(error);
        count_ = count;
        continuations.swap(continuations_);
    }
    for (auto& continuation : continuations) continuation(*this);
}

// ---------------------------------------------------------------------------------------------------------------
// The recorder

struct DeliveryStreamRecorder::Core : std::enable_shared_from_this<Core> {
    // One pass over every stream that holds records when it starts. `batch` holds the rows in
    // flight, `tries` counts sends of that batch, and `refused` and `firstRefusal` add up across
    // all batches. `removedAny` decides whether free pages are handed back at the end, and
    // `request` lets close() cancel the call in flight.
    struct Submission {
        std::shared_ptr<DeliveryStreamTask> task;
        std::vector<std::string> streams;
        std::size_t streamIndex = 0;
        // Records of the current stream up to this id have been sent by this submission.
        std::int64_t cursor = 0;
        std::vector<Row> batch;
        int tries = 0;
        std::size_t refused = 0;
        std::optional<Error> firstRefusal;
        bool removedAny = false;
        std::shared_ptr<DataTask> request;
    };

    DeliveryStreamSettings settings;
    std::shared_ptr<URLSession> session;
    std::shared_ptr<DispatchQueue> queue;
    // The constructor sets exactly one of `client` and `clientError`.
    std::optional<DeliveryStreamClient> client;
    std::optional<Error> clientError;
    // Why the store is not open; it is tried again at the next save or submission once `reopening` allows.
    std::optional<Error> storeOpenError;
    StoreReopening reopening;
    // Saves refused while the store was not open.
    std::size_t refusedWhileClosed = 0;
    Store store;
    std::once_flag firstOpening;
    // Atomic because diskBytesUsed() and recordsAside() read these counters from any thread, while
    // only the queue's work writes them.
    std::atomic<std::uint64_t> bytesUsed{0};
    std::atomic<std::size_t> recordsAside{0};
    // Once the queue is shut down, work runs on the thread that asks for it, one at a time under this lock.
    std::recursive_mutex afterShutDown;
    std::shared_ptr<Submission> current;
    // Set by close(); from then on every save, change and submission finishes as cancelled.
    bool closed = false;

    // The submission asked for that has not started yet (at most one: later requests join it), and how many
    // submissions are asked for or running; from any thread, under `submissionsMutex`.
    std::mutex submissionsMutex;
    std::condition_variable submissionsIdle;
    std::shared_ptr<DeliveryStreamTask> waitingSubmission;
    std::size_t submissionsUnderway = 0;
    // Only retryDelay uses it, and only on the recorder's queue.
    std::mt19937 random{std::random_device{}()};

    explicit Core(DeliveryStreamSettings chosen) : settings(std::move(chosen)) {
        // The session's queue is made before the recorder's own one.
        session = URLSession::make(URLSessionConfiguration{});
        queue = DispatchQueue::makeSerial();

        // Missing credentials are reported before a bad endpoint; an endpoint that cannot be
        // parsed, or that has no host, gives BadURL.
        const auto endpoint = URL::make(settings.endpoint);
        if (!settings.credentials) {
            clientError = makeDeliveryStreamError(DeliveryStreamErrorCode::MissingCredentials,
                                                  "No access key is configured for the delivery stream");
        } else if (!endpoint || !endpoint->host()) {
            clientError = makeURLError(URLErrorCode::BadURL);
        } else {
            client.emplace(*endpoint, settings.region, *settings.credentials, session);
        }
    }

    // The store's first opening: the recorder's first work on its queue, so that making the recorder does not
    // wait for the disk; diskBytesUsed() asked before it has run opens it on the asking thread. Once.
    void openAtStart() {
        // call_once makes a concurrent caller wait until the first opening finishes, so the
        // counters below are loaded before they are read.
        std::call_once(firstOpening, [this] {
            if (!openStore()) {
                reopening.failed(Clock::current().monotonicNow());
                writeLine(std::string(kLogPrefix) + storeOpenError->description +
                          "; it is tried again at the next save or upload");
            }
        });
    }

    bool openStore() {
        // On success the counters are loaded from the disk, so records left by an earlier run
        // count against the limit. If they cannot be read, the store stays connected but is
        // treated as not open, and the next attempt reopens it from scratch.
        storeOpenError = store.open(settings.storeFile);
        if (!storeOpenError) {
            const auto total = store.totalBytes();
            const auto aside = store.asideTotals();
            if (total && aside) {
                bytesUsed = *total;
                recordsAside = aside->first;
            } else {
                storeOpenError = storeError("cannot be read (" + store.lastMessage() + ")");
            }
        }
        return !storeOpenError;
    }

    // True when the store is open: a store that could not be opened is tried again once its wait is over, and
    // one line says when it opens (the line that it could not was written when it failed first).
    bool storeAvailable() {
        // A store that opened once is not checked again here; later failures surface as write or
        // read errors.
        if (!storeOpenError) return true;
        const double now = Clock::current().monotonicNow();
        // Until `reopening` says a new attempt is due, this returns false without touching the
        // disk.
        if (!reopening.isDue(now)) return false;
        if (!openStore()) {
            reopening.failed(now);
            return false;
        }
        reopening.opened();
        std::string line = std::string(kLogPrefix) + "the disk store " + settings.storeFile.string() + " is open again";
        if (refusedWhileClosed > 0) {
            line += "; " + std::to_string(refusedWhileClosed) + " record" + (refusedWhileClosed == 1 ? "" : "s") +
                    " could not be kept meanwhile";
        }
        writeLine(line);
        // The count restarts, so the next outage reports only its own losses.
        refusedWhileClosed = 0;
        return true;
    }

    std::shared_ptr<DeliveryStreamTask> makeTask() {
        // The task gets the queue so that continuations added after completion run there.
        return std::make_shared<DeliveryStreamTask>(DeliveryStreamTask::Private{}, queue);
    }

    // Runs `work` on the recorder's queue while the recorder lives; once the recorder is shut down, at once
    // (it then finds the recorder closed).
    template <class Work>
    void onQueue(Work work) {
        // A shut-down queue would never run the work, so it runs here. The lock is recursive, so a
        // thread that already holds it, such as shutDown() during close(), can take it again.
        if (queue->isShutDown()) {
            std::lock_guard lock(afterShutDown);
            return work(*this);
        }
        // The weak capture keeps queued work from holding Core alive; if Core is gone, the work is
        // dropped.
        queue->async([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (auto self = weak.lock()) work(*self);
        });
    }

    // --- Saving ---

    void save(const std::shared_ptr<DeliveryStreamTask>& task, const Data& bytes, const std::string& streamName,
              const std::function<bool()>& stillWanted) {
        // The checks run in this order: closed (cancelled), no longer wanted (a count of 0 and no
        // error), store not open, bad name, then too large. Only a stored record finishes with a
        // count of 1.
        if (closed) return task->finish(std::nullopt, true);
        if (stillWanted && !stillWanted()) return task->finish(std::nullopt, false, 0);
        if (!storeAvailable()) {
            ++refusedWhileClosed;
            return task->finish(storeOpenError, false);
        }
        if (!isValidDeliveryStreamName(streamName)) {
            return task->finish(makeDeliveryStreamError(DeliveryStreamErrorCode::InvalidStreamName,
                                                        "Not a delivery stream name: \"" + streamName + "\""),
                                false);
        }
        // A record larger than the whole disk limit is refused. Otherwise keeping it would mean
        // evicting everything, itself included.
        if (bytes.size() > kDeliveryStreamMaxRecordBytes || bytes.size() > settings.diskByteLimit) {
            return task->finish(makeDeliveryStreamError(DeliveryStreamErrorCode::RecordTooLarge,
                                                        "A record of " + std::to_string(bytes.size()) +
                                                            " bytes is larger than the delivery stream takes"),
                                false);
        }

        // Insertion and eviction share one transaction. Example: with a limit of 1000, 900 bytes
        // used and a new record of 300, the total is 1200, so at least 200 bytes of the oldest
        // records go. If those are 150 and 100 bytes, both are removed and the total becomes 950.
        std::uint64_t total = bytesUsed.load() + bytes.size();
        std::size_t evicted = 0;
        bool ok = store.begin() && store.insertRecord(streamName, bytes);
        if (ok && total > settings.diskByteLimit) {
            const auto removed = store.removeOldest(total - settings.diskByteLimit);
            ok = removed.has_value();
            if (removed) {
                evicted = removed->first;
                total -= removed->second;
            }
        }
        // The counters change only after the commit, so a failure leaves them matching what is on
        // disk.
        ok = ok && store.commit();
        if (!ok) {
            const std::string message = store.lastMessage();
            store.rollback();
            return task->finish(storeError("cannot be written (" + message + ")"), false);
        }
        bytesUsed = total;
        if (evicted > 0) {
            writeLine(std::string(kLogPrefix) + "removed the " + std::to_string(evicted) + " oldest record" +
                      (evicted == 1 ? "" : "s") + " to stay within the disk limit of " +
                      std::to_string(settings.diskByteLimit) + " bytes");
        }
        task->finish(std::nullopt, false, 1);
    }

    // --- Records set aside ---

    // Finishes `task` with the store's failure to write, after undoing the transaction.
    void failWrite(const std::shared_ptr<DeliveryStreamTask>& task) {
        const std::string message = store.lastMessage();
        store.rollback();
        task->finish(storeError("cannot be written (" + message + ")"), false);
    }

    // False (with `task` finished) when the store takes no work now.
    bool readyFor(const std::shared_ptr<DeliveryStreamTask>& task) {
        if (closed) {
            task->finish(std::nullopt, true);
            return false;
        }
        if (!storeAvailable()) {
            task->finish(storeOpenError, false);
            return false;
        }
        return true;
    }

    // Existing aside records stay. With a batch key, the key is stored in the same transaction as
    // the records, so a repeated call with that key adds nothing. Trimming to `bounds` still runs
    // on every call. The task's count is the number of records trimmed away.
    void setAside(const std::shared_ptr<DeliveryStreamTask>& task, const std::vector<Data>& records,
                  AsideBounds bounds, const std::optional<std::string>& batchKey) {
        if (!readyFor(task)) return;
        if (!store.begin()) return failWrite(task);
        bool taken = false;
        if (batchKey) {
            const auto found = store.hasBatch(*batchKey);
            // A failed lookup, or a failure to record a new key, undoes everything.
            if (!found || (!*found && !store.insertBatch(*batchKey))) return failWrite(task);
            taken = *found;
        }
        if (!taken) {
            for (const auto& record : records) {
                if (!store.insertAside(record)) return failWrite(task);
            }
        }
        const auto gaveWay = store.trimAside(bounds.mostRecords, bounds.mostBytes);
        if (!gaveWay) return failWrite(task);
        const auto totals = store.asideTotals();
        if (!totals || !store.commit()) return failWrite(task);
        // Taken from the totals read inside the committed transaction, not counted by hand.
        recordsAside = totals->first;
        task->finish(std::nullopt, false, *gaveWay);
    }

    // Each aside record goes through `rewrite` and is stored under `streamName`. A record that
    // `rewrite` turns into nothing, or that comes out too large, is skipped and still deleted with
    // the rest. The count is the number of records stored.
    void releaseAside(const std::shared_ptr<DeliveryStreamTask>& task, const std::string& streamName,
                      const Rewrite& rewrite) {
        if (!readyFor(task)) return;
        if (!isValidDeliveryStreamName(streamName)) {
            return task->finish(makeDeliveryStreamError(DeliveryStreamErrorCode::InvalidStreamName,
                                                        "Not a delivery stream name: \"" + streamName + "\""),
                                false);
        }
        if (!store.begin()) return failWrite(task);
        auto aside = store.allAside();
        if (!aside) return failWrite(task);
        std::uint64_t total = bytesUsed.load();
        std::size_t stored = 0;
        for (const auto& record : *aside) {
            const auto rewritten = rewrite(record);
            if (!rewritten || rewritten->size() > kDeliveryStreamMaxRecordBytes ||
                rewritten->size() > settings.diskByteLimit) {
                continue;
            }
            if (!store.insertRecord(streamName, *rewritten)) return failWrite(task);
            total += rewritten->size();
            ++stored;
        }
        if (!store.removeAllAside()) return failWrite(task);
        std::size_t evicted = 0;
        // The released records get the newest ids, so eviction removes older records first; it
        // runs in the same transaction as the release.
        if (total > settings.diskByteLimit) {
            const auto removed = store.removeOldest(total - settings.diskByteLimit);
            if (!removed) return failWrite(task);
            evicted = removed->first;
            total -= removed->second;
        }
        if (!store.commit()) return failWrite(task);
        bytesUsed = total;
        recordsAside = 0;
        if (evicted > 0) {
            writeLine(std::string(kLogPrefix) + "removed the " + std::to_string(evicted) + " oldest record" +
                      (evicted == 1 ? "" : "s") + " to stay within the disk limit of " +
                      std::to_string(settings.diskByteLimit) + " bytes");
        }
        task->finish(std::nullopt, false, stored);
    }

    // A single DELETE, so no explicit transaction is taken. The count is the number of records
    // removed.
    void dropAside(const std::shared_ptr<DeliveryStreamTask>& task) {
        if (!readyFor(task)) return;
        const auto removed = store.removeAllAside();
        if (!removed) return task->finish(storeError("cannot be written (" + store.lastMessage() + ")"), false);
        recordsAside = 0;
        task->finish(std::nullopt, false, *removed);
    }

    // --- Submitting ---

    // The task of the submission that waits to start: the one already waiting, or a new one.
    std::shared_ptr<DeliveryStreamTask> requestSubmission(bool& isNew) {
        // Requests coalesce: any call made while one submission waits gets that same task. Only a
        // new one raises `submissionsUnderway`, and `isNew` tells the caller to post the start.
        std::lock_guard lock(submissionsMutex);
        isNew = !waitingSubmission;
        if (isNew) {
            waitingSubmission = makeTask();
            ++submissionsUnderway;
        }
        return waitingSubmission;
    }

    std::shared_ptr<DeliveryStreamTask> takeWaitingSubmission() {
        std::lock_guard lock(submissionsMutex);
        // Clearing it lets the next request make a new waiting submission, even while this one
        // runs.
        return std::exchange(waitingSubmission, nullptr);
    }

    void submissionEnded() {
        {
            std::lock_guard lock(submissionsMutex);
            // The guard keeps a stray extra call from wrapping the counter; the notification is
            // sent after the lock is released.
            if (submissionsUnderway > 0) --submissionsUnderway;
        }
        submissionsIdle.notify_all();
    }

    bool waitUntilNoSubmission(double seconds) {
        // A negative time is treated as zero; the result is true when no submission is underway by
        // the deadline.
        std::unique_lock lock(submissionsMutex);
        return submissionsIdle.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                        [&] { return submissionsUnderway == 0; });
    }

    void startNextSubmission() {
        // Only one submission runs at a time; endSubmission calls this again, so one asked for
        // during a run starts right after it.
        if (current) return;
        auto task = takeWaitingSubmission();
        if (!task) return;
        auto submission = std::make_shared<Submission>();
        submission->task = std::move(task);
        // `current` is set before the checks, so that endSubmission clears it on any early end.
        current = submission;

        if (closed) return endSubmission(submission, std::nullopt, true);
        if (!storeAvailable()) return endSubmission(submission, storeOpenError, false);
        auto streams = store.streamNames();
        if (!streams) return endSubmission(submission, storeError("cannot be read (" + store.lastMessage() + ")"), false);
        // With no stored records the submission succeeds at once, so missing credentials are
        // reported only when there is something to send.
        if (streams->empty()) return endSubmission(submission, std::nullopt, false);
        if (!client) return endSubmission(submission, clientError, false);
        submission->streams = std::move(*streams);
        sendNextBatch(submission);
    }

    // `cursor` is the last id this submission sent from the current stream. Refused records stay
    // stored, but fetching only after the cursor keeps them from being sent again in the same
    // pass. Moving to the next stream resets the cursor.
    void sendNextBatch(const std::shared_ptr<Submission>& submission) {
        while (submission->streamIndex < submission->streams.size()) {
            const std::string& stream = submission->streams[submission->streamIndex];
            auto rows = store.nextBatch(stream, submission->cursor);
            if (!rows) {
                return endSubmission(submission, storeError("cannot be read (" + store.lastMessage() + ")"), false);
            }
            if (!rows->empty()) {
                submission->batch = std::move(*rows);
                submission->tries = 0;
                return sendBatch(submission);
            }
            ++submission->streamIndex;
            submission->cursor = 0;
        }
        // Refusals end the submission with one RecordsRejected error that carries the total count
        // and the first refusal's text.
        if (submission->refused > 0) {
            const std::string count = std::to_string(submission->refused);
            const std::string reason = submission->firstRefusal ? submission->firstRefusal->description : "";
            return endSubmission(submission,
                                 makeDeliveryStreamError(DeliveryStreamErrorCode::RecordsRejected,
                                                         "The delivery stream refused " + count + " record" +
                                                             (submission->refused == 1 ? "" : "s") + " (" + reason +
                                                             "); they stay stored for the next submission"),
                                 false);
        }
        endSubmission(submission, std::nullopt, false);
    }

    void sendBatch(const std::shared_ptr<Submission>& submission) {
        if (closed) return endSubmission(submission, std::nullopt, true);
        // Counts every send of this batch, the first one included; sendNextBatch resets it for
        // each new batch.
        ++submission->tries;
        std::vector<const Data*> records;
        records.reserve(submission->batch.size());
        // The pointers point into `submission->batch`; the completion captures `submission`, which
        // keeps the batch alive while the request is in flight.
        for (const auto& row : submission->batch) records.push_back(&row.data);
        const std::string& stream = submission->streams[submission->streamIndex];
        submission->request = client->putRecordBatch(
            stream, records, [weak = weak_from_this(), submission](DeliveryStreamClient::BatchResult result) {
                auto self = weak.lock();
                if (!self) return;
                // The answer arrives on the session's callback queue; onQueue moves it to the
                // recorder's queue, where the store is used.
                self->onQueue([submission, result = std::move(result)](Core& core) mutable {
                    core.onBatchResult(submission, std::move(result));
                });
            });
    }

    void onBatchResult(const std::shared_ptr<Submission>& submission, DeliveryStreamClient::BatchResult result) {
        using Kind = DeliveryStreamClient::BatchResult::Kind;
        submission->request.reset();
        // After close() has given the submission up, its late answer is ignored.
        if (current != submission) return;  // given up when the recorder closed
        switch (result.kind) {
            case Kind::Answered: {
                if (!removeAccepted(*submission, result)) {
                    return endSubmission(submission,
                                         storeError("cannot be written (" + store.lastMessage() + ")"), false);
                }
                // The cursor moves past the whole batch, refused rows included.
                submission->cursor = submission->batch.back().id;
                submission->batch.clear();
                return sendNextBatch(submission);
            }
            case Kind::RetryLater: {
                // Example with maximumTries of 3: the third RetryLater answer for the same batch
                // ends the submission with that answer's error.
                if (submission->tries >= settings.maximumTries) return endSubmission(submission, result.error, false);
                const double delay = retryDelay(submission->tries);
                // The retry runs through sendBatch again, which checks `closed` before sending.
                queue->asyncAfter(delay, [weak = weak_from_this(), submission] {
                    if (auto self = weak.lock()) self->sendBatch(submission);
                });
                return;
            }
            case Kind::Failed: return endSubmission(submission, result.error, false);
            case Kind::Cancelled: return endSubmission(submission, std::nullopt, true);
        }
    }

    // Removes the records of the batch that the service accepted; false when the store failed.
    bool removeAccepted(Submission& submission, const DeliveryStreamClient::BatchResult& result) {
        std::uint64_t freed = 0;
        bool ok = store.begin();
        for (std::size_t i = 0; ok && i < submission.batch.size(); ++i) {
            if (result.refused[i]) continue;
            const auto removed = store.removeRecord(submission.batch[i].id);
            ok = removed.has_value();
            // A record the disk limit removed meanwhile was already taken off the count.
            if (removed && *removed) freed += submission.batch[i].data.size();
        }
        ok = ok && store.commit();
        if (!ok) {
            store.rollback();
            return false;
        }
        // min keeps the unsigned counter from wrapping.
        bytesUsed -= std::min(freed, bytesUsed.load());
        const std::size_t refused = result.refusedCount();
        submission.removedAny = submission.removedAny || refused < submission.batch.size();
        submission.refused += refused;
        if (refused > 0 && !submission.firstRefusal) submission.firstRefusal = result.error;
        return true;
    }

    // Doubles the configured delay with each try, caps it at 30 seconds, then takes a random 50%
    // to 100% of it. Example: a delay of 1 and a third try give 4 s, so the wait is between 2 and
    // 4 s; a seventh try gives 64, capped to 30, so 15 to 30 s.
    double retryDelay(int triesSoFar) {
        const double full = std::min(kLongestRetryDelay, settings.retryDelay * std::pow(2.0, triesSoFar - 1));
        std::uniform_real_distribution<double> share(0.5, 1.0);
        return full * share(random);
    }

    void endSubmission(const std::shared_ptr<Submission>& submission, std::optional<Error> error, bool cancelled) {
        // Pages are handed back only when this submission deleted rows.
        if (submission->removedAny) store.giveBackFreePages();
        // `current` is cleared before the task finishes and before the next submission starts, so
        // startNextSubmission is not blocked by it.
        if (current == submission) current.reset();
        submission->task->finish(std::move(error), cancelled);
        submissionEnded();
        startNextSubmission();
    }

    // Gives up what is still waiting: the submission in progress and those queued end as cancelled, and
    // their records stay stored.
    void close() {
        closed = true;
        if (current) {
            if (current->request) current->request->cancel();
            auto submission = current;
            current.reset();
            submission->task->finish(std::nullopt, true);
            submissionEnded();
        }
        if (auto task = takeWaitingSubmission()) {
            task->finish(std::nullopt, true);
            submissionEnded();
        }
    }
};

// Built on first use from the main bundle's info dictionary. It lives on the heap and is never
// deleted, so its destructor does not run at exit.
DeliveryStreamRecorder& DeliveryStreamRecorder::defaultRecorder() {
    static DeliveryStreamRecorder* recorder =
        new DeliveryStreamRecorder(DeliveryStreamSettings::fromDeployment(Bundle::main().infoDictionary()));
    return *recorder;
}

DeliveryStreamRecorder::DeliveryStreamRecorder(DeliveryStreamSettings settings)
    : core_(std::make_shared<Core>(std::move(settings))) {
    // Opening the store is the queue's first work, so making the recorder does not wait for the
    // disk.
    core_->onQueue([](Core& core) { core.openAtStart(); });
}

DeliveryStreamRecorder::~DeliveryStreamRecorder() { shutDown(); }

// Waits for submissions asked for or running, not for saves or other queued work.
bool DeliveryStreamRecorder::waitForSubmissions(double seconds) { return core_->waitUntilNoSubmission(seconds); }

// Safe to call twice: the second call finds `closed` set. The lock keeps close() from overlapping
// work that runs inline after the shutdown.
void DeliveryStreamRecorder::shutDown() {
    // The work queued before runs first (saves are committed); then what waits for an answer is given up.
    core_->queue->shutDown();
    std::lock_guard lock(core_->afterShutDown);
    if (!core_->closed) core_->close();
}

std::shared_ptr<DeliveryStreamTask> DeliveryStreamRecorder::saveRecord(Data bytes, std::string streamName,
                                                                       std::function<bool()> stillWanted) {
    // The task is returned before the work runs; its completion reports the outcome.
    auto task = core_->makeTask();
    core_->onQueue([task, bytes = std::move(bytes), streamName = std::move(streamName),
                    stillWanted = std::move(stillWanted)](Core& core) { core.save(task, bytes, streamName, stillWanted); });
    return task;
}

std::uint64_t DeliveryStreamRecorder::diskBytesUsed() const {
    // Ensures the first opening has run, so the counter reflects the disk; this can block on the
    // disk when called early.
    core_->openAtStart();
    return core_->bytesUsed.load();
}

double DeliveryStreamRecorder::uploadInterval() const { return core_->settings.uploadInterval; }

const std::filesystem::path& DeliveryStreamRecorder::storeFile() const { return core_->settings.storeFile; }

// Returns the waiting submission's task when one exists; only a new request posts a start.
std::shared_ptr<DeliveryStreamTask> DeliveryStreamRecorder::submitAllRecords() {
    bool isNew = false;
    auto task = core_->requestSubmission(isNew);
    if (isNew) core_->onQueue([](Core& core) { core.startNextSubmission(); });
    return task;
}

std::shared_ptr<DeliveryStreamTask> DeliveryStreamRecorder::setRecordsAside(std::vector<Data> records,
                                                                            AsideBounds bounds,
                                                                            std::optional<std::string> batchKey) {
    // The records are moved into the queued work, and the task returns at once.
    auto task = core_->makeTask();
    core_->onQueue([task, records = std::move(records), bounds, batchKey = std::move(batchKey)](Core& core) {
        core.setAside(task, records, bounds, batchKey);
    });
    return task;
}

std::shared_ptr<DeliveryStreamTask> DeliveryStreamRecorder::releaseRecordsAside(std::string streamName,
                                                                                Rewrite rewrite) {
    // `rewrite` runs on the recorder's queue, once per record set aside.
    auto task = core_->makeTask();
    core_->onQueue([task, streamName = std::move(streamName), rewrite = std::move(rewrite)](Core& core) {
        core.releaseAside(task, streamName, rewrite);
    });
    return task;
}

std::shared_ptr<DeliveryStreamTask> DeliveryStreamRecorder::dropRecordsAside() {
    // The count the task reports is the number of records dropped.
    auto task = core_->makeTask();
    core_->onQueue([task](Core& core) { core.dropAside(task); });
    return task;
}

std::size_t DeliveryStreamRecorder::recordsAside() const {
    // Like diskBytesUsed(), opens the store first so that the count is loaded.
    core_->openAtStart();
    return core_->recordsAside.load();
}

// The queue that runs all store work and task continuations.
DispatchQueue& DeliveryStreamRecorder::queue() const { return *core_->queue; }

}  // namespace platform
