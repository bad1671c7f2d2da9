#pragma once
// The radio page's test set-up: the page as the root of a shown phone-sized window under simulation, with
// helpers to put an element on air, play or stop the radio, record posts and tap views.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "cloud/FavoriteManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "playback/AudioService.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/Outlets.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/UsageLog.h"
#include "ui/ImageLoader.h"
#include "ui/WebBrowserViewController.h"

namespace now_playing_testing {

// An element with the given texts; other fields missing.
inline vemora::OnairElement element(std::optional<std::string> title, std::optional<std::string> subtitle) {
    vemora::OnairElement made;
    made.title = std::move(title);
    made.subtitle = std::move(subtitle);
    return made;
}

// An opaque image of `width` x `height` points at scale 1, filled with one colour (ARGB).
inline std::shared_ptr<const platform::Image> artwork(int width, int height, std::uint32_t argb = 0xFF3A6EA5) {
    return std::make_shared<platform::Image>(width, height, 1.0,
                                             std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb));
}

inline bool sameImage(const std::shared_ptr<const platform::Image>& a, const std::shared_ptr<const platform::Image>& b) {
    if (!a || !b) return a == b;
    return a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() && a->pixels() == b->pixels();
}

// Records the posts of some names on the default centre, in order, with their dictionaries.
class PostRecorder {
public:
    explicit PostRecorder(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const platform::PostedNotification& n) { posts.push_back(n); }));
        }
    }
    ~PostRecorder() {
        for (const auto& token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& post : posts) result.push_back(post.name);
        return result;
    }
    std::vector<platform::PostedNotification> posts;

private:
    std::vector<platform::ObserverToken> tokens_;
};

class NowPlayingTest : public ::testing::Test {
protected:
    // The window's size; the screen's width is the phone's.
    virtual platform::Rect windowFrame() const { return {0, 0, 390, 844}; }

    void SetUp() override {
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        vemora::UsageLog::Dependencies usageLog;
        usageLog.keychainFile = folder / "Keychain.json";
        testing_support::freshUsageLog(std::make_shared<vemora::UsageLog>(std::move(usageLog)));
        testing_support::freshAppState();
        vemora::clearOnairElements();
        testing_support::freshRadio();
        vemora::FavoriteManager::shared().setFavorites(std::nullopt);
        vemora::ImageCaches::shared().images.removeAllObjects();
        window = std::make_shared<platform::Window>(windowFrame());
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        sim.drain();
    }

    void TearDown() override {
        window.reset();
        page.reset();
        sim.drain();
        vemora::clearOnairElements();
        testing_support::freshRadio();
        testing_support::freshAudioSession();
        vemora::FavoriteManager::shared().setFavorites(std::nullopt);
        vemora::ChannelManager::shared().setCurrentChannel(-1);
        vemora::ChannelManager::shared().setMainChannel(-1);
        vemora::ImageCaches::shared().images.removeAllObjects();
        testing_support::freshAppState();
        sim.drain();
    }

    static void post(const std::string& name, platform::Dictionary userInfo = {}) {
        vemora::notificationCenter().post(name, nullptr, std::move(userInfo));
    }

    // Makes `made` the element on air and announces it; runs what the page queued.
    void announce(const vemora::OnairElement& made) {
        made.setAsCurrent();
        post("updateNowPlaying");
        sim.drain();
    }

    // Channel 42, "Vemora P1", is the only channel, the current one and a favourite.
    void favouriteCurrentChannel() {
        vemora::Channel channel;
        channel.id = 42;
        channel.name = "Vemora P1";
        vemora::ChannelManager::shared().setChannels({channel});
        vemora::ChannelManager::shared().setCurrentChannel(42);
        vemora::FavoriteManager::shared().setFavorites(
            std::vector<vemora::Favorite>{{42, "Vemora P1", std::nullopt, vemora::FavoriteGroup::channel}});
        sim.drain();
    }

    // The live radio plays (or only buffers) through a scripted player.
    void radio(platform::StreamPlayerState state) {
        auto player = std::make_shared<testing_support::FakeStreamPlayer>();
        player->moveTo(state);
        vemora::AudioService::shared().setPlayerForTesting(player);
        sim.drain();
    }
    void radioStopped() {
        testing_support::freshRadio();
        sim.drain();
    }

    // A touch down and up at the centre of `view` (or at `offset` from its top left), through the window.
    void tap(const platform::View& view, std::optional<platform::Point> offset = std::nullopt) {
        const platform::Point local = offset ? *offset : view.bounds().center();
        const auto at = view.convertTo(local, nullptr);
        window->sendTouch(platform::TouchPhase::Began, at);
        window->sendTouch(platform::TouchPhase::Ended, at);
        sim.drain();
    }

    // The in-app browser the page presents, or null.
    std::shared_ptr<vemora::WebBrowserViewController> browser() const {
        return std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController());
    }

    double now() const { return platform::Clock::current().monotonicNow(); }

    // The page's view named `name` (its accessibility identifier) as a T, or null.
    template <class T = platform::View>
    std::shared_ptr<T> outlet(const std::string& name) const {
        return testing_support::outlet<T>(*page, name);
    }

    // The page's constraint named `name` (its identifier), or null.
    std::shared_ptr<platform::LayoutConstraint> constraint(const std::string& name) const {
        return testing_support::namedConstraint(*page, name);
    }

    testing_support::Simulation sim;
    testing_support::LogCapture quiet;
    testing_support::TempFolder folder;
    std::shared_ptr<vemora::NowPlayingVC> page =
        std::make_shared<vemora::NowPlayingVC>(testing_support::screenServices());
    std::shared_ptr<platform::Window> window;
};

}  // namespace now_playing_testing
