#pragma once
// Stores a settings feed for the playback tests: served by a loopback feed host (which the configuration must
// name as "FeedHost"), read by the settings manager, and waited for.

#include <gtest/gtest.h>

#include <string>

#include "feeds/SettingsManager.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

namespace playback_testing {

inline constexpr const char* kSettingsPath = "/services/appmetacontent.ashx";

// A settings feed with the two required addresses and the `extraKeys` (text of further members, may be empty).
inline void storeSettingsFeed(testing_support::Simulation& sim, testing_support::LoopbackServer& feedHost,
                              const std::string& extraKeys) {
    std::string body = R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"})";
    if (!extraKeys.empty()) body += ", " + extraKeys;
    body += "}";
    feedHost.serve(kSettingsPath, 200, body);
    const auto before = vemora::SettingsManager::shared().appSettings();
    vemora::SettingsManager::shared().fetchSettings();
    ASSERT_TRUE(sim.waitUntil([&] { return vemora::SettingsManager::shared().appSettings() != before; }));
    sim.drain();
}

}  // namespace playback_testing
