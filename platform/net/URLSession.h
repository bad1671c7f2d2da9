#pragma once
// HTTP requests. A session sends data tasks and runs every completion on its own serial callback queue, one at
// a time, in the order the transfers end.
//
// - Transfers run on one process-wide network thread that drives all sessions' transfers together (libcurl's
//   multi interface). That thread is real also under the test simulation; it only ever hands completions to
//   the session's callback queue with `async`, so they run wherever that queue runs.
// - The HTTP status is passed through as it is, never turned into an error: a 404 or a 500 gives its body.
// - A transport error (no connection, time-out, unknown host, cancelled...) gives no body and no response.
//   Every other ending gives a response and a body, which is empty when the server sent none.
// - Two time-outs: `requestTimeout` is the longest wait for more data (connecting included), and
//   `resourceTimeout` the longest the whole transfer may take. Either ending reports `TimedOut`. The wait for
//   data is watched by the network thread itself, from the last bytes received: libcurl's low-speed check
//   averages over a window of several seconds and would let a stalled transfer run that much longer.
// - There is no HTTP cache: every request goes to the network. Redirects are followed (http and https only),
//   compressed bodies are decoded, and TLS peers and host names are always verified.
// - Error descriptions are fixed texts per kind; they never carry the URL.
// - A request may carry a body (POST, PUT, PATCH...). A stream task hands the body on piece by piece as it
//   arrives, for responses that never end (an event stream), instead of keeping it for the completion.
// - The body a data task keeps is capped by the kind of its request (maximumBodyBytes), counted after
//   decompression while it arrives: past the cap the transfer stops and ends with the transport error
//   `DataLengthExceedsMaximum`, so neither a huge body nor a small compressed one that inflates without end
//   can fill the memory.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/Value.h"

namespace platform {

struct URLSessionConfiguration {
    // The longest wait for more data, in seconds (connecting included).
    double requestTimeout = 30.0;
    // The longest the whole transfer may take, in seconds.
    double resourceTimeout = 60.0;
};

// The most bytes of decoded body a data task of `kind` keeps.
std::size_t maximumBodyBytes(URLRequestKind kind);

struct HTTPURLResponse {
    // The address of the final response (after redirects).
    URL url;
    int statusCode = 0;
    // The header fields of the final response, in the order received.
    HTTPHeaders headers;

    // The first field of that name, compared without regard to case.
    std::optional<std::string> value(std::string_view field) const;
};

using DataTaskCompletion =
    std::function<void(std::optional<Data> body, std::optional<HTTPURLResponse> response, std::optional<Error> error)>;
// Receives each piece of a stream task's body with the response it belongs to (after redirects), on the
// session's callback queue, in order and before the task's completion.
using DataTaskReceiver = std::function<void(const HTTPURLResponse& response, Data piece)>;

// What a transfer was started with. Kept on its task so checks can read the values that were applied.
struct TransferSettings {
    // Handed to the HTTP library: the longest wait for a connection, and for the whole transfer.
    long connectTimeoutMs = 0;
    long timeoutMs = 0;
    // The server's certificate and name are checked unless something turns the checks off on purpose.
    bool verifyPeer = true;
    long verifyHost = 2;
    // Watched by the network thread: the longest wait for more data once connected.
    long idleTimeoutMs = 0;
};

class URLSession;

class DataTask : public std::enable_shared_from_this<DataTask> {
public:
    enum class State { Suspended, Running, Canceling, Completed };

    // Starts the transfer; does nothing unless the task is suspended.
    void resume();
    // Ends the task; its completion gets a `Cancelled` error (unless it had already ended).
    void cancel();

    State state() const;
    const URLRequest& originalRequest() const { return request_; }
    // Set once the transfer was handed to the HTTP library.
    std::optional<TransferSettings> transferSettings() const;

private:
    friend class URLSession;
    friend class TransferEngine;
    struct Private {};

public:
    DataTask(Private, URLRequest request, URLSessionConfiguration configuration,
             std::shared_ptr<DispatchQueue> callbackQueue, DataTaskCompletion completion,
             DataTaskReceiver receiver = {});

private:
    // Queues one piece of a stream task's body for its receiver.
    void deliverPiece(HTTPURLResponse response, Data piece);
    // Marks the task ended and queues its completion; only the first ending counts.
    void finish(std::optional<Data> body, std::optional<HTTPURLResponse> response, std::optional<Error> error);

    const URLRequest request_;
    const URLSessionConfiguration configuration_;
    const std::shared_ptr<DispatchQueue> callbackQueue_;
    mutable std::mutex mutex_;
    State state_ = State::Suspended;
    DataTaskCompletion completion_;
    // Set for a stream task; used only on the network thread and the callback queue.
    const DataTaskReceiver receiver_;
    std::optional<TransferSettings> transferSettings_;
    std::atomic<bool> cancelRequested_{false};
};

class URLSession {
public:
    // The process-wide session with the default configuration (30 s request, 60 s resource time-out).
    static URLSession& shared();
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration);
    // For the program's end: ends every transfer of every session at once (each completion gets `Cancelled`,
    // queued on its session's callback queue) and joins the network thread, however many transfers were in
    // flight. A transfer started from another thread before it returns is cancelled too; one started afterwards
    // starts the thread again.
    static void cancelAllTransfers();

    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    // The serial queue every completion of this session runs on.
    DispatchQueue& delegateQueue() const { return *callbackQueue_; }

    // A suspended task; nothing is sent before `resume()`.
    std::shared_ptr<DataTask> dataTask(const URLRequest& request, DataTaskCompletion completion);
    std::shared_ptr<DataTask> dataTask(const URL& url, DataTaskCompletion completion);
    // A suspended task whose body goes to `receiver` piece by piece; its completion then gets an empty body.
    // Pieces already received when the task is cancelled may still be delivered before the completion.
    std::shared_ptr<DataTask> streamTask(const URLRequest& request, DataTaskReceiver receiver,
                                         DataTaskCompletion completion);

private:
    explicit URLSession(URLSessionConfiguration configuration);

    const URLSessionConfiguration configuration_;
    const std::shared_ptr<DispatchQueue> callbackQueue_;
};

}  // namespace platform
