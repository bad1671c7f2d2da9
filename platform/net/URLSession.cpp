/*
 * Runs HTTP and HTTPS transfers for URLSession on one background thread built on libcurl's multi
 * interface, and maps how transfers end to URLError codes. URLSession only creates DataTask
 * objects that share its configuration and serial callback queue. DataTask::resume hands a task to
 * the TransferEngine singleton, which queues it under a mutex and wakes the network thread. That
 * thread turns each task into a Transfer with a curl easy handle, and collects header and body
 * bytes through the static callbacks. It calls DataTask::finish when a transfer ends, is
 * cancelled, idles too long or is swept up by a shutdown, and finish posts the completion once
 * onto the callback queue.
 */
#include "platform/net/URLSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>

#include "platform/foundation/Text.h"
#include "platform/net/URLSessionTesting.h"

namespace platform {

namespace {

// The kind of a failed transfer. `osErrno` is the system error of the last connect attempt.
URLErrorCode codeForTransferResult(CURLcode result, long osErrno) {
    // Example: CURLE_COULDNT_CONNECT with ENETUNREACH from the last connect attempt reports
    // NotConnectedToInternet, and the same code with any other errno reports CannotConnectToHost.
    // Codes not listed become Unknown.
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT: return URLErrorCode::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return URLErrorCode::CannotFindHost;
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return URLErrorCode::NotConnectedToInternet;
            return URLErrorCode::CannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING: return URLErrorCode::NetworkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS: return URLErrorCode::HTTPTooManyRedirects;
        case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorCode::UnsupportedURL;
        case CURLE_URL_MALFORMAT: return URLErrorCode::BadURL;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE: return URLErrorCode::SecureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK: return URLErrorCode::Cancelled;
        default: return URLErrorCode::Unknown;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // ASCII-only comparison for scheme and header names; strings of different length never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLowercased(a[i]) != asciiLowercased(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Header lines arrive with their CRLF, so the end also strips CR and LF, while the start
    // strips only blanks and tabs.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

long toMilliseconds(double seconds) {
    if (!(seconds > 0)) return 1;  // curl reads 0 as "no limit"
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(std::numeric_limits<long>::max()) ? std::numeric_limits<long>::max()
                                                                       : static_cast<long>(ms);
}

TransferSettings settingsFor(const URLRequest& request, const URLSessionConfiguration& configuration) {
    // A value set on the request wins over the session configuration.
    const double requestTimeout = request.timeoutInterval.value_or(configuration.requestTimeout);
    const double resourceTimeout = request.resourceTimeout.value_or(configuration.resourceTimeout);
    TransferSettings settings;
    // The request timeout bounds both connecting and the wait between arriving bytes, and the
    // resource timeout bounds the whole transfer. Example: 1.2345 s becomes ceil(1234.5) = 1235
    // ms.
    settings.connectTimeoutMs = toMilliseconds(requestTimeout);
    settings.timeoutMs = toMilliseconds(resourceTimeout);
    settings.verifyPeer = true;
    // In libcurl, 2 requires the certificate's name to match the host.
    settings.verifyHost = 2;
    settings.idleTimeoutMs = toMilliseconds(requestTimeout);
    return settings;
}

bool isWebScheme(const URL& url) {
    return url.scheme() && (equalsIgnoringCase(*url.scheme(), "http") || equalsIgnoringCase(*url.scheme(), "https"));
}

}  // namespace

// The caps on a kept body, by the kind of request: a feed or a picture of a few MiB is already far more than the
// broadcaster sends; an ad document is a few kB of XML.
std::size_t maximumBodyBytes(URLRequestKind kind) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    switch (kind) {
        case URLRequestKind::data: return 8 * MiB;
        case URLRequestKind::image: return 8 * MiB;
        case URLRequestKind::adDocument: return 1 * MiB;
    }
    // Reached only for a value outside the enumerators.
    return 1 * MiB;
}

std::optional<std::string> HTTPURLResponse::value(std::string_view field) const {
    // The first field with a matching name wins; later duplicates are never returned.
    for (const auto& [name, value] : headers) {
        if (equalsIgnoringCase(name, field)) return value;
    }
    return std::nullopt;
}

// The network thread: one curl multi handle drives every transfer of every session. Tasks come in through
// `start`, cancellations through the task's flag plus a wake-up; each ending is handed to the task, which queues
// its completion on the session's callback queue.
class TransferEngine {
public:
    static TransferEngine& instance() {
        // A function-local static is built on first use, with thread-safe initialization, and
        // destroyed at process exit.
        static TransferEngine engine;
        return engine;
    }

    // `task` is moved into the queue only when not stopping, which leaves it null; so the check
    // below finishes the task only when a shutdown is in progress.
    void start(std::shared_ptr<DataTask> task) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                incoming_.push_back(std::move(task));
                // After a shutdown the next transfer brings the thread back.
                if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            }
        }
        // Started while everything is being cancelled: cancelled too.
        if (task) return task->finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::Cancelled));
        // The wake-up makes a waiting poll return, so run picks up the new task at once.
        wake();
    }

    // curl_multi_wakeup may be called from any thread; it makes a waiting curl_multi_poll return
    // early.
    void wake() { curl_multi_wakeup(multi_); }

    // Ends every transfer (each completion gets `Cancelled`) and joins the network thread. Transfers started
    // before it returns are cancelled too; a later one starts the network thread again.
    void shutDown() {
        // One at a time: the transfers of the thread that ended are the caller's alone until it is done with them.
        std::lock_guard ending(shutDownMutex_);
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            // stopping_ makes run return at its next check and makes start refuse tasks, which
            // also keeps start from launching a new thread meanwhile.
            stopping_ = true;
            thread.swap(thread_);
        }
        wake();
        // A thread cannot join itself, so a shutdown called on the network thread detaches it
        // instead.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
        else if (thread.joinable()) thread.detach();
        std::vector<std::shared_ptr<DataTask>> incoming;
        {
            std::lock_guard lock(mutex_);
            // Tasks queued but never added to curl are still finished below.
            incoming.swap(incoming_);
        }
        if (endingTransfersHook) endingTransfersHook();
        // The network thread is gone: its transfers are this thread's to end. No new network thread starts until
        // they are, as it would take them over.
        for (auto& [easy, transfer] : transfers_) {
            // Each handle is released before clear destroys its Transfer, so it leaves the multi
            // handle first.
            transfer->task->finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::Cancelled));
            release(*transfer);
        }
        transfers_.clear();
        for (auto& task : incoming) task->finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::Cancelled));
        std::lock_guard lock(mutex_);
        // Clearing the flag last lets the next start launch a new network thread.
        stopping_ = false;
    }

    // Tests only (URLSessionTesting.h).
    std::function<void()> endingTransfersHook;

private:
    using SteadyClock = std::chrono::steady_clock;

    // One running task with its curl state. transfers_ owns it through a unique_ptr, so the
    // address given to curl as callback context stays fixed while the map grows.
    struct Transfer {
        std::shared_ptr<DataTask> task;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        Data body;
        // The cap on `body`, and whether the transfer was stopped for passing it.
        std::size_t bodyLimit = 0;
        bool bodyTooLarge = false;
        HTTPHeaders headers;
        // When bytes last arrived (or the transfer started), and how long it may wait for more.
        SteadyClock::time_point lastActivity;
        SteadyClock::duration idleTimeout{};

        SteadyClock::time_point idleDeadline() const { return lastActivity + idleTimeout; }
    };

    TransferEngine() {
        // curl_global_init runs before any handle is made, because the engine is only built on
        // first use.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
    }

    // At process exit (the program has shut the engine down before): transfers still running end without a
    // completion.
    ~TransferEngine() {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            thread.swap(thread_);
        }
        wake();
        if (thread.joinable()) thread.join();
        // The network thread was joined first, so nothing else touches transfers_ here.
        for (auto& [easy, transfer] : transfers_) release(*transfer);
        transfers_.clear();
        curl_multi_cleanup(multi_);
    }

    // With a receiver, each piece goes straight to it and is neither capped nor kept. Otherwise
    // bytes pile up in `body` up to bodyLimit.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        transfer->lastActivity = SteadyClock::now();
        if (transfer->task->receiver_) {
            transfer->task->deliverPiece(responseSoFar(*transfer), Data(data, data + length));
        } else {
            // `body` never exceeds bodyLimit, so the subtraction cannot wrap. Example: with 100
            // bytes of room left, a 200-byte piece stops the transfer.
            if (length > transfer->bodyLimit - transfer->body.size()) {
                // Anything but `length` ends the transfer with a write error.
                transfer->bodyTooLarge = true;
                return 0;
            }
            transfer->body.insert(transfer->body.end(), data, data + length);
        }
        return length;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto* transfer = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        transfer->lastActivity = SteadyClock::now();
        const std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a redirect or an interim response): only the last one's fields count.
            transfer->headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Lines without ":", such as the blank line that ends the block, are ignored, and
            // names keep their case.
            transfer->headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                           std::string(trimmed(line.substr(colon + 1))));
        }
        return length;
    }

    // The response whose body is arriving: the status, address and fields received so far.
    static HTTPURLResponse responseSoFar(const Transfer& transfer) {
        // Called while the body is still arriving, so the status is that of the response being
        // received and the fields are copied as collected so far.
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        const char* effective = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::optional<URL> url = effective ? URL::make(effective) : std::nullopt;
        return HTTPURLResponse{url.value_or(transfer.task->originalRequest().url), static_cast<int>(status),
                               transfer.headers};
    }

    // Sets up the curl handle of a task; false when the library refuses a setting.
    bool configure(Transfer& transfer, const TransferSettings& settings) {
        const URLRequest& request = transfer.task->originalRequest();
        CURL* easy = transfer.easy;
        bool ok = true;
        // After the first refused setting the later ones are skipped and `ok` stays false.
        auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
        set(CURLOPT_URL, request.url.absoluteString().c_str());
        set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, request.maximumRedirects);
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_SSL_VERIFYPEER, settings.verifyPeer ? 1L : 0L);
        set(CURLOPT_SSL_VERIFYHOST, settings.verifyHost);
        set(CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
        set(CURLOPT_TIMEOUT_MS, settings.timeoutMs);
        set(CURLOPT_WRITEFUNCTION, &TransferEngine::onBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
        set(CURLOPT_HEADERFUNCTION, &TransferEngine::onHeader);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
        if (request.httpMethod == "HEAD") set(CURLOPT_NOBODY, 1L);
        else if (request.httpMethod != "GET") set(CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
        // A body is sent only with methods other than GET and HEAD. The size is set first, so the
        // body is not measured as a C string and may hold zero bytes, and COPYPOSTFIELDS makes
        // libcurl keep its own copy.
        if (request.httpBody && request.httpMethod != "GET" && request.httpMethod != "HEAD") {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody->size()));
            set(CURLOPT_COPYPOSTFIELDS,
                request.httpBody->empty() ? "" : reinterpret_cast<const char*>(request.httpBody->data()));
        }
        for (const auto& [name, value] : request.headers) {
            // libcurl uses this list without copying it, so the Transfer owns it and release frees
            // it.
            transfer.headerList = curl_slist_append(transfer.headerList, (name + ": " + value).c_str());
        }
        if (transfer.headerList) set(CURLOPT_HTTPHEADER, transfer.headerList);
        return ok;
    }

    void add(std::shared_ptr<DataTask> task) {
        // A task cancelled between start and this call finishes here without ever reaching curl.
        if (task->cancelRequested_) {
            task->finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::Cancelled));
            return;
        }
        if (!isWebScheme(task->originalRequest().url)) {
            task->finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::UnsupportedURL));
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->task = std::move(task);
        transfer->easy = curl_easy_init();
        transfer->bodyLimit = maximumBodyBytes(transfer->task->request_.kind);
        const TransferSettings settings = settingsFor(transfer->task->request_, transfer->task->configuration_);
        // A setup failure finishes the task with Unknown and releases the handle here, as it never
        // entered transfers_.
        if (!transfer->easy || !configure(*transfer, settings) ||
            curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
            transfer->task->finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::Unknown));
            release(*transfer);
            return;
        }
        {
            std::lock_guard lock(transfer->task->mutex_);
            // Stored under the task's mutex because transferSettings() reads it from other
            // threads.
            transfer->task->transferSettings_ = settings;
        }
        // The idle clock starts when the transfer is added, so a server that never answers times
        // out after idleTimeout.
        transfer->lastActivity = SteadyClock::now();
        transfer->idleTimeout = std::chrono::milliseconds(settings.idleTimeoutMs);
        transfers_.emplace(transfer->easy, std::move(transfer));
    }

    void release(Transfer& transfer) {
        // Nulling the pointers makes a second release do nothing.
        if (transfer.easy) {
            curl_multi_remove_handle(multi_, transfer.easy);
            curl_easy_cleanup(transfer.easy);
            transfer.easy = nullptr;
        }
        curl_slist_free_all(transfer.headerList);
        transfer.headerList = nullptr;
    }

    void complete(Transfer& transfer, CURLcode result) {
        // bodyTooLarge is checked first because stopping at the cap reaches libcurl as a write
        // error.
        if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osErrno);
            const URLErrorCode code =
                transfer.bodyTooLarge ? URLErrorCode::DataLengthExceedsMaximum : codeForTransferResult(result, osErrno);
            transfer.task->finish(std::nullopt, std::nullopt, makeURLError(code, transfer.task->originalRequest()));
            return;
        }
        long status = 0;
        // Status and address are those of the last response after redirects; an address that fails
        // to parse falls back to the request's.
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        const char* effective = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::optional<URL> url = effective ? URL::make(effective) : std::nullopt;
        HTTPURLResponse response{url.value_or(transfer.task->originalRequest().url), static_cast<int>(status),
                                 std::move(transfer.headers)};
        transfer.task->finish(std::move(transfer.body), std::move(response), std::nullopt);
    }

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<DataTask>> incoming;
            {
                std::lock_guard lock(mutex_);
                // The flag is read on every pass, so a shutdown ends the loop within one poll
                // wait.
                if (stopping_) return;
                incoming.swap(incoming_);
            }
            for (auto& task : incoming) add(std::move(task));

            // Cancelled transfers are ended before curl_multi_perform, so they deliver no more
            // bytes.
            endTransfersWhere([](const Transfer& transfer) { return transfer.task->cancelRequested_.load(); },
                              URLErrorCode::Cancelled);

            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            // Only CURLMSG_DONE messages end transfers, and handles not found in transfers_ are
            // skipped.
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto found = transfers_.find(message->easy_handle);
                if (found == transfers_.end()) continue;
                const CURLcode result = message->data.result;
                complete(*found->second, result);
                // complete reads info from the easy handle, so release must follow it.
                release(*found->second);
                transfers_.erase(found);
            }

            const auto now = SteadyClock::now();
            endTransfersWhere([now](const Transfer& transfer) { return transfer.idleDeadline() <= now; },
                              URLErrorCode::TimedOut);

            // Waits for socket activity, curl's own next deadline, the next idle deadline, or a wake-up (a new
            // task, a cancel, the end).
            auto wait = std::chrono::milliseconds(1000);
            // Example: idle deadlines 300 ms and 2.5 s away give a 300 ms wait, and a passed
            // deadline gives 0. With no transfers the wait stays 1000 ms.
            for (const auto& [easy, transfer] : transfers_) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->idleDeadline() - now);
                wait = std::clamp(left, std::chrono::milliseconds(0), wait);
            }
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

    template <class Predicate>
    void endTransfersWhere(Predicate ends, URLErrorCode code) {
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (ends(*it->second)) {
                const auto& request = it->second->task->originalRequest();
                it->second->task->finish(std::nullopt, std::nullopt,
                                         code == URLErrorCode::Cancelled ? makeURLError(code) : makeURLError(code, request));
                release(*it->second);
                it = transfers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // mutex_ guards incoming_, stopping_ and thread_, and shutDownMutex_ keeps whole shutdowns
    // from overlapping.
    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex shutDownMutex_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<DataTask>> incoming_;
    bool stopping_ = false;
    // Only the network thread touches these.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
};

DataTask::DataTask(Private, URLRequest request, URLSessionConfiguration configuration,
                   std::shared_ptr<DispatchQueue> callbackQueue, DataTaskCompletion completion,
                   DataTaskReceiver receiver)
    : request_(std::move(request)),
      configuration_(configuration),
      callbackQueue_(std::move(callbackQueue)),
      completion_(std::move(completion)),
      receiver_(std::move(receiver)) {}

// Only a Suspended task starts, so a second resume, or a resume after cancel, does nothing.
void DataTask::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Suspended) return;
        state_ = State::Running;
    }
    // The engine keeps the task alive until it ends.
    TransferEngine::instance().start(shared_from_this());
}

// A running task is flagged and the engine woken, and the engine ends it on its next pass. A
// suspended task never reached the engine, so it finishes right here.
void DataTask::cancel() {
    bool wasSuspended = false;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Completed || state_ == State::Canceling) return;
        wasSuspended = state_ == State::Suspended;
        state_ = State::Canceling;
    }
    cancelRequested_ = true;
    if (wasSuspended) finish(std::nullopt, std::nullopt, makeURLError(URLErrorCode::Cancelled));
    else TransferEngine::instance().wake();
}

DataTask::State DataTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<TransferSettings> DataTask::transferSettings() const {
    std::lock_guard lock(mutex_);
    return transferSettings_;
}

void DataTask::finish(std::optional<Data> body, std::optional<HTTPURLResponse> response, std::optional<Error> error) {
    DataTaskCompletion completion;
    {
        std::lock_guard lock(mutex_);
        // Only the first finish delivers, because the completion is cleared; a cancellation racing
        // with a normal ending therefore reports once.
        if (!completion_) return;
        state_ = State::Completed;
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    // The completion runs outside the lock and on the callback queue, never on the network thread.
    callbackQueue_->async([completion = std::move(completion), body = std::move(body), response = std::move(response),
                           error = std::move(error)]() mutable {
        completion(std::move(body), std::move(response), std::move(error));
    });
}

void DataTask::deliverPiece(HTTPURLResponse response, Data piece) {
    // Capturing self keeps the task alive until the receiver has run, and pieces reach the serial
    // queue in arrival order.
    callbackQueue_->async([self = shared_from_this(), response = std::move(response), piece = std::move(piece)]() mutable {
        self->receiver_(response, std::move(piece));
    });
}

URLSession::URLSession(URLSessionConfiguration configuration)
    : configuration_(configuration), callbackQueue_(DispatchQueue::makeSerial()) {}

// The engine is shared, so this ends the transfers of every session, not only this one's.
void URLSession::cancelAllTransfers() { TransferEngine::instance().shutDown(); }

void setURLSessionEndingTransfersHookForTesting(std::function<void()> hook) {
    TransferEngine::instance().endingTransfersHook = std::move(hook);
}

URLSession& URLSession::shared() {
    // The session is never deleted, so the reference stays valid until the process ends.
    static URLSession* session = new URLSession(URLSessionConfiguration{});
    return *session;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration) {
    return std::shared_ptr<URLSession>(new URLSession(configuration));
}

std::shared_ptr<DataTask> URLSession::dataTask(const URLRequest& request, DataTaskCompletion completion) {
    // The task is handed to the engine only once resume is called.
    return std::make_shared<DataTask>(DataTask::Private{}, request, configuration_, callbackQueue_,
                                      std::move(completion));
}

std::shared_ptr<DataTask> URLSession::dataTask(const URL& url, DataTaskCompletion completion) {
    return dataTask(URLRequest(url), std::move(completion));
}

std::shared_ptr<DataTask> URLSession::streamTask(const URLRequest& request, DataTaskReceiver receiver,
                                                 DataTaskCompletion completion) {
    // With a receiver, onBody streams every piece and keeps no body, so the size cap does not
    // apply.
    return std::make_shared<DataTask>(DataTask::Private{}, request, configuration_, callbackQueue_,
                                      std::move(completion), std::move(receiver));
}

}  // namespace platform
