#pragma once
// The delivery stream's wire protocol: one `PutRecordBatch` call (JSON 1.1) signed with Signature Version 4
// for the service "firehose".
//
//   POST <endpoint>            Content-Type: application/x-amz-json-1.1
//                              X-Amz-Target: Firehose_20150804.PutRecordBatch
//   {"DeliveryStreamName":"<name>","Records":[{"Data":"<base64>"},...]}
//
// The answer names, per record and in order, a "RecordId" (accepted) or an "ErrorCode" (refused). Refusals of
// single records, throttling, server errors and transport errors are told apart so that the caller can keep
// and retry what did not arrive. Error texts never carry the secret key or the endpoint's query.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/SigV4.h"
#include "platform/net/URLSession.h"

namespace platform {

inline constexpr const char* kDeliveryStreamErrorDomain = "DeliveryStreamErrorDomain";

enum class DeliveryStreamErrorCode : int {
    // The disk store could not be opened, read or written.
    StoreUnavailable = 1,
    // A stream name must be 1 to 64 of A-Z a-z 0-9 "_" "." "-".
    InvalidStreamName = 2,
    // Larger than the service takes in one record, or than the recorder's disk limit.
    RecordTooLarge = 3,
    // No access key pair is configured: nothing can be sent.
    MissingCredentials = 4,
    // The service refused a request (its status and error type are in the description).
    ServiceError = 5,
    // The service refused some records of a batch; they stay stored for the next submission.
    RecordsRejected = 6,
    // The service's answer could not be read; every record of the batch stays stored.
    UnreadableAnswer = 7,
};

Error makeDeliveryStreamError(DeliveryStreamErrorCode code, std::string description);

// The service's limits on one call and one record.
inline constexpr std::size_t kDeliveryStreamMaxRecordsPerBatch = 500;
inline constexpr std::size_t kDeliveryStreamMaxBatchBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kDeliveryStreamMaxRecordBytes = 1'024'000;

// True for a name the service accepts: 1 to 64 of A-Z a-z 0-9 "_" "." "-".
bool isValidDeliveryStreamName(std::string_view name);

class DeliveryStreamClient {
public:
    struct BatchResult {
        enum class Kind {
            // The service answered for every record: see `refused`.
            Answered,
            // Throttled, a server error or a transport error: the same batch may be sent again later.
            RetryLater,
            // Refused as a whole for a reason that a retry does not change, or an unreadable answer.
            Failed,
            // The request was cancelled.
            Cancelled,
        };
        Kind kind = Kind::Failed;
        // Answered: one flag per record of the batch, in order; true when the service refused that record.
        std::vector<bool> refused;
        // Answered with refusals: the first refusal's error code. Otherwise: what went wrong.
        std::optional<Error> error;

        std::size_t refusedCount() const;
    };
    // Runs on the session's callback queue.
    using Completion = std::function<void(BatchResult result)>;

    DeliveryStreamClient(URL endpoint, std::string region, SigningCredentials credentials,
                         std::shared_ptr<URLSession> session);

    // Bytes one record of `dataBytes` adds to a request body; a batch's body is
    // `requestOverhead(name)` plus the sum of its records' costs.
    static std::size_t recordCost(std::size_t dataBytes);
    static std::size_t requestOverhead(std::string_view streamName);

    // The signed request for `records`, dated `unixTime` (seconds since 1970 UTC).
    URLRequest makeRequest(std::string_view streamName, const std::vector<const Data*>& records,
                           std::int64_t unixTime) const;
    // Sends `records` to `streamName`, dated now on the process clock. The task is already resumed.
    std::shared_ptr<DataTask> putRecordBatch(std::string_view streamName, const std::vector<const Data*>& records,
                                             Completion completion) const;

    // Reads the outcome of a call that carried `recordCount` records.
    static BatchResult readAnswer(const std::optional<Data>& body, const std::optional<HTTPURLResponse>& response,
                                  const std::optional<Error>& error, std::size_t recordCount);

private:
    URL endpoint_;
    std::string region_;
    SigningCredentials credentials_;
    std::shared_ptr<URLSession> session_;
};

}  // namespace platform
