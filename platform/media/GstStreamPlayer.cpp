// The live stream player: libcurl reads the stream on the player's own thread, the ICY demuxer splits audio and
// metadata, and GStreamer plays the audio (appsrc ! parser ! decoder ! audioconvert ! audioresample ! volume !
// sink, with decodebin in place of parser and decoder for a stream of another kind).
//
// The player's thread waits in curl_multi_poll(); its run loop's wake handler and the other threads' requests
// (stop, dispose) wake that wait with curl_multi_wakeup(). The audio waiting for the decoder is held in appsrc's
// queue, at most kStreamPlayerQueueLimit bytes: while it is full the transfer is paused, and it goes on once the
// decoder has taken half of it (appsrc's "need-data" wakes the wait), so a server that sends faster than real
// time is read at the pace of playback. While that queue holds a lead of audio, the network is read in batches
// a quarter of a second apart (paceReading). Each turn it reads the network, looks at the clocks of the stream
// (stall, underrun) and runs one pass of its run loop: metadata deliveries, the pipeline's messages, the
// reopenings of a dropped stream and any timer the delegate scheduled there; it then sleeps until the network,
// another thread or the next of those deadlines wakes it, so a playing stream wakes it a few times a second.
//
// A stream that played and then ends, drops or stalls is not a failure yet: the pipeline keeps playing what is
// queued (then buffers, paused), and the stream is opened again after each of the timeouts' reopen delays in
// turn, on the run loop's clock. The new response's audio follows the queued audio in the same pipeline when it
// is of the same kind, else a new pipeline plays it. Only when every reopening has failed does the player fail;
// a reopened stream whose audio has come for recoveredSeconds has all the reopenings again.

#include <curl/curl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSink.h"
#include "platform/media/IcyDemuxer.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/StreamPlayerTimeouts.h"
#include "platform/media/WebOnlySources.h"

namespace platform {

std::string_view stateName(StreamPlayerState state) {
    switch (state) {
        case StreamPlayerState::ready: return "ready";
        case StreamPlayerState::running: return "running";
        case StreamPlayerState::playing: return "playing";
        case StreamPlayerState::buffering: return "buffering";
        case StreamPlayerState::paused: return "paused";
        case StreamPlayerState::stopped: return "stopped";
        case StreamPlayerState::error: return "error";
        case StreamPlayerState::disposed: return "disposed";
    }
    return "unknown";
}

namespace {

using SteadyClock = std::chrono::steady_clock;

bool isFinal(StreamPlayerState state) {
    return state == StreamPlayerState::stopped || state == StreamPlayerState::error ||
           state == StreamPlayerState::disposed;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// A stream kind the radio plays: its caps, and the parser and decoders (in order of preference) that play it.
// A known kind gets this chain rather than decodebin's autoplugging, which takes the highest-ranked decoder: for
// AAC that is the libav one, which brings ffmpeg's libraries with it (tens of MB resident for one audio stream).
struct StreamKind {
    const char* caps;
    const char* parser;
    std::vector<const char*> decoders;
};

const StreamKind& mp3Kind() {
    static const StreamKind kind{"audio/mpeg, mpegversion=(int)1", "mpegaudioparse", {"mpg123audiodec"}};
    return kind;
}

const StreamKind& aacKind() {
    static const StreamKind kind{"audio/mpeg, mpegversion=(int)4, stream-format=(string)adts", "aacparse",
                                 {"faad", "fdkaacdec"}};
    return kind;
}

// The kind of a response's content type: "mp3" and "aac" (ADTS) streams; others are left to decodebin's type
// finding.
const StreamKind* kindForContentType(std::string_view contentType) {
    const std::string type = asciiLowercased(trimmed(contentType.substr(0, contentType.find(';'))));
    if (type == "audio/mpeg" || type == "audio/mp3") return &mp3Kind();
    if (type == "audio/aac" || type == "audio/aacp" || type == "audio/x-aac") return &aacKind();
    return nullptr;
}

bool hasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory) gst_object_unref(factory);
    return factory != nullptr;
}

// The decoder hands on its audio in pieces of at least this many nanoseconds rather than frame by frame (about
// 25 ms each): the sink and the sound server's client thread then wake ten times a second, not forty. With the
// broadcaster's lead queued, the first piece is decoded at once.
constexpr const char* kDecodedPieceNanoseconds = "100000000";

// "parser ! decoder" for `kind` with the first of its decoders that is installed; decodebin without one.
std::string decodingChain(const StreamKind* kind) {
    if (kind && hasElement(kind->parser)) {
        for (const char* decoder : kind->decoders) {
            if (hasElement(decoder)) {
                return std::string(kind->parser) + " ! " + decoder + " min-latency=" + kDecodedPieceNanoseconds;
            }
        }
    }
    return "decodebin";
}

bool isWebAddress(std::string_view url) {
    const std::string lower = asciiLowercased(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Lets other threads wake the player's network wait, also while the thread is ending.
class Waker {
public:
    explicit Waker(CURLM* multi) : multi_(multi) {}
    void wake() {
        std::lock_guard lock(mutex_);
        if (multi_) curl_multi_wakeup(multi_);
    }
    void close() {
        std::lock_guard lock(mutex_);
        multi_ = nullptr;
    }

private:
    std::mutex mutex_;
    CURLM* multi_;
};

class StreamPlayerCore : public std::enable_shared_from_this<StreamPlayerCore> {
public:
    explicit StreamPlayerCore(StreamPlayerTimeouts timeouts) : timeouts_(timeouts) {}

    ~StreamPlayerCore() {
        // A thread still held here was left to the main queue's join (the player disposed on its own thread or in
        // its error report), which never ran: the program ends.
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // the thread's own end let go of the last owner: it returns right after
        } else {
            thread_.join();
        }
    }

    void setOwner(std::weak_ptr<StreamPlayer> owner) { owner_ = std::move(owner); }

    void setDelegate(std::weak_ptr<StreamPlayerDelegate> delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

    StreamPlayerState state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    std::size_t peakQueuedBytes() const { return peakQueuedBytes_.load(); }

    void play(const std::string& url) {
        std::lock_guard lock(mutex_);
        if (state_ != StreamPlayerState::ready || thread_.joinable()) return;
        url_ = url;
        CURLM* multi = curl_multi_init();
        waker_ = std::make_shared<Waker>(multi);
        changeStateLocked(StreamPlayerState::running);
        thread_ = std::thread([self = shared_from_this(), multi] { self->run(multi); });
        threadId_ = thread_.get_id();
    }

    void stop() {
        std::shared_ptr<Waker> waker;
        {
            std::lock_guard lock(mutex_);
            if (state_ == StreamPlayerState::stopped || state_ == StreamPlayerState::disposed) return;
            changeStateLocked(StreamPlayerState::stopped);
            stopRequested_ = true;
            waker = waker_;
        }
        if (waker) waker->wake();
    }

    void clearQueue() {
        std::lock_guard lock(mutex_);
        url_.clear();
    }

    void dispose() {
        std::shared_ptr<Waker> waker;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = !disposeRequested_;
            disposeRequested_ = true;
            stopRequested_ = true;
            state_ = StreamPlayerState::disposed;
            waker = waker_;
        }
        if (first) {
            // A report waiting for the main thread gives up; one that runs now finishes first.
            reportAbort_.abort();
            if (waker) waker->wake();
        }
        if (!mustLeaveJoinToMainQueue()) {
            joinThread();
            return;
        }
        // Asked from the player's own thread (its callbacks, its run loop's timers), or from inside an error report,
        // for which the player's thread waits: the thread ends once that returns, and the main queue joins it then
        // (unless a dispose() from another thread does so first).
        if (first) DispatchQueue::main().async([self = shared_from_this()] { self->joinThread(); });
    }

private:
    // Whether the calling thread cannot join the player's thread now: it is that thread, or the main thread inside
    // an error report, which the player's thread waits for.
    bool mustLeaveJoinToMainQueue() const {
        {
            std::lock_guard lock(mutex_);
            if (threadId_ == std::this_thread::get_id()) return true;
        }
        return reportRunning_ && DispatchQueue::main().isCurrent();
    }

    // Waits until the player's thread has ended. A caller that comes while another joins waits for that join.
    void joinThread() {
        std::lock_guard join(joinMutex_);
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            thread = std::move(thread_);
        }
        if (thread.joinable()) thread.join();
    }

    // --- shared by every thread (under mutex_) ---

    void changeStateLocked(StreamPlayerState next) {
        if (state_ == next) return;
        const StreamPlayerState previous = state_;
        state_ = next;
        // Queued while the lock is held, so the reports keep the order of the changes.
        DispatchQueue::main().async([self = shared_from_this(), next, previous] {
            self->deliverState(next, previous);
        });
    }

    // Moves to `next` unless the player has ended (stopped, failed or disposed); false then.
    bool changeState(StreamPlayerState next) {
        std::lock_guard lock(mutex_);
        if (isFinal(state_)) return false;
        changeStateLocked(next);
        return true;
    }

    std::shared_ptr<StreamPlayerDelegate> delegate() const {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

    void deliverState(StreamPlayerState next, StreamPlayerState previous) {
        if (disposeRequested_) return;
        auto owner = owner_.lock();
        auto target = delegate();
        if (owner && target) target->streamPlayerStateChanged(*owner, next, previous);
    }

    // --- the player's thread ---

    void run(CURLM* multi) {
        pthread_setname_np(pthread_self(), "stream player");
        multi_ = multi;
        loop_ = RunLoop::currentShared();
        loop_->setWakeHandler([waker = waker_] { waker->wake(); });

        std::string url;
        {
            std::lock_guard lock(mutex_);
            url = url_;
        }
        if (!isWebAddress(url)) {
            fail(StreamPlayerErrorCode::openFailed);
        } else if (!ensureGStreamerForStreams()) {
            fail(StreamPlayerErrorCode::audioFailed);
        } else {
            // GStreamer is set up first (its first set-up may read the plugins for a while), so the network's
            // clocks only count the network.
            startTransfer(url);
        }

        while (!disposeRequested_) {
            if (stopRequested_) endPlayback();
            if (easy_) {
                resumeTransferWhenDrained();
                paceReading();
                int running = 0;
                curl_multi_perform(multi_, &running);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                    if (message->msg == CURLMSG_DONE) transferEnded(message->data.result);
                }
                // The next pause starts right after a batch, not with the packet after it.
                if (easy_) paceReading();
            }
            checkClocks();
            loop_->runPass();
            curl_multi_poll(multi_, nullptr, 0, pollMilliseconds(), nullptr);
        }

        endPlayback();
        loop_->setWakeHandler({});
        loop_->clear();
        loop_.reset();
        waker_->close();
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

    // Until the next thing the thread must look at: a run loop entry, the end of a reading pause, or the moment
    // a stall or an underrun would be due (the network, the decoder and the other threads wake it otherwise).
    int pollMilliseconds() const {
        if (loop_->hasReadyWork()) return 0;
        const auto now = SteadyClock::now();
        auto wakeAt = now + std::chrono::milliseconds(kLongestPollMilliseconds);
        if (auto deadline = loop_->nextDeadline()) {
            const double left = *deadline - Clock::current().monotonicNow();
            wakeAt = std::min(wakeAt, now + std::chrono::duration_cast<SteadyClock::duration>(
                                                std::chrono::duration<double>(std::max(0.0, left))));
        }
        // Nothing is read before the end of a reading pause: the socket gathers what arrives meanwhile.
        if (readingResumesAt_) wakeAt = std::min(wakeAt, *readingResumesAt_);
        if (auto due = nextClockCheck()) wakeAt = std::min(wakeAt, *due);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count();
        return std::clamp(static_cast<int>(left) + 1, 0, kLongestPollMilliseconds);
    }

    void startTransfer(const std::string& url) {
        responseRead_ = false;
        headers_.clear();
        transferPaused_ = false;
        readingResumesAt_.reset();
        easy_ = curl_easy_init();
        if (!easy_) {
            fail(StreamPlayerErrorCode::openFailed);
            return;
        }
        headerList_ = curl_slist_append(nullptr, "Icy-MetaData: 1");
        readWebOnly(easy_, url);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max(1.0, timeouts_.connectSeconds * 1000.0)));
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &StreamPlayerCore::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &StreamPlayerCore::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        // A batch of reading comes in one piece.
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBatchBytes));
        lastByte_ = SteadyClock::now();
        curl_multi_add_handle(multi_, easy_);
    }

    void endTransfer() {
        readingResumesAt_.reset();
        if (easy_) {
            curl_multi_remove_handle(multi_, easy_);
            curl_easy_cleanup(easy_);
            easy_ = nullptr;
        }
        if (headerList_) {
            curl_slist_free_all(headerList_);
            headerList_ = nullptr;
        }
    }

    void endPlayback() {
        endTransfer();
        endPipeline();
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto* self = static_cast<StreamPlayerCore*>(context);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        self->lastByte_ = SteadyClock::now();
        if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
            self->headers_.clear();  // a new response (after a redirect): only the last one counts
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            self->headers_.emplace_back(asciiLowercased(trimmed(line.substr(0, colon))),
                                        std::string(trimmed(line.substr(colon + 1))));
        }
        return length;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto* self = static_cast<StreamPlayerCore*>(context);
        const std::size_t length = size * count;
        self->lastByte_ = SteadyClock::now();
        if (!self->responseRead_ && !self->readResponse()) return 0;  // ends the transfer
        if (self->queuedBytes() >= kStreamPlayerQueueLimit) {
            // The same bytes come again once the transfer goes on.
            self->transferPaused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->takeBytes(std::string_view(data, length));
        return length;
    }

    std::size_t queuedBytes() const {
        return source_ ? static_cast<std::size_t>(gst_app_src_get_current_level_bytes(GST_APP_SRC(source_))) : 0;
    }

    // Goes on reading once the decoder has taken half of the queue.
    void resumeTransferWhenDrained() {
        if (!transferPaused_ || !easy_ || queuedBytes() > kStreamPlayerQueueLimit / 2) return;
        transferPaused_ = false;
        lastByte_ = SteadyClock::now();
        curl_easy_pause(easy_, CURLPAUSE_CONT);
    }

    // While the pipeline plays with a lead of queued audio, the stream is read in batches: reading stops for
    // kReadIntervalSeconds and then takes in one go what the socket gathered meanwhile, so the player's thread
    // and the decoder wake a few times a second instead of for every packet. The metadata read in a batch reaches
    // the delegate at once, still ahead of its audio, which plays after the lead. With a short lead (a stream
    // joined without the broadcaster's, a stream that is catching up after an underrun) it reads as the packets
    // come.
    void paceReading() {
        if (transferPaused_) return;
        const auto now = SteadyClock::now();
        if (readingResumesAt_) {
            if (now < *readingResumesAt_) return;
            readingResumesAt_.reset();
            lastByte_ = now;  // the pause was ours, not the server's
            curl_easy_pause(easy_, CURLPAUSE_CONT);
            return;
        }
        if (!pipeline_ || underrun_ || !hasPlayed_ || state() != StreamPlayerState::playing) return;
        if (queuedBytes() < leadBytesForBatches()) return;
        readingResumesAt_ = now + std::chrono::duration_cast<SteadyClock::duration>(
                                      std::chrono::duration<double>(kReadIntervalSeconds));
        curl_easy_pause(easy_, CURLPAUSE_RECV);
    }

    // The queued audio that outlasts two reading pauses, by the stream's stated bit rate (a high one when it
    // states none).
    std::size_t leadBytesForBatches() const {
        constexpr double kAssumedKilobitsPerSecond = 320.0;
        double kilobits = kAssumedKilobitsPerSecond;
        if (auto rate = header("icy-br")) {
            try {
                const double stated = std::stod(*rate);
                if (stated > 0 && stated <= 10000) kilobits = stated;
            } catch (...) {
            }
        }
        return static_cast<std::size_t>(kilobits * 1000.0 / 8.0 * 2.0 * kReadIntervalSeconds);
    }

    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers_) {
            if (key == name) return value;
        }
        return std::nullopt;
    }

    // The first body bytes: the response's fields set up the demuxer and the pipeline.
    bool readResponse() {
        responseRead_ = true;
        std::size_t interval = 0;
        if (auto metaint = header("icy-metaint"); metaint && !parseIcyMetaInterval(*metaint, interval)) {
            failure_ = StreamPlayerErrorCode::streamParseFailed;
            return false;
        }
        demuxer_ = IcyDemuxer(interval);
        const StreamKind* kind = kindForContentType(header("content-type").value_or(""));
        // A reopened stream of the known kind it had goes on in the pipeline that still plays its queued audio.
        if (pipeline_ && kind && kind == pipelineKind_) return true;
        endPipeline();
        audioArrived_ = false;
        underrun_ = false;
        if (!startPipeline(kind)) {
            failure_ = StreamPlayerErrorCode::audioFailed;
            return false;
        }
        pipelineKind_ = kind;
        return true;
    }

    void takeBytes(std::string_view bytes) {
        audio_.clear();
        demuxer_.feed(
            bytes, [this](std::string_view audio) { audio_.append(audio); },
            [this](std::string_view block) {
                loop_->perform([this, metadata = icyMetadataDictionary(block)] { deliverMetadata(metadata); });
            });
        if (audio_.empty()) return;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, audio_.size(), nullptr);
        gst_buffer_fill(buffer, 0, audio_.data(), audio_.size());
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
        const std::size_t queued = queuedBytes();
        if (queued > peakQueuedBytes_.load()) peakQueuedBytes_.store(queued);
        bytesSinceUnderrun_ += audio_.size();
        if (reopens_ > 0 && !reopenedAt_) {
            // A reopened stream brings audio again: once it has lasted recoveredSeconds, a later drop has every
            // reopening again.
            reopenedAt_ = Clock::current().monotonicNow();
            writeLine("Stream player: the stream is back after reopening " + std::to_string(reopens_));
        }
        if (!audioArrived_) {
            audioArrived_ = true;
            changeState(StreamPlayerState::buffering);
        } else if (underrun_ && bytesSinceUnderrun_ >= kRefillBytes) {
            underrun_ = false;
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        }
    }

    void deliverMetadata(const StreamMetadata& metadata) {
        if (disposeRequested_ || isFinal(state())) return;
        auto owner = owner_.lock();
        auto target = delegate();
        if (owner && target) target->streamPlayerDidReadMetadata(*owner, metadata);
    }

    void transferEnded(CURLcode result) {
        const bool answered = responseRead_;
        endTransfer();
        if (failure_) return fail(*failure_);
        streamLost(result == CURLE_OK || answered ? StreamPlayerErrorCode::networkDropped
                                                  : StreamPlayerErrorCode::openFailed);
    }

    // The transfer is over (ended, dropped, stalled, refused): a stream that has played is opened again while
    // reopenings are left; otherwise the stream has failed with `code` (a dropped one, once it had played).
    void streamLost(StreamPlayerErrorCode code) {
        cancelPendingReopen();
        if (!hasPlayed_) return fail(code);
        const double now = Clock::current().monotonicNow();
        if (reopenedAt_ && now - *reopenedAt_ >= timeouts_.recoveredSeconds) reopens_ = 0;
        reopenedAt_.reset();
        if (reopens_ >= timeouts_.reopenDelays.size()) return fail(StreamPlayerErrorCode::networkDropped);
        const double delay = timeouts_.reopenDelays[reopens_++];
        pendingReopen_ = loop_->performAt(now + delay, [this] {
            pendingReopen_.reset();
            reopen();
        });
        // Written once the reopening waits for its time.
        writeLine("Stream player: the stream dropped; reopening " + std::to_string(reopens_) + " of " +
                  std::to_string(timeouts_.reopenDelays.size()) + " in " + formatDouble(delay) + " s");
    }

    void reopen() {
        if (stopRequested_ || disposeRequested_ || easy_) return;
        std::string url;
        {
            std::lock_guard lock(mutex_);
            url = url_;
        }
        // The queue was cleared: nothing is left to reopen.
        if (url.empty()) return fail(StreamPlayerErrorCode::networkDropped);
        startTransfer(url);
    }

    void cancelPendingReopen() {
        if (pendingReopen_) loop_->cancel(*pendingReopen_);
        pendingReopen_.reset();
    }

    static SteadyClock::duration toDuration(double seconds) {
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    }

    // When the stream has stalled, unless a byte comes first: readSeconds after the last one. A paused transfer
    // waits for the decoder or the reading pace, not for the server.
    std::optional<SteadyClock::time_point> stallDue() const {
        if (!easy_ || transferPaused_ || readingResumesAt_) return std::nullopt;
        return lastByte_ + toDuration(timeouts_.readSeconds);
    }

    // When the output has run dry while playing, unless audio leaves the pipeline first: underrunSeconds after
    // the last audio (or the start of playing).
    std::optional<SteadyClock::time_point> underrunDue() const {
        if (!pipeline_ || underrun_ || state() != StreamPlayerState::playing) return std::nullopt;
        const auto lastAudio = SteadyClock::time_point(SteadyClock::duration(lastAudioOut_.load()));
        return std::max(lastAudio, playingSince_) + toDuration(timeouts_.underrunSeconds);
    }

    std::optional<SteadyClock::time_point> nextClockCheck() const {
        const auto stall = stallDue();
        const auto underrun = underrunDue();
        if (stall && underrun) return std::min(*stall, *underrun);
        return stall ? stall : underrun;
    }

    // The stall and underrun rules, by the real time that passed.
    void checkClocks() {
        const auto now = SteadyClock::now();
        if (const auto due = stallDue(); due && now > *due) {
            const bool answered = responseRead_;
            endTransfer();
            streamLost(answered ? StreamPlayerErrorCode::networkDropped : StreamPlayerErrorCode::openFailed);
            return;
        }
        if (const auto due = underrunDue(); due && now > *due) {
            // The output ran dry: pause until enough data has come again.
            underrun_ = true;
            bytesSinceUnderrun_ = 0;
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
            changeState(StreamPlayerState::buffering);
        }
    }

    bool startPipeline(const StreamKind* kind) {
        std::string chain = decodingChain(kind);
        const AudioOutputFacts facts = currentAudioOutputFacts();
        // decodebin and a sink the environment names may need any plug-in: they wait until all are read.
        if (chain == "decodebin" || !facts.sinkOverride.empty()) {
            ensureGStreamer();
            chain = decodingChain(kind);
        }
        const std::string description = "appsrc name=source format=bytes ! " + chain +
                                        " ! audioconvert ! audioresample ! volume name=gain ! " +
                                        audioSinkDescription(facts);
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error) {
            writeLine(std::string("Stream player: the audio pipeline cannot be made: ") + error->message);
            g_error_free(error);
            if (pipeline_) gst_object_unref(pipeline_);
            pipeline_ = nullptr;
            return false;
        }
        source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
        GstElement* gain = gst_bin_get_by_name(GST_BIN(pipeline_), "gain");
        if (!source_ || !gain) {
            if (gain) gst_object_unref(gain);
            endPipeline();
            return false;
        }
        g_object_set(source_, "max-bytes", static_cast<guint64>(kStreamPlayerQueueLimit), "min-percent", 50u, nullptr);
        g_signal_connect(source_, "need-data", G_CALLBACK(&StreamPlayerCore::onNeedData), this);
        if (kind) {
            GstCaps* parsed = gst_caps_from_string(kind->caps);
            gst_app_src_set_caps(GST_APP_SRC(source_), parsed);
            gst_caps_unref(parsed);
        }
        GstPad* pad = gst_element_get_static_pad(gain, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StreamPlayerCore::onAudioOut, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(gain);

        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, &StreamPlayerCore::onBusMessage, this, nullptr);
        gst_object_unref(bus);
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            endPipeline();
            return false;
        }
        return true;
    }

    void endPipeline() {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        if (source_) gst_object_unref(source_);
        gst_object_unref(pipeline_);
        source_ = nullptr;
        pipeline_ = nullptr;
    }

    // On GStreamer's threads: the queue fell below half; a paused transfer may go on.
    static void onNeedData(GstAppSrc*, guint, gpointer context) {
        auto* self = static_cast<StreamPlayerCore*>(context);
        if (self->transferPaused_) self->waker_->wake();
    }

    static GstPadProbeReturn onAudioOut(GstPad*, GstPadProbeInfo*, gpointer context) {
        auto* self = static_cast<StreamPlayerCore*>(context);
        self->lastAudioOut_.store(SteadyClock::now().time_since_epoch().count());
        return GST_PAD_PROBE_OK;
    }

    // On GStreamer's threads: the messages that matter go to the player's thread. (The pipeline is the only
    // pipeline on its bus; its address is the player's thread's to read.)
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer context) {
        auto* self = static_cast<StreamPlayerCore*>(context);
        const auto type = GST_MESSAGE_TYPE(message);
        const bool fromPipeline = GST_MESSAGE_SRC(message) && GST_IS_PIPELINE(GST_MESSAGE_SRC(message));
        const bool wanted = type == GST_MESSAGE_ERROR || (type == GST_MESSAGE_STATE_CHANGED && fromPipeline);
        if (wanted) {
            std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
            self->loop_->perform([self, held] { self->pipelineMessage(held.get()); });
        }
        gst_message_unref(message);  // a handler that drops a message releases it
        return GST_BUS_DROP;
    }

    void pipelineMessage(GstMessage* message) {
        if (!pipeline_ || GST_MESSAGE_SRC(message) == nullptr) return;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED) {
            GstState newState = GST_STATE_VOID_PENDING;
            gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
            if (newState == GST_STATE_PLAYING && !underrun_) {
                playingSince_ = SteadyClock::now();
                if (changeState(StreamPlayerState::playing)) hasPlayed_ = true;
            }
            return;
        }
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const bool unreadable = error && error->domain == GST_STREAM_ERROR &&
                                (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
                                 error->code == GST_STREAM_ERROR_WRONG_TYPE ||
                                 error->code == GST_STREAM_ERROR_DEMUX);
        writeLine(std::string("Stream player: audio error: ") + (error ? error->message : "unknown"));
        if (error) g_error_free(error);
        endPlayback();
        fail(unreadable ? StreamPlayerErrorCode::streamParseFailed : StreamPlayerErrorCode::audioFailed);
    }

    // A failure: the error state, then the unexpected error on the main thread while this thread waits.
    void fail(StreamPlayerErrorCode code) {
        cancelPendingReopen();
        endPlayback();
        if (!changeState(StreamPlayerState::error)) return;
        const int number = static_cast<int>(code);
        DispatchQueue::main().sync(
            [this, number] {
                // A player stopped or disposed meanwhile has no more failure to report.
                if (disposeRequested_ || state() != StreamPlayerState::error) return;
                reportRunning_ = true;
                {
                    // Released while the flag still stands: dropping the last owner here disposes the player.
                    auto owner = owner_.lock();
                    auto target = delegate();
                    if (owner && target) target->streamPlayerUnexpectedError(*owner, number);
                }
                reportRunning_ = false;
            },
            &reportAbort_);
    }

    // About a quarter of a second of 256 kbit/s audio: enough to go on after an underrun.
    static constexpr std::size_t kRefillBytes = 8192;
    // The pause between two batches of reading, and the most one read takes in.
    static constexpr double kReadIntervalSeconds = 0.25;
    static constexpr std::size_t kReadBatchBytes = 64 * 1024;
    // The longest the thread waits without a reason to look: a safety net, every wake-up has a deadline.
    static constexpr int kLongestPollMilliseconds = 1000;

    const StreamPlayerTimeouts timeouts_;
    std::weak_ptr<StreamPlayer> owner_;

    mutable std::mutex mutex_;
    StreamPlayerState state_ = StreamPlayerState::ready;
    std::weak_ptr<StreamPlayerDelegate> delegate_;
    std::string url_;
    std::thread thread_;
    // The player's thread, also once it has been joined.
    std::thread::id threadId_;
    // Held while a caller joins the thread, so that every dispose() returns only once it has ended.
    std::mutex joinMutex_;
    std::shared_ptr<Waker> waker_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> disposeRequested_{false};
    // True while an error report runs on the main thread.
    std::atomic<bool> reportRunning_{false};
    SyncAbort reportAbort_;

    // Only the player's thread (and GStreamer's threads, for the atomics) use these.
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::shared_ptr<RunLoop> loop_;
    std::vector<std::pair<std::string, std::string>> headers_;
    bool responseRead_ = false;
    // The stream reached the playing state once: losing it from then on reopens it.
    bool hasPlayed_ = false;
    // Reopenings since the stream last recovered, the pending one, and when the last one brought audio.
    std::size_t reopens_ = 0;
    std::optional<RunLoop::EntryId> pendingReopen_;
    std::optional<double> reopenedAt_;
    // The known kind the pipeline was made for (null for decodebin).
    const StreamKind* pipelineKind_ = nullptr;
    std::optional<StreamPlayerErrorCode> failure_;
    IcyDemuxer demuxer_;
    std::string audio_;
    SteadyClock::time_point lastByte_{};
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    bool audioArrived_ = false;
    bool underrun_ = false;
    // Set by the player's thread, read by GStreamer's threads in onNeedData.
    std::atomic<bool> transferPaused_{false};
    // While set, reading waits until then (the batches of a stream with a lead).
    std::optional<SteadyClock::time_point> readingResumesAt_;
    std::size_t bytesSinceUnderrun_ = 0;
    SteadyClock::time_point playingSince_{};
    std::atomic<SteadyClock::rep> lastAudioOut_{0};
    // Written by the player's thread, read by any.
    std::atomic<std::size_t> peakQueuedBytes_{0};
};

class GstStreamPlayer final : public StreamPlayer {
public:
    explicit GstStreamPlayer(std::shared_ptr<StreamPlayerCore> core) : core_(std::move(core)) {}
    ~GstStreamPlayer() override { core_->dispose(); }

    void setDelegate(std::weak_ptr<StreamPlayerDelegate> delegate) override {
        core_->setDelegate(std::move(delegate));
    }
    void play(const std::string& url) override { core_->play(url); }
    void stop() override { core_->stop(); }
    void dispose() override { core_->dispose(); }
    void clearQueue() override { core_->clearQueue(); }
    StreamPlayerState state() const override { return core_->state(); }
    std::size_t peakQueuedBytes() const override { return core_->peakQueuedBytes(); }

private:
    std::shared_ptr<StreamPlayerCore> core_;
};

}  // namespace

void prepareStreamPlayback() {
    DispatchQueue::global().async([] {
        if (!ensureGStreamerForStreams()) return;
        // One element of each that the pipelines of mp3 and AAC streams use is made and dropped: that loads its
        // plug-in and the libraries behind it and sets up its class, which is what a first pipeline waits for.
        const auto make = [](GstElementFactory* factory) {
            if (GstElement* element = gst_element_factory_create(factory, nullptr)) gst_object_unref(element);
        };
        std::vector<const char*> names = {"appsrc", "audioconvert", "audioresample", "volume"};
        for (const StreamKind* kind : {&mp3Kind(), &aacKind()}) {
            names.push_back(kind->parser);
            const auto decoder = std::find_if(kind->decoders.begin(), kind->decoders.end(), hasElement);
            if (decoder != kind->decoders.end()) names.push_back(*decoder);
        }
        for (const char* name : names) {
            if (GstElementFactory* factory = gst_element_factory_find(name)) {
                make(factory);
                gst_object_unref(factory);
            }
        }
        if (GstElement* sink = gst_parse_bin_from_description(audioSinkDescription().c_str(), TRUE, nullptr)) {
            gst_object_unref(sink);
        }
    });
}

std::shared_ptr<StreamPlayer> makeGStreamerStreamPlayer(const StreamPlayerTimeouts& timeouts) {
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)curlReady;
    auto core = std::make_shared<StreamPlayerCore>(timeouts);
    auto player = std::make_shared<GstStreamPlayer>(core);
    core->setOwner(player);
    return player;
}

std::shared_ptr<StreamPlayer> makeGStreamerStreamPlayer() { return makeGStreamerStreamPlayer(StreamPlayerTimeouts{}); }

}  // namespace platform
