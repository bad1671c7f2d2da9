// The demo broadcaster's live television and video ad: the live-TV feed names a live HLS channel that plays with
// pictures, the VAST document offers an ad video that plays, and its tracking addresses are reported.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DemoServer.h"
#include "platform/foundation/JSON.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Image.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/EnvironmentValue.h"
#include "support/Simulation.h"
#include "SourcePaths.h"

using platform::MediaPlayer;

namespace {

// The text of the first CDATA section after `tag` in `xml`, from `from` on; empty when there is none.
std::string cdataAfter(const std::string& xml, const std::string& tag, std::size_t from = 0) {
    // Searches from `from`, so a caller can skip past an earlier match of the same tag.
    const std::size_t at = xml.find(tag, from);
    if (at == std::string::npos) return {};
    const std::size_t start = xml.find("<![CDATA[", at);
    // When start is npos, find from npos also gives npos, so the check below covers both missing
    // markers.
    const std::size_t end = xml.find("]]>", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    // 9 is the length of "<![CDATA[", so the text starts right after the opening marker and stops
    // before "]]>".
    return xml.substr(start + 9, end - start - 9);
}

std::string pathOf(const std::string& url, const std::string& base) {
    // An address outside the server's base gives an empty path, which makes the following GET fail
    // its status check instead of fetching another host.
    return url.starts_with(base) ? url.substr(base.size()) : std::string();
}

// Frames handed over by a player, counted with the size of the newest.
struct Frames {
    // Guards count, width and height, which the player's handler writes while the test reads them.
    std::mutex mutex;
    int count = 0;
    int width = 0;
    int height = 0;

    // The handler keeps a raw `this`, so it must be cleared from the player before this Frames
    // object is destroyed.
    MediaPlayer::VideoFrameHandler handler() {
        return [this](std::shared_ptr<const platform::Image> frame) {
            std::lock_guard lock(mutex);
            ++count;
            width = frame->pixelWidth();
            height = frame->pixelHeight();
        };
    }
    int seen() {
        std::lock_guard lock(mutex);
        return count;
    }
};

class VideoChannelTest : public ::testing::Test {
protected:
    VideoChannelTest() : server_(options()) {}

    // Clears any player factory set for testing, so MediaPlayer::make in these tests uses no
    // testing factory.
    void SetUp() override { MediaPlayer::setFactoryForTesting(nullptr); }

    demo::DemoOptions options() {
        demo::DemoOptions options;
        // Every service asks for port 0; the test then reaches the feed server through
        // server_.feedPort() and server_.feedBase() instead of fixed numbers.
        options.feedPort = options.cloudPort = options.deliveryStreamPort = options.analyticsPort =
        options.functionPort = 0;
        options.feedsFolder = VEMORA_DEMO_FEEDS;
        options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
        // Usage-report lines are collected under mutex_, so lines() can hand a consistent copy to
        // a test.
        options.usageOutput = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
        return options;
    }

    httplib::Client client() {
        httplib::Client made("127.0.0.1", server_.feedPort());
        // A 30-second read timeout leaves room for the larger responses, such as the ad video in
        // the last test.
        made.set_read_timeout(30, 0);
        return made;
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Plays `url` with a frame handler until pictures come and the time moves.
    void playsWithPictures(const std::string& url, int width, int height, double bound) {
        // Frames lives on this function's stack, which is why the handler is cleared below before
        // returning.
        Frames frames;
        auto player = MediaPlayer::make(*platform::URL::make(url));
        player->setVideoFrameHandler(frames.handler());
        player->play();
        // Needs at least two frames and a playing time past 0.1 s within `bound` seconds, so one
        // decoded picture or a clock that does not move is not enough.
        EXPECT_TRUE(sim_.waitUntil([&] { return frames.seen() >= 2 && player->currentTime() > 0.1; }, bound))
            << url << ": frames " << frames.seen() << ", time " << player->currentTime();
        // Clears the handler before `frames` goes out of scope, so a late frame cannot write to
        // freed memory.
        player->setVideoFrameHandler({});
        // The lock keeps the size read from racing a frame still arriving.
        std::lock_guard lock(frames.mutex);
        EXPECT_EQ(frames.width, width) << url;
        EXPECT_EQ(frames.height, height) << url;
    }

    // Members build in declaration order, so the audio sink variable, the simulation, mutex_ and
    // lines_ all exist before server_, whose usageOutput writes to lines_ under mutex_.
    testing_support::EnvironmentValue silent_{"VEMORA_AUDIO_SINK", "fakesink sync=true"};
    testing_support::Simulation sim_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    demo::DemoServer server_;
};

}  // namespace

TEST_F(VideoChannelTest, TheMainChannelIsLiveAndItsPlaylistPlaysWithPictures) {
    auto http = client();
    const auto feed = http.Get("/feeds/livetv.json");
    ASSERT_TRUE(feed && feed->status == 200);
    const auto entries = platform::parseJson(feed->body);
    ASSERT_TRUE(entries && entries->is_array() && !entries->empty());
    const auto& main = (*entries)[0];
    EXPECT_EQ(main["channelId"], 1);
    EXPECT_EQ(main["isLive"], true);
    EXPECT_EQ(main["url"], server_.feedBase() + "/articles/vemora-tv");
    std::string stream = main["streamUrl"].get<std::string>();
    ASSERT_EQ(stream, server_.feedBase() + "/video/live/jwplayer.smil");
    // The app plays the HLS playlist of the same address.
    stream.replace(stream.find("jwplayer.smil"), 13, "playlist.m3u8");

    const auto playlist = http.Get(pathOf(stream, server_.feedBase()));
    ASSERT_TRUE(playlist);
    ASSERT_EQ(playlist->status, 200);
    EXPECT_TRUE(playlist->get_header_value("Content-Type").starts_with("application/vnd.apple.mpegurl"));
    EXPECT_TRUE(playlist->body.starts_with("#EXTM3U"));
    // A target duration of 2 means the player expects segments of at most two seconds.
    EXPECT_NE(playlist->body.find("#EXT-X-TARGETDURATION:2"), std::string::npos);
    EXPECT_EQ(playlist->body.find("#EXT-X-ENDLIST"), std::string::npos) << "a live playlist has no end";
    EXPECT_NE(playlist->body.find("segment00000.ts"), std::string::npos);

    // The live channel must play with 640×360 pictures within 20 seconds.
    playsWithPictures(stream, 640, 360, 20);
}

TEST_F(VideoChannelTest, OnlyTheChannelsOwnFilesAreServed) {
    auto http = client();
    // Each path is something the server must refuse: an unknown playlist, a segment number it
    // lacks, a path that climbs out of the folder, a segment name with the wrong width, an unknown
    // ad file and tracking paths that are empty or not one of its events.
    for (const char* path : {"/video/live/other.m3u8", "/video/live/segment99999.ts", "/video/live/../feeds/livetv.json",
                             "/video/live/segment0.ts", "/ads/other.mp4", "/ads/track/", "/ads/track/a-b"}) {
        const auto res = http.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    // Refused requests write no usage line; only real tracking hits do, as the VAST test shows.
    EXPECT_TRUE(lines().empty());
}

TEST_F(VideoChannelTest, TheVastDocumentOffersTheAdVideoAndItsTrackingAddressesAreReported) {
    auto http = client();
    const auto vast = http.Get("/ads/vast.xml");
    ASSERT_TRUE(vast && vast->status == 200);
    EXPECT_TRUE(vast->get_header_value("Content-Type").starts_with("application/xml"));
    const std::string& xml = vast->body;
    EXPECT_NE(xml.find("<VAST version=\"3.0\">"), std::string::npos);
    EXPECT_NE(xml.find("<InLine>"), std::string::npos);
    // No address in the document may point to a fixed local port, so the player and the tracking
    // hits reach this server on its own port.
    EXPECT_EQ(xml.find("127.0.0.1:8080"), std::string::npos) << "every address is on this server";
    // The query string carries sizes and custom parameters, and the answer must still match
    // /ads/vast.xml byte for byte.
    const auto tag = http.Get("/gampad/ads?sz=400x300%7C640x480&output=vast&cust_params=audiences%3D12,34");
    ASSERT_TRUE(tag && tag->status == 200);
    EXPECT_EQ(tag->body, xml) << "the ad tag's path answers the same document";

    const std::string base = server_.feedBase();
    const std::string media = cdataAfter(xml, "<MediaFile");
    EXPECT_EQ(media, base + "/ads/preroll.mp4");
    EXPECT_NE(xml.find("type=\"video/mp4\""), std::string::npos);
    const auto ad = http.Get(pathOf(media, base));
    ASSERT_TRUE(ad && ad->status == 200);
    EXPECT_EQ(ad->get_header_value("Content-Type"), "video/mp4");
    ASSERT_GT(ad->body.size(), 8u);
    // An MP4 file opens with a four-byte box size followed by the box type "ftyp", so bytes 4 to 7
    // show that the body is MP4.
    EXPECT_EQ(ad->body.substr(4, 4), "ftyp");
    playsWithPictures(media, 640, 360, 10);

    struct Case {
        std::string tag;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"<Impression", "impression"},
        {"<Tracking event=\"start\"", "start"},
        {"<Tracking event=\"complete\"", "complete"},
    };
    // Each tracking address must be on this server and answer 204; each hit then writes one usage
    // line, in the order of the cases.
    for (const auto& c : cases) {
        const std::string url = cdataAfter(xml, c.tag);
        EXPECT_EQ(url, base + "/ads/track/" + c.event);
        const auto hit = http.Get(pathOf(url, base));
        ASSERT_TRUE(hit) << c.event;
        EXPECT_EQ(hit->status, 204) << c.event;
    }
    // Playing the ad video above writes no usage line itself, so only the three tracking hits
    // appear.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Ad tracking: impression", "Ad tracking: start",
                                                 "Ad tracking: complete"}));
}

// The sample counts of every track of an MP4 file (the sample-size boxes), in file order.
std::vector<std::uint32_t> mp4SampleCounts(const std::string& mp4) {
    // One count per "stsz" box, in the order the boxes appear in the file.
    std::vector<std::uint32_t> counts;
    // After the four-byte "stsz" type come four bytes of version and flags, four of sample size,
    // then four of sample count, so a match needs 16 bytes from `at`; the next search starts four
    // bytes on.
    for (std::size_t at = mp4.find("stsz"); at != std::string::npos && at + 16 <= mp4.size();
         at = mp4.find("stsz", at + 4)) {
        std::uint32_t count = 0;
        // Reads the big-endian sample count from bytes 12 to 15 after the match.
        for (std::size_t i = at + 12; i < at + 16; ++i) count = (count << 8) | static_cast<unsigned char>(mp4[i]);
        counts.push_back(count);
    }
    return counts;
}

TEST_F(VideoChannelTest, TheAdVideoHoldsEveryFrameAndItsEncoderReportsNoError) {
    auto http = client();
    ::testing::internal::CaptureStderr();
    const auto ad = http.Get("/ads/preroll.mp4");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ad && ad->status == 200);
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
    // Five seconds of pictures at 25 a second: the end of the stream reaches the file with the last frame.
    const auto counts = mp4SampleCounts(ad->body);
    // 125 is five seconds at 25 frames a second; a track one frame short shows that the last frame
    // never reached the file.
    EXPECT_NE(std::find(counts.begin(), counts.end(), 125u), counts.end()) << ::testing::PrintToString(counts);
}
