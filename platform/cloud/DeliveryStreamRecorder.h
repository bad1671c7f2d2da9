#pragma once
// The delivery-stream recorder: keeps records on disk until the delivery stream has accepted them.
//
// - `saveRecord` stores one record (its bytes and the name of its stream) in a SQLite database in WAL mode
//   with synchronous=FULL: when the task finishes done, the record is committed and its WAL frames are on
//   the disk. A committed record therefore survives the process being killed at any moment (SIGKILL), which
//   WAL alone already guarantees once the commit's write has returned, and also a power loss or system crash
//   right after the commit, which needs the flush that FULL adds. The cost is one flush per saved record;
//   records come at the pace of listener events.
// - `submitAllRecords` sends every stored record with `PutRecordBatch`, stream by stream, oldest first, in
//   batches within the service's limits (500 records, 4 MiB of request body). A record leaves the store only
//   once the service has accepted it: records refused in a partial failure stay for the next submission.
//   Throttling, server errors (5xx) and transport errors are retried after a growing, jittered back-off that
//   waits on the process clock; every request is tried at most `maximumTries` times, after which the
//   submission ends with the last error and the records stay for the next submission. Submissions run one at
//   a time, so no record is sent twice by two of them; at most one more waits to start, and every request made
//   while it waits joins it (they share its task). A waiting submission takes every record stored by the time
//   it starts, so while the stream is down many requests cost no more than two submissions.
// - shutDown() (the program's end, or the recorder's) commits the saves asked for, ends the submission in
//   progress and the waiting one as cancelled (their records stay stored) and joins the recorder's thread.
// - The store has a disk limit (5 MiB of record bytes by default): a save that takes it past the limit
//   removes the oldest records, with a log line counting them.
// - A store that cannot be opened as a database or fails its check is moved aside and a new one is made
//   (openSqliteStore): a damaged file never stops the records of later runs from being kept.
// - A store that cannot be opened at all (a full disk, a folder that refuses writes) is tried again at the next
//   save or submission once a wait is over (StoreReopening: 5 s, doubling up to 5 min); meanwhile saves and
//   submissions finish with a `StoreUnavailable` error. One line says that it cannot be opened, one that it is
//   open again (with the count of records refused meanwhile); the records it held are sent from then on.
// - Records can be set aside (setRecordsAside): kept in the same store, across runs, but never submitted, until
//   their owner releases them (releaseRecordsAside), rewritten as it says, as records of a stream. The release
//   stores them and ends their being aside in one transaction: a process killed at any moment finds each of them
//   either still aside or stored, once. Records set aside count neither towards the disk limit nor the bytes
//   used; they are bounded by the owner's own bounds, the oldest going first. A batch set aside under a key
//   is set aside once: the store keeps the key in the same transaction, so an owner that moves records into the
//   store from somewhere else and is killed before it removes them there does not set them aside twice.
// - Every task finishes on the recorder's own serial queue, and its continuations run there; nothing hops
//   to the main queue.
//
// Region, endpoint and credentials come from the deployment settings (bundle information, or the user's
// configuration file) and the environment, never from code; nothing prints the secret key or puts it in an
// error text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/SigV4.h"

namespace platform {

struct DeliveryStreamSettings {
    // "DeliveryStreamRegion"
    std::string region = "eu-central-1";
    // "DeliveryStreamEndpoint": the address requests go to (the local stand-in by default).
    std::string endpoint = "http://127.0.0.1:8082";
    // "DeliveryStreamAccessKeyId" and "DeliveryStreamSecretAccessKey", each replaced by the environment's
    // VEMORA_DELIVERY_ACCESS_KEY_ID and VEMORA_DELIVERY_SECRET_ACCESS_KEY when set. Missing unless both
    // values are there.
    std::optional<SigningCredentials> credentials;
    // "DeliveryStreamDiskByteLimit": the most record bytes the store keeps.
    std::uint64_t diskByteLimit = 5 * 1024 * 1024;
    // "DeliveryStreamUploadInterval": the seconds the app lets pass after the first record stored since the last
    // upload before a record starts the next upload (a short one lets a demo show records as they are made).
    double uploadInterval = 300.0;
    // Tries per request, the first one included.
    int maximumTries = 5;
    // The wait before the first retry, in seconds; it doubles with every further retry (up to 30 s), and a
    // random part of up to half of it is taken off so that many devices do not retry in step.
    double retryDelay = 0.5;
    // "DeliveryStream.sqlite" in the app's data folder by default.
    std::filesystem::path storeFile;

    // The settings of a deployment: `info` is the bundle information (with the user's overrides); values of
    // another kind than the one named above are ignored.
    static DeliveryStreamSettings fromDeployment(const Dictionary* info,
                                                 const EnvironmentVariables& environment = processEnvironment);
    // The key pair alone, as `credentials` takes it (the function invoker signs with it too).
    static std::optional<SigningCredentials> credentialsFromDeployment(const Dictionary* info,
                                                                       const EnvironmentVariables& environment);
};

class DeliveryStreamRecorder;

// The outcome of one recorder operation: finished with an error, cancelled, or done.
class DeliveryStreamTask : public std::enable_shared_from_this<DeliveryStreamTask> {
public:
    using Continuation = std::function<void(const DeliveryStreamTask& task)>;

    bool isCompleted() const;
    bool isCancelled() const;
    // Set when the task finished with an error.
    std::optional<Error> error() const;
    // How many records the work concerned: for a save, 1 when it stored its record; for the work on records set
    // aside, see each operation; 0 otherwise.
    std::size_t count() const;

    // Runs `continuation` on the recorder's queue once the task has finished (queued there at once when it
    // already has).
    void continueWith(Continuation continuation);

private:
    friend class DeliveryStreamRecorder;
    struct Private {};

public:
    DeliveryStreamTask(Private, std::shared_ptr<DispatchQueue> queue);

private:
    // Called on the recorder's queue: records the outcome and runs the continuations there.
    void finish(std::optional<Error> error, bool cancelled, std::size_t count = 0);

    // Weak: a task kept after its recorder is gone must not keep the recorder's queue.
    const std::weak_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    bool completed_ = false;
    bool cancelled_ = false;
    std::optional<Error> error_;
    std::size_t count_ = 0;
    std::vector<Continuation> continuations_;
};

class DeliveryStreamRecorder {
public:
    // The app's recorder, made on first use from the main bundle's deployment settings and the environment.
    static DeliveryStreamRecorder& defaultRecorder();

    // Opens (or creates) the store of `settings`, as the first work of the recorder's queue: the caller does not
    // wait for the disk. While the store cannot be opened, saves and submissions finish with a
    // `StoreUnavailable` error; it is tried again now and then (see above).
    explicit DeliveryStreamRecorder(DeliveryStreamSettings settings);
    // shutDown().
    ~DeliveryStreamRecorder();
    DeliveryStreamRecorder(const DeliveryStreamRecorder&) = delete;
    DeliveryStreamRecorder& operator=(const DeliveryStreamRecorder&) = delete;

    // Stores `bytes` as one record of `streamName`. Refused with an error (and nothing stored) when the name is
    // not one the service takes, or the record is larger than the service takes (1,024,000 bytes) or than the
    // disk limit. `stillWanted`, when given, is asked on the recorder's queue when the save's turn comes: false
    // stores nothing, and the task finishes done with a count of 0 (its owner gave the record up meanwhile).
    std::shared_ptr<DeliveryStreamTask> saveRecord(Data bytes, std::string streamName,
                                                   std::function<bool()> stillWanted = {});
    // The bytes of the records stored now (their data), from any thread. Asked before the queue has opened the
    // store, it opens it first.
    std::uint64_t diskBytesUsed() const;
    // Sends every stored record; done when the service accepted them all. While a submission waits to start,
    // its task is returned.
    std::shared_ptr<DeliveryStreamTask> submitAllRecords();

    // --- Records set aside (see above)
    // The most records, and the most bytes of them, kept aside.
    struct AsideBounds {
        std::size_t mostRecords = 0;
        std::uint64_t mostBytes = 0;
    };
    // Rewrites a record set aside into the record to store; none: it is left out (and is gone with the others).
    // Runs on the recorder's queue, within the release's transaction.
    using Rewrite = std::function<std::optional<Data>(const Data& aside)>;
    // Sets `records` aside, after those set aside before, in one transaction; then the oldest go until `bounds`
    // hold. With a `batchKey`, nothing is set aside when a batch of that key was set aside before (by this run
    // or an earlier one). The task's count: the records that gave way to the bounds.
    std::shared_ptr<DeliveryStreamTask> setRecordsAside(std::vector<Data> records, AsideBounds bounds,
                                                        std::optional<std::string> batchKey = std::nullopt);
    // Stores every record set aside, oldest first, each as `rewrite` makes it, as records of `streamName`, and
    // ends their being aside, in one transaction (the disk limit then removes the oldest stored records as a
    // save does). The task's count: the records stored. On a failure nothing changes: they stay aside.
    std::shared_ptr<DeliveryStreamTask> releaseRecordsAside(std::string streamName, Rewrite rewrite);
    // Removes every record set aside. The task's count: the records removed.
    std::shared_ptr<DeliveryStreamTask> dropRecordsAside();
    // The records set aside now, from any thread (the work asked for and not yet done is not counted). Asked
    // before the queue has opened the store, it opens it first.
    std::size_t recordsAside() const;

    // The upload interval of the recorder's settings.
    double uploadInterval() const;
    // The file of the recorder's store.
    const std::filesystem::path& storeFile() const;

    // Waits (in real time) at most `seconds` until no submission runs or waits; true when none does.
    bool waitForSubmissions(double seconds);
    // Waits for the work already queued (saves asked for are committed), then ends the submissions that still
    // wait for an answer or a retry as cancelled (their records stay stored) and joins the recorder's thread.
    // Later saves and submissions finish cancelled at once. A second call does nothing more.
    void shutDown();

    // The serial queue the recorder works on and finishes its tasks on.
    DispatchQueue& queue() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace platform
