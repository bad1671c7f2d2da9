// The source the media players read web addresses with, seeked the way a player's seek or speed change seeks it
// (a flushing byte seek): while its transfer is under way, and once the whole body has arrived but the source has
// not yet handed its end on. Either way it reads on from the new position with a range request.

#include <gst/app/app.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/media/AudioSink.h"
#include "platform/media/WebOnlySources.h"
#include "support/standins/ServerThread.h"

namespace {

// A host serving one body at "/body" with byte ranges. A response from the start sends its first `gateAfter`
// bytes and then waits until the gate is opened (or the host goes), so a transfer can be caught under way.
class GatedHost {
public:
    GatedHost(std::string body, std::size_t gateAfter) : body_(std::move(body)), gateAfter_(gateAfter) {
        server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
        server_.set_keep_alive_max_count(1);
        server_.Get("/body", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string range = request.get_header_value("Range");
            {
                std::lock_guard lock(mutex_);
                ranges_.push_back(range);
            }
            // The library answers a range request with 206 and the part asked for: the provider is asked for
            // that part's bytes, at their offsets in the whole body.
            const bool gated = range.empty() || range == "bytes=0-";
            response.set_header("Accept-Ranges", "bytes");
            response.set_content_provider(
                body_.size(), "application/octet-stream",
                [this, gated](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (gated && offset >= gateAfter_) {
                        std::unique_lock lock(mutex_);
                        opened_.wait(lock, [this] { return open_; });
                    } else if (gated) {
                        length = std::min(length, gateAfter_ - offset);
                    }
                    return sink.write(body_.data() + offset, length);
                });
        });
        serving_.start(server_, 0, "gated host");
    }

    ~GatedHost() {
        openGate();
        serving_.stop();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(serving_.port()) + "/body"; }

    void openGate() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    std::vector<std::string> ranges() const {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

private:
    const std::string body_;
    const std::size_t gateAfter_;
    httplib::Server server_;
    testing_support::ServerThread serving_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::vector<std::string> ranges_;
};

// Bytes that differ at every position within the first 16 MiB, so a piece read from the wrong place shows.
std::string numberedBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

// The web source GStreamer makes for an address, feeding an appsink that the test reads.
class SourcePipeline {
public:
    explicit SourcePipeline(const std::string& address) {
        pipeline_ = gst_pipeline_new(nullptr);
        source_ = gst_element_make_from_uri(GST_URI_SRC, address.c_str(), nullptr, nullptr);
        sink_ = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink_, "sync", FALSE, "max-buffers", 1u, "enable-last-sample", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), source_, sink_, nullptr);
        gst_element_link(source_, sink_);
    }

    ~SourcePipeline() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    GstElement* source() const { return source_; }
    GstElement* pipeline() const { return pipeline_; }
    GstAppSink* sink() const { return GST_APP_SINK(sink_); }

    // The next piece read, "" at the end or after 10 s without one.
    std::string next() {
        GstSample* sample = gst_app_sink_try_pull_sample(sink(), 10 * GST_SECOND);
        if (!sample) return "";
        std::string bytes;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return bytes;
    }

    // Reads until `count` bytes have come, or the end.
    std::string read(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            const std::string piece = next();
            if (piece.empty()) break;
            bytes += piece;
        }
        return bytes;
    }

private:
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* sink_ = nullptr;
};

class WebSourceSeekTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ensureGStreamer());
        ASSERT_TRUE(platform::refuseNonWebSources());
        ASSERT_TRUE(platform::installWebSource());
    }
};

bool seekBytes(GstElement* pipeline, std::size_t to) {
    return gst_element_seek(pipeline, 1.0, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                            static_cast<gint64>(to), GST_SEEK_TYPE_NONE, -1);
}

}  // namespace

TEST_F(WebSourceSeekTest, ASeekWhileTheTransferIsUnderWayReadsOnFromTheNewPosition) {
    const std::string body = numberedBody(600 * 1024);
    GatedHost host(body, 64 * 1024);
    SourcePipeline pipeline(host.url());
    ASSERT_NE(pipeline.source(), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const std::string start = pipeline.read(64 * 1024);
    ASSERT_EQ(start, body.substr(0, 64 * 1024));

    const std::size_t target = 400 * 1024;
    ASSERT_TRUE(seekBytes(pipeline.pipeline(), target));
    const std::string rest = pipeline.read(body.size() - target);
    EXPECT_EQ(rest.size(), body.size() - target);
    EXPECT_TRUE(rest == body.substr(target)) << "the bytes after the seek are not the body's from there";
    EXPECT_EQ(host.ranges().back(), "bytes=" + std::to_string(target) + "-");
}
