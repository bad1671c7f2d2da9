#pragma once
// The function invoker: runs one of the deployment's cloud functions by name with a JSON payload and hands
// back the function's result.
//
//   POST <endpoint>/2015-03-31/functions/<name>/invocations     Content-Type: application/json
//   <the payload as compact JSON>
//
// The call is signed with Signature Version 4 for the service "lambda". The answer's body is the function's
// result, read as JSON of any kind (an object, an array, a number, a text, true/false or null). A function that
// failed is answered 200 with the field "X-Amz-Function-Error": that counts as an error, as do a refused call,
// a transport error and a result that is not JSON. Every completion runs on the invoker's own serial queue.
//
// Region, endpoint and credentials come from the deployment settings (bundle information, or the user's
// configuration file) and the environment, never from code; the credentials are those of the delivery stream.
// Nothing prints the secret key or puts it in an error text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/Value.h"
#include "platform/net/SigV4.h"
#include "platform/net/URLSession.h"

namespace platform {

inline constexpr const char* kFunctionInvokerErrorDomain = "FunctionInvokerErrorDomain";

enum class FunctionInvokerErrorCode : int {
    // No access key pair is configured: nothing can be sent.
    MissingCredentials = 1,
    // A function name must be 1 to 64 of A-Z a-z 0-9 "_" "-".
    InvalidFunctionName = 2,
    // The service refused the call (its status and error type are in the description).
    ServiceError = 3,
    // The function ran and failed (its error type and message are in the description).
    FunctionError = 4,
    // The answer is not JSON.
    UnreadableResult = 5,
};

Error makeFunctionInvokerError(FunctionInvokerErrorCode code, std::string description);

// True for a name the invoker sends: 1 to 64 of A-Z a-z 0-9 "_" "-".
bool isValidFunctionName(std::string_view name);

struct FunctionInvokerSettings {
    // "FunctionRegion"
    std::string region = "eu-central-1";
    // "FunctionEndpoint": the address requests go to (the local stand-in by default).
    std::string endpoint = "http://127.0.0.1:8084";
    // The delivery stream's key pair: "DeliveryStreamAccessKeyId" and "DeliveryStreamSecretAccessKey", each
    // replaced by the environment's VEMORA_DELIVERY_ACCESS_KEY_ID and VEMORA_DELIVERY_SECRET_ACCESS_KEY when
    // set. Missing unless both values are there.
    std::optional<SigningCredentials> credentials;

    // The settings of a deployment: `info` is the bundle information (with the user's overrides); values of
    // another kind than text are ignored.
    static FunctionInvokerSettings fromDeployment(const Dictionary* info,
                                                  const EnvironmentVariables& environment = processEnvironment);
};

class FunctionInvoker {
public:
    // Exactly one of the two is set: the error, or the function's result.
    using Completion = std::function<void(std::optional<Error> error, std::optional<Json> result)>;

    // The app's invoker, made on first use from the main bundle's deployment settings and the environment.
    static FunctionInvoker& defaultInvoker();

    explicit FunctionInvoker(FunctionInvokerSettings settings);
    FunctionInvoker(const FunctionInvoker&) = delete;
    FunctionInvoker& operator=(const FunctionInvoker&) = delete;

    // Runs `functionName` with `payload`, dated now on the process clock; returns at once. `completion` runs
    // once, on the invoker's queue. The task is already resumed; none when the call could not be made (the
    // completion then gets the error).
    std::shared_ptr<DataTask> invoke(std::string_view functionName, const Json& payload, Completion completion);

    // Reads the outcome of a call of `functionName`.
    static std::pair<std::optional<Error>, std::optional<Json>> readAnswer(
        std::string_view functionName, const std::optional<Data>& body,
        const std::optional<HTTPURLResponse>& response, const std::optional<Error>& error);

    // The serial queue every completion runs on.
    DispatchQueue& queue() const { return *queue_; }

    // The signed request that runs `functionName` with `payload`, dated `unixTime` (seconds since 1970 UTC);
    // none without credentials, for a name the invoker does not send, or when the endpoint and the name form
    // no address with a host.
    std::optional<URLRequest> makeRequest(std::string_view functionName, const Json& payload,
                                          std::int64_t unixTime) const;

private:

    FunctionInvokerSettings settings_;
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace platform
