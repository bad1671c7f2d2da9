#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/ChannelManager.h"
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
        vemora::MetaDataService::installed()->setHasPublishedElement(false);
    }
    void TearDown() override {
        vemora::MetaDataService::installed()->cancelActivityIndicatorTimer();
        UsageLogTest::TearDown();
    }

    // Publishes an element with this title (the settings here have no default images, so it is announced
    // without artwork) and returns the records handed to delivery meanwhile.
    std::vector<platform::Json> publish(const std::string& title) {
        MetaDataService::installed()->setElement(platform::Json{{"title", title}},
                                                 *vemora::ChannelManager::shared().currentChannel());
        sim.drain();
        return handed();
    }

    // Publishes the current element again (a refresh, the return to the foreground).
    std::vector<platform::Json> publishAgain() {
        MetaDataService::installed()->publishCurrentElement();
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

TEST_F(PublicationUsageLogTest, EachItemThatGivesWayIsRecordedOnceAndTheFirstOfAListeningNever) {
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang A")), Described{});
    EXPECT_TRUE(vemora::MetaDataService::installed()->hasPublishedElement());

    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang B")), (Described{"heard_element Sang A"}));

    // The same item again, from the stream or published again, is still on air: nothing was heard to its end.
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang B")), Described{});
    sim.advance(3);
    EXPECT_EQ(describe(publishAgain()), Described{});

    // Sang B's time counts from its own start, through the repeats.
    sim.advance(3);
    const auto heard = publish("Sang A");
    EXPECT_EQ(describe(heard), (Described{"heard_element Sang B"}));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["channels"][0]["metadataElement"]["elapsed"], 9000);

    // Within the first half second of an element the log leaves it out by its own rule.
    EXPECT_EQ(describe(publish("Sang B")), Described{});

    // A new start: the first publication is again silent.
    vemora::MetaDataService::installed()->setHasPublishedElement(false);
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang A")), Described{});
    sim.advance(3);
    EXPECT_EQ(describe(publish("Sang B")), (Described{"heard_element Sang A"}));
}
