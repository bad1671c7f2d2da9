/*
 * Loads demo feeds from the source tree with the demo broadcaster's addresses moved to the closed
 * test address, and stores the demo channel list straight into the channel catalogue.
 */
#include "shell/ShellFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SourcePaths.h"
#include "platform/foundation/JSON.h"

namespace shell_testing {

std::string readDemoFeed(const std::string& name) {
    std::ifstream in(std::filesystem::path(VEMORA_DEMO_FEEDS) / name);
    std::stringstream text;
    text << in.rdbuf();
    return replaceAll(text.str(), "http://127.0.0.1:8080", testing_support::TestSettings::closedAddress());
}

void ShellFixture::storeDemoChannels() {
    const auto json = platform::parseJson(readDemoFeed("channels.json"));
    ASSERT_TRUE(json);
    vemora::ChannelManager::shared().setChannels(vemora::Channel::list(*json));
    // Runs the main-queue work the store queued, so the catalogue is settled before the test reads
    // it.
    simulation.drain();
}

}  // namespace shell_testing
