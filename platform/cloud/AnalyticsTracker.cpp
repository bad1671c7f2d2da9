/*
 * Keeps analytics hits in a local SQLite table and posts them to a collector in batches, doing all
 * of its work on one serial queue. The public calls build each hit's payload on the caller's
 * thread and hand it to Core through onQueue. Core::save inserts the hit into Store, trims the
 * table to the disk limit and plans a delayed sendNext. sendNext packs the oldest rows into one
 * newline-separated body, and finished either deletes them or plans a retry after a doubling wait.
 * A store that fails to open is tried again by storeAvailable when a hit or dispatch arrives and
 * StoreReopening allows it.
 */
#include "platform/cloud/AnalyticsTracker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sqlite3.h>

#include "platform/cloud/SqliteStatement.h"
#include "platform/cloud/SqliteStore.h"
#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/net/URLSession.h"

namespace platform {

namespace {

// The same prefix is passed to openSqliteStore, so that its log lines read like this file's.
constexpr const char* kLogPrefix = "Analytics: ";

void logLine(const std::string& text) { writeLine(kLogPrefix + text); }

// Accepts only the lowercase UUID shape: 36 characters, with dashes at positions 8, 13, 18 and 23
// and lowercase hex digits everywhere else. An uppercase id therefore fails and is replaced by a
// new one.
bool isClientId(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The kept client id, or a new one written to `file`. A file that cannot be written leaves the id to this run.
std::string loadClientId(const std::filesystem::path& file) {
    // One error_code serves both the read and the write. The branch below tells a missing file (a
    // first run, which stays silent) apart from other read failures, which are logged.
    std::error_code error;
    // An id is 36 characters: anything much longer is no id, and is not read whole.
    if (auto text = Files::readFile(file, error, 4096)) {
        while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
        if (isClientId(*text)) return *text;
        logLine("the kept client id is not one; a new one is made");
    } else if (error != std::errc::no_such_file_or_directory) {
        logLine("the kept client id cannot be read (" + error.message() + "); a new one is made");
    }
    // Lowercase, so that the next run's isClientId accepts it.
    std::string id = makeUUID(HexCase::lower);
    if (!Files::writeFileAtomically(file, id + "\n", error)) {
        logLine("the client id cannot be kept (" + error.message() + ")");
    }
    return id;
}

using Statement = SqliteStatement;

// One row of the hits table. `created` is the wall-clock time of hand-over, which sendNext turns
// into the queue time.
struct StoredHit {
    std::int64_t id = 0;
    double created = 0;
    std::string payload;
};

// The hits table. Used from the tracker's queue only (and its constructor).
class Store {
public:
    // sqlite3_close_v2 defers the real close until the statement members, destroyed after this
    // body, are finalized.
    ~Store() {
        if (db_) sqlite3_close_v2(db_);
    }

    // Empty when the store is open, else why not.
    std::string open(const std::filesystem::path& file) {
        // Starts from nothing, so a retry after a failed open leaves no half-prepared statements
        // behind.
        close();
        // WAL with synchronous FULL makes a committed insert survive a crash. CREATE IF NOT EXISTS
        // keeps the rows of an existing file.
        const char* setup =
            "PRAGMA journal_mode = WAL;"
            "PRAGMA synchronous = FULL;"
            "CREATE TABLE IF NOT EXISTS hits ("
            "  id INTEGER PRIMARY KEY,"
            "  created REAL NOT NULL,"
            "  payload TEXT NOT NULL);";
        std::string why;
        db_ = openSqliteStore(file, setup, kLogPrefix, why);
        if (!db_) return why;
        // All seven statements are prepared once per open. If any one fails, failure() closes
        // everything, isOpen stays false, and storeAvailable tries again later.
        if (!insert_.prepare(db_, "INSERT INTO hits (created, payload) VALUES (?1, ?2)") ||
            !oldest_.prepare(db_, "SELECT id, created, payload FROM hits ORDER BY id LIMIT ?1") ||
            !remove_.prepare(db_, "DELETE FROM hits WHERE id = ?1") ||
            !count_.prepare(db_, "SELECT count(*) FROM hits") ||
            !total_.prepare(db_, "SELECT coalesce(sum(length(payload)), 0) FROM hits") ||
            !sizes_.prepare(db_, "SELECT id, length(payload) FROM hits ORDER BY id") ||
            !removeUpTo_.prepare(db_, "DELETE FROM hits WHERE id <= ?1")) {
            return failure("cannot be read");
        }
        return {};
    }

    bool isOpen() const { return db_ != nullptr; }

    // SQLITE_STATIC means SQLite does not copy the payload; this works because step and reset both
    // finish before `payload` can go away.
    bool insert(double created, const std::string& payload) {
        sqlite3_bind_double(insert_.get(), 1, created);
        sqlite3_bind_text(insert_.get(), 2, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
        const bool done = insert_.step() == SQLITE_DONE;
        insert_.reset();
        return done;
    }

    // Rows come oldest first by id, at most `limit` of them.
    std::optional<std::vector<StoredHit>> oldest(std::size_t limit) {
        std::vector<StoredHit> hits;
        sqlite3_bind_int64(oldest_.get(), 1, static_cast<sqlite3_int64>(limit));
        int result;
        while ((result = oldest_.step()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(oldest_.get(), 2));
            hits.push_back(StoredHit{sqlite3_column_int64(oldest_.get(), 0), sqlite3_column_double(oldest_.get(), 1),
                                     text ? std::string(text) : std::string()});
        }
        oldest_.reset();
        // A step error returns nothing rather than the rows read so far, so the caller can tell a
        // read failure from an empty table.
        if (result != SQLITE_DONE) return std::nullopt;
        return hits;
    }

    // One IMMEDIATE transaction removes a batch wholly or not at all. After the first failed step,
    // `ok &&` skips the remaining steps and the whole batch is rolled back.
    bool remove(const std::vector<std::int64_t>& ids) {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        bool ok = true;
        for (const auto id : ids) {
            sqlite3_bind_int64(remove_.get(), 1, id);
            ok = ok && remove_.step() == SQLITE_DONE;
            remove_.reset();
        }
        if (ok) ok = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }

    // Gives 0 when the query fails, the same as for an empty table.
    std::size_t count() {
        std::size_t total = 0;
        if (count_.step() == SQLITE_ROW) total = static_cast<std::size_t>(sqlite3_column_int64(count_.get(), 0));
        count_.reset();
        return total;
    }

    // The payload bytes stored; nothing when they cannot be read.
    std::optional<std::uint64_t> totalBytes() {
        std::optional<std::uint64_t> total;
        // coalesce turns the NULL sum of an empty table into 0.
        if (total_.step() == SQLITE_ROW) total = static_cast<std::uint64_t>(sqlite3_column_int64(total_.get(), 0));
        total_.reset();
        return total;
    }

    // Removes the oldest hits until at least `excess` payload bytes are freed; the number removed, or nothing on
    // a failure.
    std::optional<std::size_t> removeOldest(std::uint64_t excess) {
        const auto removed = removeOldestItems(sizes_, removeUpTo_, excess);
        if (!removed) return std::nullopt;
        return removed->count;
    }

    // Called right after a failed call, so that SQLite's latest error text describes it.
    std::string lastMessage() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

private:
    // The message is read before close(), because close() sets db_ to null.
    std::string failure(const std::string& what) {
        std::string text = what + " (" + lastMessage() + ")";
        close();
        return text;
    }

    void close() {
        // Statements are finalized before the connection is closed.
        for (auto* statement : {&insert_, &oldest_, &remove_, &count_, &total_, &sizes_, &removeUpTo_}) {
            statement->finalize();
        }
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    Statement insert_, oldest_, remove_, count_, total_, sizes_, removeUpTo_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Settings and hits

AnalyticsSettings AnalyticsSettings::fromDeployment(const Dictionary* info) {
    // A missing or empty tracking id leaves it empty; a missing or empty endpoint keeps the
    // default; a limit of zero or below is ignored. dispatchInterval and longestRetryDelay always
    // keep their defaults.
    AnalyticsSettings settings;
    settings.trackingId = nonEmptySetting(info, "AnalyticsTrackingId").value_or("");
    if (auto endpoint = nonEmptySetting(info, "AnalyticsEndpoint")) settings.endpoint = std::move(*endpoint);
    if (info) {
        const auto limit = intValue(*info, "AnalyticsDiskByteLimit");
        if (limit && *limit > 0) settings.diskByteLimit = static_cast<std::uint64_t>(*limit);
    }
    settings.storeFile = Files::userDataFolder() / "Analytics.sqlite";
    settings.clientIdFile = Files::userDataFolder() / "AnalyticsClientId";
    return settings;
}

std::optional<AnalyticsHit> AnalyticsHit::event(const std::string& category, const std::string& action,
                                                const std::optional<std::string>& label,
                                                const std::optional<std::int64_t>& value) {
    // The hit type comes first, then the required parameters, then the optional ones in a fixed
    // order. The value is sent as decimal text.
    if (category.empty() || action.empty()) return std::nullopt;
    AnalyticsHit hit;
    hit.parameters = {{"t", "event"}, {"ec", category}, {"ea", action}};
    if (label) hit.parameters.emplace_back("el", *label);
    if (value) hit.parameters.emplace_back("ev", std::to_string(*value));
    return hit;
}

std::optional<AnalyticsHit> AnalyticsHit::timing(const std::string& category, std::int64_t intervalMs,
                                                 const std::string& name, const std::optional<std::string>& label) {
    // A zero interval is accepted; only a negative one is refused.
    if (category.empty() || name.empty() || intervalMs < 0) return std::nullopt;
    AnalyticsHit hit;
    hit.parameters = {{"t", "timing"}, {"utc", category}, {"utv", name}, {"utt", std::to_string(intervalMs)}};
    if (label) hit.parameters.emplace_back("utl", *label);
    return hit;
}

// ---------------------------------------------------------------------------------------------------------------
// The tracker

struct AnalyticsTracker::Core : std::enable_shared_from_this<Core> {
    AnalyticsSettings settings;
    std::string clientId;
    std::shared_ptr<URLSession> session;
    std::shared_ptr<DispatchQueue> queue;
    std::optional<URL> endpoint;
    Store store;
    // Lets both the queue and a pendingHitCount caller race to the first open: call_once runs it
    // once and makes the other caller wait for it.
    std::once_flag firstOpening;
    // Why the store is not open; it is tried again at the next hit or dispatch once `reopening` allows.
    std::string storeError;
    StoreReopening reopening;
    // Hits lost while the store was closed; the count is reported and reset once it reopens.
    std::size_t droppedWhileClosed = 0;
    // Atomic because pendingHitCount reads it on any thread while the queue writes it.
    std::atomic<std::size_t> pending{0};
    // Used on the queue only.
    bool planned = false;
    // Only one batch request is out at a time.
    bool inFlight = false;
    // Consecutive retryable failures; this count sets the backoff.
    int failures = 0;
    // Set by the tracker's destructor; it stops saving, planning and sending.
    bool closed = false;
    // Kept so that the destructor can cancel a batch on its way.
    std::shared_ptr<DataTask> request;

    // Reading the client id is file work done on the constructing thread; only the store's opening
    // is deferred to the queue.
    explicit Core(AnalyticsSettings chosen) : settings(std::move(chosen)) {
        session = URLSession::make(URLSessionConfiguration{});
        queue = DispatchQueue::makeSerial();
        clientId = loadClientId(settings.clientIdFile);
        endpoint = URL::make(settings.endpoint);
        // Hits are still stored; sendNext returns before sending while the address has no host.
        if (!endpoint || !endpoint->host()) logLine("the endpoint is no address; hits are kept until it is one");
    }

    // The store's first opening: the tracker's first work on its queue, so that making the tracker does not wait
    // for the disk; pendingHitCount() asked before it has run opens it on the asking thread. Once.
    void openAtStart() {
        std::call_once(firstOpening, [this] {
            storeError = store.open(settings.storeFile);
            if (!storeError.empty()) {
                reopening.failed(Clock::current().monotonicNow());
                logLine("the hit store " + storeError + "; it is tried again at the next hit");
            } else {
                pending = store.count();
            }
        });
    }

    // True when the store is open: a store that could not be opened is tried again once its wait is over, and
    // one line says when it opens (the line that it could not was written when it failed first).
    bool storeAvailable() {
        // No clock is read while the store is open.
        if (store.isOpen()) return true;
        const double now = Clock::current().monotonicNow();
        if (!reopening.isDue(now)) return false;
        storeError = store.open(settings.storeFile);
        if (!storeError.empty()) {
            reopening.failed(now);
            return false;
        }
        reopening.opened();
        // The row count is read again because rows kept from before the failure may still be
        // waiting.
        pending = store.count();
        std::string line = "the hit store is open again";
        if (droppedWhileClosed > 0) {
            line += "; " + std::to_string(droppedWhileClosed) + " hit" + (droppedWhileClosed == 1 ? "" : "s") +
                    " could not be kept meanwhile";
        }
        logLine(line);
        droppedWhileClosed = 0;
        // Those waiting rows get a send planned now, without waiting for the next hit.
        if (pending > 0) plan(settings.dispatchInterval);
        return true;
    }

    template <class Work>
    void onQueue(Work work) {
        // A weak pointer, so that work still queued after the tracker is gone does nothing and
        // does not keep Core alive.
        queue->async([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (auto self = weak.lock()) work(*self);
        });
    }

    std::string payload(const AnalyticsHit& hit) const {
        // Parameter names go in as they are; only the values are percent-encoded. The version,
        // tracking id and client id always lead the payload.
        std::string text = "v=1&tid=" + percentEncoded(settings.trackingId) + "&cid=" + percentEncoded(clientId);
        for (const auto& [name, value] : hit.parameters) text += "&" + name + "=" + percentEncoded(value);
        return text;
    }

    void save(const std::string& text, double created) {
        if (closed) return;
        // Each hit that cannot be stored is counted for the reopen log line.
        if (!storeAvailable()) {
            ++droppedWhileClosed;
            return;
        }
        // Room for the queue time that is added when it is sent.
        if (text.size() + 16 > kAnalyticsMaxHitBytes) {
            return logLine("a hit of " + std::to_string(text.size()) + " bytes is larger than the collector takes");
        }
        if (!store.insert(created, text)) return logLine("a hit cannot be stored (" + store.lastMessage() + ")");
        // Runs after the insert, so the new hit's bytes count toward the limit.
        keepWithinLimit();
        // The rows are counted again rather than incremented, since trimming may have removed
        // some.
        pending = store.count();
        // Does nothing if a send is already planned, so the first waiting hit sets the dispatch
        // time.
        plan(settings.dispatchInterval);
    }

    // A collector out of reach for long must not fill the disk: past the limit the oldest hits go.
    void keepWithinLimit() {
        const auto total = store.totalBytes();
        if (!total || *total <= settings.diskByteLimit) return;
        // Example: limit 1 048 576 bytes and total 1 050 000 bytes give an excess of 1 424 bytes
        // to free from the oldest rows.
        const auto removed = store.removeOldest(*total - settings.diskByteLimit);
        if (!removed) return logLine("old hits cannot be removed (" + store.lastMessage() + ")");
        logLine("removed the " + std::to_string(*removed) + " oldest hit" + (*removed == 1 ? "" : "s") +
                " to stay within the disk limit of " + std::to_string(settings.diskByteLimit) + " bytes");
    }

    void plan(double delay) {
        if (planned || closed) return;
        planned = true;
        queue->asyncAfter(delay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                // Cleared before sendNext, so that sendNext and finished can plan again.
                self->planned = false;
                self->sendNext();
            }
        });
    }

    void sendNext() {
        if (closed || inFlight || !storeAvailable()) return;
        auto hits = store.oldest(kAnalyticsMaxHitsPerBatch);
        if (!hits) return logLine("the hit store cannot be read (" + store.lastMessage() + ")");
        if (hits->empty()) return;
        // Without a usable address the rows stay put; the next save or dispatch tries again.
        if (!endpoint || !endpoint->host()) return;

        const double now = Clock::current().now();
        std::string body;
        std::vector<std::int64_t> ids;
        for (const auto& hit : *hits) {
            // Milliseconds since hand-over, clamped at 0 if the wall clock went back. Example:
            // created 100.0 and now 102.5 give qt=2500.
            const auto queueTime = static_cast<std::int64_t>(std::llround(std::max(0.0, now - hit.created) * 1000));
            const std::string line = hit.payload + "&qt=" + std::to_string(queueTime);
            const std::size_t added = line.size() + (body.empty() ? 0 : 1);
            // The first hit is always taken, even one over the byte limit alone. The joining
            // newline counts toward the limit. Rows left out by the break go in the next round.
            if (!ids.empty() && body.size() + added > kAnalyticsMaxBatchBytes) break;
            if (!body.empty()) body += '\n';
            body += line;
            ids.push_back(hit.id);
        }

        URLRequest request(*endpoint);
        request.httpMethod = "POST";
        request.headers = {{"Content-Type", "text/plain"}};
        request.httpBody = Data(body.begin(), body.end());
        // Set before the task starts, so a dispatch arriving meanwhile returns at once.
        inFlight = true;
        auto task = session->dataTask(request, [weak = weak_from_this(), ids](std::optional<Data>,
                                                                            std::optional<HTTPURLResponse> response,
                                                                            std::optional<Error> error) {
            if (auto self = weak.lock()) {
                const int status = (!error && response) ? response->statusCode : 0;
                // Status 0 means a transport error or no response. The result hops back onto the
                // queue, so Core's state is changed only there.
                self->onQueue([ids, status](Core& core) { core.finished(ids, status); });
            }
        });
        this->request = task;
        task->resume();
    }

    // `status` 0: no answer.
    void finished(const std::vector<std::int64_t>& ids, int status) {
        // Cleared even when closed, so the flags stay consistent.
        inFlight = false;
        request.reset();
        if (closed) return;
        // No answer, 408, 429 and 5xx keep the rows for another try.
        const bool retry = status == 0 || status == 408 || status == 429 || status >= 500;
        if (retry) {
            ++failures;
            // With the defaults the waits are 5, 10, 20, 40, 80, 160 and 320 seconds; the eighth
            // failure would give 640, which is capped to 600.
            const double wait =
                std::min(settings.longestRetryDelay, settings.dispatchInterval * std::pow(2.0, failures - 1));
            logLine(status == 0 ? "the collector cannot be reached; hits are kept"
                                : "the collector answered " + std::to_string(status) + "; hits are kept");
            return plan(wait);
        }
        // Any other answer ends the backoff. A non-2xx batch is removed just like an accepted one.
        failures = 0;
        if (status < 200 || status >= 300) {
            logLine("the collector refused a batch of " + std::to_string(ids.size()) + " hits (" +
                    std::to_string(status) + "); they are dropped");
        }
        if (!store.remove(ids)) {
            logLine("sent hits cannot be removed (" + store.lastMessage() + ")");
            // The rows stay and are sent again later, so the collector may get them twice.
            return plan(settings.dispatchInterval);
        }
        pending = store.count();
        // Goes straight on to the next rows without waiting out the interval.
        sendNext();
    }
};

AnalyticsTracker::AnalyticsTracker(AnalyticsSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {
    // Hits left from an earlier run go out soon.
    core_->onQueue([](Core& core) {
        core.openAtStart();
        if (core.pending > 0) core.plan(core.settings.dispatchInterval);
    });
}

AnalyticsTracker::~AnalyticsTracker() {
    auto core = core_;
    // sync waits for the work queued before it. Setting `closed` on the queue stops later plans,
    // saves and sends. The lambda holds its own shared_ptr, so Core stays alive through the call.
    core->queue->sync([core] {
        core->closed = true;
        if (core->request) core->request->cancel();
    });
}

const std::string& AnalyticsTracker::clientId() const { return core_->clientId; }

void AnalyticsTracker::send(const AnalyticsHit& hit) {
    // The payload and the timestamp are taken on the caller's thread, so the queue time counts
    // from hand-over.
    core_->onQueue([text = core_->payload(hit), created = Clock::current().now()](Core& core) {
        core.save(text, created);
    });
}

void AnalyticsTracker::dispatch() {
    core_->onQueue([](Core& core) { core.sendNext(); });
}

std::size_t AnalyticsTracker::pendingHitCount() const {
    // May open the store on the calling thread, and waits if the queue is opening it at that
    // moment.
    core_->openAtStart();
    return core_->pending.load();
}

DispatchQueue& AnalyticsTracker::queue() const { return *core_->queue; }

// ---------------------------------------------------------------------------------------------------------------
// The client

Analytics& Analytics::shared() {
    // Allocated and never deleted, so the client's destructor never runs at program exit.
    static Analytics* client = new Analytics();
    return *client;
}

std::shared_ptr<AnalyticsTracker> Analytics::defaultTracker() {
    std::lock_guard lock(mutex_);
    // made_ is set even when there is no tracking id, so the settings are read only once.
    if (!made_) {
        made_ = true;
        auto settings = AnalyticsSettings::fromDeployment(Bundle::main().infoDictionary());
        if (!settings.trackingId.empty()) tracker_ = std::make_shared<AnalyticsTracker>(std::move(settings));
    }
    return tracker_;
}

void Analytics::setDefaultTrackerForTesting(std::shared_ptr<AnalyticsTracker> tracker) {
    std::lock_guard lock(mutex_);
    // Marks the client as made, so a later defaultTracker keeps the tracker given here.
    made_ = true;
    tracker_ = std::move(tracker);
}

}  // namespace platform
