/*
 * Starts the demo broadcaster with every port given as zero and checks it over HTTP and raw
 * sockets the way the app would use it: feeds, pages, scaled images, podcast clips, live streams
 * with ICY metadata, the usage endpoints and interstitial ads. The fixture builds one DemoServer
 * per test from options() and collects each line the server writes into lines_ under mutex_.
 * waitForLine polls that list. Every helper that waits is capped by kBound, so a silent server
 * fails the test instead of hanging it. Some tests build more servers from the same options to
 * check port clashes, restarts and the earlier-favourites switch.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "DemoServer.h"
#include "IcyFraming.h"
#include "feeds/Element.h"
#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/JSON.h"
#include "platform/media/StreamPlayer.h"
#include "platform/ui/Image.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "SourcePaths.h"

using platform::Json;

namespace {

// Bounds every wait in this file: line polling, stream reads and socket closes.
constexpr auto kBound = std::chrono::seconds(10);

// "userDetails" called on the demo's function endpoint, signed as the app signs it.
httplib::Result callUserDetails(const std::string& endpoint, const Json& payload) {
    // The request is signed with the same credentials the server is configured with in options(),
    // so the signature can be checked on arrival.
    platform::FunctionInvokerSettings settings;
    settings.endpoint = endpoint;
    settings.credentials = testing_support::DeliveryStreamStandIn::testCredentials();
    const platform::FunctionInvoker invoker(settings);
    const auto call = invoker.makeRequest("userDetails", payload, std::time(nullptr));
    // If signing fails, the result carries no response, so the caller's ASSERT_TRUE on the result
    // fails.
    if (!call) return httplib::Result(nullptr, httplib::Error::Unknown);
    httplib::Headers headers(call->headers.begin(), call->headers.end());
    // httplib's Post adds its own Content-Type from its last argument; leaving the signed copy in
    // would send the header twice.
    headers.erase("Content-Type");
    return httplib::Client(endpoint).Post(call->url.path(), headers,
                                          std::string(call->httpBody->begin(), call->httpBody->end()),
                                          "application/json");
}

// The demo broadcaster on free ports, with the lines it writes kept.
class DemoServerTest : public ::testing::Test {
protected:
    // server_ is built from options() while the fixture is being constructed. mutex_ and lines_
    // are declared before it, so they exist before the server can write and are destroyed after
    // it.
    DemoServerTest() : server_(options()) {}

    demo::DemoOptions options() {
        demo::DemoOptions options;
        // Zero for each port lets the server pick free ones, so tests can run alongside one
        // another; the actual ports are read back through feedPort() and the endpoints.
        options.feedPort = options.cloudPort = options.deliveryStreamPort = options.analyticsPort =
            options.functionPort = 0;
        options.feedsFolder = VEMORA_DEMO_FEEDS;
        options.pagesFolder = std::filesystem::path(VEMORA_DEMO_FOLDER) / "pages";
        options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
        // The server may call this from its own threads, hence the lock.
        options.usageOutput = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
        return options;
    }

    httplib::Client client() {
        httplib::Client made("127.0.0.1", server_.feedPort());
        // A ten-second read timeout, the same as kBound, so a stalled reply ends the request
        // instead of blocking.
        made.set_read_timeout(10, 0);
        return made;
    }

    // Polls with yield rather than sleeping and returns false once kBound has passed without the
    // exact line appearing.
    bool waitForLine(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                if (std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
    demo::DemoServer server_;
};

TEST_F(DemoServerTest, ServesEveryFeedAtTheAddressTheAppAsksForOnItsOwnPort) {
    const std::string base = server_.feedBase();
    ASSERT_NE(server_.feedPort(), 8080);
    struct Case {
        std::string path;
        int status;
        std::string contentType;
    };
    // Paths in both letter cases of AppMetaContent.ashx must work. Unknown items, unknown ids and
    // any ".." attempt, plain or percent-encoded, must get 404.
    const std::vector<Case> cases = {
        {"/services/appmetacontent.ashx?m=settings", 200, "application/json"},
        {"/feeds/channels.json", 200, "application/json"},
        {"/feeds/podcasts.json", 200, "application/json"},
        {"/feeds/elements-news.json", 200, "application/json"},
        {"/feeds/sponsors.json", 200, "application/json"},
        {"/feeds/livetv.json", 200, "application/json"},
        {"/services/AppMetaContent.ashx?m=podcast-items&id=101&items=50", 200, "application/json"},
        {"/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid=1", 200, "application/json"},
        {"/services/AppMetaContent.ashx?m=mapmarkers", 200, "application/vnd.google-earth.kml+xml"},
        {"/pages/vilkar.html", 200, "text/html"},
        {"/articles/musikk/kveldssol", 200, "text/html"},
        {"/sponsors/bakeriet", 200, "text/html"},
        {"/images/channels/vemora-primary.png", 200, "image/png"},
        {"/images/onair/kveldssol.jpg?w=300", 200, "image/jpeg"},
        // Nothing outside what the feeds name, and no way out of the folders.
        {"/feeds/missing.json", 404, ""},
        {"/feeds/../CMakeLists.txt", 404, ""},
        {"/pages/missing.html", 404, ""},
        {"/pages/..%2Ffeeds%2Fsettings.json", 404, ""},
        {"/services/AppMetaContent.ashx?m=podcast-items&id=999&items=50", 404, ""},
        {"/services/AppMetaContent.ashx?m=podcast-items&id=../settings&items=50", 404, ""},
        {"/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid=999", 404, ""},
        {"/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid=x", 404, ""},
        {"/services/AppMetaContent.ashx?m=unknown", 404, ""},
        {"/services/other.ashx?m=settings", 404, ""},
        {"/streams/missing.mp3", 404, ""},
        {"/", 404, ""},
    };
    auto http = client();
    for (const auto& c : cases) {
        const auto res = http.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        // Only successful answers are checked for content type and for addresses.
        if (c.status != 200) continue;
        EXPECT_TRUE(res->get_header_value("Content-Type").starts_with(c.contentType))
            << c.path << ": " << res->get_header_value("Content-Type");
        // Every address in what is served points at this server.
        EXPECT_EQ(res->body.find("127.0.0.1:8080"), std::string::npos) << c.path;
    }

    const auto settings = platform::parseJson(http.Get("/services/appmetacontent.ashx?m=settings")->body);
    ASSERT_TRUE(settings);
    // Addresses in the settings are rewritten to the base URL this server actually listens on.
    EXPECT_EQ((*settings)["feedUrls"]["radioChannels"], base + "/feeds/channels.json");
    // items=2 cuts the podcast's list to two episodes, newest first as 101006 shows, and their
    // URLs are rewritten too.
    const auto episodes = platform::parseJson(http.Get("/services/AppMetaContent.ashx?m=podcast-items&id=101&items=2")->body);
    ASSERT_TRUE(episodes);
    EXPECT_EQ((*episodes)["items"].size(), 2u);
    EXPECT_EQ((*episodes)["items"][0]["url"], base + "/clips/podcasts/101/101006.mp3");
}

TEST_F(DemoServerTest, OnAirRequestAnswersWithTheChannelsCurrentItemAsAListElement) {
    // The main channel starts with its own on-air element.
    EXPECT_EQ(server_.onAir(1)->title, "Kveldssol");
    auto http = client();
    for (const std::int64_t channel : {1, 2, 5, 11}) {
        ASSERT_TRUE(server_.onAir(channel)) << channel;
        // Titles are read right before and right after the request, so an item change during the
        // request still matches one of them.
        const std::string before = server_.onAir(channel)->title;
        const auto res = http.Get("/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid=" +
                                  std::to_string(channel));
        const std::string after = server_.onAir(channel)->title;
        ASSERT_TRUE(res && res->status == 200) << channel;
        const auto json = platform::parseJson(res->body);
        ASSERT_TRUE(json) << res->body;
        const auto element = vemora::Element::init(*json);
        ASSERT_TRUE(element) << res->body;
        // The item on air may change while the answer is made.
        EXPECT_TRUE(element->title == before || element->title == after) << element->title;
    }
    // Channels outside the feeds have no on-air item.
    EXPECT_FALSE(server_.onAir(999));
}

TEST_F(DemoServerTest, ImagesHonourTheAskedWidthOrHeight) {
    auto http = client();
    // Each case gives a path with its expected width and height. The secondary channel image is
    // 4:1, so w=200 gives 200×50 and h=64 gives 256×64. A zero or non-numeric width leaves the
    // podcast image at 600×600.
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"/images/channels/vemora-secondary.png?w=200", 200, 50},
        {"/images/channels/vemora-secondary.png?h=64", 256, 64},
        {"/images/podcasts/101.png?w=0", 600, 600},
        {"/images/podcasts/101.png?w=abc", 600, 600},
    };
    for (const auto& [path, width, height] : cases) {
        const auto res = http.Get(path);
        ASSERT_TRUE(res && res->status == 200) << path;
        ASSERT_GT(res->body.size(), 24u);
        // In a PNG the width sits at byte 16 and the height at byte 20, each big-endian over four
        // bytes; only the low two bytes are read, which is enough for sides under 65536. The
        // 24-byte minimum covers both fields.
        const auto side = [&](std::size_t at) {
            return static_cast<int>(static_cast<unsigned char>(res->body[at + 2]) << 8 |
                                    static_cast<unsigned char>(res->body[at + 3]));
        };
        EXPECT_EQ(side(16), width) << path;
        EXPECT_EQ(side(20), height) << path;
    }
}

TEST_F(DemoServerTest, PodcastEpisodesAreShortMp3Files) {
    auto http = client();
    const auto res = http.Get("/clips/podcasts/101/101006.mp3");
    ASSERT_TRUE(res && res->status == 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "audio/mpeg");
    // 15 to 45 seconds at 64 kbit/s.
    EXPECT_GT(res->body.size(), 15u * 8000 * 9 / 10);
    EXPECT_LT(res->body.size(), 45u * 8000 * 11 / 10 + 1000);
    // An MPEG audio frame begins with eleven set bits: an 0xFF byte followed by a byte whose top
    // three bits are set.
    const std::size_t sync = res->body.find('\xFF');
    ASSERT_NE(sync, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(res->body[sync + 1]) & 0xE0, 0xE0);

    // The same address gives the same file, and a part of it when asked.
    httplib::Headers range = {{"Range", "bytes=100-199"}};
    // Bytes 100–199 inclusive are 100 bytes, answered with 206 Partial Content.
    const auto part = http.Get("/clips/podcasts/101/101006.mp3", range);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, res->body.substr(100, 100));
}

struct StreamRead {
    httplib::Headers headers;
    std::string bytes;
};

// Reads `path` until `enough` holds for what arrived (or the bound passes).
StreamRead readStream(httplib::Client& http, const std::string& path, bool icy,
                      const std::function<bool(const std::string&)>& enough) {
    StreamRead read;
    httplib::Headers headers;
    // Icy-MetaData: 1 asks the server to interleave metadata blocks with the audio.
    if (icy) headers.emplace("Icy-MetaData", "1");
    const auto end = std::chrono::steady_clock::now() + kBound;
    http.Get(
        path, headers,
        [&](const httplib::Response& response) {
            read.headers = response.headers;
            // Returning false for a status other than 200 stops the read before any body arrives,
            // leaving bytes empty.
            return response.status == 200;
        },
        [&](const char* data, std::size_t length) {
            read.bytes.append(data, length);
            // Returning false ends the transfer, either once enough has arrived or once the bound
            // has passed.
            return !enough(read.bytes) && std::chrono::steady_clock::now() < end;
        });
    return read;
}

std::string header(const httplib::Headers& headers, const std::string& name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

TEST_F(DemoServerTest, LiveStreamsCarryOnAirItemsInTheirMetadataWhenAskedFor) {
    struct Case {
        std::string path;
        std::string contentType;
        // The first two bytes of a frame, masked.
        unsigned syncMask;
        unsigned sync;
    };
    // The AAC mask checks the twelve ADTS sync bits and the two layer bits, which must be zero;
    // the MP3 mask checks the eleven frame-sync bits.
    const std::vector<Case> cases = {
        {"/streams/vemora-high.mp3", "audio/mpeg", 0xFFE0, 0xFFE0},
        {"/streams/vemora-high.aac", "audio/aac", 0xFFF6, 0xFFF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto http = client();
        // The largest read needed: one interval of audio, the length byte, and the longest
        // metadata block.
        const std::size_t wanted = demo::kIcyMetaInterval + 1 + demo::kIcyMaxMetadataBytes;
        const StreamRead read = readStream(http, c.path, true, [&](const std::string& bytes) {
            // The byte right after the first interval gives the metadata length in 16-byte units.
            // A length byte of 3 stops the read at interval+1+48 bytes.
            if (bytes.size() <= demo::kIcyMetaInterval) return false;
            const std::size_t length = static_cast<unsigned char>(bytes[demo::kIcyMetaInterval]) * 16u;
            return bytes.size() >= std::min(wanted, demo::kIcyMetaInterval + 1 + length);
        });
        EXPECT_EQ(header(read.headers, "Content-Type"), c.contentType);
        // The header has to state the same interval the offsets here are built from.
        EXPECT_EQ(header(read.headers, "icy-metaint"), "16000");
        ASSERT_GT(read.bytes.size(), demo::kIcyMetaInterval + 1);
        const unsigned first = static_cast<unsigned char>(read.bytes[0]) << 8 | static_cast<unsigned char>(read.bytes[1]);
        EXPECT_EQ(first & c.syncMask, c.sync);

        const std::size_t length = static_cast<unsigned char>(read.bytes[demo::kIcyMetaInterval]) * 16u;
        ASSERT_GT(length, 0u) << "the first block names what is on air";
        ASSERT_GE(read.bytes.size(), demo::kIcyMetaInterval + 1 + length);
        // The block starts right after the length byte; StreamUrl holds JSON naming the on-air
        // item, and the server's own on-air data has to match it.
        const auto metadata = platform::icyMetadataDictionary(read.bytes.substr(demo::kIcyMetaInterval + 1, length));
        ASSERT_TRUE(metadata.count("StreamUrl"));
        const auto json = platform::parseJson(metadata.at("StreamUrl"));
        ASSERT_TRUE(json && json->is_object()) << metadata.at("StreamUrl");
        ASSERT_TRUE((*json)["title"].is_string());
        EXPECT_EQ((*json)["title"], server_.onAir(1)->title);
        EXPECT_TRUE((*json)["imageUrl"].get<std::string>().starts_with(server_.feedBase() + "/images/"));
        EXPECT_FALSE(metadata.at("StreamTitle").empty());
    }
}

TEST_F(DemoServerTest, WithoutAskingForMetadataTheStreamIsAudioAlone) {
    auto http = client();
    const StreamRead read = readStream(http, "/streams/vemora-high.mp3", false, [](const std::string& bytes) {
        // Two intervals would already include a metadata block had one been inserted.
        return bytes.size() > 2 * demo::kIcyMetaInterval;
    });
    EXPECT_EQ(header(read.headers, "icy-metaint"), "");
    EXPECT_GT(read.bytes.size(), 2 * demo::kIcyMetaInterval);
    EXPECT_EQ(read.bytes.find("StreamTitle="), std::string::npos);
    // The connection itself is logged even though no metadata was asked for.
    EXPECT_TRUE(waitForLine("stream: Vemora, high (mp3)")) << "each connection names the channel and the quality";
}

TEST_F(DemoServerTest, ListenersShareOneEncoderThatStopsWithTheLastOfThem) {
    const std::string path = "/streams/vemora-pop-low.mp3";
    std::atomic<bool> release{false};
    const auto listen = [&] {
        auto http = client();
        // Each listener keeps reading until release is set, so both stay connected together.
        readStream(http, path, false, [&](const std::string&) { return release.load(); });
    };
    std::thread first(listen), second(listen);
    const auto until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return done();
    };
    // Waits until the stream exists and has both listeners, then checks that only one encoder
    // serves them.
    EXPECT_TRUE(until([&] { return server_.liveStream(path) && server_.liveStream(path)->listenerCount() == 2; }));
    EXPECT_TRUE(server_.liveStream(path)->isEncoding());
    release = true;
    first.join();
    second.join();
    // Once both connections have closed, the encoder has to stop and the count drops to zero.
    EXPECT_TRUE(until([&] { return !server_.liveStream(path)->isEncoding(); }));
    EXPECT_EQ(server_.liveStream(path)->listenerCount(), 0);
}

TEST_F(DemoServerTest, StoppingEndsListenersAtOnce) {
    std::atomic<bool> streaming{false};
    std::thread listener([&] {
        auto http = client();
        // The predicate never reports enough, so the read ends only when the server closes the
        // connection or kBound passes.
        readStream(http, "/streams/vemora-low.aac", true, [&](const std::string& bytes) {
            if (!bytes.empty()) streaming = true;
            return false;
        });
    });
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!streaming && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_TRUE(streaming);

    // A hang here would keep a user's Ctrl-C waiting.
    auto stopped = std::async(std::launch::async, [this] { server_.stop(); });
    // stop() must finish within two seconds even with a listener attached. The later wait and join
    // keep the test from leaving while it runs.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    stopped.wait();
    listener.join();
}

int portOf(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    return std::stoi(address.substr(colon + 1));
}

TEST_F(DemoServerTest, ASecondBroadcasterOnATakenPortRefusesToStart) {
    struct Case {
        std::string what;
        std::function<void(demo::DemoOptions&)> reuse;
    };
    // Each case reuses exactly one of the running server's ports, so only that part can clash.
    const std::vector<Case> cases = {
        {"feed server", [this](auto& o) { o.feedPort = server_.feedPort(); }},
        {"cloud stand-in", [this](auto& o) { o.cloudPort = portOf(server_.cloudEndpoint()); }},
        {"delivery stream stand-in", [this](auto& o) { o.deliveryStreamPort = portOf(server_.deliveryStreamEndpoint()); }},
        {"analytics stand-in",
         [this](auto& o) { o.analyticsPort = portOf(server_.analyticsEndpoint().substr(0, server_.analyticsEndpoint().rfind('/'))); }},
        {"function stand-in", [this](auto& o) { o.functionPort = portOf(server_.functionEndpoint()); }},
    };
    for (const auto& c : cases) {
        auto second = options();
        // The second server's lines are not needed, and this keeps its output away from the
        // fixture's list.
        second.usageOutput = nullptr;
        c.reuse(second);
        try {
            demo::DemoServer started(second);
            ADD_FAILURE() << c.what << " shares its port";
        } catch (const std::runtime_error& error) {
            // The error message must begin with the name of the part whose port was taken.
            EXPECT_TRUE(std::string(error.what()).starts_with(c.what)) << error.what();
        }
    }
    // The first one still answers.
    const auto res = client().Get("/feeds/channels.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// Sends one request that asks the server to close, and closes only after the server has: the TIME-WAIT is then
// on the server's port. False when the server did not close within the bound.
bool requestClosedByServer(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool closed = false;
    // Connection: close makes the server close first, which leaves the TIME-WAIT state on the
    // server's side of the connection.
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        char buffer[4096];
        while (!closed && std::chrono::steady_clock::now() < end) {
            pollfd ready{fd, POLLIN, 0};
            // A 100 ms poll keeps checking the bound while nothing arrives.
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // recv returning 0 means the server closed in an orderly way; an error ends the loop
            // with closed still false.
            if (n <= 0) closed = n == 0;
            if (n < 0) break;
        }
    }
    ::close(fd);
    return closed;
}

// A broadcaster stopped after serving starts again at once on the same ports, although the connections it
// closed still wait out TIME-WAIT on them.
TEST_F(DemoServerTest, StartsAgainAtOnceOnThePortsItJustLeft) {
    auto again = options();
    again.feedPort = server_.feedPort();
    again.cloudPort = portOf(server_.cloudEndpoint());
    again.deliveryStreamPort = portOf(server_.deliveryStreamEndpoint());
    const std::string analytics = server_.analyticsEndpoint().substr(0, server_.analyticsEndpoint().rfind('/'));
    again.analyticsPort = portOf(analytics);
    // Leaves a closed connection on each of four ports before stopping, so a restart has to bind
    // ports that still hold TIME-WAIT entries.
    for (const int port : {again.feedPort, again.cloudPort, again.deliveryStreamPort, again.analyticsPort}) {
        ASSERT_TRUE(requestClosedByServer(port)) << port;
    }
    server_.stop();
    // Two restarts in a row: each server is destroyed at the end of its try block, and the second
    // run must bind the same ports again.
    for (int run = 0; run < 2; ++run) {
        try {
            demo::DemoServer restarted(again);
            const auto res = httplib::Client("127.0.0.1", again.feedPort).Get("/feeds/channels.json");
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
        } catch (const std::runtime_error& error) {
            FAIL() << "run " << run << ": " << error.what();
        }
    }
}

// What the app sends with its own key pair reaches the stand-ins, and a line tells the user.
TEST_F(DemoServerTest, UsageThatArrivesIsReported) {
    const auto endpoint = platform::URL::make(server_.deliveryStreamEndpoint());
    ASSERT_TRUE(endpoint);
    const platform::DeliveryStreamClient delivery(*endpoint, testing_support::DeliveryStreamStandIn::kRegion,
                                                  testing_support::DeliveryStreamStandIn::testCredentials(), nullptr);
    const std::string record = R"({"action":"play_radio","channelId":1})";
    const platform::Data data(record.begin(), record.end());
    // Builds a signed request carrying one record for the stream named "tovekast-stream".
    const auto request = delivery.makeRequest("tovekast-stream", {&data}, std::time(nullptr));
    httplib::Client deliveryClient(server_.deliveryStreamEndpoint());
    httplib::Headers headers(request.headers.begin(), request.headers.end());
    // The client writes the content type itself.
    headers.erase("Content-Type");
    const std::string body(request.httpBody->begin(), request.httpBody->end());
    // application/x-amz-json-1.1 is the JSON content type this kind of delivery API expects.
    const auto sent = deliveryClient.Post("/", headers, body, "application/x-amz-json-1.1");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << sent->body;

    // The analytics endpoint ends in /batch; the client is made from the part before it.
    httplib::Client analytics(server_.analyticsEndpoint().substr(0, server_.analyticsEndpoint().find("/batch")));
    ASSERT_TRUE(analytics.Post("/batch", "v=1&tid=UA-1&cid=c&t=event&ec=stream&ea=play&el=Vemora&ev=1", "text/plain"));

    httplib::Client cloud(server_.cloudEndpoint());
    ASSERT_TRUE(cloud.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json"));

    // The favourites' move from the old store, signed as the app signs it: the demo has nothing to move.
    const auto called = callUserDetails(server_.functionEndpoint(), {{"userId", "u1"}, {"deviceId", "d1"}});
    ASSERT_TRUE(called);
    EXPECT_EQ(called->status, 200) << called->body;
    EXPECT_EQ(called->body, "{}");

    // Named from the broadcaster's own feeds.
    EXPECT_TRUE(waitForLine("delivery stream: play_radio Vemora (1)"));
    EXPECT_TRUE(waitForLine("analytics: event stream/play Vemora (1)"));
    EXPECT_TRUE(waitForLine("cloud: sign-up of a new listener"));
    EXPECT_TRUE(waitForLine("function: userDetails"));
}

// The function that carries a listener's favourites over from the earlier back end answers none, or, when the
// broadcaster is asked to play a listener who had some, channels and podcasts of its own feeds.
TEST(DemoServerFunctionTest, TheEarlierBackEndAnswersFavouritesOnlyWhenAskedTo) {
    const demo::Catalogue catalogue(VEMORA_DEMO_FEEDS);
    // Builds a separate server for each setting; this test does not use the fixture.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "--earlier-favourites" : "by default");
        demo::DemoOptions options;
        options.feedPort = options.cloudPort = options.deliveryStreamPort = options.analyticsPort =
            options.functionPort = 0;
        options.feedsFolder = VEMORA_DEMO_FEEDS;
        options.pagesFolder = std::filesystem::path(VEMORA_DEMO_FOLDER) / "pages";
        options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
        options.earlierFavourites = earlier;
        demo::DemoServer server(options);

        const auto called =
            callUserDetails(server.functionEndpoint(), {{"userId", "u1"}, {"deviceId", "d1"}, {"channelId", 1}});
        ASSERT_TRUE(called);
        ASSERT_EQ(called->status, 200) << called->body;
        const auto answer = platform::parseJson(called->body);
        ASSERT_TRUE(answer) << called->body;
        if (!earlier) {
            EXPECT_EQ(*answer, Json::object());
            continue;
        }
        // With the switch on, the answer is fixed, and each id is then checked against the demo's
        // catalogue.
        EXPECT_EQ(*answer, (Json{{"channels", {2, 5}}, {"podcasts", {101, 200}}}));
        for (const auto& id : (*answer)["channels"]) {
            EXPECT_TRUE(std::any_of(catalogue.channels().begin(), catalogue.channels().end(),
                                    [&](const auto& channel) { return channel.id == id.get<std::int64_t>(); }))
                << "channel " << id << " is not in the demo's feeds";
        }
        for (const auto& id : (*answer)["podcasts"]) {
            EXPECT_TRUE(catalogue.podcastTitles().contains(std::to_string(id.get<std::int64_t>())))
                << "podcast " << id << " is not in the demo's feeds";
        }
    }
}

TEST_F(DemoServerTest, InterstitialAdsShowTheDemoCardAndClickThroughToTheWeb) {
    auto http = client();
    // The targeting value is percent-encoded twice, so after the two decodings the log line below
    // shows, %252C becomes "," and %2529 becomes ")".
    const auto answer = http.Get(
        "/interstitial?adUnit=%2F1002003%2Fvemora%2Fapp-interstitial&targeting=keys%3DRiruruda%252CVemora%2529");
    ASSERT_TRUE(answer && answer->status == 200);
    const auto ad = platform::parseJson(answer->body);
    ASSERT_TRUE(ad && ad->is_object()) << answer->body;
    const std::string base = server_.feedBase();
    EXPECT_EQ((*ad)["clickUrl"], "https://example.com/");
    const std::string image = (*ad)["imageUrl"].get<std::string>();
    const std::string impression = (*ad)["impressionUrl"].get<std::string>();
    ASSERT_TRUE(image.starts_with(base + "/")) << image;
    ASSERT_TRUE(impression.starts_with(base + "/")) << impression;
    EXPECT_TRUE(waitForLine(
        "Interstitial request: ad unit \"/1002003/vemora/app-interstitial\", targeting keys=\"Riruruda,Vemora)\": ad 1"));

    // The image and impression URLs are absolute, so the base prefix is removed to request them
    // through this client.
    const auto card = http.Get(image.substr(base.size()));
    ASSERT_TRUE(card && card->status == 200);
    const auto decoded = platform::Image::decode(platform::Data(card->body.begin(), card->body.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 600);

    // Fetching the impression URL is what produces the impression line.
    ASSERT_TRUE(http.Get(impression.substr(base.size())));
    EXPECT_TRUE(waitForLine("Interstitial impression: ad 1"));
}

}  // namespace
