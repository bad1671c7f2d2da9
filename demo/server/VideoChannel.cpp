/*
 * Serves the demo's video over HTTP with cpp-httplib. It offers a live HLS stream made on demand
 * by a GStreamer pipeline, a five-second MP4 pre-roll ad, a VAST document pointing at that ad, and
 * tracking URLs that count hits. The live pipeline writes its segments and playlist into a
 * temporary folder, and the request handlers read them back from disk. The first playlist request
 * starts the pipeline, and a later request replaces it after it has reported an error. mutex_
 * guards the pipeline, folder, stop flag and hit counts, while adMutex_ guards only the cached ad;
 * building the ad takes mutex_ briefly while adMutex_ is held. After stop, no new folder or
 * pipeline is made.
 */
#include "VideoChannel.h"

#include <gst/gst.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "Encoding.h"

namespace demo {

namespace {

// 640x360 at 25 frames a second. A key frame every kSegmentSeconds gives 50 frames per key frame,
// so each 2-second HLS segment can start on one.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFramesPerSecond = 25;
constexpr int kSegmentSeconds = 2;
// 125 frames of ad. The VAST Duration is built as "00:00:0" followed by this number, so the value
// must stay below 10.
constexpr int kAdSeconds = 5;
// How long the first playlist request waits for the encoder's first segment.
constexpr auto kFirstSegmentWait = std::chrono::seconds(10);

const char* const kPlaylistType = "application/vnd.apple.mpegurl";

// An H.264 encoder element with a key frame every `keyFrameSeconds`, or nothing when none is installed.
std::optional<std::string> h264Encoder(int keyFrameSeconds) {
    // The key interval is counted in frames: 2 seconds gives 50 and 1 second gives 25. openh264enc
    // is preferred over x264enc. Both ask for 800 kbit/s, each in its own element's units. Both
    // are named videoencoder so that passEndOfStreamPastEncoder can find the encoder.
    const std::string keyInterval = std::to_string(keyFrameSeconds * kFramesPerSecond);
    const auto installed = [](const char* name) {
        // gst_element_factory_find returns a referenced factory, which is released at once because
        // only its presence matters.
        GstElementFactory* factory = gst_element_factory_find(name);
        if (factory) gst_object_unref(factory);
        return factory != nullptr;
    };
    if (installed("openh264enc")) return "openh264enc name=videoencoder rate-control=bitrate bitrate=800000 complexity=low gop-size=" + keyInterval;
    if (installed("x264enc")) return "x264enc name=videoencoder tune=zerolatency speed-preset=veryfast bitrate=800 key-int-max=" + keyInterval;
    return std::nullopt;
}

// openh264enc drains at the end of a stream by encoding empty frames until the library refuses one, and the library
// prints that refusal on stderr as an error ("cmInitParaError"). It holds no frame back (no B-frames, no
// look-ahead), so the end of the stream is passed on past it instead, and nothing is lost.
void passEndOfStreamPastEncoder(GstElement* pipeline) {
    // gst_bin_get_by_name returns a new reference, released at the end. A pipeline with no element
    // of that name is left as it is.
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "videoencoder");
    if (!encoder) return;
    GstElementFactory* factory = gst_element_get_factory(encoder);
    if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "openh264enc") {
        GstPad* sink = gst_element_get_static_pad(encoder, "sink");
        // The probe sees every downstream event at the encoder's sink. It drops EOS there and
        // pushes a fresh EOS from the encoder's src pad, so the muxer still finishes the file.
        gst_pad_add_probe(
            sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer element) -> GstPadProbeReturn {
                if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
                GstPad* source = gst_element_get_static_pad(GST_ELEMENT(element), "src");
                gst_pad_push_event(source, gst_event_new_eos());
                gst_object_unref(source);
                return GST_PAD_PROBE_DROP;
            },
            encoder, nullptr);
        gst_object_unref(sink);
    }
    gst_object_unref(encoder);
}

// For example, "video/x-raw,width=640,height=360,framerate=25/1". Both pipelines use these caps.
std::string videoCaps() {
    return "video/x-raw,width=" + std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
           ",framerate=" + std::to_string(kFramesPerSecond) + "/1";
}

// Fixes the test audio at 44100 Hz stereo and encodes AAC at 96 kbit/s. aacparse then frames it
// for hlssink2 or mp4mux.
constexpr const char* kAudioEncoder =
    "audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_aac bitrate=96000 ! aacparse";

GstElement* launch(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline together with an error. Any error counts as failure
    // here, and the partial pipeline is released.
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

// Paths are quoted so that a temp directory containing spaces stays one property value in the
// launch description.
std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

VideoChannel::VideoChannel(std::function<std::string()> feedBase, std::function<void(std::string_view)> output)
    : feedBase_(std::move(feedBase)), output_(std::move(output)) {}

VideoChannel::~VideoChannel() { stop(); }

void VideoChannel::route(httplib::Server& server) {
    // Only playlist.m3u8 and five-digit segment names match, the same names hlssink2 writes as
    // segment%05d.ts, so no other file in the folder can be requested.
    server.Get(R"(/video/live/(playlist\.m3u8|segment[0-9]{5}\.ts))",
               [this](const httplib::Request& req, httplib::Response& res) { serveLive(req.matches[1], res); });
    server.Get("/ads/preroll.mp4", [this](const httplib::Request&, httplib::Response& res) { serveAd(res); });
    server.Get("/ads/vast.xml", [this](const httplib::Request&, httplib::Response& res) { serveVast(res); });
    // Answers with the same VAST document as /ads/vast.xml.
    server.Get("/gampad/ads", [this](const httplib::Request&, httplib::Response& res) { serveVast(res); });
    server.Get(R"(/ads/track/([A-Za-z]{1,32}))", [this](const httplib::Request& req, httplib::Response& res) {
        serveTracking(req.matches[1], res);
    });
}

void VideoChannel::stop() {
    std::lock_guard lock(mutex_);
    // stopped_ stays set, so folderLocked will not create a new folder. A second call finds
    // nothing left to free.
    stopped_ = true;
    if (live_) {
        gst_element_set_state(live_, GST_STATE_NULL);
        gst_object_unref(live_);
        live_ = nullptr;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

int VideoChannel::trackingHits(const std::string& event) const {
    std::lock_guard lock(mutex_);
    const auto found = hits_.find(event);
    // An event never hit counts 0.
    return found == hits_.end() ? 0 : found->second;
}

bool VideoChannel::isLive() const {
    std::lock_guard lock(mutex_);
    // A pipeline that reported an error counts as not live. It is kept until the next request
    // replaces it.
    return live_ != nullptr && !liveFailed_;
}

std::filesystem::path VideoChannel::folderLocked() {
    // Called with mutex_ held. mkdtemp fills in the XXXXXX and creates the directory. On failure
    // folder_ stays empty, and the next call tries again.
    if (folder_.empty() && !stopped_) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemora-demo-video-XXXXXX").string();
        if (::mkdtemp(pattern.data())) folder_ = pattern;
    }
    return folder_;
}

bool VideoChannel::startLiveLocked() {
    // Called with mutex_ held. A running pipeline is reused, and a failed one is set to NULL and
    // released before a new one is built.
    if (live_ && !liveFailed_) return true;
    if (live_) {
        gst_element_set_state(live_, GST_STATE_NULL);
        gst_object_unref(live_);
        live_ = nullptr;
    }
    const auto folder = folderLocked();
    const auto encoder = h264Encoder(kSegmentSeconds);
    // Without a folder or an H.264 encoder there is no live channel, and serveLive answers 503.
    if (folder.empty() || !encoder) return false;
    std::error_code ignored;
    // Emptying the live folder keeps segments of an earlier stream from being served under the new
    // playlist.
    std::filesystem::remove_all(folder / "live", ignored);
    std::filesystem::create_directories(folder / "live", ignored);

    initialiseGStreamer();
    // hlssink2 lists 6 segments and keeps 12 files on disk. Its target duration equals the
    // key-frame interval.
    GstElement* pipeline = launch(
        "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! " + videoCaps() + " ! videoconvert ! " +
        *encoder + " ! h264parse ! hls.video "
        "audiotestsrc is-live=true wave=ticks volume=0.3 ! " + kAudioEncoder + " ! hls.audio "
        "hlssink2 name=hls target-duration=" + std::to_string(kSegmentSeconds) +
        " playlist-length=6 max-files=12 location=" + quoted(folder / "live" / "segment%05d.ts") +
        " playlist-location=" + quoted(folder / "live" / "playlist.m3u8"));
    if (!pipeline) return false;
    // An error marks the encoder as failed.
    liveFailed_ = false;
    if (!startUnwatchedPipeline(
            pipeline, [](void* self) { static_cast<VideoChannel*>(self)->liveFailed_ = true; }, this)) {
        return false;
    }
    // live_ now holds the pipeline's reference, which stop or a restart releases.
    live_ = pipeline;
    return true;
}

void VideoChannel::serveLive(const std::string& file, httplib::Response& res) {
    const bool playlist = file == "playlist.m3u8";
    std::filesystem::path path;
    {
        std::lock_guard lock(mutex_);
        // The playlist starts the channel; segments exist only while it runs.
        if (!playlist && !stopped_ && !live_) {
            res.status = 404;
            return;
        }
        // Gives 503 when stopped or when no pipeline can be built. For a segment the pipeline
        // already exists, so this can only restart a failed one.
        if (stopped_ || !startLiveLocked()) {
            res.status = 503;
            return;
        }
        // The path is taken under the lock because stop can clear folder_.
        path = folder_ / "live" / file;
    }
    // Polls every 50 ms, for up to 10 seconds, until hlssink2 has written the playlist. It stops
    // early if the channel stops or fails. The wait and the file read run without mutex_, so other
    // requests go on meanwhile.
    if (playlist) {
        const auto end = std::chrono::steady_clock::now() + kFirstSegmentWait;
        std::error_code error;
        while (!std::filesystem::exists(path, error)) {
            {
                std::lock_guard lock(mutex_);
                if (stopped_ || liveFailed_) break;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const auto content = readText(path);
    if (!content) {
        // A playlist still missing after the wait gives 503. A segment already deleted past
        // max-files gives 404.
        res.status = playlist ? 503 : 404;
        return;
    }
    // The playlist changes with every new segment, so clients must fetch it again each time.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(*content, playlist ? kPlaylistType : "video/mp2t");
}

std::optional<std::string> VideoChannel::makeAd() {
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        // The ad file goes into the same temp folder, and mutex_ is held only to find that folder.
        const auto folder = folderLocked();
        if (folder.empty()) return std::nullopt;
        file = folder / "preroll.mp4";
    }
    // A key frame every second, that is every 25 frames.
    const auto encoder = h264Encoder(1);
    if (!encoder) return std::nullopt;
    initialiseGStreamer();
    // 125 frames. 1764 audio samples per buffer times 125 buffers is 220500 samples, exactly 5
    // seconds at 44100 Hz.
    const std::string frames = std::to_string(kAdSeconds * kFramesPerSecond);
    // Audio buffers of 1/25 s, as many as there are frames.
    GstElement* pipeline = launch("videotestsrc num-buffers=" + frames + " pattern=ball background-color=0xff1d3557 ! " +
                                  videoCaps() + " ! videoconvert ! " + *encoder + " ! h264parse ! mux. " +
                                  "audiotestsrc num-buffers=" + frames + " samplesperbuffer=1764 wave=sine freq=660 " +
                                  "volume=0.2 ! " + kAudioEncoder + " ! mux. mp4mux name=mux faststart=true ! " +
                                  "filesink location=" + quoted(file));
    if (!pipeline) return std::nullopt;
    // Installed before the pipeline plays, so the probe is in place before the sources send EOS.
    passEndOfStreamPastEncoder(pipeline);
    bool finished = false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(pipeline);
        // A bound in case the encoder stalls: the ad takes about a second to make.
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        // Only a clean EOS means mp4mux wrote the whole file, with its index moved to the front by
        // faststart.
        finished = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // The bytes are kept in memory and the file is removed. A failed or timed-out run gives
    // nothing.
    auto bytes = finished ? readText(file) : std::nullopt;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return bytes;
}

void VideoChannel::serveAd(httplib::Response& res) {
    // Concurrent first requests build the ad only once. A failed build leaves ad_ empty, so the
    // next request tries again.
    std::lock_guard lock(adMutex_);
    if (!ad_) ad_ = makeAd();
    if (!ad_) {
        res.status = 503;
        return;
    }
    res.set_content(*ad_, "video/mp4");
}

void VideoChannel::serveVast(httplib::Response& res) {
    // Every URL in the document is built from feedBase_ at request time. They point at the routes
    // set up in route: three tracking events on /ads/track/<event> and the media file
    // /ads/preroll.mp4.
    const std::string base = feedBase_();
    const std::string vast = R"(<?xml version="1.0" encoding="UTF-8"?>
<VAST version="3.0">
  <Ad id="vemora-demo-preroll">
    <InLine>
      <AdSystem version="1.0">Vemora demo</AdSystem>
      <AdTitle>Vemora – hør oss hver dag</AdTitle>
      <Impression id="demo"><![CDATA[)" + base + R"(/ads/track/impression]]></Impression>
      <Creatives>
        <Creative id="preroll" sequence="1">
          <Linear>
            <Duration>00:00:0)" + std::to_string(kAdSeconds) + R"(</Duration>
            <TrackingEvents>
              <Tracking event="start"><![CDATA[)" + base + R"(/ads/track/start]]></Tracking>
              <Tracking event="complete"><![CDATA[)" + base + R"(/ads/track/complete]]></Tracking>
            </TrackingEvents>
            <MediaFiles>
              <MediaFile id="preroll-mp4" delivery="progressive" type="video/mp4" width=")" +
                              std::to_string(kWidth) + R"(" height=")" + std::to_string(kHeight) +
                              R"(" bitrate="900"><![CDATA[)" + base + R"(/ads/preroll.mp4]]></MediaFile>
            </MediaFiles>
          </Linear>
        </Creative>
      </Creatives>
    </InLine>
  </Ad>
</VAST>
)";
    res.set_header("Cache-Control", "no-cache");
    res.set_content(vast, "application/xml; charset=utf-8");
}

void VideoChannel::serveTracking(const std::string& event, httplib::Response& res) {
    {
        std::lock_guard lock(mutex_);
        // Any name the route lets through is counted, not only the three events in the VAST
        // document.
        ++hits_[event];
    }
    // The output callback is optional.
    if (output_) output_("Ad tracking: " + event);
    res.status = 204;
}

}  // namespace demo
