#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/OnairElement.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"
#include "playback/MetaDataService.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/AmazonLogManagerFixture.h"

using vemora::MetaDataService;

namespace {

class PublicationUsageLogTest : public usage_log_testing::UsageLogTest {
protected:
    void SetUp() override {
        UsageLogTest::SetUp();
        // As the radio does when it starts from not playing.
        vemora::setElementStartTime(sim.clock().monotonicNow());
        vemora::setHasPublishedElement(false);
    }
    void TearDown() override {
        vemora::MetaDataService::cancelActivityIndicatorTimer();
        UsageLogTest::TearDown();
    }

    // Publishes an element with this title (the settings here have no default images, so it is announced
    // without artwork) and returns the records handed to delivery meanwhile.
    std::vector<platform::Json> publish(const std::string& title) {
        MetaDataService::setElement(platform::Json{{"title", title}});
        sim.drain();
        return handed();
    }

    // "action" and the title of the record's element.
    static std::vector<std::string> describe(const std::vector<platform::Json>& records) {
        std::vector<std::string> described;
        for (const auto& record : records) {
            const std::string text = platform::compactJson(record);
            std::string line = record.value("action", std::string("?"));
            for (const char* title : {"Sang A", "Sang B"}) {
                if (text.find(std::string("\"title\":\"") + title + "\"") != std::string::npos) line += std::string(" ") + title;
            }
            described.push_back(line);
        }
        return described;
    }
};

using Described = std::vector<std::string>;

}  // namespace

TEST_F(PublicationUsageLogTest, TheFirstPublicationAfterTheStartLogsNothingAndEveryLaterOneTheElementHeardBefore) {
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang A")), Described{});
    EXPECT_TRUE(vemora::hasPublishedElement());

    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang B")), (Described{"heard_element Sang A"}));

    // The same item again is still one attempt, for the element before the last change of item.
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang B")), (Described{"heard_element Sang A"}));

    // Within the first half second of an element the log leaves it out by its own rule.
    EXPECT_EQ(describe(publish("Sang A")), Described{});

    // A new start: the first publication is again silent.
    vemora::setHasPublishedElement(false);
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang B")), Described{});
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang A")), (Described{"heard_element Sang B"}));
}
