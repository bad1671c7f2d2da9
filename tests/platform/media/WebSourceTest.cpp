// The media players' web source on a loopback host: it reads a body whole, asks again from the first byte not
// read when a transfer breaks off, and after a flushing byte seek (a player's seek or speed change) reads on from
// the new position, whether the transfer was under way or its whole body had arrived but its end was not yet
// handed on. A host that ignores ranges, an address the host does not have and a redirect are handled too.

#include <gst/app/app.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// How the host answers.
struct HostBehaviour {
    static constexpr std::size_t never = std::string::npos;
    // The first response sends this many bytes, then waits until the gate is opened (or the host goes).
    std::size_t holdFirstAfter = never;
    // The first response sends this many bytes, then the connection is closed.
    std::size_t breakFirstAfter = never;
    // Range requests are answered with 200 and the whole body, as some hosts do.
    bool ignoresRanges = false;
};

// A host serving one body at "/body" (and a redirect to it at "/moved"), answering range requests with 206 and the part asked for (unless told
// otherwise), so a transfer can be caught under way or broken off.
class BodyHost {
public:
    BodyHost(std::string body, HostBehaviour behaviour) : body_(std::move(body)), behaviour_(behaviour) {
        server_.new_task_queue = [] { return new httplib::ThreadPool(4); };
        server_.set_keep_alive_max_count(1);
        server_.Get("/body", [this](const httplib::Request& request, httplib::Response& response) {
            bool first = false;
            {
                std::lock_guard lock(mutex_);
                first = ranges_.empty();
                ranges_.push_back(request.get_header_value("Range"));
            }
            std::size_t limit = body_.size();
            bool held = false;
            if (first && behaviour_.holdFirstAfter != HostBehaviour::never) {
                limit = behaviour_.holdFirstAfter;
                held = true;
            } else if (first && behaviour_.breakFirstAfter != HostBehaviour::never) {
                limit = behaviour_.breakFirstAfter;
            }
            response.set_header("Accept-Ranges", "bytes");
            if (behaviour_.ignoresRanges) {
                // Without a length the library sends the body as it is, range or not.
                response.status = 200;
                response.set_chunked_content_provider(
                    "application/octet-stream", [this, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                        if (sent == body_.size()) {
                            sink.done();
                            return true;
                        }
                        const std::size_t length = std::min<std::size_t>(64 * 1024, body_.size() - sent);
                        const bool written = sink.write(body_.data() + sent, length);
                        sent += length;
                        return written;
                    });
                return;
            }
            // The library answers a range request with 206 and the part asked for: the provider is asked for
            // that part's bytes, at their offsets in the whole body.
            response.set_content_provider(
                body_.size(), "application/octet-stream",
                [this, limit, held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset >= limit) {
                        if (!held) return false;
                        std::unique_lock lock(mutex_);
                        opened_.wait(lock, [this] { return open_; });
                        return false;
                    }
                    return sink.write(body_.data() + offset, std::min(length, limit - offset));
                });
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/body");
        });
        serving_.start(server_, 0, "body host");
    }

    ~BodyHost() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
        serving_.stop();
    }

    std::string url(const std::string& path = "/body") const {
        return "http://127.0.0.1:" + std::to_string(serving_.port()) + path;
    }

    // The "Range" header of every request, in order ("" for none).
    std::vector<std::string> ranges() const {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

private:
    const std::string body_;
    const HostBehaviour behaviour_;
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
        g_object_set(sink_, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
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

    // The error the pipeline posted within 10 s, "" without one.
    std::string error() {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message) return "";
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = error ? error->message : "unknown";
        if (error) g_error_free(error);
        gst_message_unref(message);
        return text;
    }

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

class WebSourceTest : public ::testing::Test {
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

TEST_F(WebSourceTest, ASeekWhileTheTransferIsUnderWayReadsOnFromTheNewPosition) {
    const std::string body = numberedBody(600 * 1024);
    BodyHost host(body, {.holdFirstAfter = 64 * 1024});
    SourcePipeline pipeline(host.url());
    ASSERT_NE(pipeline.source(), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_EQ(pipeline.read(64 * 1024), body.substr(0, 64 * 1024));

    const std::size_t target = 400 * 1024;
    ASSERT_TRUE(seekBytes(pipeline.pipeline(), target));
    const std::string rest = pipeline.read(body.size() - target);
    EXPECT_EQ(rest.size(), body.size() - target);
    EXPECT_TRUE(rest == body.substr(target)) << "the bytes after the seek are not the body's from there";
    EXPECT_EQ(host.ranges(), (std::vector<std::string>{"", "bytes=409600-"}));
}

// The whole body has come, and the source's last piece is on its way downstream when the seek flushes it: the
// source has not yet seen the end of its transfer.
TEST_F(WebSourceTest, ASeekOnceTheWholeBodyHasArrivedButBeforeItsEndIsHandedOnReadsOnFromTheNewPosition) {
    const std::string body = numberedBody(600 * 1024);
    BodyHost host(body, {});
    SourcePipeline pipeline(host.url());
    ASSERT_NE(pipeline.source(), nullptr);

    // Holds the piece that completes the body on the source's pad until the seek's flush passes it.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t pushed = 0;
        std::size_t total = 0;
        bool holding = false;
        bool flushed = false;
    } hold;
    hold.total = body.size();
    GstPad* pad = gst_element_get_static_pad(pipeline.source(), "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto& hold = *static_cast<Hold*>(data);
            std::unique_lock lock(hold.mutex);
            hold.pushed += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
            if (hold.pushed >= hold.total && !hold.flushed) {
                hold.holding = true;
                hold.changed.notify_all();
                hold.changed.wait(lock, [&] { return hold.flushed; });
            }
            return GST_PAD_PROBE_OK;
        },
        &hold, nullptr);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto& hold = *static_cast<Hold*>(data);
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START) {
                std::lock_guard lock(hold.mutex);
                hold.flushed = true;
                hold.changed.notify_all();
            }
            return GST_PAD_PROBE_OK;
        },
        &hold, nullptr);
    gst_object_unref(pad);

    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    {
        std::unique_lock lock(hold.mutex);
        ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold.holding; }))
            << "the body never came whole: " << hold.pushed << " bytes";
    }
    const std::size_t target = 50 * 1024;
    ASSERT_TRUE(seekBytes(pipeline.pipeline(), target));
    const std::string rest = pipeline.read(body.size() - target);
    EXPECT_EQ(rest.size(), body.size() - target);
    EXPECT_TRUE(rest == body.substr(target)) << "the bytes after the seek are not the body's from there";
    EXPECT_EQ(host.ranges(), (std::vector<std::string>{"", "bytes=51200-"}));
}

TEST_F(WebSourceTest, ATransferThatBreaksOffIsAskedForAgainFromTheFirstByteNotRead) {
    const std::string body = numberedBody(300 * 1024);
    BodyHost host(body, {.breakFirstAfter = 100 * 1024});
    SourcePipeline pipeline(host.url());
    ASSERT_NE(pipeline.source(), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const std::string read = pipeline.read(body.size() + 1);
    EXPECT_EQ(read.size(), body.size());
    EXPECT_TRUE(read == body);
    EXPECT_TRUE(gst_app_sink_is_eos(pipeline.sink())) << "the body's end is the source's end";
    EXPECT_EQ(host.ranges(), (std::vector<std::string>{"", "bytes=102400-"}));
}

TEST_F(WebSourceTest, AHostThatIgnoresRangesIsReadFromItsStartAndTheBytesBeforeThePositionDropped) {
    const std::string body = numberedBody(600 * 1024);
    BodyHost host(body, {.ignoresRanges = true});
    SourcePipeline pipeline(host.url());
    ASSERT_NE(pipeline.source(), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    ASSERT_EQ(pipeline.read(64 * 1024).substr(0, 64 * 1024), body.substr(0, 64 * 1024));

    const std::size_t target = 400 * 1024 + 3;
    ASSERT_TRUE(seekBytes(pipeline.pipeline(), target));
    const std::string rest = pipeline.read(body.size());
    EXPECT_EQ(rest.size(), body.size() - target);
    EXPECT_TRUE(rest == body.substr(target)) << "the bytes after the seek are not the body's from there";
    EXPECT_EQ(host.ranges().back(), "bytes=409603-");
}

TEST_F(WebSourceTest, AnAddressTheHostDoesNotHaveFailsWithItsStatus) {
    BodyHost host(numberedBody(1024), {});
    const std::string address = host.url() + "-missing";
    SourcePipeline pipeline(address);
    ASSERT_NE(pipeline.source(), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    EXPECT_NE(pipeline.error().find("404"), std::string::npos);
    EXPECT_EQ(pipeline.next(), "");
}

// A playlist's relative addresses are resolved against the address it came from: the source names it.
TEST_F(WebSourceTest, ARedirectedAddressIsReadAndTheSourceNamesWhereItLed) {
    const std::string body = numberedBody(100 * 1024);
    BodyHost host(body, {});
    SourcePipeline pipeline(host.url("/moved"));
    ASSERT_NE(pipeline.source(), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.pipeline(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    EXPECT_TRUE(pipeline.read(body.size()) == body);

    GstQuery* query = gst_query_new_uri();
    ASSERT_TRUE(gst_element_query(pipeline.source(), query));
    gchar* address = nullptr;
    gchar* redirection = nullptr;
    gst_query_parse_uri(query, &address);
    gst_query_parse_uri_redirection(query, &redirection);
    EXPECT_STREQ(address, host.url("/moved").c_str());
    EXPECT_STREQ(redirection, host.url().c_str());
    g_free(address);
    g_free(redirection);
    gst_query_unref(query);
}
