#pragma once
// The radio page in the screens as the program builds them: the demo's settings (as the test serves them) and
// channels, a channel's pages shown without starting the radio, and the listener starting it from the page, its
// stream a scripted stream player.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/ui/Button.h"
#include "playback/AudioService.h"
#include "shell/ProgramScreensFixture.h"
#include "support/FakePlayers.h"
#include "support/Outlets.h"
#include "support/TestServices.h"

namespace now_playing_testing {

class RadioPageScreensFixture : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
    }

    void TearDown() override {
        vemora::AudioService::shared().stop();
        page.reset();
        ProgramScreensFixture::TearDown();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }

    // Stores the served settings and the demo channels, then shows channel `channelId`'s pages without starting
    // the radio; `page` is its radio page.
    void showChannel(std::int64_t channelId) {
        storeSettings();
        start(false);
        content->startup().appIsReady = true;
        storeDemoChannels();
        vemora::notificationCenter().post("setChannel", nullptr, platform::Dictionary{{"channelId", channelId}});
        simulation.advance(1.0);
        window->layoutIfNeeded();
        page = std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
        ASSERT_TRUE(page);
    }

    // The listener starts the radio from the page; its stream plays.
    void startRadio() {
        tap(*outlet<platform::Button>("playbackButton"));
        stream = players.lastStreamPlayer();
        ASSERT_TRUE(stream);
        stream->moveTo(platform::StreamPlayerState::playing);
        simulation.advance(1.0);
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
    }

    template <class T = platform::View>
    std::shared_ptr<T> outlet(const std::string& name) const {
        return testing_support::outlet<T>(*page, name);
    }

    testing_support::FakePlayers players;
    std::shared_ptr<vemora::NowPlayingVC> page;
    std::shared_ptr<testing_support::FakeStreamPlayer> stream;
};

}  // namespace now_playing_testing
