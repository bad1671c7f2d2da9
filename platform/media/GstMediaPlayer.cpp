// The media player on GStreamer's playbin.
//
// The pipeline is made with the player and prerolls at once (paused), so the item's duration is known before
// play; play, pause, seeks and rates asked for before that take effect once it has prerolled. A thread of the
// player reads the pipeline's bus: it notes when the pipeline has prerolled and applies what was asked for
// before, pauses the pipeline while the network fills its buffer, and handles the end of the item and errors. A
// load, a finished seek, a new duration and each start or end of a wait for the buffer are posted as the time's
// jumps (mediaPlayerItemTimeJumped).
//
// The end: the pipeline can post its end-of-stream more than once for one end (it posts it again when it goes
// on to playing with its sinks at the end), and an end of an earlier position can still come after a seek away
// from it. An end-of-stream carries the number of the seek that started its segment: one that repeats the end
// already handled, or that belongs to a seek since replaced, is not an end of the item, and neither is one that
// comes while a seek is still prerolling. Seeks are counted as
// landed once the pipeline has prerolled after them; a flushing seek made while an earlier one is still
// prerolling shares its preroll (one message for both), so a seek is also taken as landed once the pipeline
// has no state change under way.
// Everything the two threads share is under one mutex; GStreamer calls made under it never wait for the bus
// thread.
//
// Rates other than 1 are flushing seeks at the current position with that rate; scaletempo keeps the pitch.
// A player that failed (the item cannot be read or decoded, or GStreamer is missing) stays at rate 0 with its
// time where it was when it failed (NaN when it never loaded); it never plays again.
//
// Addresses: only http and https are read. An item of another address is refused before anything is made: the
// player fails at once (its failure posted like any other). Every address the pipeline reads besides (playlist
// entries, variant playlists, keys) is held to the same rule by the refusing source (WebOnlySources.h). The HLS
// demuxer takes a source's failure for a bad segment and tries again or goes on, so the player watches the
// elements playbin sets up ("element-setup", playbin's source among them) and fails as soon as one of them is
// the refusing source.
//
// Video: playbin's video sink is an appsink that keeps only the newest frame, converted to the pixel layout of
// Image, and is synchronised to the clock like the audio. Items without a video stream (podcasts, clips) never
// build a video branch, so they pay nothing for it. An item with video is decoded whether or not a frame
// handler is set: playbin cannot switch its video branch on or off once the item has started loading (the
// pipeline stalls), and the player loads at once; without a handler a frame is dropped as it arrives, before
// it is copied.

#include <gst/app/app.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSink.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/WebOnlySources.h"
#include "platform/ui/Image.h"

namespace platform {

namespace {

constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

// playbin's "flags" bits (GstPlayFlags).
constexpr guint playFlagVideo = 1u << 0;
constexpr guint playFlagText = 1u << 2;

// Image's pixels are native-endian 32-bit ARGB words; the alpha byte is set to opaque while copying.
constexpr const char* videoFrameCaps = G_BYTE_ORDER == G_LITTLE_ENDIAN
                                           ? "video/x-raw,format=BGRx,pixel-aspect-ratio=1/1"
                                           : "video/x-raw,format=xRGB,pixel-aspect-ratio=1/1";

// The frame of a sample in the appsink's caps as an image; nothing when the sample is not one.
std::shared_ptr<const Image> imageFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || gst_caps_get_size(caps) == 0) return nullptr;
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    gint width = 0;
    gint height = 0;
    if (!gst_structure_get_int(structure, "width", &width) || !gst_structure_get_int(structure, "height", &height) ||
        width <= 0 || height <= 0) {
        return nullptr;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
    // The appsink takes no layout hints, so the rows are packed: 4 bytes a pixel, nothing between rows.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::shared_ptr<const Image> image;
    if (map.size >= count * sizeof(std::uint32_t)) {
        std::vector<std::uint32_t> pixels(count);
        std::memcpy(pixels.data(), map.data, count * sizeof(std::uint32_t));
        for (auto& pixel : pixels) pixel |= 0xFF000000u;
        image = std::make_shared<Image>(width, height, 1.0, std::move(pixels));
    }
    gst_buffer_unmap(buffer, &map);
    return image;
}

// How long the bus thread waits for a message before it looks at its stop flag again (the destructor also
// wakes it at once with a message of its own).
constexpr GstClockTime busPollInterval = 200 * GST_MSECOND;
const char* const wakeMessage = "vemora-media-player-wake";

GstClockTime toClockTime(double seconds) { return static_cast<GstClockTime>(std::llround(seconds * GST_SECOND)); }
double toSeconds(gint64 time) { return static_cast<double>(time) / GST_SECOND; }

class GstMediaPlayer final : public MediaPlayer {
public:
    explicit GstMediaPlayer(const URL& url) : item_(std::make_shared<MediaPlayerItem>(url)) {
        if (!isWebAddress(url.absoluteString())) {
            refuse(url);
            return;
        }
        // Without the refusing source a playlist could lead the pipeline to a local file: nothing is played.
        if (!ensureGStreamer() || !refuseNonWebSources()) {
            failed_ = true;
            return;
        }
        if (!installWebSource()) writeLine("Warning: the media players read web addresses with GStreamer's own sources");
        playbin_ = gst_element_factory_make("playbin", nullptr);
        if (!playbin_) {
            writeLine("Warning: the media player cannot be made (GStreamer's playbin is missing)");
            failed_ = true;
            return;
        }
        gst_object_ref_sink(playbin_);
        configureAudio();
        configureVideo();
        g_object_set(playbin_, "uri", url.absoluteString().c_str(), nullptr);
        bus_ = gst_element_get_bus(playbin_);
        g_signal_connect(playbin_, "element-setup", G_CALLBACK(elementSetUp), this);
        busThread_ = std::thread([this] { readBus(); });
        gst_element_set_state(playbin_, GST_STATE_PAUSED);
    }

    ~GstMediaPlayer() override {
        if (!playbin_) return;
        stopping_ = true;
        gst_bus_post(bus_, gst_message_new_application(nullptr, gst_structure_new_empty(wakeMessage)));
        busThread_.join();
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(bus_);
        gst_object_unref(playbin_);
    }

    GstMediaPlayer(const GstMediaPlayer&) = delete;
    GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

    std::shared_ptr<MediaPlayerItem> currentItem() const override { return item_; }

    void setVideoFrameHandler(VideoFrameHandler handler) override {
        MAIN_THREAD_ONLY();
        std::lock_guard lock(frameMutex_);
        frameHandler_ = std::move(handler);
    }

    // Plays at the normal rate: a speed chosen earlier is not kept across a pause.
    void play() override {
        MAIN_THREAD_ONLY();
        std::lock_guard lock(mutex_);
        playRate_ = 1;
        startLocked();
    }

    void pause() override {
        MAIN_THREAD_ONLY();
        std::lock_guard lock(mutex_);
        rate_ = 0;
        applyStateLocked();
    }

    float rate() const override {
        std::lock_guard lock(mutex_);
        return rate_;
    }

    void setRate(float rate) override {
        MAIN_THREAD_ONLY();
        std::lock_guard lock(mutex_);
        if (rate == 0) {
            rate_ = 0;
            applyStateLocked();
            return;
        }
        // Playing backwards is not offered.
        if (!std::isfinite(rate) || rate < 0) return;
        playRate_ = rate;
        startLocked();
    }

    float volume() const override {
        MAIN_THREAD_ONLY();
        std::lock_guard lock(mutex_);
        return volume_;
    }

    void setVolume(float volume) override {
        MAIN_THREAD_ONLY();
        if (std::isnan(volume)) return;
        std::lock_guard lock(mutex_);
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        if (playbin_) g_object_set(playbin_, "volume", static_cast<gdouble>(volume_), nullptr);
    }

    double currentTime() const override {
        std::lock_guard lock(mutex_);
        if (failed_) return lastPosition_;
        if (ended_) return endTime_;
        if (seekTarget_ && !settledLocked()) return *seekTarget_;
        seekTarget_.reset();
        if (pendingSeek_) return *pendingSeek_;
        gint64 position = 0;
        if (prerolled_ && gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) && position >= 0) {
            lastPosition_ = toSeconds(position);
        }
        return lastPosition_;
    }

    double duration() const override {
        std::lock_guard lock(mutex_);
        return durationLocked();
    }

    void seek(double seconds) override {
        MAIN_THREAD_ONLY();
        if (std::isnan(seconds)) return;
        std::lock_guard lock(mutex_);
        if (failed_) return;
        double target = std::max(std::round(seconds * 600.0) / 600.0, 0.0);
        const double length = durationLocked();
        if (!std::isnan(length)) target = std::min(target, length);
        ended_ = false;
        if (prerolled_) {
            seekLocked(target, appliedRate_);
        } else {
            pendingSeek_ = target;
        }
    }

private:
    // An item whose address is not a web address: failed before anything is made, the failure posted.
    void refuse(const URL& url) {
        failed_ = true;
        const std::string scheme = url.scheme() ? *url.scheme() : std::string("relative");
        const std::string reason = "refused a " + scheme + " address: only http and https are played";
        writeLine("Warning: the media player " + reason);
        DispatchQueue::main().async([item = item_, reason] {
            NotificationCenter::defaultCenter().post(mediaPlayerItemFailedToPlay, item.get(),
                                                     Dictionary{{"error", reason}});
        });
    }

    // On the thread that adds the element: a source playbin was led to for an address that is not a web
    // address fails the player through its bus (the demuxer would keep its own source's errors to itself).
    static void elementSetUp(GstElement*, GstElement* element, gpointer data) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!factory || std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), kRefusingSourceName) != 0) {
            return;
        }
        auto* self = static_cast<GstMediaPlayer*>(data);
        gchar* address = gst_uri_handler_get_uri(GST_URI_HANDLER(element));
        gchar* scheme = address ? gst_uri_get_protocol(address) : nullptr;
        const std::string message =
            std::string("refused a ") + (scheme ? scheme : "non-web") + " address the item led to";
        g_free(scheme);
        g_free(address);
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, message.c_str());
        gst_bus_post(self->bus_, gst_message_new_error(GST_OBJECT(self->playbin_), error, nullptr));
        g_error_free(error);
    }

    void configureAudio() {
        if (GstElement* sink = makeAudioSink()) g_object_set(playbin_, "audio-sink", sink, nullptr);
        if (GstElement* tempo = gst_element_factory_make("scaletempo", nullptr)) {
            g_object_set(playbin_, "audio-filter", tempo, nullptr);
        }
    }

    // Video into an appsink (see the top of the file); no subtitles. Without an appsink, no video.
    void configureVideo() {
        guint flags = 0;
        g_object_get(playbin_, "flags", &flags, nullptr);
        flags &= ~playFlagText;
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (sink) {
            GstCaps* caps = gst_caps_from_string(videoFrameCaps);
            g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "enable-last-sample",
                         FALSE, nullptr);
            gst_caps_unref(caps);
            GstAppSinkCallbacks callbacks{};
            callbacks.new_preroll = [](GstAppSink* appSink, gpointer self) {
                static_cast<GstMediaPlayer*>(self)->deliverFrame(gst_app_sink_pull_preroll(appSink));
                return GST_FLOW_OK;
            };
            callbacks.new_sample = [](GstAppSink* appSink, gpointer self) {
                static_cast<GstMediaPlayer*>(self)->deliverFrame(gst_app_sink_pull_sample(appSink));
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
            g_object_set(playbin_, "video-sink", sink, nullptr);
            flags |= playFlagVideo;
        } else {
            flags &= ~playFlagVideo;
        }
        g_object_set(playbin_, "flags", flags, nullptr);
    }

    // On a streaming thread: hands the sample's frame to the handler, or drops it when there is none.
    void deliverFrame(GstSample* sample) {
        if (!sample) return;
        VideoFrameHandler handler;
        {
            std::lock_guard lock(frameMutex_);
            handler = frameHandler_;
        }
        if (handler) {
            if (auto image = imageFromSample(sample)) handler(std::move(image));
        }
        gst_sample_unref(sample);
    }

    // Plays at playRate_. An item at its end stays there at rate 0 until it is moved (seek) back.
    void startLocked() {
        if (failed_ || ended_) return;
        rate_ = playRate_;
        if (prerolled_ && playRate_ != appliedRate_) seekLocked(positionLocked(), playRate_);
        applyStateLocked();
    }

    // The pipeline plays while the rate is not 0 and no buffer is filling; otherwise it pauses. Nothing is asked
    // of it before it has prerolled: a state asked for while the first preroll is under way can be lost (playbin
    // then stays paused with playing pending for good), so the first preroll applies the state wanted by then.
    void applyStateLocked() {
        if (failed_ || !playbin_ || !prerolled_) return;
        const bool playing = rate_ != 0 && !buffering_ && !ended_;
        gst_element_set_state(playbin_, playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    }

    void seekLocked(double seconds, double rate) {
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        GstEvent* event = gst_event_new_seek(rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, toClockTime(seconds),
                                             GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        const guint32 number = gst_event_get_seqnum(event);
        if (gst_element_send_event(playbin_, event)) {
            seekTarget_ = seconds;
            appliedRate_ = rate;
            // The seeks this one replaces: an end of their segments is no longer the item's.
            if (lastSeek_) replacedSeeks_.push_back(*lastSeek_);
            if (replacedSeeks_.size() > kReplacedSeeksKept) replacedSeeks_.erase(replacedSeeks_.begin());
            lastSeek_ = number;
        }
    }

    // No state change of the pipeline is under way (a flushing seek's preroll is one): what it reports is where
    // it is.
    bool settledLocked() const {
        return gst_element_get_state(playbin_, nullptr, nullptr, 0) == GST_STATE_CHANGE_SUCCESS;
    }

    double positionLocked() const {
        if (seekTarget_ && !settledLocked()) return *seekTarget_;
        seekTarget_.reset();
        gint64 position = 0;
        if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) && position >= 0) {
            lastPosition_ = toSeconds(position);
        }
        return std::isnan(lastPosition_) ? 0.0 : lastPosition_;
    }

    double durationLocked() const {
        if (!failed_ && prerolled_ && std::isnan(duration_)) {
            gint64 length = 0;
            if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length) && length > 0) {
                duration_ = toSeconds(length);
            }
        }
        return duration_;
    }

    void readBus() {
        while (!stopping_) {
            GstMessage* message = gst_bus_timed_pop(bus_, busPollInterval);
            if (!message) continue;
            handle(message);
            gst_message_unref(message);
        }
    }

    void handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ASYNC_DONE:
                prerolled();
                break;
            case GST_MESSAGE_DURATION_CHANGED: {
                bool loaded = false;
                {
                    std::lock_guard lock(mutex_);
                    duration_ = unknown;
                    loaded = prerolled_;
                }
                // Before the load the load itself tells.
                if (loaded) postTimeJumped();
                break;
            }
            case GST_MESSAGE_BUFFERING: {
                gint percent = 100;
                gst_message_parse_buffering(message, &percent);
                bool changed = false;
                {
                    std::lock_guard lock(mutex_);
                    changed = buffering_ != (percent < 100);
                    if (changed) {
                        buffering_ = percent < 100;
                        applyStateLocked();
                    }
                    changed = changed && prerolled_;
                }
                if (changed) postTimeJumped();
                break;
            }
            case GST_MESSAGE_EOS:
                ended(gst_message_get_seqnum(message));
                break;
            case GST_MESSAGE_ERROR:
                failed(message);
                break;
            default:
                break;
        }
    }

    // The pipeline has prerolled (first load, or a seek has finished): the item's time is known anew.
    void prerolled() {
        {
            std::lock_guard lock(mutex_);
            if (failed_) return;
            seekTarget_.reset();
            const bool first = !prerolled_;
            prerolled_ = true;
            if (first) {
                const bool rateDue = rate_ != 0 && playRate_ != appliedRate_;
                if (pendingSeek_ || rateDue) {
                    double target = pendingSeek_.value_or(0.0);
                    const double length = durationLocked();
                    if (!std::isnan(length)) target = std::min(target, length);
                    pendingSeek_.reset();
                    seekLocked(target, rate_ != 0 ? playRate_ : appliedRate_);
                }
                applyStateLocked();
            }
        }
        postTimeJumped();
    }

    void postTimeJumped() {
        DispatchQueue::main().async([item = item_] {
            NotificationCenter::defaultCenter().post(mediaPlayerItemTimeJumped, item.get());
        });
    }

    // An end-of-stream of the segment begun by seek `number` (or by the load).
    void ended(guint32 number) {
        {
            std::lock_guard lock(mutex_);
            if (failed_) return;
            // The end already handled, posted again (also after the item was moved since), or the end of a
            // position a later seek has left: the item plays on where it is.
            if (ended_ || endOfSeek_ == number) return;
            if (std::find(replacedSeeks_.begin(), replacedSeeks_.end(), number) != replacedSeeks_.end()) return;
            // A seek still under way has not reached its own end yet (that comes after its preroll).
            if (seekTarget_ && !settledLocked()) return;
            endOfSeek_ = number;
            const double length = durationLocked();
            endTime_ = std::isnan(length) ? positionLocked() : length;
            seekTarget_.reset();
            ended_ = true;
            rate_ = 0;
            applyStateLocked();
        }
        DispatchQueue::main().async([item = item_] {
            NotificationCenter::defaultCenter().post(mediaPlayerItemDidPlayToEndTime, item.get());
        });
    }

    void failed(GstMessage* message) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const std::string reason = "cannot play " + item_->url().stringWithoutQuery() + ": " +
                                   (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        {
            std::lock_guard lock(mutex_);
            if (failed_) return;
            writeLine("Warning: the media player " + reason);
            if (!ended_ && prerolled_) positionLocked();
            if (ended_) lastPosition_ = endTime_;
            failed_ = true;
            rate_ = 0;
            seekTarget_.reset();
            pendingSeek_.reset();
            // Ready, not null: the bus stays open, so the destructor's wake-up still arrives.
            gst_element_set_state(playbin_, GST_STATE_READY);
        }
        DispatchQueue::main().async([item = item_, reason] {
            NotificationCenter::defaultCenter().post(mediaPlayerItemFailedToPlay, item.get(),
                                                     Dictionary{{"error", reason}});
        });
    }

    const std::shared_ptr<MediaPlayerItem> item_;
    GstElement* playbin_ = nullptr;
    GstBus* bus_ = nullptr;
    std::thread busThread_;
    std::atomic<bool> stopping_{false};

    // Apart from mutex_: the streaming threads take it, and mutex_ is held while the pipeline changes state.
    std::mutex frameMutex_;
    VideoFrameHandler frameHandler_;

    mutable std::mutex mutex_;
    float rate_ = 0;          // as reported: 0 while paused, ended or failed
    float playRate_ = 1;      // the rate to play at: 1 after play(), else the last one set other than 0
    double appliedRate_ = 1;  // the rate of the pipeline's current segment
    float volume_ = 1;
    bool prerolled_ = false;  // loaded at least once: positions, durations and seeks can be asked for
    bool buffering_ = false;
    bool ended_ = false;
    bool failed_ = false;
    double endTime_ = unknown;
    std::optional<double> pendingSeek_;  // asked for before the first load
    // A seek under way: reported as the time until it lands.
    mutable std::optional<double> seekTarget_;
    // The numbers of the last seek, of the seeks it replaced (the latest few) and of the segment whose end was
    // last handled.
    static constexpr std::size_t kReplacedSeeksKept = 16;
    std::optional<guint32> lastSeek_;
    std::vector<guint32> replacedSeeks_;
    std::optional<guint32> endOfSeek_;
    mutable double lastPosition_ = unknown;
    mutable double duration_ = unknown;
};

}  // namespace

std::shared_ptr<MediaPlayer> makeGStreamerMediaPlayer(const URL& url) { return std::make_shared<GstMediaPlayer>(url); }

}  // namespace platform
