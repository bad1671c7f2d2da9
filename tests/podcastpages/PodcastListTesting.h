#pragma once
// The episode lists' test set-up: the players' set-up (scripted players, analytics on and read from the print),
// a phone-sized window, episodes stored in the catalogue, episode files put into the app's podcast folder (and
// taken out again), and one timeline of the analytics events and the posts the lists and the player make.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "playback/AudioServiceFixture.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/Outlets.h"
#include "support/TestServices.h"

namespace podcast_list_testing {

// The posts the timeline keeps.
inline const std::set<std::string>& timelineNames() {
    static const std::set<std::string> names = {
        "setPodcastItem",        "preparePodcastNowPlayingViewUpdate", "togglePlaybackButtonEnabled",
        "togglePlaybackButton",  "toggleCarmodePlaybackButton",        "toggleAudioClipPlaybackButton",
        "showPodcastControls",   "moveToPage",                         "toggleMiniPlayer",
        "adjustViewHeight",      "reloadDownloadedItemsList",
    };
    return names;
}

// A timeline entry: the post's name, and its dictionary when it has one.
inline std::string entry(const std::string& name, const platform::Dictionary& userInfo = {}) {
    return userInfo.empty() ? name : name + " " + platform::Value(userInfo).description();
}

// An episode of the test podcast: its address on the test host and a short description.
inline vemora::PodcastItem episode(std::int64_t id, std::string description = "Om episoden.") {
    vemora::PodcastItem item;
    item.id = id;
    item.title = "Episode " + std::to_string(id);
    item.description = std::move(description);
    item.url = "https://pod.test/" + std::to_string(id) + ".mp3";
    item.duration = 600;
    return item;
}

inline std::vector<vemora::PodcastItem> episodes(std::int64_t first, std::size_t count) {
    std::vector<vemora::PodcastItem> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(episode(first + static_cast<std::int64_t>(i)));
    return made;
}

class PodcastListTest : public playback_testing::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        sim.drain();
        timelineToken_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            if (!timelineNames().contains(posted.name)) return;
            catchUpWithAnalytics();
            timeline.push_back(entry(posted.name, posted.userInfo));
        });
    }

    void TearDown() override {
        vemora::notificationCenter().removeObserver(*timelineToken_);
        for (const auto& file : files_) std::filesystem::remove(file);
        pages_.clear();
        window.reset();
        // A presentation or dismissal still under way holds its screens until it ends: it ends now, so that no
        // page of this test outlives it and hears the next test's posts.
        sim.advance(platform::ViewController::kTransitionDuration);
        vemora::PodcastService::shared().stop();
        testing_support::freshPodcastPlayer();
        sim.drain();
        PlaybackTest::TearDown();
    }

    // Stores `items` as the podcast's episode list, as the episodes feed does, and lets its posts arrive; the
    // timeline starts afresh.
    void storeEpisodes(std::vector<vemora::PodcastItem> items) {
        vemora::PodcastManager::shared().storeLoadedPodcastItems(std::move(items));
        sim.drain();
        clearTimeline();
    }

    // Puts the episode's file into the podcast folder.
    std::filesystem::path storeFile(const vemora::PodcastItem& item) {
        const std::filesystem::path path =
            vemora::FileManager::shared().folderPath() + vemora::FileManager::fileName(item);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "ID3";
        files_.push_back(path);
        return path;
    }

    // A page shown as the window's root, laid out at the window's size.
    template <class Page>
    std::shared_ptr<Page> showPage() {
        auto page = std::make_shared<Page>(testing_support::screenServices());
        window->setRootViewController(page);
        pages_.push_back(page);
        sim.drain();
        layout(*page);
        return page;
    }

    // The pages shown so far go, with their observers.
    void dropPages() {
        window->setRootViewController(nullptr);
        pages_.clear();
        sim.drain();
    }

    // The page's table of episodes.
    static std::shared_ptr<platform::TableView> table(platform::ViewController& page) {
        return testing_support::outlet<platform::TableView>(page, "podcastItemsTable");
    }

    template <class Page>
    static void layout(Page& page) {
        page.view()->setFrame({0, 0, 390, 844});
        page.view()->layoutIfNeeded();
        table(page)->layoutIfNeeded();
    }

    template <class Cell, class Page>
    static std::shared_ptr<Cell> cell(Page& page, std::size_t row) {
        return std::dynamic_pointer_cast<Cell>(table(page)->cellForRow(platform::IndexPath::forRow(row)));
    }

    template <class Page>
    static void select(Page& page, std::size_t row) {
        page.didSelectRow(*table(page), platform::IndexPath::forRow(row));
    }

    std::shared_ptr<playback_testing::FakeMediaPlayer> episodePlayer() const {
        return std::dynamic_pointer_cast<playback_testing::FakeMediaPlayer>(vemora::PodcastService::shared().player());
    }

    // The timeline so far (analytics events as "analytics <action>"); forgets it.
    std::vector<std::string> takeTimeline() {
        catchUpWithAnalytics();
        auto taken = std::move(timeline);
        timeline.clear();
        return taken;
    }

    void clearTimeline() {
        catchUpWithAnalytics();
        timeline.clear();
    }

    std::shared_ptr<platform::Window> window;
    std::vector<std::string> timeline;

private:
    // Adds the analytics events printed since the last look.
    void catchUpWithAnalytics() {
        const auto lines = log.lines();
        if (lines.size() < seenLines_) seenLines_ = 0;
        const std::string marker = "Category 'podcast' with action '";
        for (std::size_t i = seenLines_; i < lines.size(); ++i) {
            const auto& line = lines[i];
            if (line.rfind(marker, 0) != 0) continue;
            const auto end = line.find('\'', marker.size());
            timeline.push_back("analytics " + line.substr(marker.size(), end - marker.size()));
        }
        seenLines_ = lines.size();
    }

    std::optional<platform::ObserverToken> timelineToken_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::shared_ptr<platform::ViewController>> pages_;
    std::size_t seenLines_ = 0;
};

}  // namespace podcast_list_testing
