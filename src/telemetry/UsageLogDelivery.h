#pragma once
// Delivery of usage-log records: each record becomes one line of UTF-8 text, kept by the delivery-stream recorder
// until the stream "tovekast-stream" has it. Stored records are uploaded once more than the upload interval has
// passed since the first store after the last upload, or once the store held 838,861 bytes or more before the
// record; the periodic background fetch uploads them as well. The rule is UploadSchedule's, applied once a store
// has finished.
//
// The usage log is on only when the settings feed is stored and its "enableAwsKinesis" switch is true. A record
// is handed over on its caller's thread; there, just before it is written, the signed-in user and the favourite
// flags of its channels and podcast are read. Its save is queued on the recorder's queue at once, in the order the
// records are handed over, so that an upload asked for afterwards (the termination's last one) takes it; whether
// to upload is decided there once it is stored, so that the caller never waits for the disk. The log must still
// be on when the save's turn comes: a record whose turn comes after the settings turned it off is neither stored
// nor uploaded, and nothing is printed. The recorder's continuations run on the recorder's queue; the last submit
// time is read and changed under a lock.
//
// A record handed over before the settings feed is stored (whether the log is on is not known yet), or before the
// cloud user's sign-in has completed (the cloud out of reach at start, or slow to answer), is held (UsageLogHeld:
// set aside in the recorder's own store, bounded, the oldest going first) with the favourite flags read at the
// hand-over. Held records go out, oldest first and each once, when both are known: the settings stored
// (settingsStored()) with the log on, and the user's id readable (userSignedIn()); they are written with the
// user's id into the store and stop being held in one transaction, so that a kill at any moment loses none and
// doubles none. A feed with the log off drops them. Those still held when the app ends stay in the store for the
// next start. Records reach the recorder in the order they were handed over: while any is held, a new one joins
// them rather than passing them.
//
// One delivery belongs to the usage log (UsageLog), which the composition makes once for the process.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "telemetry/UsageLogHeld.h"
#include "telemetry/UsageLogRecord.h"
#include "telemetry/UsageLogWriter.h"

namespace platform {
class DeliveryStreamRecorder;
}

namespace vemora {

class UsageLogDelivery {
public:
    // "tovekast-stream"
    static const std::string streamName;
    // Records above this many stored bytes start an upload.
    static constexpr std::uint64_t kUploadThresholdBytes = 838'861;
    // The most records that wait for the settings and the sign-in.
    static constexpr std::size_t kMostRecordsWaiting = UsageLogHeld::kMostRecords;

    using UserIdSource = std::function<std::optional<std::string>()>;

    // Delivers through `recorder` (none: the platform's default recorder, taken when the first record needs it)
    // and reads the signed-in user's id from `userId` (none: the cloud user's id through TelemetryInputs).
    UsageLogDelivery(std::shared_ptr<platform::DeliveryStreamRecorder> recorder, UserIdSource userId);
    UsageLogDelivery(const UsageLogDelivery&) = delete;
    UsageLogDelivery& operator=(const UsageLogDelivery&) = delete;

    // Whether the usage log is on: not known before the settings feed is stored; then on only when its switch is
    // true.
    enum class State { unknown, off, on };
    static State state();
    // True when the settings feed is stored and its usage-log switch is true.
    static bool isOn();

    // The signed-in cloud user's id; missing before the sign-in.
    std::optional<std::string> userId() const;
    // What the record's text shows besides its own fields, as it is now.
    UsageLogWriter::Reading readingFor(const UsageLogRecord& record) const;
    // The record's text as it would be written now.
    std::optional<std::string> jsonText(const UsageLogRecord& record) const;

    // When the usage log is on: writes the record and stores it, uploading the store first when it is due; before
    // the settings are stored or the sign-in has completed, or while records are held, the record is held
    // instead. True when the record was handed to the recorder or is held.
    bool send(const UsageLogRecord& record);
    // The cloud user's sign-in has completed: the records held are written with the user's id and handed to the
    // recorder, in the order they were made, once the settings have turned the log on.
    void userSignedIn();
    // A settings feed was stored: the records held go out (log on, user signed in), go on waiting for the sign-in,
    // or are dropped (log off).
    void settingsStored();
    // Stores `data` and then uploads everything stored, this record included.
    void submitAndSave(platform::Data data);
    // Stores `data` without an upload.
    void saveToDisk(platform::Data data);
    // Uploads everything stored (the background fetch); leaves the last submit time as it is.
    void submitRecordsInBackground();
    // When the first store after the last upload finished (monotonic seconds); missing before it.
    std::optional<double> lastSubmitTime() const;

    // The recorder in use (the platform's default one, or the one handed in).
    std::shared_ptr<platform::DeliveryStreamRecorder> firehoseRecorder();
    // The app ends: waits (in real time) at most `seconds` for the uploads started to finish; true when none
    // runs any more.
    bool waitForUploads(double seconds);
    // The app ends: the recorder commits the records handed to it and those asked to be held, gives up its upload
    // (what was not sent stays stored) and joins its thread. Records sent afterwards are not stored; records still
    // held stay in the store for the next start, and a line counts them.
    void shutDown();

private:
    // Writes the record with `reading` and hands it to the recorder; false without a text. The caller holds
    // heldMutex_, so that records reach the recorder in the order handed over.
    bool deliver(const UsageLogRecord& record, const UsageLogWriter::Reading& reading);
    bool deliverText(const std::string& text);
    // Sends or drops the records held, as the log's state and the user allow.
    void release();

    // When the records stored are uploaded. An upload is due once more than the upload interval has passed since
    // the first store after the last upload, or once the store held 838,861 bytes or more before the store that
    // just finished. An upload starts the interval again: it runs from the first store that finishes after the
    // upload started (the record that asked for the upload was stored before it and goes with it), stored or not
    // (a store that failed starts it all the same); a failed upload changes nothing more. Safe from any thread.
    class UploadSchedule {
    public:
        // What a finished store asks for: an upload when one is due (a record sent, the held records released),
        // one in any case (submitAndSave), or none (saveToDisk, a store once the log is off or the recorder shut).
        enum class Upload { whenDue, always, never };
        // A store finished at `now` (monotonic seconds) with `storedBefore` bytes in the store before it, under an
        // upload interval of `interval` seconds: true when the records stored are to be uploaded now, the upload
        // counting as started.
        bool storeFinished(double now, double interval, std::uint64_t storedBefore, Upload upload);
        // When the first store after the last upload finished; missing before it.
        std::optional<double> lastSubmitTime() const;

    private:
        mutable std::mutex mutex_;
        // Monotonic seconds.
        std::optional<double> last_;
    };
    using Upload = UploadSchedule::Upload;

    // Stores `data` on the recorder's queue while the usage log is still on there, then applies the schedule.
    // For work that may outlive this delivery.
    static void save(const std::shared_ptr<platform::DeliveryStreamRecorder>& recorder,
                     const std::shared_ptr<UploadSchedule>& schedule, platform::Data data, Upload upload);
    // A store that added `added` bytes finished (on the recorder's queue): uploads everything stored when the
    // schedule says so and the usage log is still on.
    static void afterStore(platform::DeliveryStreamRecorder& recorder, UploadSchedule& schedule, std::uint64_t added,
                           Upload upload);
    // Uploads everything stored, with the lines of an upload the delivery started.
    static void submit(platform::DeliveryStreamRecorder& recorder);
    // The records held in the recorder's store, taken up (with an earlier version's file) on first use. The
    // caller holds heldMutex_.
    UsageLogHeld& held();
    // The recorder in use, without taking the default one.
    std::shared_ptr<platform::DeliveryStreamRecorder> recorderInUse() const;

    const UserIdSource userId_;
    // Shared with the recorder's continuations, which may outlive this delivery.
    const std::shared_ptr<UploadSchedule> schedule_ = std::make_shared<UploadSchedule>();
    mutable std::mutex mutex_;
    std::shared_ptr<platform::DeliveryStreamRecorder> recorder_;
    // Held across holding, releasing and handing a record to the recorder, which only queues it on the
    // recorder's queue: nothing called under it takes this lock again.
    std::mutex heldMutex_;
    std::unique_ptr<UsageLogHeld> held_;
    // Shared with the held records' reports, which come on the recorder's queue.
    struct HeldLines {
        // How many records gave way to the bound since the last release.
        std::atomic<std::size_t> gaveWay{0};
    };
    const std::shared_ptr<HeldLines> heldLines_ = std::make_shared<HeldLines>();
};

}  // namespace vemora
