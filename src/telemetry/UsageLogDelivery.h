#pragma once
// Delivery of usage-log records: each record becomes one line of UTF-8 text, kept by the delivery-stream recorder
// until the stream "tovekast-stream" has it. Stored records are uploaded once the upload interval has passed
// since the first store after the last upload, or once the store holds 838,861 bytes or more; the periodic
// background fetch uploads them as well.
//
// The usage log is on only when the settings feed is stored and its "enableAwsKinesis" switch is true. A record
// is handed over on its caller's thread; there, just before it is written, the signed-in user and the favourite
// flags of its channels and podcast are read. The recorder's continuations run on the recorder's queue; the last
// submit time is read and changed under a lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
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

    // True when the settings feed is stored and its usage-log switch is true.
    static bool isOn();

    // The signed-in cloud user's id (the test's source when one is set); missing before the sign-in.
    static std::optional<std::string> userId();
    // What the record's text shows besides its own fields, as it is now.
    static UsageLogWriter::Reading readingFor(const UsageLogRecord& record);
    // The record's text as it would be written now.
    static std::optional<std::string> jsonText(const UsageLogRecord& record);

    // Writes the record and, when the usage log is on and there is a text, stores it, uploading the store first
    // when it is due. True when the record was handed to the recorder.
    static bool send(const UsageLogRecord& record);
    // Stores `data` and then uploads everything stored, this record included.
    static void submitAndSave(platform::Data data);
    static void saveToDisk(platform::Data data);
    // Uploads everything stored (the background fetch); leaves the last submit time as it is.
    static void submitRecordsInBackground();
    // When the first store after the last upload finished (monotonic seconds); missing before it.
    static std::optional<double> lastSubmitTime();

    // The app's recorder (the platform's default one, or a test's).
    static std::shared_ptr<platform::DeliveryStreamRecorder> firehoseRecorder();
    // The app ends: waits (in real time) at most `seconds` for the uploads started to finish; true when none
    // runs any more.
    static bool waitForUploads(double seconds);
    // The app ends: the recorder commits the records handed to it, gives up its upload (what was not sent stays
    // stored) and joins its thread. Records sent afterwards are not stored.
    static void shutDown();

    // Tests: uses `recorder` in place of the default one (none: the default again).
    static void setRecorderForTesting(std::shared_ptr<platform::DeliveryStreamRecorder> recorder);
    // Tests: reads the signed-in user's id from `source` in place of the cloud user manager (none: the manager
    // again).
    static void setUserIdSourceForTesting(std::function<std::optional<std::string>()> source);
    // Tests: clears the last submit time.
    static void resetForTesting();
};

}  // namespace vemora
