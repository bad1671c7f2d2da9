// What a new listener's first steps report to the analytics before anything has played, through the screens as
// the program builds and launches them, driven as the automation drives the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "playback/AudioService.h"
#include "support/FakePlayers.h"
#include "support/ProcessAnalytics.h"

[[maybe_unused]] static auto* const firstStartAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

namespace {

class FirstStart : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        firstHit_ = testing_support::ProcessAnalytics::shared().deliver(simulation);
    }

    void TearDown() override {
        (void)events();
        ListenerStartFixture::TearDown();
    }

    // The events that reached the collector since the test began, "category/action".
    std::vector<std::string> events() {
        return testing_support::ProcessAnalytics::shared().eventsFrom(firstHit_, simulation);
    }

    testing_support::FakePlayers players;

private:
    std::size_t firstHit_ = 0;
};

}  // namespace

TEST_F(FirstStart, TheLaunchAndTheSideMenuAreCountedBeforeTheRadioHasEverPlayed) {
    serveDemoFeeds();  // the demo's settings turn analytics on
    start();
    ASSERT_TRUE(settle([&] { return content->appIsReady(); }));
    // The launch once the start has read its channels, then the first page shown.
    EXPECT_EQ(events(), (std::vector<std::string>{"app/launched", "tab/selected"}));

    EXPECT_EQ(automate("tap approveButton"), "ok");
    EXPECT_EQ(automate("tap menuButton"), "ok");
    EXPECT_EQ(automate("tap Innstillinger"), "ok");
    EXPECT_EQ(automate("dismiss"), "ok");
    EXPECT_EQ(automate("tap Alle podcaster"), "ok");

    EXPECT_EQ(events(), (std::vector<std::string>{"app/launched", "tab/selected", "sidebar/open",
                                                  "sidebar/settings-open", "sidebar/podcasts-open"}));
    EXPECT_FALSE(vemora::AudioService::shared().player()) << "the radio has not played";
}
