/*
 * Tests how a channel is read from the feed and fetched. Channel::init is checked one key at a
 * time. Logo, Tab and Stream are checked on their own and inside a channel, and Channel::list is
 * checked for nested groups. Each read channel must keep its whole object as compact JSON. The
 * fetch tests call Channel::fetch against a loopback server under a simulation, with a shared
 * LastFeedText that carries the last body between calls. The callback must run exactly once, on
 * the URL session's delegate queue. An unchanged body gives nullopt, and a refused connection
 * gives no callback at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Channel.h"
#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSON.h"
#include "platform/net/URLSession.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Json;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::Channel;
using vemora::Logo;
using vemora::Stream;
using vemora::Tab;

namespace {

Json parse(const std::string& text) { return Json::parse(text); }

// What a plain channel with an empty "images" list reads as.
Channel plain(std::int64_t id, std::string name) {
    Channel channel;
    channel.id = id;
    channel.name = std::move(name);
    // "#000000" is what the reader gives when "mainColor" is missing or not text, as the null and
    // 255 cases below expect.
    channel.mainColor = "#000000";
    // An empty "images" list gives a Logo with both addresses empty, not a missing logo. Group
    // cases reset this when they carry no images.
    channel.logo = Logo{};
    return channel;
}

// Takes the channel by value and returns the changed copy, so the shared base `a` stays unchanged
// for the other cases.
Channel with(Channel channel, const std::function<void(Channel&)>& change) {
    change(channel);
    return channel;
}

// The channel as read, without its JSON text (checked on its own below), members included.
std::optional<Channel> readWithoutText(const std::string& text) {
    auto channel = Channel::init(parse(text));
    // A rejected object returns nullopt unchanged, so it compares directly against the expected
    // nullopt.
    if (!channel) return channel;
    // Held in a std::function and captured by reference so the lambda can call itself. This clears
    // the text of members of members at any depth.
    std::function<void(Channel&)> strip = [&](Channel& c) {
        c.jsonStringRepresentable.reset();
        if (c.channels) {
            for (auto& member : *c.channels) strip(member);
        }
    };
    strip(*channel);
    return channel;
}

// Keeps the read order, so the comparisons check order as well as membership.
std::vector<std::int64_t> ids(const std::vector<Channel>& channels) {
    std::vector<std::int64_t> result;
    for (const auto& channel : channels) result.push_back(channel.id);
    return result;
}

}  // namespace

TEST(ChannelReader, ReadsEachKeyByTheFeedRule) {
    struct Case {
        const char* json;
        std::optional<Channel> expected;
    };
    const Channel a = plain(1, "A");
    // Some traces from the cases: 2.9 gives 2 and -2.9 gives -2, so fractions are cut toward zero.
    // 9007199254740993 is one above 2^53, so it must come through exactly and not pass through a
    // double. The key "ID" is not "id". An "isGroup" of 0.5 counts as true, and
    // "metaContentEnabled" of -0.5 counts as true, while 0 counts as false. A list key holding any
    // non-object entry is dropped entirely: "tabs":[{…},"x"] leaves tabs unset rather than keeping
    // the good entry.
    const Case cases[] = {
        {R"({"id":1,"name":"A","images":[]})", a},
        // The id: a whole number, a fraction cut toward zero, a Bool as a number; never text or null.
        {R"({"id":2.9,"name":"A","images":[]})", plain(2, "A")},
        {R"({"id":-2.9,"name":"A","images":[]})", plain(-2, "A")},
        {R"({"id":true,"name":"A","images":[]})", plain(1, "A")},
        {R"({"id":9007199254740993,"name":"A","images":[]})", plain(9007199254740993, "A")},
        {R"({"id":"1","name":"A","images":[]})", std::nullopt},
        {R"({"id":null,"name":"A","images":[]})", std::nullopt},
        {R"({"name":"A","images":[]})", std::nullopt},
        {R"({"ID":1,"name":"A","images":[]})", std::nullopt},
        // The name: text only.
        {R"({"id":1,"images":[]})", std::nullopt},
        {R"({"id":1,"name":7,"images":[]})", std::nullopt},
        {R"({"id":1,"name":null,"images":[]})", std::nullopt},
        {R"({"id":1,"name":"","images":[]})", plain(1, "")},
        // A plain channel needs an "images" list of objects; a group does not.
        {R"({"id":1,"name":"A"})", std::nullopt},
        {R"({"id":1,"name":"A","images":null})", std::nullopt},
        {R"({"id":1,"name":"A","images":{"type":"LogoPrimary","url":"p"}})", std::nullopt},
        {R"({"id":1,"name":"A","images":[{"type":"LogoPrimary","url":"p"},"q"]})", std::nullopt},
        {R"({"id":1,"name":"A","isGroup":false})", std::nullopt},
        {R"({"id":1,"name":"A","isGroup":true})", with(a, [](Channel& c) { c.isGroup = true; c.logo.reset(); })},
        {R"({"id":1,"name":"A","isGroup":1})", with(a, [](Channel& c) { c.isGroup = true; c.logo.reset(); })},
        {R"({"id":1,"name":"A","isGroup":0.5})", with(a, [](Channel& c) { c.isGroup = true; c.logo.reset(); })},
        // "isGroup" as text counts as missing: a plain channel, which then needs its images.
        {R"({"id":1,"name":"A","isGroup":"true"})", std::nullopt},
        {R"({"id":1,"name":"A","isGroup":"true","images":[]})", a},
        {R"({"id":1,"name":"A","isGroup":true,"images":[{"type":"LogoPrimary","url":"p"}]})",
         with(a, [](Channel& c) { c.isGroup = true; c.logo = Logo{"p", std::nullopt}; })},
        // The colour falls back to the app's tint text.
        {R"({"id":1,"name":"A","images":[],"mainColor":"#E4002B"})", with(a, [](Channel& c) { c.mainColor = "#E4002B"; })},
        {R"({"id":1,"name":"A","images":[],"mainColor":null})", a},
        {R"({"id":1,"name":"A","images":[],"mainColor":255})", a},
        {R"({"id":1,"name":"A","images":[],"geoFootprint":"59.9 10.7, 60.1 10.9"})",
         with(a, [](Channel& c) { c.geoFootprint = "59.9 10.7, 60.1 10.9"; })},
        {R"({"id":1,"name":"A","images":[],"geoFootprint":[59.9,10.7]})", a},
        // Flags take Bools and numbers, never text.
        {R"({"id":1,"name":"A","images":[],"adsEnabled":true,"liveVideoEnabled":1,"metaContentEnabled":-0.5})",
         with(a, [](Channel& c) { c.adsEnabled = c.liveVideoEnabled = c.metaContentEnabled = true; })},
        {R"({"id":1,"name":"A","images":[],"adsEnabled":"true","liveVideoEnabled":0,"metaContentEnabled":null})", a},
        // A list key counts only as an array of objects; an empty array is an empty list, not a missing one.
        {R"({"id":1,"name":"A","images":[],"tabs":[],"streams":[],"channels":[]})",
         with(a, [](Channel& c) { c.tabs.emplace(); c.streams.emplace(); c.channels.emplace(); })},
        {R"({"id":1,"name":"A","images":[],"tabs":[{"title":"T","type":"News"},"x"],"streams":[[]],"channels":[1]})",
         a},
        {R"({"id":1,"name":"A","images":[],"tabs":{"title":"T","type":"News"}})", a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Compared without the stored JSON text, because the expected channels carry none.
        // SCOPED_TRACE names the failing input.
        EXPECT_EQ(readWithoutText(c.json), c.expected);
    }
}

TEST(ChannelReader, TakesLogoAddressesFromTheImagesByType) {
    struct Case {
        const char* images;
        Logo expected;
    };
    // Traces: two LogoPrimary entries give the second address, "p2". A later LogoPrimary with no
    // "url", or with a numeric one, clears the primary address and leaves the secondary untouched.
    // "logoprimary" in lower case is skipped.
    const Case cases[] = {
        {"[]", {}},
        {R"([{"type":"LogoPrimary","url":"p"},{"type":"LogoSecondary","url":"s"}])", {"p", "s"}},
        // Types match exactly; other types and entries without a text type are skipped.
        {R"([{"type":"logoprimary","url":"p"},{"type":"Background","url":"b"},{"url":"u"},{"type":1,"url":"n"}])", {}},
        // A later entry of a type wins, also when it brings no address.
        {R"([{"type":"LogoPrimary","url":"p1"},{"type":"LogoPrimary","url":"p2"}])", {"p2", std::nullopt}},
        {R"([{"type":"LogoPrimary","url":"p1"},{"type":"LogoPrimary"}])", {}},
        {R"([{"type":"LogoSecondary","url":"s"},{"type":"LogoPrimary","url":5}])", {std::nullopt, "s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.images);
        const Json images = parse(c.images);
        // The standalone Logo::init and the logo a channel reads from the same list must agree.
        EXPECT_EQ(Logo::init(&images), c.expected);
        const auto channel = Channel::init(parse(std::string(R"({"id":1,"name":"A","images":)") + c.images + "}"));
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->logo, c.expected);
    }
    // With no list at all there is no logo, unlike an empty list, which gives a Logo with both
    // addresses empty.
    EXPECT_EQ(Logo::init(nullptr), std::nullopt);
}

TEST(ChannelReader, ReadsTabsAndStreamsAndLeavesOutRejectedOnesInOrder) {
    struct TabCase {
        const char* json;
        std::optional<Tab> expected;
    };
    // The Tab fields are title, type, url, timeout, miniPlayer, gaEventName and supportText. Only
    // a text "title" and a text "type" are required. The key is "miniplayer"; "miniPlayer" is
    // ignored. A timeout of true reads as 1.0, while the text "300" falls back to 0. A url of 3
    // reads as no url.
    const TabCase tabs[] = {
        {R"({"title":"Nyheter","type":"News","url":"u","timeout":90.5,"miniplayer":true,"gaEventName":"g","supportText":"s"})",
         Tab{"Nyheter", "News", "u", 90.5, true, "g", "s"}},
        {R"({"title":"Nyheter","type":"News"})", Tab{"Nyheter", "News", {}, 0, false, {}, {}}},
        {R"({"title":"Nyheter","type":"News","timeout":"300","miniPlayer":true,"url":3})", Tab{"Nyheter", "News", {}, 0, false, {}, {}}},
        {R"({"title":"Nyheter","type":"News","timeout":true,"miniplayer":2})", Tab{"Nyheter", "News", {}, 1.0, true, {}, {}}},
        {R"({"title":"Nyheter"})", std::nullopt},
        {R"({"type":"News"})", std::nullopt},
        {R"({"title":null,"type":"News"})", std::nullopt},
        {R"({"title":"Nyheter","type":4})", std::nullopt},
    };
    for (const auto& c : tabs) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Tab::init(parse(c.json)), c.expected);
    }

    struct StreamCase {
        const char* json;
        std::optional<Stream> expected;
    };
    // A Stream needs "type", "quality" and "url" all as text. Extra keys such as "bitrate" are
    // ignored.
    const StreamCase streams[] = {
        {R"({"type":"aac","quality":"high","url":"u","bitrate":128})", Stream{"aac", "high", "u"}},
        {R"({"type":"aac","url":"u"})", std::nullopt},
        {R"({"type":"aac","quality":"high"})", std::nullopt},
        {R"({"quality":"high","url":"u"})", std::nullopt},
        {R"({"type":"aac","quality":1,"url":"u"})", std::nullopt},
    };
    for (const auto& c : streams) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Stream::init(parse(c.json)), c.expected);
    }

    // Bad entries sit between good ones: tab "x" has no type, and the fourth tab has no title. The
    // second stream has no quality. Only these are left out, and the rest keep their feed order.
    const auto channel = Channel::init(parse(R"({"id":1,"name":"A","images":[],
        "tabs":[{"title":"1","type":"List"},{"title":"x"},{"title":"2","type":"Web"},{"type":"News"},{"title":"3","type":"History"}],
        "streams":[{"type":"mp3","quality":"low","url":"1"},{"type":"mp3","url":"x"},{"type":"aac","quality":"high","url":"2"}]})"));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->tabs);
    std::vector<std::string> titles;
    for (const auto& tab : *channel->tabs) titles.push_back(tab.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_TRUE(channel->streams);
    EXPECT_EQ(*channel->streams, (std::vector<Stream>{{"mp3", "low", "1"}, {"aac", "high", "2"}}));
}

TEST(ChannelReader, ListKeepsFeedOrderAndReadsGroupsToAnyDepth) {
    EXPECT_TRUE(Channel::list(parse("[]")).empty());
    // The text id "6" is dropped at the top level, and 32 (no images) is dropped inside the group.
    // Group 33 is kept with its own member 331. The result 5, 3, 1 is feed order, not id order.
    const auto list = Channel::list(parse(R"([
        {"id":5,"name":"E","images":[]},
        {"id":"6","name":"bad id"},
        {"id":3,"name":"Vemora Lokal","isGroup":true,"channels":[
            {"id":31,"name":"Lokal Vest","images":[]},
            {"id":32,"name":"no images"},
            {"id":33,"name":"Lokal Nord","isGroup":true,"channels":[{"id":331,"name":"Lokal Finnmark","images":[]}]}
        ]},
        {"id":1,"name":"A","images":[]}
    ])"));
    EXPECT_EQ(ids(list), (std::vector<std::int64_t>{5, 3, 1}));
    // list[1] is group 3, the second entry that survives.
    ASSERT_TRUE(list[1].channels);
    EXPECT_EQ(ids(*list[1].channels), (std::vector<std::int64_t>{31, 33}));
    ASSERT_TRUE((*list[1].channels)[1].channels);
    EXPECT_EQ(ids(*(*list[1].channels)[1].channels), (std::vector<std::int64_t>{331}));
}

TEST(ChannelReader, KeepsTheWholeObjectAsCompactJsonForTheCastReceiver) {
    const std::string text = R"({ "id": 3, "name": "Vemora Lokal", "isGroup": true, "slug": "lokal",
        "description": "Lokalradio \"nær deg\"", "extra": {"nested": [1, 2.5, null]},
        "channels": [ {"id": 31, "name": "Lokal Vest", "images": [], "unknown": true} ] })";
    const auto group = Channel::init(parse(text));
    ASSERT_TRUE(group && group->jsonStringRepresentable);
    const std::string& written = *group->jsonStringRepresentable;
    // Compact: no blank outside the texts; every key kept, members in full.
    EXPECT_EQ(written.find(": "), std::string::npos);
    EXPECT_EQ(written.find(", "), std::string::npos);
    // Compared as parsed JSON, so key order does not matter. Keys the reader does not model, such
    // as "slug", "extra" and "unknown", must survive.
    EXPECT_EQ(parse(written), parse(text));
    ASSERT_TRUE(group->channels && group->channels->size() == 1);
    const auto& member = group->channels->front();
    ASSERT_TRUE(member.jsonStringRepresentable);
    // Each member keeps its own object, not the group's.
    EXPECT_EQ(parse(*member.jsonStringRepresentable), parse(text)["channels"][0]);
}

TEST(ChannelFetch, ReadsTheFeedAndSkipsItWhenUnchanged) {
    Simulation sim;
    LoopbackServer server;
    const std::string feed = R"([{"id":41,"name":"Fetch A","images":[]},{"id":42,"name":"no images"},)"
                             R"({"id":43,"name":"Fetch B","images":[]}])";
    // The podcasts path lets the test run another feed read against the same server.
    server.serve("/feeds/channels.json", 200, feed);
    server.serve("/feeds/podcasts.json", 200, R"([{"id":900,"title":"P"}])");

    struct Received {
        int calls = 0;
        std::optional<std::vector<Channel>> channels;
        bool onSessionQueue = false;
    };
    // The channels' last text, as at launch.
    const auto lastFeedText = std::make_shared<vemora::LastFeedText>();
    auto fetch = [&](const std::string& path) {
        auto received = std::make_shared<Received>();
        // The callback holds the Received by shared pointer, so it outlives the fetch lambda's
        // scope.
        Channel::fetch(server.url(path), lastFeedText, [received](std::optional<std::vector<Channel>> channels) {
            ++received->calls;
            received->channels = std::move(channels);
            received->onSessionQueue = platform::URLSession::shared().delegateQueue().isCurrent();
        });
        return received;
    };
    auto wait = [&](const std::shared_ptr<Received>& received) {
        EXPECT_TRUE(sim.waitUntil([&] { return received->calls > 0; }));
        // Draining after the first callback lets any second call land, so calls == 1 proves there
        // was exactly one.
        sim.drain();
        EXPECT_EQ(received->calls, 1);
        EXPECT_TRUE(received->onSessionQueue);
    };

    const auto first = fetch("/feeds/channels.json");
    wait(first);
    ASSERT_TRUE(first->channels);
    // 42 has no images, so it is left out.
    EXPECT_EQ(ids(*first->channels), (std::vector<std::int64_t>{41, 43}));
    // The stored text is the exact body received.
    EXPECT_EQ(lastFeedText->text, feed);

    // Another feed read with a last text of its own leaves the channels' text alone.
    vemora::LastFeedText otherFeed;
    bool otherDone = false;
    // A fetchFeed with its own LastFeedText and a parser that counts entries. It checks that the
    // stored channels text is not overwritten by another feed.
    vemora::fetchFeed<std::size_t>(
        server.url("/feeds/podcasts.json"), {vemora::FeedShape::ArrayOfObjects, vemora::OnTransportError::DoNotCallBack, &otherFeed},
        [](const Json& json) { return json.size(); }, [&](std::optional<std::size_t>) { otherDone = true; });
    ASSERT_TRUE(sim.waitUntil([&] { return otherDone; }));
    EXPECT_EQ(lastFeedText->text, feed);

    const auto again = fetch("/feeds/channels.json");
    wait(again);
    // The body is the same as the stored text, so the one callback carries nullopt instead of
    // channels.
    EXPECT_EQ(again->channels, std::nullopt);
}

TEST(ChannelFetch, DoesNotCallBackAfterATransportError) {
    Simulation sim;
    LogCapture log;
    bool called = false;
    Channel::fetch(LoopbackServer::refusedUrl("/feeds/channels.json"), std::make_shared<vemora::LastFeedText>(),
                   [&](std::optional<std::vector<Channel>>) { called = true; });
    // Waits for the error report to reach at least four log lines. The draining that follows gives
    // any late callback the chance to show up.
    ASSERT_TRUE(sim.waitUntil([&] { return log.lines().size() >= 4; }));
    sim.drain();
    EXPECT_EQ(log.lines().front(), "--- ERROR ---");
    EXPECT_FALSE(called);
}
