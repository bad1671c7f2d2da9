/*
 * Serves one generated mp3 from a loopback HTTP server. encode() builds a GStreamer pipeline from
 * a text description, pulls the encoded bytes from its appsink, and keeps them only if the stream
 * ran to its end. encodeTone() caches the result per length for the whole process, and each server
 * shares that cached string. The request handler logs every Range header under mutex_ for ranges()
 * to read.
 */
#include "support/standins/EpisodeServer.h"

#include <gst/app/app.h>
#include <gst/gst.h>

#include <map>

#include <httplib.h>

namespace testing_support {

namespace {

constexpr int sampleRate = 44100;
// One tenth of a second per buffer, so that a whole number of buffers makes the length.
constexpr int samplesPerBuffer = sampleRate / 10;

// num-buffers is seconds × 10 and each buffer holds a tenth of a second. So 60 seconds makes 600
// buffers of 4410 samples, 2,646,000 samples in all.
std::string encode(int seconds) {
    gst_init(nullptr, nullptr);
    const std::string description =
        "audiotestsrc wave=sine freq=" + std::to_string(static_cast<int>(EpisodeServer::toneHertz)) +
        " volume=0.5 samplesperbuffer=" + std::to_string(samplesPerBuffer) +
        " num-buffers=" + std::to_string(seconds * 10) + " ! audio/x-raw,rate=" + std::to_string(sampleRate) +
        ",channels=1 ! audioconvert ! lamemp3enc target=bitrate cbr=true bitrate=64 ! appsink name=out sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // A description that fails to parse yields an empty result.
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::string bytes;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            bytes.append(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // Pulling stops when the sink gives no more samples. Only a sink that reached end of stream
    // counts as done, so a pipeline that stopped early yields an empty string instead of a
    // truncated mp3.
    const bool ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return ended ? bytes : std::string{};
}

}  // namespace

std::shared_ptr<const std::string> EpisodeServer::encodeTone(int seconds) {
    static std::mutex mutex;
    static std::map<int, std::shared_ptr<const std::string>> made;
    std::lock_guard lock(mutex);
    // The lock is held while encoding, so concurrent calls wait. An empty result is cached like
    // any other, so a failed encoding is not retried for that length.
    auto& episode = made[seconds];
    if (!episode) episode = std::make_shared<const std::string>(encode(seconds));
    return episode;
}

EpisodeServer::EpisodeServer(int seconds)
    : episode_(encodeTone(seconds)), server_(std::make_unique<httplib::Server>()) {
    // One request per connection: no idle connection delays shutdown.
    server_->set_keep_alive_max_count(1);
    server_->Get("/episode.mp3", [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex_);
            ranges_.push_back(request.get_header_value("Range"));
        }
        // The library answers a Range request with 206 and the part asked for.
        response.set_header("Accept-Ranges", "bytes");
        response.set_content(*episode_, "audio/mpeg");
    });
    serving_.start(*server_, 0, "episode server");
}

EpisodeServer::~EpisodeServer() { serving_.stop(); }

std::string EpisodeServer::episodeUrl() const { return url("/episode.mp3"); }

std::string EpisodeServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(serving_.port()) + path;
}

std::vector<std::string> EpisodeServer::ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
}

}  // namespace testing_support
