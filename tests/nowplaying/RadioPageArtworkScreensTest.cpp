// The radio page's artwork in the screens as the program builds them: channel 2 of the demo feeds plays through a
// scripted stream player whose metadata names its artwork on a loopback server, where one address accepts and
// answers nothing (until the test lets it) and another answers at once. The spinner shows where the artwork
// goes, and a newer element never waits behind an older element's artwork.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "SourcePaths.h"
#include "carmode/CarmodeVC.h"
#include "location/LocationService.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "playback/AudioService.h"
#include "RadioPageScreensFixture.h"
#include "support/Pixels.h"
#include "support/TestServices.h"
#include "support/Fixtures.h"


namespace {

constexpr const char* kStalledArtwork = "/art/stalled.png";
constexpr const char* kPromptArtwork = "/art/prompt.jpg";
constexpr const char* kOperaArtwork = "/art/opera.png";

// Whether `view` and every view it lies in are shown: none hidden, none transparent.
bool shownInItsWindow(const platform::View& view) {
    if (view.isHidden() || view.alpha() <= 0) return false;
    const auto above = view.superview();
    return above ? shownInItsWindow(*above) : view.window() != nullptr;
}

class RadioPageArtworkScreens : public now_playing_testing::RadioPageScreensFixture {
protected:
    void SetUp() override {
        RadioPageScreensFixture::SetUp();
        // The stalled picture (16 x 8) answers only when a test lets it; the prompt one (32 x 16) at once.
        server.hold(kStalledArtwork, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
        server.serveFixture(kPromptArtwork, "images/quadrants.jpg", 200, "image/jpeg");
        server.serveFixture(kOperaArtwork, "images/halves.png", 200, "image/png");
        server.serve(kSettingsPath, 200, demoFeed("settings.json"));
        ASSERT_NO_FATAL_FAILURE(showChannel(2));
        ASSERT_NO_FATAL_FAILURE(startRadio());
    }

    void TearDown() override {
        server.release();
        platform::Device::setOrientationForTesting(std::nullopt);
        platform::Device::resetRequestedOrientationForTesting();
        platform::Screen::main().setLandscape(false);
        RadioPageScreensFixture::TearDown();
    }

    // The stream's next element, its artwork at `path` on the loopback server.
    void onAir(const std::string& title, const std::string& artist, const std::string& path) {
        stream->sendMetadata({{"StreamUrl", R"({"title":")" + title + R"(","artist":")" + artist +
                                                R"(","imageUrl":")" + server.url(path) + R"("})"}});
    }

    // Waits until the page shows `title` with its artwork, faded in.
    bool pageShows(const std::string& title) {
        const bool shown = simulation.waitUntil([&] {
            return outlet<platform::Label>("titleLabel")->text() == title &&
                   outlet<platform::ImageView>("imageView")->image() != nullptr;
        }, 5.0);
        simulation.advance(1.0);
        window->layoutIfNeeded();
        return shown;
    }

    static std::string nowPlayingText(const char* key) {
        const auto info = platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info || !info->count(key)) return {};
        return info->at(key).asString().value_or("");
    }
};

}  // namespace

TEST_F(RadioPageArtworkScreens, TheSpinnerShowsInTheArtworksPlaceWhileTheArtworkLoads) {
    // First an element whose artwork came, then one whose artwork hangs.
    onAir("Nordavind", "Hagen & Lie", kPromptArtwork);
    ASSERT_TRUE(pageShows("Nordavind"));
    const auto artworkArea = outlet("imageViewWrapper")->convertTo(outlet("imageViewWrapper")->bounds(), nullptr);
    ASSERT_GT(artworkArea.height(), 0);

    onAir("Kveldssol", "Sigrid Aune", kStalledArtwork);
    simulation.advance(0.5);
    const auto spinner = outlet<platform::ActivityIndicator>("activityIndicatorView");
    EXPECT_FALSE(spinner->isAnimating()) << "no spinner before 1.2 s";
    simulation.advance(0.8);
    window->layoutIfNeeded();

    EXPECT_EQ(outlet("contentWrapper")->alpha(), 0) << "the content is cleared";
    ASSERT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(shownInItsWindow(*spinner)) << "the spinner lies in no hidden or transparent view";
    const auto at = spinner->convertTo(spinner->bounds(), nullptr);
    EXPECT_NEAR(at.midX(), artworkArea.midX(), 1);
    EXPECT_NEAR(at.midY(), artworkArea.midY(), 1) << "in the middle of where the artwork was";
    const auto contentArea = outlet("mainContentWrapper")->convertTo(outlet("mainContentWrapper")->bounds(), nullptr);
    EXPECT_TRUE(contentArea.contains(at.origin) && contentArea.contains({at.maxX() - 1, at.maxY() - 1}))
        << "not cut off by the content area";
    const auto picture = platform::snapshot(*window, 1, platform::Color::white());
    ASSERT_TRUE(picture);
    EXPECT_GT(testing_support::inkIn(*picture, at), 20) << "the spinner is drawn";
}

TEST_F(RadioPageArtworkScreens, ANewerElementShowsAtOnceWhileTheOlderArtworkHangs) {
    onAir("Kveldssol", "Sigrid Aune", kStalledArtwork);
    simulation.advance(1.3);
    ASSERT_TRUE(outlet<platform::ActivityIndicator>("activityIndicatorView")->isAnimating());
    const auto older = vemora::currentOnairElement();

    // The next element comes while the older artwork still hangs: it shows at once, on the page and in the
    // desktop's now-playing information.
    onAir("Nordavind", "Hagen & Lie", kPromptArtwork);
    ASSERT_TRUE(pageShows("Nordavind")) << "the newer element waits behind the older artwork";
    const auto newer = vemora::currentOnairElement();
    const auto image = outlet<platform::ImageView>("imageView")->image();
    EXPECT_EQ(image->pixelWidth(), 32) << "its own artwork";
    EXPECT_EQ(outlet("contentWrapper")->alpha(), 1);
    EXPECT_FALSE(outlet<platform::ActivityIndicator>("activityIndicatorView")->isAnimating());
    EXPECT_EQ(nowPlayingText(platform::nowPlayingTitleKey), "Nordavind");
    EXPECT_EQ(nowPlayingText(platform::nowPlayingArtistKey), "Hagen & Lie");

    // The older artwork comes at last: it stays with its own element.
    server.answerHeld(kStalledArtwork);
    ASSERT_TRUE(simulation.waitUntil([&] { return older->image() != nullptr; }));
    simulation.advance(2.0);
    window->layoutIfNeeded();
    EXPECT_EQ(vemora::currentOnairElement(), newer);
    EXPECT_EQ(newer->image(), image);
    EXPECT_EQ(outlet<platform::ImageView>("imageView")->image(), image);
    EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), "Nordavind");
    EXPECT_EQ(outlet("contentWrapper")->alpha(), 1);
    EXPECT_FALSE(outlet<platform::ActivityIndicator>("activityIndicatorView")->isAnimating());
    EXPECT_EQ(nowPlayingText(platform::nowPlayingTitleKey), "Nordavind");
}

TEST_F(RadioPageArtworkScreens, ARepeatedTitleWithAnotherSubtitleOrPictureShowsTheNewItem) {
    struct Case {
        const char* what;
        const char* subtitle;
        const char* artwork;
        int artworkWidth;  // pixels of the picture the page shows
    };
    const Case cases[] = {
        {"another subtitle and picture", "Live fra Operaen", kOperaArtwork, 16},
        {"another subtitle, the same picture", "Live fra Operaen", kPromptArtwork, 32},
        {"the same subtitle, another picture", "Hagen & Lie", kOperaArtwork, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onAir("Nordavind", "Hagen & Lie", kPromptArtwork);
        // (The artwork of a stream's elements comes at a listener's pace: time moves while waiting.)
        ASSERT_TRUE(settle([&] {
            const auto image = outlet<platform::ImageView>("imageView")->image();
            return outlet<platform::Label>("titleLabel")->text() == "Nordavind" &&
                   outlet<platform::Label>("subtitleLabel")->text() == "Hagen & Lie" && image &&
                   image->pixelWidth() == 32;
        }));
        simulation.advance(1.0);

        // The next item of the same programme: the page, the mini player and the media panel all name it.
        onAir("Nordavind", c.subtitle, c.artwork);
        ASSERT_TRUE(settle([&] { return vemora::currentOnairElement()->image() != nullptr; }));
        simulation.advance(1.0);
        window->layoutIfNeeded();
        EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), "Nordavind");
        EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->text(), c.subtitle) << "the page names the new item";
        const auto image = outlet<platform::ImageView>("imageView")->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.artworkWidth) << "with its own picture";
        EXPECT_EQ(image, vemora::currentOnairElement()->image());
        EXPECT_EQ(outlet("contentWrapper")->alpha(), 1);
        EXPECT_EQ(testing_support::outlet<platform::Label>(*content, "miniPlayerSubtitle")->text(), c.subtitle);
        EXPECT_EQ(nowPlayingText(platform::nowPlayingTitleKey), "Nordavind");
        EXPECT_EQ(nowPlayingText(platform::nowPlayingArtistKey), c.subtitle);

        // Another block of the same item changes nothing on the page: no fade out and in.
        clearPosts();
        onAir("Nordavind", c.subtitle, c.artwork);
        ASSERT_TRUE(settle([&] { return postCount("updateNowPlaying") > 0; }));
        EXPECT_EQ(outlet("contentWrapper")->alpha(), 1);
        EXPECT_EQ(outlet<platform::ImageView>("imageView")->image(), image);
    }
}

// An element that comes while car mode stands on its side over the pages: the page under it stays upright, and
// its artwork takes the page's width (not the turned screen's), there and once car mode has gone.
TEST_F(RadioPageArtworkScreens, AnElementShownUnderCarModeOnItsSideKeepsTheUprightPagesWidth) {
    onAir("Nordavind", "Hagen & Lie", kPromptArtwork);
    ASSERT_TRUE(pageShows("Nordavind"));
    const double width = page->view()->bounds().width();
    ASSERT_EQ(width, 390);
    EXPECT_EQ(outlet("imageView")->frame().width(), width);

    vemora::LocationService::shared().start();
    testing_support::locationProvider().setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedWhenInUse);
    vemora::notificationCenter().post("OpenCarmodeNotification");
    simulation.advance(1.0);
    const auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(topPresented());
    ASSERT_TRUE(navigation);
    const auto carmode = std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController());
    ASSERT_TRUE(carmode);
    platform::Device::turn(platform::DeviceOrientation::LandscapeLeft);
    simulation.advance(1.0);
    ASSERT_EQ(platform::Screen::main().bounds().width, 844);

    // The next element (its 32 x 16 artwork) comes while car mode lies on its side.
    onAir("Kveldssol", "Sigrid Aune", kPromptArtwork);
    ASSERT_TRUE(pageShows("Kveldssol"));
    EXPECT_EQ(outlet("imageView")->frame().width(), width);
    EXPECT_EQ(outlet("imageViewWrapper")->frame().height(), width / 2);

    carmode->exitTapHandler();
    simulation.advance(1.0);
    window->layoutIfNeeded();
    ASSERT_EQ(topPresented(), main);
    const auto artwork = outlet("imageView")->convertTo(outlet("imageView")->bounds(), nullptr);
    EXPECT_EQ(artwork.width(), width) << "not cut at the sides";
    EXPECT_EQ(artwork.height(), width / 2);
    const auto title = outlet("titleLabel")->convertTo(outlet("titleLabel")->bounds(), nullptr);
    EXPECT_NEAR(title.origin.y, artwork.maxY() + 16, 1) << "the title right under the artwork";
    testing_support::locationProvider().setAuthorizationStatus(platform::AuthorizationStatus::NotDetermined);
}
