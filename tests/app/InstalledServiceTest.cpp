// A service asked for before the composition installed one stops the program and names the service; nothing is
// made in its place.

#include <gtest/gtest.h>

#include "app/AppState.h"
#include "app/Installed.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "playback/CastSender.h"
#include "ui/ImageLoader.h"

namespace {

// Each block runs in a child process under EXPECT_DEATH. It clears the service with
// install(nullptr) and then uses it, which must abort with the message naming the class. The
// pattern matches anywhere in the output, so the shorter patterns only check the start of the
// message.
TEST(InstalledServiceDeathTest, AServiceAskedForBeforeItIsInstalledStopsTheProgramNamingIt) {
    EXPECT_DEATH(
        {
            vemora::SettingsManager::install(nullptr);
            (void)vemora::SettingsManager::shared();
        },
        "The service SettingsManager was used before the composition installed one");
    EXPECT_DEATH(
        {
            vemora::ChannelManager::install(nullptr);
            (void)vemora::ChannelManager::shared().currentChannel();
        },
        "The service ChannelManager was used before");
    EXPECT_DEATH(
        {
            vemora::AppState::install(nullptr);
            (void)vemora::AppState::shared().isOffline();
        },
        "The service AppState was used before");
    EXPECT_DEATH(
        {
            vemora::ImageCaches::install(nullptr);
            (void)vemora::ImageCaches::shared().images.count();
        },
        "The service ImageCaches was used before");
}

// These clears run in the test process itself, so CastSender and LocationService stay uninstalled
// for the tests that follow. Their readers answer empty instead of stopping the program.
TEST(InstalledService, TheOptionalReadersAnswerNothingWithoutAnInstalledService) {
    vemora::CastSender::install(nullptr);
    EXPECT_FALSE(vemora::CastSender::shared()) << "without a cast context there is no sender";
    vemora::LocationService::install(nullptr);
    EXPECT_FALSE(vemora::LocationService::existingCurrentLocation());
}

// The name is the bare class name, without the namespace.
TEST(InstalledService, TheNameIsTheClassWithoutTheAppsNamespace) {
    EXPECT_EQ(vemora::serviceName<vemora::SettingsManager>(), "SettingsManager");
    EXPECT_EQ(vemora::serviceName<vemora::ImageCaches>(), "ImageCaches");
}

}  // namespace
