#pragma once
// The analytics client: event and timing hits in the Measurement Protocol's form, sent to the collection
// endpoint in batches.
//
// - Every hit carries the protocol version, the tracking id, the client id and, when it is sent, its queue
//   time. The client id is made once (a random UUID) and kept in a small file of the app's data folder, so
//   every run of one installation reports as the same client.
// - `send` stores the hit in a SQLite database (WAL, synchronous=FULL) before anything else happens: a hit
//   handed over is never lost to a crash, a restart or a missing connection. Hits larger than the protocol
//   takes (8 KiB of payload) are refused with a log line. The store has a disk limit (1 MiB of hits by
//   default): a hit that takes it past the limit removes the oldest hits, with a log line counting them.
// - A store that cannot be opened as a database or fails its check is moved aside and a new one is made
//   (openSqliteStore).
// - Stored hits go out `dispatchInterval` seconds after the first one waiting, oldest first, in batches within
//   the protocol's limits (20 hits, 16 KiB of request body). A hit leaves the store only once the endpoint has
//   answered its batch with success. Transport errors, time-outs, throttling (429) and server errors (5xx) keep
//   the hits and try again after a growing wait; any other refusal drops that batch with a log line, since
//   sending it again would get the same answer and hold back every later hit. A tracker made over a store
//   that still holds hits (from a run that was offline) sends them soon after it starts.
// - The tracker works on its own serial queue; `send` can be called from any thread.
//
// Tracking id and endpoint come from the deployment settings (bundle information): without a tracking id the
// app has no default tracker and nothing is collected.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

namespace platform {

// The protocol's limits.
inline constexpr std::size_t kAnalyticsMaxHitsPerBatch = 20;
inline constexpr std::size_t kAnalyticsMaxBatchBytes = 16 * 1024;
inline constexpr std::size_t kAnalyticsMaxHitBytes = 8 * 1024;

struct AnalyticsSettings {
    // "AnalyticsTrackingId"; empty: no tracker.
    std::string trackingId;
    // "AnalyticsEndpoint": the batch address of the collector (the local stand-in by default).
    std::string endpoint = "http://127.0.0.1:8083/batch";
    // "Analytics.sqlite" and "AnalyticsClientId" in the app's data folder by default.
    std::filesystem::path storeFile;
    std::filesystem::path clientIdFile;
    // Seconds from the first waiting hit to its dispatch; also the first wait before a retry, which doubles
    // with every failed try up to `longestRetryDelay`.
    double dispatchInterval = 5.0;
    double longestRetryDelay = 600.0;
    // "AnalyticsDiskByteLimit": the most hit bytes the store keeps; past it the oldest hits are removed, with a
    // log line counting them.
    std::uint64_t diskByteLimit = 1024 * 1024;

    // The settings of a deployment; `info` is the bundle information (values of another kind are ignored).
    static AnalyticsSettings fromDeployment(const Dictionary* info);
};

// One hit: the protocol's parameters of what happened, in order (the tracker adds the version, the tracking
// id, the client id and the queue time).
struct AnalyticsHit {
    std::vector<std::pair<std::string, std::string>> parameters;

    // An event: category and action are required; the label and value are left out when absent. None when
    // the category or the action is empty.
    static std::optional<AnalyticsHit> event(const std::string& category, const std::string& action,
                                             const std::optional<std::string>& label,
                                             const std::optional<std::int64_t>& value);
    // A user timing of `intervalMs` milliseconds. None when the category or the name is empty or the
    // interval is negative.
    static std::optional<AnalyticsHit> timing(const std::string& category, std::int64_t intervalMs,
                                              const std::string& name, const std::optional<std::string>& label);
};

class AnalyticsTracker {
public:
    // Reads (or makes) the client id of `settings` and opens (or creates) the store as the first work of the
    // tracker's queue, so that the caller does not wait for the database. A store that cannot be opened makes
    // every hit be dropped with a log line.
    explicit AnalyticsTracker(AnalyticsSettings settings);
    // Waits for the work already queued (hits handed over are stored); a batch still on its way stays stored.
    ~AnalyticsTracker();
    AnalyticsTracker(const AnalyticsTracker&) = delete;
    AnalyticsTracker& operator=(const AnalyticsTracker&) = delete;

    const std::string& clientId() const;

    // Stores the hit and plans its dispatch.
    void send(const AnalyticsHit& hit);
    // Sends the stored hits now instead of at the planned time.
    void dispatch();
    // The hits stored and not yet accepted, from any thread. Asked before the queue has opened the store, it
    // opens it first.
    std::size_t pendingHitCount() const;

    // The serial queue the tracker works on.
    DispatchQueue& queue() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

// The app's analytics client.
class Analytics {
public:
    static Analytics& shared();

    // The tracker of the main bundle's deployment settings, made on first use; none without a tracking id.
    std::shared_ptr<AnalyticsTracker> defaultTracker();
    // Replaces the default tracker (tests); none makes the client have none.
    void setDefaultTrackerForTesting(std::shared_ptr<AnalyticsTracker> tracker);

private:
    Analytics() = default;
    std::mutex mutex_;
    bool made_ = false;
    std::shared_ptr<AnalyticsTracker> tracker_;
};

}  // namespace platform
