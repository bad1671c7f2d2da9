/*
 * Builds, signs and sends a JSON invocation of a named cloud function, and turns the answer into
 * either an error or the function's JSON result. invoke checks the credentials and the name and
 * dates the request by the process clock. makeRequest then forms the invocation address from the
 * configured endpoint and signs a POST with the settings' region and key pair. The session's
 * callback runs readAnswer and posts its pair to the invoker's serial queue, so the completion
 * runs there, as do the early failures. readAnswer ranks its cases: a transport error or no
 * response, then a status outside 2xx, then the function-error header, then a body that is not
 * JSON.
 */
#include "platform/cloud/FunctionInvoker.h"

#include <cmath>
#include <utility>

#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"

namespace platform {

namespace {

constexpr const char* kService = "lambda";
// Error texts quote outside input, such as function names and service messages, cut to this many
// characters so that a long answer cannot swell a description.
constexpr std::size_t kLongestQuotedText = 200;

std::string shortened(std::string text) {
    // A 250-character text becomes its first 200 characters plus "...", 203 in all; a text of 200
    // characters or fewer stays as it is.
    if (text.size() > kLongestQuotedText) text = text.substr(0, kLongestQuotedText) + "...";
    return text;
}

// The first text member of `json` among `keys`, shortened for an error text.
std::string textMember(const std::optional<Json>& json, std::initializer_list<const char*> keys) {
    // No body, unreadable JSON, or JSON that is an array, number or text yields the empty string,
    // which callers read as "no such member".
    if (!json || !json->is_object()) return {};
    // Keys are tried in the given order and the first one holding a string wins; a key holding a
    // number or an object is skipped, not turned into text.
    for (const char* key : keys) {
        const auto found = json->find(key);
        if (found != json->end() && found->is_string()) return shortened(found->get<std::string>());
    }
    return {};
}

// The address of `functionName` under `endpoint`: its query and fragment are left out, a final "/" too.
std::optional<URL> invocationURL(const std::string& endpoint, std::string_view functionName) {
    const std::string base = withoutTrailingSlashes(std::string_view(endpoint).substr(0, endpoint.find_first_of("?#")));
    // The name is put into the path unescaped; makeRequest checks it with isValidFunctionName
    // first, and its letters, digits, "_" and "-" need no escaping in a path.
    return URL::make(base + "/2015-03-31/functions/" + std::string(functionName) + "/invocations");
}

using Outcome = std::pair<std::optional<Error>, std::optional<Json>>;

// Shapes a refused call or a failed function as the pair readAnswer returns, with the error set
// and no result.
Outcome failed(FunctionInvokerErrorCode code, std::string description) {
    return {makeFunctionInvokerError(code, std::move(description)), std::nullopt};
}

}  // namespace

Error makeFunctionInvokerError(FunctionInvokerErrorCode code, std::string description) {
    // The enum value becomes the error's integer code in kFunctionInvokerErrorDomain, so
    // InvalidFunctionName is code 2.
    return Error{kFunctionInvokerErrorDomain, static_cast<int>(code), std::move(description)};
}

bool isValidFunctionName(std::string_view name) {
    // Length is checked first, so an empty name or one of 65 or more bytes fails before any
    // character is looked at; the check is bytewise, so any non-ASCII byte is refused.
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

FunctionInvokerSettings FunctionInvokerSettings::fromDeployment(const Dictionary* info,
                                                                const EnvironmentVariables& environment) {
    FunctionInvokerSettings settings;
    // Only a value that nonEmptySetting yields replaces the default region or endpoint; otherwise
    // the defaults declared on the settings type remain.
    if (auto region = nonEmptySetting(info, "FunctionRegion")) settings.region = std::move(*region);
    if (auto endpoint = nonEmptySetting(info, "FunctionEndpoint")) settings.endpoint = std::move(*endpoint);
    // Credentials are read by the delivery stream's own reader from the same info and environment,
    // so both use one key pair.
    settings.credentials = DeliveryStreamSettings::credentialsFromDeployment(info, environment);
    return settings;
}

FunctionInvoker& FunctionInvoker::defaultInvoker() {
    // Made once and never deleted, so it is never destroyed while completions may still be queued;
    // C++ makes the initialization of a function-local static thread-safe.
    static FunctionInvoker* invoker =
        new FunctionInvoker(FunctionInvokerSettings::fromDeployment(Bundle::main().infoDictionary()));
    return *invoker;
}

FunctionInvoker::FunctionInvoker(FunctionInvokerSettings settings) : settings_(std::move(settings)) {
    // The session's queue is made before the invoker's own one.
    session_ = URLSession::make(URLSessionConfiguration{});
    queue_ = DispatchQueue::makeSerial();
}

std::optional<URLRequest> FunctionInvoker::makeRequest(std::string_view functionName, const Json& payload,
                                                      std::int64_t unixTime) const {
    // Repeats invoke's checks so that makeRequest also holds on its own, for instance when a
    // request is built for a fixed date.
    if (!settings_.credentials || !isValidFunctionName(functionName)) return std::nullopt;
    const auto url = invocationURL(settings_.endpoint, functionName);
    // A URL without a host, for example an endpoint that is only a path, cannot be sent, so no
    // request is made.
    if (!url || !url->host()) return std::nullopt;
    return makeSignedJsonRequest({"POST", *url, std::nullopt, compactJson(payload)}, *settings_.credentials,
                                 settings_.region, kService, unixTime);
}

std::shared_ptr<DataTask> FunctionInvoker::invoke(std::string_view functionName, const Json& payload,
                                                  Completion completion) {
    // Early failures are still delivered asynchronously on the invoker's queue, so the completion
    // never runs inside invoke; fail moves the completion out, so each path returns right after
    // calling it once.
    auto fail = [this, &completion](Error error) {
        queue_->async([completion = std::move(completion), error = std::move(error)] {
            completion(error, std::nullopt);
        });
        return std::shared_ptr<DataTask>();
    };
    if (!settings_.credentials) {
        return fail(makeFunctionInvokerError(FunctionInvokerErrorCode::MissingCredentials,
                                             "No access key is configured for the cloud functions"));
    }
    if (!isValidFunctionName(functionName)) {
        return fail(makeFunctionInvokerError(FunctionInvokerErrorCode::InvalidFunctionName,
                                             "Not a function name: \"" + shortened(std::string(functionName)) + "\""));
    }
    // The clock's reading plus kReferenceDateUnixOffset gives Unix seconds, which are floored, so
    // 1700000000.9 is dated 1700000000.
    const double unixNow = Clock::current().now() + kReferenceDateUnixOffset;
    auto request = makeRequest(functionName, payload, static_cast<std::int64_t>(std::floor(unixNow)));
    // The credentials and the name were checked already, so a missing request here means the
    // endpoint and name gave no usable address.
    if (!request) return fail(makeURLError(URLErrorCode::BadURL));

    auto task = session_->dataTask(
        std::move(*request),
        [queue = queue_, name = std::string(functionName), completion = std::move(completion)](
            auto body, auto response, auto error) {
            // The answer is read on the session's side, and only the finished pair is posted to
            // the queue.
            auto outcome = readAnswer(name, body, response, error);
            queue->async([completion, outcome = std::move(outcome)] { completion(outcome.first, outcome.second); });
        });
    // Resumed before it is returned, as invoke promises a running task.
    task->resume();
    return task;
}

std::pair<std::optional<Error>, std::optional<Json>> FunctionInvoker::readAnswer(
    std::string_view functionName, const std::optional<Data>& body, const std::optional<HTTPURLResponse>& response,
    const std::optional<Error>& error) {
    // A transport error wins even when a response is present; with neither an error nor a
    // response, an Unknown URL error is reported.
    if (error || !response) return {error.value_or(makeURLError(URLErrorCode::Unknown)), std::nullopt};

    const std::string name(functionName);
    const std::string text = body ? std::string(body->begin(), body->end()) : std::string();
    // Fragments are allowed so that a function returning a bare number, text, true/false or null
    // still parses.
    const std::optional<Json> json = parseJson(text, JsonReading::FragmentsAllowed);
    const int status = response->statusCode;
    if (status < 200 || status > 299) {
        std::string type;
        // Only the header's part before the first ':' is kept, so "Throttled:details" gives
        // "Throttled"; the body's type members are used only when the header is missing or that
        // part is empty.
        if (const auto field = response->value("x-amzn-ErrorType")) type = shortened(field->substr(0, field->find(':')));
        if (type.empty()) type = textMember(json, {"__type", "Type", "code"});
        const std::string message = textMember(json, {"message", "Message"});
        // A 404 for f with type T and message M reads "The function service answered 404 for f
        // (T): M".
        std::string description = "The function service answered " + std::to_string(status) + " for " + name;
        if (!type.empty()) description += " (" + type + ")";
        if (!message.empty()) description += ": " + message;
        return failed(FunctionInvokerErrorCode::ServiceError, std::move(description));
    }
    // Looked at only after a 2xx status, because a failed function is answered 200 with this
    // header and its body then describes the error rather than a result.
    if (const auto functionError = response->value("X-Amz-Function-Error")) {
        std::string description = "The function " + name + " failed";
        const std::string type = textMember(json, {"errorType"});
        const std::string message = textMember(json, {"errorMessage"});
        // The body's errorType is preferred; without one, the header's own value, shortened, names
        // the failure.
        description += " (" + (type.empty() ? shortened(*functionError) : type) + ")";
        if (!message.empty()) description += ": " + message;
        return failed(FunctionInvokerErrorCode::FunctionError, std::move(description));
    }
    // Reached only for a 2xx answer without the function-error header.
    if (!json) {
        return failed(FunctionInvokerErrorCode::UnreadableResult, "The result of the function " + name +
                                                                      " is not JSON");
    }
    return {std::nullopt, *json};
}

}  // namespace platform
