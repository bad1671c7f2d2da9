// The usage records held for the settings and the sign-in: held in the recorder's store within their bound, found
// by the next start, released with the user's id; and what a start reads of the file an earlier version left,
// whole, damaged or of another kind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "telemetry/UsageLogHeld.h"

using vemora::UsageLogHeld;

namespace {

// Each record is told apart by its "duration", so released records can be matched back to n.
std::string record(int n) { return R"({"action":"play_radio","duration":)" + std::to_string(n) + "}"; }

// The store file is named inside `folder`, so a second recorder made on the same folder reopens
// what the first one left.
std::shared_ptr<platform::DeliveryStreamRecorder> recorderIn(const testing_support::TempFolder& folder) {
    platform::DeliveryStreamSettings settings;
    settings.endpoint = "http://127.0.0.1:9";
    settings.storeFile = folder / "DeliveryStream.sqlite";
    return std::make_shared<platform::DeliveryStreamRecorder>(settings);
}

// Releases what `held` holds with the user "u"; the "duration"s of the records stored.
std::vector<int> released(UsageLogHeld& held, testing_support::Simulation& sim) {
    std::vector<int> found;
    // Every released text must carry userId "u". A duration that cannot be read shows up as -1.
    held.release("u", "tovekast-stream", nullptr, [&](std::vector<std::string> texts) {
        for (const auto& text : texts) {
            const auto json = platform::parseJson(text).value_or(platform::Json::object());
            EXPECT_EQ(json.value("userId", ""), "u") << text;
            found.push_back(json.value("duration", -1));
        }
    });
    // Draining lets any queued work, including the callback, finish before the list is returned.
    sim.drain();
    return found;
}

TEST(UsageLogHeld, AnEarlierVersionsFileIsReadAndAFileOfAnotherKindSetAside) {
    testing_support::Simulation sim;
    struct Case {
        const char* name;
        std::string contents;
        std::vector<std::string> read;
        bool setAside;
    };
    // Only a file that starts with this header line is read. Without it, even an empty file is set
    // aside under the ".unreadable" suffix.
    const std::string header = std::string(UsageLogHeld::kHeader) + "\n";
    // In the damaged case, "not json", the non-object "[3]" and the cut final line are all
    // skipped, leaving records 1 and 2.
    const Case cases[] = {
        {"whole", header + record(1) + "\n" + record(2) + "\n", {record(1), record(2)}, false},
        {"a damaged line and a cut one", header + record(1) + "\nnot json\n" + record(2) + "\n" + "[3]\n{\"act",
         {record(1), record(2)}, false},
        {"another kind of file", "garbage\n" + record(1) + "\n", {}, true},
        {"empty", "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        testing_support::LogCapture log;
        // The held file's name derives from the store's: DeliveryStream.sqlite gives
        // DeliveryStream-held.json.
        const auto file = UsageLogHeld::fileBeside(folder / "DeliveryStream.sqlite");
        ASSERT_EQ(file.filename(), "DeliveryStream-held.json");
        std::error_code error;
        ASSERT_TRUE(platform::Files::writeFileAtomically(file, c.contents, error));
        const auto contents = UsageLogHeld::readFile(file);
        EXPECT_EQ(contents.has_value(), !c.setAside);
        if (contents) {
            EXPECT_EQ(contents->records, c.read);
        }
        EXPECT_EQ(platform::Files::exists(file.string() + ".unreadable"), c.setAside) << log.text();
    }
}

TEST(UsageLogHeld, AtMostTheBoundIsHeldTheOldestGoingFirstAndTheNextStartFindsIt) {
    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    std::size_t gaveWay = 0;
    {
        auto recorder = recorderIn(folder);
        UsageLogHeld held(recorder);
        EXPECT_TRUE(held.empty());
        // kMostRecords + 3 records are held. The callback reports how many gave way, and those
        // counts total 3.
        for (int n = 0; n < static_cast<int>(UsageLogHeld::kMostRecords) + 3; ++n) {
            held.hold(record(n), [&](std::size_t count) { gaveWay += count; });
        }
        EXPECT_FALSE(held.empty());
        sim.drain();
        // The recorder is shut down before the block ends, so the next recorder on the same folder
        // finds the records set aside.
        recorder->shutDown();
    }
    EXPECT_EQ(gaveWay, 3u);
    {
        auto recorder = recorderIn(folder);
        EXPECT_EQ(recorder->recordsAside(), UsageLogHeld::kMostRecords);
        UsageLogHeld next(recorder);
        EXPECT_FALSE(next.empty());
        const auto read = released(next, sim);
        ASSERT_EQ(read.size(), UsageLogHeld::kMostRecords);
        // The three oldest (0, 1, 2) gave way, so the first released is 3 and the last is
        // kMostRecords + 2.
        EXPECT_EQ(read.front(), 3);
        EXPECT_EQ(read.back(), static_cast<int>(UsageLogHeld::kMostRecords) + 2);
        EXPECT_TRUE(next.empty());
        EXPECT_EQ(recorder->recordsAside(), 0u);
        // After release nothing is aside, yet the store still uses bytes for the records now
        // queued for delivery.
        EXPECT_GT(recorder->diskBytesUsed(), 0u);
    }

    // Records too large together: the bytes bound holds too.
    testing_support::TempFolder other;
    auto recorder = recorderIn(other);
    UsageLogHeld held(recorder);
    // Each record is over 300 KiB. Of the five held, only three stay aside, so the bound on bytes
    // drops records before the count bound does.
    const std::string large = R"({"title":")" + std::string(300 * 1024, 'x') + R"("})";
    for (int n = 0; n < 5; ++n) held.hold(large, nullptr);
    sim.drain();
    EXPECT_EQ(recorder->recordsAside(), 3u);
}

}  // namespace
