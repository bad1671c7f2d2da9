// The live radio against a real Icecast 2 server: the radio service plays its mount through the real stream
// player and GStreamer (into a synchronised fakesink), a title set through the server's admin interface reaches
// the metadata handler with its Norwegian letters intact, and when the server is restarted the player's own
// reopenings bring the stream back. Skipped, with the reason, where icecast2 or the source's GStreamer elements are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/StreamPlayer.h"
#include "playback/AudioService.h"
#include "playback/LiveStreamFixture.h"
#include "support/IcecastServer.h"

namespace {

using platform::StreamMetadata;
using platform::StreamPlayer;
using platform::StreamPlayerDelegate;
using platform::StreamPlayerState;

// The metadata dictionaries that reached the radio service, from any player's thread.
struct HeardTitles {
    std::mutex mutex;
    std::vector<std::string> titles;

    void add(const StreamMetadata& metadata) {
        const auto found = metadata.find("StreamTitle");
        if (found == metadata.end()) return;
        std::lock_guard lock(mutex);
        titles.push_back(found->second);
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string joined;
        for (const auto& title : titles) joined += "\"" + title + "\" ";
        return joined;
    }
    bool heard(const std::string& title) {
        std::lock_guard lock(mutex);
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }
};

// A real player whose reports are seen on their way to the radio service, which takes it for the player.
class SeenPlayer final : public StreamPlayer,
                         public StreamPlayerDelegate,
                         public std::enable_shared_from_this<SeenPlayer> {
public:
    explicit SeenPlayer(std::shared_ptr<HeardTitles> heard)
        : inner_(platform::makeGStreamerStreamPlayer()), heard_(std::move(heard)) {}

    void setDelegate(std::weak_ptr<StreamPlayerDelegate> delegate) override {
        outer_ = std::move(delegate);
        inner_->setDelegate(std::weak_ptr<StreamPlayerDelegate>(shared_from_this()));
    }
    void play(const std::string& url) override { inner_->play(url); }
    void stop() override { inner_->stop(); }
    void dispose() override { inner_->dispose(); }
    void clearQueue() override { inner_->clearQueue(); }
    StreamPlayerState state() const override { return inner_->state(); }
    std::size_t peakQueuedBytes() const override { return inner_->peakQueuedBytes(); }

    void streamPlayerStateChanged(StreamPlayer&, StreamPlayerState state, StreamPlayerState previous) override {
        if (auto outer = outer_.lock()) outer->streamPlayerStateChanged(*this, state, previous);
    }
    void streamPlayerUnexpectedError(StreamPlayer&, int code) override {
        if (auto outer = outer_.lock()) outer->streamPlayerUnexpectedError(*this, code);
    }
    void streamPlayerDidReadMetadata(StreamPlayer&, const StreamMetadata& metadata) override {
        heard_->add(metadata);
        if (auto outer = outer_.lock()) outer->streamPlayerDidReadMetadata(*this, metadata);
    }

private:
    std::shared_ptr<StreamPlayer> inner_;
    std::shared_ptr<HeardTitles> heard_;
    std::weak_ptr<StreamPlayerDelegate> outer_;
};

class IcecastStreamTest : public metadata_testing::LiveStreamTest {
protected:
    void SetUp() override {
        LiveStreamTest::SetUp();
        platform::StreamPlayer::setFactoryForTesting([this] {
            ++playersMade;
            return std::make_shared<SeenPlayer>(heard);
        });
    }

    std::shared_ptr<HeardTitles> heard = std::make_shared<HeardTitles>();
};

TEST_F(IcecastStreamTest, PlaysTheMountHearsItsTitlesAndComesBackAfterARestart) {
    testing_support::IcecastServer icecast;
    if (const auto why = icecast.start()) GTEST_SKIP() << "no Icecast server: " << *why;
    const std::string title = "Blåbærsyltetøy på Ærø og Åsgårdstrand";
    ASSERT_TRUE(icecast.setTitle(title));

    auto& radio = vemora::AudioService::shared();
    radio.setUrl(icecast.url());
    radio.play();
    ASSERT_TRUE(sim.waitUntil([&] { return radio.isPlaying() && heard->heard(title); }, 10.0))
        << "playing: " << radio.isPlaying() << ", titles heard: " << heard->all();
    EXPECT_EQ(playersMade, 1);

    // Down: the stream drops and the player's first reopening is refused. Back before the second one, which
    // (or one of those after it, while the mount comes up) plays the stream again: the same player, no replay.
    log.clear();
    icecast.stop();
    ASSERT_TRUE(sim.waitUntil([&] { return logged(reopeningLine(1)); }, 10.0));
    sim.advance(reopenDelay(1));
    ASSERT_TRUE(sim.waitUntil([&] { return logged(reopeningLine(2)); }, 10.0));
    if (const auto why = icecast.start()) FAIL() << "the server did not come back: " << *why;
    ASSERT_TRUE(icecast.setTitle("Nyheter"));
    ASSERT_TRUE(reopenUntilBack(2)) << log.text();
    ASSERT_TRUE(sim.waitUntil([&] { return radio.isPlaying() && heard->heard("Nyheter"); }, 10.0));
    EXPECT_EQ(playersMade, 1);
    EXPECT_EQ(radio.retryCount(), 0);
    EXPECT_FALSE(radio.replayPending());
}

}  // namespace
