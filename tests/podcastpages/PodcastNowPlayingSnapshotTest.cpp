// The podcast player page drawn with an episode playing at 1.5x with a sleep timer. With VEMORA_SNAPSHOT_DIR set,
// the picture is also written there as podcast-player.png to look at.

#include <cstdlib>
#include <filesystem>

#include "PodcastNowPlayingFixture.h"
#include "app/ProcessValues.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "support/Pixels.h"
#include "ui/ImageLoader.h"

using platform::Image;
using testing_support::inkIn;
using testing_support::near;
using testing_support::pixelAt;

namespace {

class PodcastPlayerSnapshot : public podcast_player_testing::PodcastNowPlayingTest {
protected:
    void SetUp() override {
        platform::PangoTextMeasurer::installAsCurrent();
        PodcastNowPlayingTest::SetUp();
    }
    void TearDown() override {
        vemora::ImageCaches::shared().images.removeAllObjects();
        PodcastNowPlayingTest::TearDown();
        platform::TextMeasurer::install(nullptr);
    }
};

// Square artwork of one warm colour, 600 x 600 pixels at scale 2.
std::shared_ptr<const Image> artwork() {
    return std::make_shared<Image>(600, 600, 2.0, std::vector<std::uint32_t>(600 * 600, 0xFFE07A2Eu));
}

platform::Rect onScreen(const std::shared_ptr<platform::View>& view) {
    return view->convertTo(view->bounds(), nullptr);
}

}  // namespace

TEST_F(PodcastPlayerSnapshot, ThePageDrawsTheEpisodeAndItsControls) {
    const std::string imageUrl = "http://127.0.0.1:1/podcasts/101.jpg";
    vemora::ImageCaches::shared().images.setObject(artwork(), vemora::imageRequestURL(imageUrl, vemora::screenPixelWidth(), std::nullopt));
    chooseEpisode(7201, 1860, true, 754);
    auto episode = *vemora::PodcastManager::shared().currentPodcastItem();
    episode.title = "Fyrvokteren på Lista";
    episode.imageUrl = imageUrl;
    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    vemora::notificationCenter().post("setPodcastItem");
    uncover();
    choose(outlet<platform::Button>("playbackRateButton"), "1.5x");
    choose(outlet<platform::Button>("sleepTimerButton"), "15 minutter");
    page->prepareViewUpdate();
    sim.advance(1);

    const auto picture = platform::snapshot(*page, 2, platform::Color::white());
    ASSERT_TRUE(picture);
    if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR")) {
        std::error_code error;
        EXPECT_TRUE(platform::writePNG(*picture, std::filesystem::path(dir) / "podcast-player.png", error))
            << error.message();
    }

    // The square artwork at the top, the title under it.
    const auto image = onScreen(outlet<platform::ImageView>("podcastImageView"));
    EXPECT_EQ(image.width(), image.height());
    EXPECT_TRUE(near(pixelAt(*picture, image.midX(), image.midY()), {224, 122, 46}));
    EXPECT_GT(inkIn(*picture, onScreen(outlet<platform::Label>("podcastItemTitleLabel"))), 100);
    // The slider's thumb in the page's red, a little way along (754 of 1860 s).
    const auto thumb =
        outlet<platform::Slider>("timeSlider")->convertTo(outlet<platform::Slider>("timeSlider")->thumbRect(), nullptr);
    EXPECT_TRUE(near(pixelAt(*picture, thumb.midX(), thumb.midY()), {253, 50, 89}, 20));
    EXPECT_NEAR(outlet<platform::Slider>("timeSlider")->value(), 754.0 / 1860, 1e-6);
    EXPECT_LT(thumb.midX(), onScreen(outlet<platform::Slider>("timeSlider")).midX());
    // The times either side, the three round buttons, the speed and the sleep timer with its time left.
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "12:34");
    EXPECT_EQ(outlet<platform::Label>("timeRemainingLabel")->text(), "-18:26");
    EXPECT_EQ(outlet<platform::Button>("playbackRateButton")->title(platform::ControlState::Normal), "1.5x");
    EXPECT_EQ(outlet<platform::Label>("sleepTimerLabel")->text(), "-14:59");
    for (const auto& view : std::vector<std::shared_ptr<platform::View>>{
             outlet<platform::Label>("timeElapsedLabel"), outlet<platform::Label>("timeRemainingLabel"),
             outlet<platform::Button>("jumpBWButton"), outlet<platform::Button>("playbackButton"),
             outlet<platform::Button>("jumpFWButton"), outlet<platform::Button>("playbackRateButton"),
             outlet<platform::Button>("sleepTimerButton"), outlet<platform::Label>("sleepTimerLabel")}) {
        EXPECT_GT(inkIn(*picture, onScreen(view)), 10) << view->accessibilityIdentifier();
    }
    // Playing: the pause symbol on the accent disc; no overlay.
    EXPECT_EQ(outlet<platform::Button>("playbackButton")->backgroundImage(platform::ControlState::Normal),
              Image::named("pause"));
    const auto play = onScreen(outlet<platform::Button>("playbackButton"));
    EXPECT_TRUE(near(pixelAt(*picture, play.minX() + 14, play.midY()), {11, 110, 117}, 20));
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 0.0);
}
