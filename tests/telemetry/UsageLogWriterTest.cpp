// The usage-log record's text as a function of the record and of what was read about it when it was handed over:
// the same two give the same bytes, whatever the favourites store holds by the time the text is written.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AmazonLogManagerFixture.h"
#include "platform/foundation/JSON.h"
#include "telemetry/UsageLog.h"
#include "telemetry/UsageLogRecord.h"
#include "telemetry/UsageLogWriter.h"

using platform::Json;
using vemora::LogAction;
using vemora::LogMode;
using vemora::UsageLogRecord;
using vemora::UsageLogWriter;

namespace {

using usage_log_testing::channel;

UsageLogRecord record(LogAction action) {
    vemora::UsageLogEnvironment environment;
    environment.networkType = "wifi";
    environment.timestamp = "2017-05-04T13:45:12.345+0200";
    environment.deviceId = "D";
    environment.deviceModel = "Phone";
    environment.platform = "17.1";
    UsageLogRecord made(LogMode::main, environment);
    made._action = action;
    return made;
}

TEST(UsageLogWriterTest, TheReadingDecidesTheUserAndTheFavouriteFlags) {
    auto switched = record(LogAction::switchRadio);
    switched._channels = std::vector{channel(1, "Kanal A"), channel(2, "Kanal B")};
    auto played = record(LogAction::playRadio);
    played._channels = std::vector{channel(1, "Kanal A")};
    vemora::Podcast podden;
    podden.id = 5;
    podden.title = "Podden";
    auto subscribed = record(LogAction::subscribed);
    subscribed._podcast = podden;

    struct Case {
        const char* name;
        const UsageLogRecord& record;
        UsageLogWriter::Reading reading;
        // The flag the text shows, or none when there is no text.
        std::optional<bool> shown;
    };
    const std::vector<Case> cases = {
        {"switch: the entry kept is the second channel's, with its own flag", switched, {"u", {false, true}, false},
         true},
        {"switch: the first channel's flag is not the one shown", switched, {"u", {true, false}, false}, false},
        {"a reading without flags shows the channel as no favourite", played, {"u", {}, false}, false},
        {"podcast subscribed", subscribed, {"u", {}, true}, true},
        {"podcast not subscribed", subscribed, {"u", {}, false}, false},
        {"no user: no text", played, {std::nullopt, {true}, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = UsageLogWriter::jsonText(c.record, c.reading);
        ASSERT_EQ(text.has_value(), c.shown.has_value());
        if (!text) continue;
        EXPECT_EQ(UsageLogWriter::jsonText(c.record, c.reading), text) << "the same record and reading, other bytes";
        const auto json = platform::parseJson(*text).value();
        EXPECT_EQ(json["userId"], "u");
        if (c.record._podcast) {
            EXPECT_EQ(json["podcast"]["subscribed"], *c.shown);
        } else {
            ASSERT_EQ(json["channels"].size(), 1u);
            EXPECT_EQ(json["channels"][0]["favorited"], *c.shown);
        }
    }
}

class UsageLogReadingTest : public usage_log_testing::UsageLogTest {};

// The favourites are read when the record is handed over; a change of the store after that does not reach its text.
TEST_F(UsageLogReadingTest, FavouritesAreReadWhenTheRecordIsHandedOverNotWhileItIsWritten) {
    auto& favorites = vemora::FavoriteManager::shared();
    favorites.setFavorites(std::vector<vemora::Favorite>{{2, "Kanal B", std::nullopt, vemora::FavoriteGroup::channel}});
    vemora::AmazonLogManager made(LogMode::main);
    made._channels = std::vector{channel(2, "Kanal B")};
    made._action = LogAction::favorited;

    const auto reading = vemora::UsageLog::shared().delivery().readingFor(made);
    EXPECT_EQ(reading.userId, usage_log_testing::kUserId);
    EXPECT_EQ(reading.channelsFavorited, std::vector<bool>{true});
    const auto before = UsageLogWriter::jsonText(made, reading);
    ASSERT_TRUE(before);

    favorites.setFavorites(std::nullopt);
    EXPECT_EQ(UsageLogWriter::jsonText(made, reading), before);
    const auto now = vemora::AmazonLogManager::jsonText(made);
    ASSERT_TRUE(now);
    EXPECT_EQ(platform::parseJson(*now).value()["channels"][0]["favorited"], false) << "a new hand-over reads anew";
}

}  // namespace
