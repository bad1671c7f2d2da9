// Servers that send too fast, too much or too often: a live stream far faster than real time, metadata
// intervals no radio server uses, bodies past the cap of their request kind (sent as they are or as a small
// gzip body that inflates without end) and an element whose artwork changes a thousand times at once. In every
// row the app keeps running, the bound holds, and the failure is the one a failed stream or fetch gives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "feeds/OnairElement.h"
#include "location/KMLDocument.h"
#include "platform/ads/VideoAds.h"
#include "platform/foundation/JSON.h"
#include "platform/media/StreamPlayer.h"
#include "platform/net/URLSession.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "playback/AudioService.h"
#include "playback/LiveStreamFixture.h"
#include "support/IcyServer.h"
#include "support/TestServices.h"
#include "ui/ImageLoader.h"

namespace {

using platform::StreamPlayerState;
using testing_support::IcyServer;

// `decodedBytes` zero bytes, gzip-compressed (about a thousandth of the size).
std::string gzipOfZeros(std::size_t decodedBytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (std::size_t left = decodedBytes; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const std::size_t n = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
            stream.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = deflate(&stream, Z_FINISH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    deflateEnd(&stream);
    return out;
}

class AdOutcome : public platform::AdsLoaderDelegate {
public:
    void adsLoaded(platform::AdsLoader&, const platform::AdsLoadedData&) override { loaded = true; }
    void adsFailedToLoad(platform::AdsLoader&, const platform::AdError& failure) override { error = failure; }
    bool loaded = false;
    std::optional<platform::AdError> error;
};

class HostileServersTest : public metadata_testing::LiveStreamTest {
protected:
    void playRadio(const IcyServer& icy) {
        playersMade = 0;
        auto& radio = vemora::AudioService::shared();
        radio.setUrl(icy.url());
        radio.play();
    }
};

TEST_F(HostileServersTest, StreamsTheAppRefusesOrPacesLeaveItRunningWithinItsBounds) {
    // The installed radio (a case below installs a fresh one).
    const auto radio = []() -> vemora::AudioService& { return vemora::AudioService::shared(); };

    // A server sending twenty times faster than the audio plays: after the first burst the player reads at
    // the pace of playback, so what waits for the decoder stays within the queue's limit and one read.
    {
        SCOPED_TRACE("stream at 20x real time");
        IcyServer icy({IcyServer::Format::mp3, 16000, 20.0, 1.0});
        playRadio(icy);
        ASSERT_TRUE(sim.waitUntil([&] { return radio().isPlaying(); }, 8.0));
        // Unpaced, 40 blocks (80 s of audio) leave the server within 4 s; paced, it is held back long before.
        sim.waitUntil([&] { return icy.blocksSent() >= 40; }, 4.0);
        const auto player = radio().player();
        ASSERT_TRUE(player);
        EXPECT_LE(player->peakQueuedBytes(), platform::kStreamPlayerQueueLimit + 64 * 1024);
        EXPECT_GE(player->peakQueuedBytes(), platform::kStreamPlayerQueueLimit / 2) << "the queue filled up";
        EXPECT_TRUE(radio().isPlaying());
        EXPECT_EQ(playersMade, 1) << "no failure, no replay";
        EXPECT_TRUE(vemora::currentOnairElement()) << "its metadata is read";
        radio().stop();
        // The artwork of its last element, at its turn, is in before the next rows count announcements.
        settleNetwork();
        sim.advance(12.0);
        settleNetwork();
    }

    // A server announcing a metadata interval of 0 sends no metadata: the stream plays as one without the
    // header, and no on-air element comes from it.
    {
        SCOPED_TRACE("metaint 0 announced");
        vemora::clearOnairElements();
        IcyServer::Options options{IcyServer::Format::mp3, 0, 1.0, 0.5};
        options.metaIntervalHeader = "0";
        IcyServer icy(options);
        playRadio(icy);
        ASSERT_TRUE(sim.waitUntil([&] { return radio().isPlaying(); }, 8.0));
        EXPECT_EQ(playersMade, 1) << "no failure, no replay";
        EXPECT_FALSE(vemora::currentOnairElement());
        radio().stop();
        settleNetwork();
    }

    // Other metadata intervals outside 256 bytes to 1 MiB fail the stream like any unreadable stream: three opens
    // (the retry rule), then the radio gives up; no title, no artwork is asked for.
    struct MetaintCase {
        const char* name;
        std::size_t interval;
        std::optional<std::string> header;
    };
    const MetaintCase metaints[] = {
        {"metaint 1", 1, std::nullopt},
        {"metaint 16", 16, std::nullopt},
        {"metaint 2^31", 0, "2147483648"},
    };
    for (const auto& c : metaints) {
        SCOPED_TRACE(c.name);
        testing_support::freshRadio();
        vemora::clearOnairElements();
        events.clear();
        IcyServer::Options options{IcyServer::Format::mp3, c.interval, 1.0, 0.5};
        options.metaIntervalHeader = c.header;
        IcyServer icy(options);
        icy.setMetadata("Flood", R"({"title":"Flood","imageUrl":")" + server.url("/flood.png") + R"("})");
        const std::size_t artworkBefore = artworkRequests().size();
        playRadio(icy);
        // Each replay once its wait is over.
        for (const double wait : {vemora::kFirstReplayDelay, vemora::kLaterReplayDelay}) {
            ASSERT_TRUE(sim.waitUntil([&] { return radio().replayPending(); }, 10.0));
            sim.advance(wait);
        }
        ASSERT_TRUE(sim.waitUntil([&] {
            return radio().retryCount() > radio().maxRetryCount() &&
                   radio().playerState() == StreamPlayerState::error;
        }, 10.0));
        sim.drain();
        EXPECT_EQ(playersMade, 3);
        EXPECT_EQ(icy.requestCount(), 3u);
        EXPECT_FALSE(vemora::currentOnairElement());
        EXPECT_EQ(count("updateNowPlaying"), 0u);
        EXPECT_EQ(artworkRequests().size(), artworkBefore);
    }
    radio().handOver();
}

TEST_F(HostileServersTest, BodiesPastTheirKindsCapFailLikeATransportError) {
    // 256 MiB of zeros in about 256 kB of gzip, and a body without end.
    static const std::string bomb = gzipOfZeros(std::size_t{256} << 20);
    server.serveEncoded("/bomb", bomb, "gzip");
    server.flood("/endless");
    // A transport error names the request it ended.
    const std::string tooLarge = "The resource exceeds the maximum size (GET ";

    struct Kind {
        const char* name;
        // Fetches the address as the app does and reports whether the failure arrived.
        std::function<bool(const std::string& url)> fetch;
    };
    const Kind kinds[] = {
        {"feed",
         [&](const std::string& url) {
             auto answered = std::make_shared<std::atomic<int>>(0);
             vemora::fetchFeed<platform::Json>(
                 url, {vemora::FeedShape::Object, vemora::OnTransportError::CallBackWithNothing},
                 [](const platform::Json& feed) { return feed; },
                 [answered](std::optional<platform::Json> feed) { *answered = feed ? 2 : 1; });
             return sim.waitUntil([&] { return *answered != 0; }, 20.0) && *answered == 1;
         }},
        {"image",
         [&](const std::string& url) {
             auto view = std::make_shared<platform::ImageView>();
             auto done = std::make_shared<std::atomic<bool>>(false);
             vemora::imageFromServerURL(vemora::screenImageLoader(testing_support::screenServices()), view, url, 300, std::nullopt, false, true, [done] { *done = true; });
             return sim.waitUntil([&] { return done->load(); }, 20.0) && !view->image() &&
                    !vemora::ImageCaches::shared().images.object(url + "?w=300");
         }},
        {"ad document",
         [&](const std::string& url) {
             auto outcome = std::make_shared<AdOutcome>();
             auto loader = std::make_shared<platform::AdsLoader>();
             loader->setDelegate(outcome);
             auto container = std::make_shared<platform::AdDisplayContainer>(std::make_shared<platform::View>());
             loader->requestAds(platform::AdsRequest(url, container, nullptr));
             if (!sim.waitUntil([&] { return outcome->loaded || outcome->error; }, 20.0) || !outcome->error) {
                 return false;
             }
             EXPECT_EQ(outcome->error->code, platform::AdErrorCode::requestFailed);
             EXPECT_EQ(outcome->error->message, "The ad request failed: " + tooLarge + url + ").");
             return true;
         }},
        {"markers feed",
         [&](const std::string& url) {
             // An unreadable feed: the printed line and an empty document.
             auto delivered = std::make_shared<std::shared_ptr<vemora::KMLDocument>>();
             vemora::KMLDocument::load(*platform::URL::make(url), true,
                                       [delivered](std::shared_ptr<vemora::KMLDocument> document) {
                                           *delivered = std::move(document);
                                       });
             if (!sim.waitUntil([&] { return *delivered != nullptr; }, 20.0)) return false;
             EXPECT_NE(log.text().find("Doesn't exist file at path - " + url + "\n"), std::string::npos);
             return (*delivered)->isEmpty();
         }},
    };
    for (const auto& kind : kinds) {
        for (const char* path : {"/bomb", "/endless"}) {
            SCOPED_TRACE(std::string(kind.name) + " " + path);
            log.clear();
            EXPECT_TRUE(kind.fetch(server.url(path)));
            if (std::string(kind.name) == "feed" || std::string(kind.name) == "image") {
                EXPECT_NE(log.text().find(tooLarge), std::string::npos) << "printed as a transport error";
            }
        }
    }
    // Below its cap a body is kept whole: the caps are per kind, and ad documents have the smallest.
    EXPECT_GE(platform::maximumBodyBytes(platform::URLRequestKind::data), std::size_t{4} << 20);
    EXPECT_GE(platform::maximumBodyBytes(platform::URLRequestKind::image), std::size_t{4} << 20);
    EXPECT_LT(platform::maximumBodyBytes(platform::URLRequestKind::adDocument),
              platform::maximumBodyBytes(platform::URLRequestKind::data));
}

TEST_F(HostileServersTest, AThousandArtworkChangesAtOnceMakeAtMostOneRequestPerPicture) {
    server.serveFixture("/art/a.png", "images/halves.png", 200, "image/png");
    server.serveFixture("/art/b.png", "images/halves.png", 200, "image/png");
    // Two pictures in turn, then a thousand that all fail.
    for (int i = 0; i < 1000; ++i) {
        publishJson(R"({"title":"Song )" + std::to_string(i) + R"(","imageUrl":")" +
                    artwork(i % 2 ? "/art/b.png" : "/art/a.png") + R"("})");
    }
    EXPECT_LE(artworkRequests().size(), 2u) << "one download at a time; the newest element waits";
    ASSERT_TRUE(sim.waitUntil([&] {
        const auto current = vemora::currentOnairElement();
        return current && current->image() && count("updateNowPlaying") >= 1;
    }));
    settleNetwork();
    for (int i = 0; i < 1000; ++i) {
        publishJson(R"({"title":"Again )" + std::to_string(i) + R"(","imageUrl":")" +
                    artwork(i % 2 ? "/art/b.png" : "/art/a.png") + R"("})");
        sim.drain();
    }
    settleNetwork();
    auto requests = artworkRequests();
    EXPECT_EQ(requests.size(), 2u) << "loaded artwork comes from the image cache";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/art/a.png"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/art/b.png"), 1);
    const auto last = vemora::currentOnairElement();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->title, "Again 999");
    EXPECT_TRUE(last->image());

    for (int i = 0; i < 1000; ++i) {
        publishJson(R"({"title":"Missing )" + std::to_string(i) + R"(","imageUrl":")" +
                    artwork("/missing/" + std::to_string(i) + ".png") + R"("})");
    }
    settleNetwork();
    EXPECT_EQ(artworkRequests().size(), 2u) << "two downloads in a row were made: the next waits for its turn";
    sim.advance(6.0);
    ASSERT_TRUE(sim.waitUntil([&] { return artworkRequests().size() >= 3; }));
    settleNetwork();
    requests = artworkRequests();
    EXPECT_EQ(requests.size(), 3u) << "only the newest element's, at its turn";
    EXPECT_EQ(requests.back(), "/missing/999.png");
    EXPECT_EQ(vemora::currentOnairElement()->title, "Missing 999");
}

// A stream that names a new picture in every metadata block (metaint 256: 31 blocks a second at real time, here
// four times that) for a minute of the listener's time: the artwork follows the listener's pace, one download
// every few seconds of the newest picture, and the pictures stay in the artwork's own small cache, apart from
// the screens' one.
TEST_F(HostileServersTest, AStreamNamingANewPictureInEveryBlockGetsArtworkAtAListenersPace) {
    server.serveFixture("/art/flood.png", "images/halves.png", 200, "image/png");
    IcyServer::Options options;
    options.metaInterval = 256;
    options.speed = 4.0;
    IcyServer icy(options);
    icy.setNumberedMetadata("", R"({"title":"Song {n}","imageUrl":")" + artwork("/art/flood.png") + R"(?v={n}"})");
    vemora::ImageCaches::shared().artwork.removeAllObjects();
    const std::size_t screensCache = vemora::ImageCaches::shared().images.totalCost();
    playRadio(icy);
    std::size_t blocks = 0;
    for (int second = 0; second < 60; ++second) {
        // Blocks arrive at the stream's pace while the listener's clock moves on by a second.
        ASSERT_TRUE(sim.waitUntil([&] { return icy.blocksSent() >= blocks + 8; })) << second;
        blocks = icy.blocksSent();
        sim.advance(1.0);
        sim.drain();
    }
    settleNetwork();
    const auto requests = artworkRequests();
    RecordProperty("metadataBlocks", static_cast<int>(icy.blocksSent()));
    RecordProperty("imageRequests", static_cast<int>(requests.size()));
    RecordProperty("artworkCacheBytes", static_cast<int>(vemora::ImageCaches::shared().artwork.totalCost()));
    EXPECT_GE(blocks, 480u);
    EXPECT_GE(requests.size(), 5u) << "the artwork still follows the stream";
    EXPECT_LE(requests.size(), 12u);
    EXPECT_LE(vemora::ImageCaches::shared().artwork.totalCost(), std::size_t{16} << 20);
    EXPECT_EQ(vemora::ImageCaches::shared().images.totalCost(), screensCache) << "the screens' cache is left alone";
    const auto current = vemora::currentOnairElement();
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->title && current->title->starts_with("Song "));
    vemora::AudioService::shared().stop();
    sim.drain();
}

}  // namespace
