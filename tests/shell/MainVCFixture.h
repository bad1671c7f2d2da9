#pragma once
// The root screen in a window of its own, with the side menu and without the content container (its scene is
// not registered), the demo settings stored (analytics and the usage log on) and channels 1 (the main channel,
// current) and 5; touches are sent through the window as a finger's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "menu/SidebarVC.h"
#include "platform/ui/Window.h"
#include "shell/MainVC.h"
#include "support/Outlets.h"
#include "support/ProcessAnalytics.h"
#include "support/ProgramLaunch.h"
#include "ShellFixture.h"
#include "support/TestServices.h"

namespace shell_testing {

class MainVCFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        serveDemoFeeds();
        storeSettings();
        // Launched as the program launches: the analytics' launch events go out with the channels, before the
        // screen's events.
        testing_support::launchProgram();
        storeChannels();
        auto& storyboard = platform::Storyboard::main();
        vemora::MainVC::registerScene(storyboard, testing_support::screenServices());
        vemora::SidebarVC::registerScene(storyboard, testing_support::screenServices());
        main = std::dynamic_pointer_cast<vemora::MainVC>(
            storyboard.instantiateViewController(vemora::MainVC::kStoryboardIdentifier));
        ASSERT_TRUE(main);
        window->setRootViewController(main);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        simulation.drain();
        clearPosts();
        forgetAnalyticsEvents();
    }

    void TearDown() override {
        simulation.advance(20);
        main.reset();
        window.reset();
        ShellFixture::TearDown();
    }

    // Channel 1 ("#D7263D", the main and current channel) and channel 5.
    void storeChannels() {
        vemora::Channel one;
        one.id = 1;
        one.name = "En";
        one.mainColor = "#D7263D";
        vemora::Channel five;
        five.id = 5;
        five.name = "Fem";
        vemora::ChannelManager::shared().setChannels({one, five});
        vemora::ChannelManager::shared().setCurrentChannel(1);
        simulation.drain();
    }

    // The root screen's view named `name`, as the automation finds it.
    template <class T = platform::View>
    std::shared_ptr<T> mainView(const std::string& name) const { return testing_support::outlet<T>(*main, name); }
    double offset() const { return mainView<platform::ScrollView>("mainScrollView")->contentOffset().x; }
    double dragWidth() const { return mainView("dragView")->frame().size.width; }

    // A finger down at `from`, moved through `to` one step each `step` seconds, lifted at the last point.
    void drag(platform::Point from, const std::vector<platform::Point>& to, double step = 0.02) {
        window->sendTouch(platform::TouchPhase::Began, from);
        for (const auto& point : to) {
            simulation.advance(step);
            window->sendTouch(platform::TouchPhase::Moved, point);
        }
        window->sendTouch(platform::TouchPhase::Ended, to.empty() ? from : to.back());
    }
    void tap(platform::Point at) {
        window->sendTouch(platform::TouchPhase::Began, at);
        window->sendTouch(platform::TouchPhase::Ended, at);
    }

    // Analytics events sent since the test began ("category/action"), once the tracker handed them over.
    std::vector<std::string> analyticsEvents() {
        auto& analytics = testing_support::ProcessAnalytics::shared();
        simulation.drain();
        analytics.tracker->dispatch();
        EXPECT_TRUE(simulation.waitUntil([&] { return analytics.tracker->pendingHitCount() == 0; }));
        std::vector<std::string> events;
        const auto hits = analytics.collector.acceptedHits();
        for (std::size_t i = firstHit_; i < hits.size(); ++i) {
            if (hits[i].at("t") == "event") events.push_back(hits[i].at("ec") + "/" + hits[i].at("ea"));
        }
        return events;
    }
    // Later calls of analyticsEvents() leave out what was sent so far.
    void forgetAnalyticsEvents() {
        (void)analyticsEvents();
        firstHit_ = testing_support::ProcessAnalytics::shared().collector.acceptedHits().size();
    }

    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
    std::shared_ptr<vemora::MainVC> main;

private:
    std::size_t firstHit_ = 0;
};

}  // namespace shell_testing
