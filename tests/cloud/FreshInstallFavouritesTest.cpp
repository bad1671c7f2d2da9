// A new installation of a listener who had favourites with the earlier back end: the main channel, added when the
// record's channels list and the channels feed are both in, and the carried-over favourites all end up in the
// record and on the screens, whatever the order in which the record's values, the answers to the app's writes,
// the carried-over favourites and the channels feed arrive. No favourite is dropped on the way, so no
// "unfavorited" or "unsubscribed" record and no unsubscribed topic.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/Podcast.h"
#include "platform/cloud/Database.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Keychain.h"
#include "podcasts/PodcastManager.h"
#include "support/LoopbackServer.h"
#include "support/TestServices.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/standins/FunctionStandIn.h"
#include "telemetry/UsageLog.h"

using namespace vemora;
using firebase_testing::FirebaseTest;
using firebase_testing::channel;
using firebase_testing::podcast;
using firebase_testing::sortedIds;
using platform::Json;
using testing_support::FunctionStandIn;

namespace {

// What the test lets happen, one at a time, once the record's defaults have landed.
enum class Step {
    // The channels feed is read: the catalogue knows the main channel (1) and the carried-over channels.
    catalogue,
    // The record's values waiting on its streams reach the app.
    delivery,
    // The app's write waiting at the record lands and is answered.
    firstWrite,
    // The earlier back end's function answers (now, or as soon as it is asked).
    migration,
};
using Order = std::array<Step, 4>;

const char* nameOf(Step step) {
    switch (step) {
        case Step::catalogue: return "Catalogue";
        case Step::delivery: return "Delivery";
        case Step::firstWrite: return "Write";
        case Step::migration: return "Migration";
    }
    return "?";
}

void PrintTo(Step step, std::ostream* out) { *out << nameOf(step); }

std::vector<Order> everyOrder() {
    Order order{Step::catalogue, Step::delivery, Step::firstWrite, Step::migration};
    std::vector<Order> orders;
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}


// Whether a delivered value is the stand-in's value of the child.
bool sameValue(const platform::Value& delivered, const Json& held) {
    if (held.is_null()) return delivered.isNull();
    return held.is_string() && delivered.asString() == held.get<std::string>();
}

}  // namespace

class FreshInstallFavouritesTest : public FirebaseTest, public ::testing::WithParamInterface<Order> {
protected:
    void SetUp() override {
        dependencies.keychainFile = folder / "Keychain.json";
        platform::FunctionInvokerSettings settings;
        settings.endpoint = functions.endpoint();
        settings.credentials = FunctionStandIn::testCredentials();
        dependencies.functionInvoker = std::make_shared<platform::FunctionInvoker>(settings);
        FirebaseTest::SetUp();
        platform::Keychain(platform::Bundle::main().bundleIdentifier().value_or("?"), folder / "Keychain.json")
            .set("vendorid", "device-1");
        // The app's own channel is 1; usage records are on and go to a stand-in of the delivery stream.
        ASSERT_NO_FATAL_FAILURE(firebase_testing::sendUsageRecords(sim, folder.path(), feedHost, deliveryStream, 1));
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(101, "Hundreogen"), podcast(200, "Tohundre")},
                                                     nullptr);
        sim.drain();
        log.clear();
    }

    void TearDown() override {
        ChannelManager::shared().setChannels({});
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{}, nullptr);
        sim.drain();
        testing_support::freshUsageLog(UsageLog::make());
        FirebaseTest::TearDown();
    }

    std::string childPath(const std::string& child) const {
        return "/users/" + FirebaseManager::shared().userId().value_or("?") + "/" + child;
    }

    // Watches the record's favourites lists beside the app: a stream's value reaches the app's observer first, so
    // once the test's observer holds it, the app has had it.
    void watchLists() {
        const auto user = platform::CloudApp::defaultApp()->database()->reference().child("users").child(
            *FirebaseManager::shared().userId());
        for (const char* child : {"channels", "podcasts"}) {
            user.child(child).observe([seen = seen_, name = std::string(child)](const platform::DataSnapshot& snapshot) {
                (*seen)[name] = snapshot.value();
            });
        }
    }

    // True once the app has had the value the stand-in holds for each list.
    bool listsCaughtUp() const {
        for (const char* child : {"channels", "podcasts"}) {
            const auto found = seen_->find(child);
            if (found == seen_->end() || !sameValue(found->second, standIn.value(childPath(child)))) return false;
        }
        return true;
    }

    // Lets the one write waiting at the record land, and waits until it has.
    void landWaitingWrite() {
        const auto applied = standIn.writesApplied();
        standIn.letWaitingWritesThrough();
        ASSERT_TRUE(sim.waitUntil([&] { return standIn.writesApplied() > applied; })) << "the write never landed";
    }

    // The usage records handed to delivery so far, as JSON.
    std::vector<Json> usageRecords() const {
        std::vector<Json> records;
        const auto lines = log.lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != "--- AWS Kinesis Record ---") continue;
            if (auto json = platform::parseJson(lines[i + 1])) records.push_back(std::move(*json));
        }
        return records;
    }

    testing_support::LoopbackServer feedHost;
    testing_support::DeliveryStreamStandIn deliveryStream;
    FunctionStandIn functions;
    std::shared_ptr<std::map<std::string, platform::Value>> seen_ = std::make_shared<std::map<std::string, platform::Value>>();
};

TEST_P(FreshInstallFavouritesTest, EndsWithTheUnionAndDropsNoFavourite) {
    standIn.holdWrites();
    standIn.holdEvents();
    functions.hold();
    functions.answerThereafter(FunctionStandIn::Answer::result({{"channels", {2, 5}}, {"podcasts", {101, 200}}}));
    auto& record = FirebaseManager::shared();
    record.setup();

    // The record is opened: its first write waits, and its five streams have opened on a record with nothing in it.
    ASSERT_TRUE(sim.waitUntil([&] { return standIn.writesWaiting() == 1 && standIn.openStreamCount() == 5; }))
        << standIn.writesWaiting() << " writes waiting, " << standIn.openStreamCount() << " streams";
    watchLists();
    standIn.sendWaitingEvents();
    ASSERT_TRUE(sim.waitUntil([&] { return listsCaughtUp(); })) << "the streams' first values never came";
    // The defaults land one after the other; the record's echoes of them wait on the streams.
    ASSERT_TRUE(sim.waitUntil([&] {
        const Json user = standIn.value(childPath(""));
        if (user.is_object() && user.size() == 5) return true;
        if (standIn.writesWaiting() > 0) landWaitingWrite();
        return false;
    })) << standIn.value(childPath("")).dump();
    sim.drain();

    for (const Step step : GetParam()) {
        SCOPED_TRACE(nameOf(step));
        switch (step) {
            case Step::catalogue:
                ChannelManager::shared().setChannels({channel(1, "Vemora"), channel(2, "To"), channel(5, "Fem")});
                sim.drain();
                break;
            case Step::delivery:
                standIn.sendWaitingEvents();
                ASSERT_TRUE(sim.waitUntil([&] { return listsCaughtUp(); })) << "the record's values never came";
                break;
            case Step::firstWrite:
                if (standIn.writesWaiting() > 0) landWaitingWrite();
                sim.drain();
                break;
            case Step::migration:
                functions.release();
                if (functions.callCount() > 0) {
                    ASSERT_TRUE(sim.waitUntil([&] {
                        const auto ids = FavoriteManager::shared().currentIds(FavoriteGroup::channel);
                        return std::find(ids.begin(), ids.end(), "5") != ids.end();
                    })) << "the carried-over favourites never joined";
                }
                break;
        }
    }

    // Everything else goes its way.
    standIn.releaseWrites();
    standIn.releaseEvents();
    const auto settled = [&] {
        return sortedIds(standIn.value(childPath("channels"))) == std::vector<std::string>{"1", "2", "5"} &&
               sortedIds(standIn.value(childPath("podcasts"))) == std::vector<std::string>{"101", "200"} &&
               listsCaughtUp() && record.getText(FIRDataKey::channels) == standIn.value(childPath("channels")) &&
               record.awsFavoritesSynced();
    };
    ASSERT_TRUE(sim.waitUntil(settled)) << standIn.value(childPath("channels")).dump() << " / "
                                        << standIn.value(childPath("podcasts")).dump();
    sim.drain();
    EXPECT_TRUE(settled()) << "a later write changed the lists: " << standIn.value(childPath("channels")).dump();

    auto& favorites = FavoriteManager::shared();
    for (const auto id : {1, 2, 5}) EXPECT_TRUE(favorites.isFavorite(id, FavoriteGroup::channel)) << id;
    for (const auto id : {101, 200}) EXPECT_TRUE(favorites.isFavorite(id, FavoriteGroup::podcast)) << id;
    EXPECT_EQ(functions.callCount(), 1u);
    for (const auto& line : log.lines()) EXPECT_FALSE(line.starts_with("unsubscribe(")) << line;
    std::vector<std::string> actions;
    for (const auto& usage : usageRecords()) {
        const std::string action = usage.value("action", "");
        if (action == "favorited" || action == "unfavorited" || action == "subscribed" || action == "unsubscribed") {
            actions.push_back(action + " " + usage.value("channels", Json()).dump() + usage.value("podcast", Json()).dump());
        }
    }
    ASSERT_EQ(actions.size(), 1u) << ::testing::PrintToString(actions);
    EXPECT_TRUE(actions[0].starts_with("favorited ")) << actions[0];
}

INSTANTIATE_TEST_SUITE_P(Orders, FreshInstallFavouritesTest, ::testing::ValuesIn(everyOrder()),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             std::string name;
                             for (const Step step : info.param) name += nameOf(step);
                             return name;
                         });
