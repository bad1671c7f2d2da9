#pragma once
// The podcast player page's test set-up: the page made from its scene as the root of a shown phone-sized window
// under simulation, the players scripted, the usage log on (its records read from the print), a chosen podcast,
// and a record of the posts the page sends to the content container.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "playback/AudioServiceFixture.h"
#include "podcastpages/PodcastNowPlayingVC.h"
#include "support/Outlets.h"
#include "support/TestServices.h"

namespace podcast_player_testing {

using playback_testing::FakeMediaPlayer;
using playback_testing::Post;

class PodcastNowPlayingTest : public playback_testing::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        testing_support::freshPodcastPlayer();
        vemora::Podcast podcast;
        podcast.id = 5;
        podcast.title = "Podden";
        vemora::PodcastManager::shared().setCurrentPodcast(podcast);
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            if (posted.name == "toggleMiniPlayer" || posted.name == "togglePageMenuEnabled") {
                pagePosts.push_back({posted.name, posted.userInfo});
            }
        });
        auto& storyboard = platform::Storyboard::main();
        storyboard.removeAll();
        vemora::PodcastNowPlayingVC::registerScene(storyboard, testing_support::screenServices());
        page = std::dynamic_pointer_cast<vemora::PodcastNowPlayingVC>(
            storyboard.instantiateViewController(vemora::PodcastNowPlayingVC::kStoryboardIdentifier));
        ASSERT_TRUE(page);
        window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 700});
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }

    void TearDown() override {
        window.reset();
        page.reset();
        vemora::PodcastService::shared().stop();
        sim.drain();
        vemora::notificationCenter().removeObserver(*token_);
        testing_support::freshPodcastPlayer();
        platform::Storyboard::main().removeAll();
        PlaybackTest::TearDown();
    }

    // Chooses an episode as the episode lists do (stop, choose, address) and, with `play`, starts it on a
    // scripted player whose time is `time`. Ids differ between tests: saved positions live for the process.
    std::shared_ptr<FakeMediaPlayer> chooseEpisode(std::int64_t id, double duration, bool play = true,
                                                   double time = 0) {
        auto& service = vemora::PodcastService::shared();
        service.stop();
        vemora::PodcastItem episode;
        episode.id = id;
        episode.title = "Episode " + std::to_string(id);
        episode.duration = duration;
        vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
        service.setUrl(platform::URL::make("https://pod.test/" + std::to_string(id) + ".mp3"));
        if (!play) return nullptr;
        service.play();
        auto player = episodePlayer();
        player->setDuration(duration);
        player->setTime(time);
        sim.drain();
        return player;
    }

    std::shared_ptr<FakeMediaPlayer> episodePlayer() const {
        return std::dynamic_pointer_cast<FakeMediaPlayer>(vemora::PodcastService::shared().player());
    }

    // The eight controls the overlay hides, in the page's order.
    std::vector<double> controlAlphas() const {
        std::vector<double> alphas;
        for (const auto& view : std::vector<std::shared_ptr<platform::View>>{
                 testing_support::outlet<platform::Button>(*page, "playbackButton"),
                 testing_support::outlet<platform::Slider>(*page, "timeSlider"),
                 testing_support::outlet<platform::Button>(*page, "jumpFWButton"),
                 testing_support::outlet<platform::Button>(*page, "jumpBWButton"),
                 testing_support::outlet<platform::Label>(*page, "timeElapsedLabel"),
                 testing_support::outlet<platform::Label>(*page, "timeRemainingLabel"),
                 testing_support::outlet<platform::Button>(*page, "playbackRateButton"),
                 testing_support::outlet<platform::Button>(*page, "sleepTimerButton")}) {
            alphas.push_back(view->alpha());
        }
        return alphas;
    }

    std::vector<Post> takePagePosts() {
        auto taken = std::move(pagePosts);
        pagePosts.clear();
        return taken;
    }

    // The controls shown, as after an episode was chosen in a list, and the fade done.
    void uncover() {
        vemora::notificationCenter().post("showPodcastControls");
        sim.advance(vemora::PodcastNowPlayingVC::kControlsFadeDuration);
    }

    // Presses a button as a finger does.
    void tap(const std::shared_ptr<platform::View>& view) {
        const auto frame = view->convertTo(view->bounds(), nullptr);
        const platform::Point middle{frame.midX(), frame.midY()};
        window->sendTouch(platform::TouchPhase::Began, middle);
        window->sendTouch(platform::TouchPhase::Ended, middle);
    }

    // Opens a sheet with its button and waits until it shows.
    std::shared_ptr<platform::AlertController> openSheet(const std::shared_ptr<platform::Button>& button) {
        tap(button);
        sim.advance(platform::ViewController::kTransitionDuration);
        return std::dynamic_pointer_cast<platform::AlertController>(page->presentedViewController());
    }

    // Opens a sheet, chooses the action of that title and waits until the sheet is gone and the choice is made.
    void choose(const std::shared_ptr<platform::Button>& button, const std::string& title) {
        auto sheet = openSheet(button);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->tapAction(title)) << title;
        sim.advance(platform::ViewController::kTransitionDuration);
        ASSERT_FALSE(page->presentedViewController());
    }

    // The page's view named `name` (its accessibility identifier) as a T, or null.
    template <class T = platform::View>
    std::shared_ptr<T> outlet(const std::string& name) const {
        return testing_support::outlet<T>(*page, name);
    }

    std::shared_ptr<vemora::PodcastNowPlayingVC> page;
    std::shared_ptr<platform::Window> window;
    std::vector<Post> pagePosts;

private:
    std::optional<platform::ObserverToken> token_;
};

}  // namespace podcast_player_testing
