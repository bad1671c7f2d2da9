/*
 * Builds the content container from the main storyboard, with its scenes registered against the
 * test services, puts it in a 390 by 844 key window, and marks first setup done and the app ready
 * without running the start-up sequence. Tests then fill the shared channel and podcast managers,
 * post setChannel, and read back page titles, tab indices, the mini-player constraint and the last
 * posted notifications. TearDown stops audio and drains the simulation before releasing the
 * container and window, then resets the radio, podcast player, podcasts and settings so each test
 * starts from empty shared state.
 */
#pragma once
// The content container on screen in a window, without its start-up sequence: channel 1 (the main channel) and
// channel 2 with the tabs a test gives, two podcasts, the players faked, and the app ready.

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "feeds/Podcast.h"
#include "feeds/UserSetting.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/ui/Window.h"
#include "playback/AudioService.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/ContentVC.h"
#include "support/FakePlayers.h"
#include "support/Outlets.h"
#include "support/TestServices.h"
#include "tabs/ListVC.h"
#include "tabs/WebViewVC.h"

namespace shell_testing {

// The default url is a loopback address on port 1; passing std::nullopt gives a tab without an
// address.
inline vemora::Tab tab(std::string type, std::string title, std::optional<std::string> url = "http://127.0.0.1:1/feed",
        bool miniPlayer = false) {
    vemora::Tab t;
    t.type = std::move(type);
    t.title = std::move(title);
    t.url = std::move(url);
    t.miniPlayer = miniPlayer;
    return t;
}

// Tries list, web and now-playing pages in that order; any other page gives std::nullopt, which
// tabIndices reports as -1.
inline std::optional<std::int64_t> tabIndexOf(const std::shared_ptr<platform::ViewController>& page) {
    if (auto list = std::dynamic_pointer_cast<vemora::ListVC>(page)) return list->tabIndex();
    if (auto web = std::dynamic_pointer_cast<vemora::WebViewVC>(page)) return web->tabIndex();
    if (auto nowPlaying = std::dynamic_pointer_cast<vemora::NowPlayingVC>(page)) return nowPlaying->tabIndex();
    return std::nullopt;
}

class ContentFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        testing_support::freshRadio();
        testing_support::freshPodcastPlayer();
        // User settings are in place before any scene is instantiated, and TearDown clears them to
        // an empty list.
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        auto& storyboard = platform::Storyboard::main();
        vemora::ContentVC::registerScenes(storyboard, testing_support::screenServices());
        vemora::NowPlayingVC::registerScene(storyboard, testing_support::screenServices());
        vemora::ListVC::registerScene(storyboard, testing_support::screenServices());
        vemora::WebViewVC::registerScene(storyboard, testing_support::screenServices());
        content = std::dynamic_pointer_cast<vemora::ContentVC>(storyboard.instantiateViewController(vemora::ContentVC::kStoryboardIdentifier));
        ASSERT_TRUE(content);
        // On screen without the start-up sequence: the tests drive the container's handlers themselves.
        content->loadViewIfNeeded();
        content->setFirstSetupDoneForTesting();
        window->addSubview(content->view());
        window->layoutIfNeeded();
        // Marking the app ready by hand stands in for the start-up sequence, which never runs
        // here.
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        // Audio is stopped and pending simulation work drained while the container and window
        // still exist, so queued work runs before they are released.
        vemora::AudioService::shared().stop();
        simulation.drain();
        content.reset();
        window.reset();
        testing_support::freshRadio();
        testing_support::freshPodcastPlayer();
        // Stores an empty podcast list and ignores the completion's result.
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{}, [](bool) {});
        vemora::SettingsManager::shared().setUserSettings({});
        ShellFixture::TearDown();
    }

    // Channel 1 (the main channel) with `tabs`, and channel 2 with `otherTabs`; channel 1 current.
    void storeChannel(std::optional<std::vector<vemora::Tab>> tabs, std::optional<std::vector<vemora::Tab>> otherTabs = std::nullopt) {
        vemora::Channel one;
        one.id = 1;
        one.name = "En";
        one.mainColor = "#d7263d";
        one.tabs = std::move(tabs);
        vemora::Channel two;
        two.id = 2;
        two.name = "To";
        two.mainColor = "#2e4087";
        two.tabs = std::move(otherTabs);
        // Each channel gets one aac stream on its own server path, /stream/1 or /stream/2, so a
        // test can tell which channel's stream was requested.
        one.streams = std::vector<vemora::Stream>{{"aac", "low", server.url("/stream/1")}};
        two.streams = std::vector<vemora::Stream>{{"aac", "low", server.url("/stream/2")}};
        vemora::ChannelManager::shared().setChannels({one, two});
        // Draining first lets the managers post what storing triggers, and clearPosts then drops
        // those posts so a test sees only its own.
        simulation.drain();
        clearPosts();
    }

    // Posted with no sender; the default userInfo is empty.
    void setChannel(platform::Dictionary userInfo = {}) {
        vemora::notificationCenter().post("setChannel", nullptr, std::move(userInfo));
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> names;
        // A page without a title is listed as "?".
        for (const auto& page : content->pageMenu()->controllerArray()) names.push_back(page->title().value_or("?"));
        return names;
    }
    std::vector<std::int64_t> tabIndices() const {
        std::vector<std::int64_t> indices;
        for (const auto& page : content->pageMenu()->controllerArray()) indices.push_back(tabIndexOf(page).value_or(-1));
        return indices;
    }
    std::size_t pageMenuChildren() const {
        std::size_t count = 0;
        // Counts only the container's children that cast to vemora::Fanrull.
        for (const auto& child : content->children()) count += std::dynamic_pointer_cast<vemora::Fanrull>(child) ? 1 : 0;
        return count;
    }
    bool stripOnScreen() const {
        // The strip counts as on screen only when the constraint's constant is exactly 0.
        return testing_support::namedConstraint(*content, "miniPlayerBottomConstraint")->constant() == 0;
    }
    std::optional<platform::Value> lastValue(const std::string& name, const std::string& key) const {
        const auto post = lastPost(name);
        // Gives std::nullopt both when nothing by that name was posted and when the last post
        // lacks the key.
        if (!post) return std::nullopt;
        const auto found = post->notification.userInfo.find(key);
        if (found == post->notification.userInfo.end()) return std::nullopt;
        return found->second;
    }

    void storePodcasts() {
        vemora::Podcast first;
        first.id = 12;
        first.title = "Morgenpraten";
        vemora::Podcast second;
        second.id = 13;
        second.title = "Kveldsprat";
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{first, second}, [](bool) {});
        simulation.drain();
    }

    testing_support::FakePlayers players;
    // Each fixture instance gets its own window, made key and visible before SetUp adds the
    // container's view.
    std::shared_ptr<platform::Window> window = [] {
        auto w = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
        w->makeKeyAndVisible();
        return w;
    }();
    std::shared_ptr<vemora::ContentVC> content;
};

}  // namespace shell_testing
