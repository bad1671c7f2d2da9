#pragma once
// The list pages' test set-up: list pages in a shown phone-sized window under simulation, their feeds and
// images on a loopback server, every media player a scripted one, and channels 1 and 2 with 1 current.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SourcePaths.h"
#include "support/TestServices.h"
#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "playback/AudioClipService.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/Fixtures.h"
#include "tabs/HistoryCell.h"
#include "tabs/ListCellMaster.h"
#include "tabs/ListVC.h"
#include "tabs/NewsCell.h"
#include "ui/ImageLoader.h"

namespace list_testing {

// The image loader the screens hand their rows.
inline vemora::ImageLoader images() { return vemora::screenImageLoader(testing_support::screenServices()); }


// One feed element as JSON: a title and whatever else is given.
struct Item {
    std::string title = "Element";
    std::optional<std::string> subtitle = std::nullopt;
    std::optional<std::string> url = std::nullopt;
    std::optional<std::string> image = std::nullopt;
    std::optional<std::string> audio = std::nullopt;
    std::optional<int> duration = std::nullopt;
    std::optional<std::string> video = std::nullopt;
    std::optional<int> sponsors = std::nullopt;

    platform::Json json() const {
        platform::Json j = {{"title", title}};
        if (subtitle) j["subTitle"] = *subtitle;
        if (url) j["url"] = *url;
        if (image) j["image"] = {{"url", *image}};
        if (audio) {
            j["audio"] = {{"url", *audio}};
            if (duration) j["audio"]["duration"] = *duration;
        }
        if (video) j["video"] = {{"url", *video}};
        if (sponsors) {
            j["sponsors"] = platform::Json::array();
            for (int i = 0; i < *sponsors; ++i) {
                j["sponsors"].push_back({{"name", "S" + std::to_string(i)},
                                         {"url", "https://sponsor.test/" + std::to_string(i)},
                                         {"image", {{"url", "https://sponsor.test/logo" + std::to_string(i) + ".png"}}},
                                         {"text", "Text " + std::to_string(i)}});
            }
        }
        return j;
    }
    vemora::Element element() const { return *vemora::Element::init(json()); }
};

inline std::string feed(const std::vector<Item>& items) {
    platform::Json array = platform::Json::array();
    for (const auto& item : items) array.push_back(item.json());
    return array.dump();
}

inline vemora::Tab tab(const std::string& type, std::optional<std::string> url, double timeout = 300) {
    vemora::Tab made;
    made.title = type;
    made.type = type;
    made.url = std::move(url);
    made.timeout = timeout;
    return made;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        vemora::ImageCaches::shared().images.removeAllObjects();
        vemora::Channel a;
        a.id = 1;
        a.name = "Kanal A";
        vemora::Channel b;
        b.id = 2;
        b.name = "Kanal B";
        vemora::ChannelManager::shared().setChannels({a, b});
        vemora::ChannelManager::shared().setCurrentChannel(1);
        sim.clock().setWallTime(800000000);
        window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        sim.drain();
    }

    void TearDown() override {
        pages.clear();
        window.reset();
        // A presentation or dismissal still under way holds its screens until it ends: it ends now, so that no
        // page of this test outlives it and hears the next test's posts.
        sim.advance(platform::ViewController::kTransitionDuration);
        vemora::AudioClipService::shared().releasePlayer();
        vemora::ChannelManager::shared().setCurrentChannel(-1);
        vemora::ImageCaches::shared().images.removeAllObjects();
        sim.drain();
    }

    // A page of `tab` at `index`, its view loaded and shown in the window (the first as the root, others in
    // front of it).
    std::shared_ptr<vemora::ListVC> makePage(const vemora::Tab& shown, std::int64_t index = 0) {
        auto page = std::make_shared<vemora::ListVC>(testing_support::screenServices());
        page->setTab(shown);
        page->setTabIndex(index);
        if (pages.empty()) {
            window->setRootViewController(page);
        } else {
            page->loadViewIfNeeded();
        }
        pages.push_back(page);
        sim.drain();
        layout(*page);
        return page;
    }

    static void post(const std::string& name, platform::Dictionary userInfo = {}) {
        vemora::notificationCenter().post(name, nullptr, std::move(userInfo));
    }
    static void postWithoutInfo(const std::string& name) { vemora::notificationCenter().post(name); }

    // "updateView" for page `index`, then the load it may start runs to its end.
    void show(std::int64_t index = 0) {
        post("updateView", platform::Dictionary{{"tabIndex", index}});
        settle();
    }
    // Runs the queues until no page's load is pending, then lays the pages out.
    void settle() {
        sim.drain();
        ASSERT_TRUE(sim.waitUntil([&] {
            for (const auto& page : pages) {
                if (page->spinner()->isAnimating()) return false;
            }
            return true;
        }));
        sim.drain();
        for (const auto& page : pages) layout(*page);
    }
    static void layout(vemora::ListVC& page) {
        page.view()->setFrame({0, 0, 390, 844});
        page.view()->layoutIfNeeded();
        page.itemsTableView()->layoutIfNeeded();
    }

    // The cell at `row` of `page` as `Cell`, or null.
    template <class Cell>
    static std::shared_ptr<Cell> cell(vemora::ListVC& page, std::size_t row) {
        return std::dynamic_pointer_cast<Cell>(page.itemsTableView()->cellForRow(platform::IndexPath::forRow(row)));
    }
    static void select(vemora::ListVC& page, std::size_t row) {
        page.didSelectRow(*page.itemsTableView(), platform::IndexPath::forRow(row));
    }
    static bool shows(const platform::ImageView& view, const char* asset) {
        return view.image() && view.image() == platform::Image::named(asset);
    }
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }

    testing_support::Simulation sim;
    testing_support::LogCapture quiet;
    testing_support::TempFolder folder;
    testing_support::FakePlayers players;
    testing_support::LoopbackServer server;
    std::shared_ptr<platform::Window> window;
    std::vector<std::shared_ptr<vemora::ListVC>> pages;
};

}  // namespace list_testing
