/*
 * Reads the demo channels.json from the source tree and checks that Channel::list reads every
 * object in full. That covers ids, names, colours, stored JSON, logos, tabs and streams, recursing
 * into groups. It also checks that the feed covers each tab type, each stream type and quality,
 * both values of each flag, groups with and without a logo, and at least three footprints. The
 * second test gives the read list to a ChannelManager, then checks the main and current channel
 * and the flattened id order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>

#include "app/Configuration.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "support/Simulation.h"
#include "SourcePaths.h"

using platform::Json;
using vemora::Channel;

namespace {

Json readDemoChannels() {
    std::error_code error;
    const auto text = platform::Files::readFile(std::filesystem::path(VEMORA_DEMO_FEEDS) / "channels.json", error);
    EXPECT_TRUE(text) << error.message();
    const auto json = text ? platform::parseJson(*text) : std::nullopt;
    EXPECT_TRUE(json) << "channels.json is not JSON";
    // On a read or parse failure the EXPECTs record it, and an empty array is returned so the
    // caller goes on with zero channels.
    return json.value_or(Json::array());
}

bool onDemoServer(const std::optional<std::string>& address, const std::string& folder) {
    // A missing address fails, and so does one outside the demo server's given folder.
    return address && address->starts_with("http://127.0.0.1:8080/" + folder + "/");
}

// Every object of the feed is read into its channel, with everything it carries.
void expectReadFully(const Json& json, const Channel& channel) {
    SCOPED_TRACE(channel.name);
    EXPECT_EQ(channel.id, json["id"].get<std::int64_t>());
    EXPECT_EQ(channel.name, json["name"].get<std::string>());
    EXPECT_EQ(channel.mainColor, json["mainColor"].get<std::string>());
    ASSERT_TRUE(channel.jsonStringRepresentable);
    EXPECT_EQ(Json::parse(*channel.jsonStringRepresentable), json);
    // Demo image lists always carry both logo addresses, so both must be present and on the demo
    // server.
    if (json.contains("images")) {
        ASSERT_TRUE(channel.logo);
        EXPECT_TRUE(onDemoServer(channel.logo->primary, "images"));
        EXPECT_TRUE(onDemoServer(channel.logo->secondary, "images"));
    }
    if (channel.isGroup) {
        ASSERT_TRUE(channel.channels);
        ASSERT_EQ(channel.channels->size(), json["channels"].size());
        // Members are matched to the JSON by index, so the counts and the order must both agree.
        for (std::size_t i = 0; i < json["channels"].size(); ++i) expectReadFully(json["channels"][i], (*channel.channels)[i]);
        return;
    }
    // A plain demo channel must read every tab and stream. Equal counts mean no entry was
    // rejected.
    ASSERT_TRUE(channel.logo);
    ASSERT_TRUE(channel.tabs && channel.streams);
    ASSERT_EQ(channel.tabs->size(), json["tabs"].size());
    ASSERT_EQ(channel.streams->size(), json["streams"].size());
    // The NowPlaying tab must come first. It is skipped below because it carries no url to check.
    EXPECT_EQ(channel.tabs->front().type, "NowPlaying");
    for (const auto& tab : *channel.tabs) {
        if (tab.type == "NowPlaying") continue;
        // WebView tabs point into "pages" and all other list tabs into "feeds".
        EXPECT_TRUE(tab.type == "WebView" ? onDemoServer(tab.url, "pages") : onDemoServer(tab.url, "feeds")) << tab.title;
        EXPECT_GT(tab.timeout, 0);
        EXPECT_TRUE(tab.miniPlayer);
    }
    for (const auto& stream : *channel.streams) {
        EXPECT_TRUE(onDemoServer(stream.url, "streams"));
        // For example, a stream of type "aac" and quality "high" must end with "-high.aac".
        EXPECT_TRUE(stream.url.ends_with("-" + stream.quality + "." + stream.type)) << stream.url;
    }
}

}  // namespace

TEST(ChannelsDemoFeed, ReadsEveryChannelWithEverythingItCarries) {
    const Json feed = readDemoChannels();
    const auto channels = Channel::list(feed);
    // Equal sizes mean no top-level object was rejected.
    ASSERT_EQ(channels.size(), feed.size());
    for (std::size_t i = 0; i < feed.size(); ++i) expectReadFully(feed[i], channels[i]);

    // The feed shows every kind the app knows: groups with and without logos, local channels with footprints,
    // every tab type, every stream quality in both encodings, and each feature flag both ways.
    std::set<std::string> tabTypes, streamKinds, flags;
    std::set<bool> groupLogos;
    int footprints = 0;
    // Recursion through std::function. Groups are descended into but add no tabs, streams or flags
    // of their own.
    std::function<void(const std::vector<Channel>&)> visit = [&](const std::vector<Channel>& list) {
        for (const auto& channel : list) {
            if (channel.isGroup) {
                groupLogos.insert(channel.logo.has_value());
                visit(*channel.channels);
                continue;
            }
            if (channel.geoFootprint) ++footprints;
            for (const auto& tab : *channel.tabs) tabTypes.insert(tab.type);
            for (const auto& stream : *channel.streams) streamKinds.insert(stream.type + "/" + stream.quality);
            flags.insert(std::string("ads:") + (channel.adsEnabled ? "on" : "off"));
            flags.insert(std::string("live:") + (channel.liveVideoEnabled ? "on" : "off"));
            flags.insert(std::string("meta:") + (channel.metaContentEnabled ? "on" : "off"));
        }
    };
    visit(channels);
    EXPECT_EQ(tabTypes, (std::set<std::string>{"NowPlaying", "News", "History", "List", "Recent", "Videos", "WebView"}));
    EXPECT_EQ(streamKinds, (std::set<std::string>{"aac/high", "aac/medium", "aac/low", "mp3/high", "mp3/medium", "mp3/low"}));
    // Six is three flags, each seen both on and off.
    EXPECT_EQ(flags.size(), 6u);
    EXPECT_EQ(groupLogos, (std::set<bool>{false, true}));
    EXPECT_GE(footprints, 3);
}

TEST(ChannelsDemoFeed, GivesTheAppItsOwnChannel) {
    // The shipped bundle information names the app's channel.
    testing_support::Simulation sim;
    const auto channelId = vemora::Configuration::channelId();
    // The bundle's channel id must be 1 for the main-channel checks below to hold.
    ASSERT_EQ(channelId, 1);
    vemora::ChannelManager catalogue;
    catalogue.setChannels(Channel::list(readDemoChannels()));
    // Lets any queued work finish before the catalogue is queried.
    sim.drain();
    ASSERT_TRUE(catalogue.mainChannel());
    EXPECT_EQ(catalogue.mainChannel()->name, "Vemora");
    EXPECT_EQ(catalogue.currentChannel(), catalogue.mainChannel());
    // Names are unique, so the flat list holds every playable channel.
    const auto flat = catalogue.channelsUngrouped();
    ASSERT_TRUE(flat);
    std::vector<std::int64_t> ids;
    for (const auto& channel : *flat) ids.push_back(channel.id);
    // The exact flattened order is fixed here, so a change in the feed or in the flattening order
    // fails this line.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 11, 12, 13, 14, 5, 21, 22}));
}
