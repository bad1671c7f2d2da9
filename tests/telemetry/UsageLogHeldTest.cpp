// The file of the usage records held for the settings and the sign-in: what a start reads of a file an earlier run
// left, whole, damaged or of another kind, and the bound it keeps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Files.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "telemetry/UsageLogHeld.h"

using vemora::UsageLogHeld;

namespace {

std::string record(int n) { return R"({"action":"play_radio","duration":)" + std::to_string(n) + "}"; }

std::vector<int> durations(UsageLogHeld& held) {
    std::vector<int> found;
    for (const auto& json : held.takeAll()) found.push_back(json.value("duration", -1));
    return found;
}

TEST(UsageLogHeld, AStartReadsWhatTheFileHoldsAndSetsAsideAFileOfAnotherKind) {
    testing_support::Simulation sim;
    struct Case {
        const char* name;
        std::string contents;
        std::vector<int> read;
        bool setAside;
    };
    const std::string header = std::string(UsageLogHeld::kHeader) + "\n";
    const Case cases[] = {
        {"whole", header + record(1) + "\n" + record(2) + "\n", {1, 2}, false},
        {"a damaged line and a cut one", header + record(1) + "\nnot json\n" + record(2) + "\n" + "[3]\n{\"act", {1, 2},
         false},
        {"another kind of file", "garbage\n" + record(1) + "\n", {}, true},
        {"empty", "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        testing_support::LogCapture log;
        const auto file = UsageLogHeld::fileBeside(folder / "DeliveryStream.sqlite");
        ASSERT_EQ(file.filename(), "DeliveryStream-held.json");
        std::error_code error;
        ASSERT_TRUE(platform::Files::writeFileAtomically(file, c.contents, error));
        UsageLogHeld held(file);
        EXPECT_EQ(durations(held), c.read);
        EXPECT_EQ(platform::Files::exists(file.string() + ".unreadable"), c.setAside) << log.text();
    }
}

TEST(UsageLogHeld, AtMostTheBoundIsKeptTheOldestGoingFirstAndTheNextStartFindsIt) {
    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    const auto file = UsageLogHeld::fileBeside(folder / "DeliveryStream.sqlite");
    std::size_t dropped = 0;
    {
        UsageLogHeld held(file);
        for (int n = 0; n < static_cast<int>(UsageLogHeld::kMostRecords) + 3; ++n) dropped += held.hold(record(n));
        EXPECT_EQ(held.size(), UsageLogHeld::kMostRecords);
        ASSERT_TRUE(held.flush());
    }
    EXPECT_EQ(dropped, 3u);
    {
        UsageLogHeld next(file);
        const auto read = durations(next);
        ASSERT_EQ(read.size(), UsageLogHeld::kMostRecords);
        EXPECT_EQ(read.front(), 3);
        EXPECT_EQ(read.back(), static_cast<int>(UsageLogHeld::kMostRecords) + 2);
        ASSERT_TRUE(next.flush());
    }
    EXPECT_FALSE(platform::Files::exists(file)) << "nothing held: no file";

    // Records too large together: the bytes bound holds too.
    UsageLogHeld held(file);
    const std::string large = R"({"title":")" + std::string(300 * 1024, 'x') + R"("})";
    for (int n = 0; n < 5; ++n) held.hold(large);
    EXPECT_EQ(held.size(), 3u);
}

}  // namespace
