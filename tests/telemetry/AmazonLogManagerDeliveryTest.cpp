// Usage-log delivery against a loopback delivery stream: when a record is only stored and when the store is
// uploaded first, that the record starting an upload is committed before it and travels with it, that a stream
// that fails, throttles or refuses records loses none of them, and the background fetch.

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

#include "AmazonLogManagerFixture.h"
#include "platform/foundation/JSON.h"
#include "telemetry/BackgroundFetch.h"

using platform::Json;
using vemora::AmazonLogManager;
using vemora::LogAction;
using vemora::LogMode;
using Answer = testing_support::DeliveryStreamStandIn::Answer;

namespace {

constexpr const char* kUploaded = "Data sent to Firehose stream";
// An upload error is reported in the error frame.
constexpr const char* kUploadFailed = "--- ERROR ---";
constexpr const char* kFetched = "AWS data sent to Firehose stream";

class UsageLogDeliveryTest : public usage_log_testing::UsageLogTest {
protected:
    // Sends one record of `action` for the current channel and runs the recorder's queue; returns its line.
    std::string sendRecord(LogAction action) {
        AmazonLogManager record(LogMode::main);
        record._channels = std::vector{usage_log_testing::channel(2, "Kanal B")};
        record._action = action;
        AmazonLogManager::send(record);
        sim.drain();
        const auto lines = log.lines();
        for (std::size_t i = lines.size(); i-- > 1;) {
            if (lines[i - 1] == "--- AWS Kinesis Record ---") return lines[i] + "\n";
        }
        ADD_FAILURE() << "no record handed to delivery";
        return "";
    }

    // Puts `bytes` bytes of other records straight into the store.
    void fillStore(std::size_t bytes) {
        const std::string padding = "{\"padding\":\"" + std::string(bytes - 15, 'x') + "\"}\n";
        ASSERT_EQ(padding.size(), bytes);
        recorder->saveRecord(platform::Data(padding.begin(), padding.end()), AmazonLogManager::streamName);
        sim.drain();
        ASSERT_EQ(recorder->diskBytesUsed(), bytes);
    }

    // Runs the queues one pass of one queue at a time until none has work left, calling `between` before the first
    // pass and after each pass that ran something: every moment at which a kill can end the process.
    void stepQueues(const std::function<void()>& between) {
        between();
        while (sim.runPass(between) > 0) {
        }
    }

    // A copy of the store and of what lies beside it, as the disk holds them now (a kill keeps what was written).
    std::filesystem::path copyOfTheStore(const std::string& name) {
        const auto store = recorder->storeFile();
        const auto copy = folder / name;
        std::filesystem::create_directories(copy);
        for (const auto& entry : std::filesystem::directory_iterator(store.parent_path())) {
            const auto file = entry.path().filename().string();
            if (entry.is_regular_file() && file.starts_with(store.stem().string()) && !file.ends_with("-shm")) {
                std::filesystem::copy_file(entry.path(), copy / file);
            }
        }
        return copy / store.filename();
    }

    // The app started again on `storeFile`, signed in: the "duration"s of the records that then reach the stream.
    std::vector<std::int64_t> sentAfterARestartOn(const std::filesystem::path& storeFile) {
        restartOn(storeFile);
        const auto before = stream().acceptedRecords().size();
        AmazonLogManager::userSignedIn();
        sim.drain();
        AmazonLogManager::submitRecordsInBackground();
        runUntil([&] { return printed(kFetched); });
        log.clear();
        std::vector<std::int64_t> durations;
        const auto accepted = stream().acceptedRecords();
        for (auto text = accepted.begin() + static_cast<std::ptrdiff_t>(before); text != accepted.end(); ++text) {
            const auto json = platform::parseJson(*text).value_or(Json::object());
            EXPECT_EQ(json.value("userId", ""), usage_log_testing::kUserId) << *text;
            durations.push_back(json.value("duration", std::int64_t{0}));
        }
        return durations;
    }

    std::vector<std::string> actionsAccepted() {
        std::vector<std::string> actions;
        for (const auto& text : stream().acceptedRecords()) {
            const auto json = platform::parseJson(text);
            actions.push_back(json && json->contains("action") ? (*json)["action"].get<std::string>() : "other");
        }
        return actions;
    }
};

TEST_F(UsageLogDeliveryTest, TheFirstRecordIsStoredAsALineAndStartsTheUploadInterval) {
    EXPECT_FALSE(AmazonLogManager::lastSubmitTime().has_value());
    const std::string line = sendRecord(LogAction::playRadio);
    EXPECT_EQ(recorder->diskBytesUsed(), line.size()) << "the text and one line feed";
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(stream().callCount(), 0u);
    EXPECT_EQ(AmazonLogManager::lastSubmitTime(), sim.clock().monotonicNow());
    EXPECT_TRUE(printed("\n--- AWS Kinesis Record ---\n" + line.substr(0, line.size() - 1) +
                        "\n--------------------------\n\n"));
}

// 300 s unless the deployment's settings give the recorder another interval.
TEST_F(UsageLogDeliveryTest, AnUploadStartsOnlyAfterMoreThanTheUploadInterval) {
    struct Case {
        double interval;
        double after;
        bool uploads;
    };
    for (const Case c : {Case{300.0, 300.0, false}, Case{300.0, 300.001, true}, Case{30.0, 30.0, false},
                         Case{30.0, 30.001, true}}) {
        SCOPED_TRACE(std::to_string(c.interval) + " s, after " + std::to_string(c.after));
        freshDelivery(c.interval);
        sendRecord(LogAction::playRadio);
        sim.advance(c.after);
        const std::string trigger = sendRecord(LogAction::stopRadio);
        if (!c.uploads) {
            EXPECT_EQ(stream().callCount(), 0u);
            EXPECT_GT(recorder->diskBytesUsed(), trigger.size());
            continue;
        }
        // The triggering record is committed before the upload starts and goes with it.
        runUntil([&] { return printed(kUploaded); });
        EXPECT_EQ(actionsAccepted(), (std::vector<std::string>{"play_radio", "stop_radio"}));
        EXPECT_EQ(stream().acceptedRecords().back(), trigger);
        EXPECT_TRUE(stream().faults().empty());
        EXPECT_EQ(recorder->diskBytesUsed(), 0u);
        // The next interval starts with the first store after the upload.
        EXPECT_FALSE(AmazonLogManager::lastSubmitTime().has_value());
    }
}

// Whatever started the upload, and whether it went through or not, the next one is due once more than the upload
// interval has passed since the first record stored after it.
TEST_F(UsageLogDeliveryTest, AfterAnUploadTheIntervalRunsFromTheFirstStoreAfterIt) {
    struct Case {
        const char* name;
        std::function<void()> upload;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"started by the interval",
         [this] {
             sendRecord(LogAction::playRadio);
             sim.advance(301);
             sendRecord(LogAction::stopRadio);
         },
         false},
        {"started by the store's size",
         [this] {
             fillStore(838'861);
             sendRecord(LogAction::playRadio);
         },
         false},
        {"asked for with a record (submitAndSave)",
         [this] {
             const std::string line = "{\"action\":\"play_radio\"}\n";
             AmazonLogManager::submitAndSave(platform::Data(line.begin(), line.end()));
             sim.drain();
         },
         false},
        {"that failed",
         [this] {
             stream().answerThereafter(Answer::ServerError);
             sendRecord(LogAction::playRadio);
             sim.advance(301);
             sendRecord(LogAction::stopRadio);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDelivery();
        c.upload();
        runUntil([&] { return printed(c.fails ? kUploadFailed : kUploaded); });
        runUntil([&] { return recorder->waitForSubmissions(0); });
        EXPECT_FALSE(AmazonLogManager::lastSubmitTime().has_value()) << "no record stored since the upload";
        const auto calls = stream().callCount();

        sim.advance(100);
        sendRecord(LogAction::playRadio);
        const double first = sim.clock().monotonicNow();
        EXPECT_EQ(AmazonLogManager::lastSubmitTime(), first);
        sim.advance(299);
        sendRecord(LogAction::stopRadio);
        EXPECT_TRUE(recorder->waitForSubmissions(0)) << "299 s after the first store: not due yet";
        EXPECT_EQ(stream().callCount(), calls);
        EXPECT_EQ(AmazonLogManager::lastSubmitTime(), first);

        sim.advance(2);
        sendRecord(LogAction::playRadio);
        runUntil([&] { return recorder->waitForSubmissions(0); });
        EXPECT_GT(stream().callCount(), calls) << "due 301 s after it";
    }
}

// A store that fails starts the upload interval all the same.
TEST_F(UsageLogDeliveryTest, TheFirstStoreStartsTheUploadIntervalWhetherItStoresOrNot) {
    struct Case {
        const char* name;
        std::size_t nameLength;
        bool stored;
    };
    // A record past the 1,024,000 bytes the stream takes is refused.
    for (const Case c : {Case{"stored", 10, true}, Case{"refused as too large", 1'100'000, false}}) {
        SCOPED_TRACE(c.name);
        freshDelivery();
        AmazonLogManager record(LogMode::main);
        record._channels = std::vector{usage_log_testing::channel(2, std::string(c.nameLength, 'x'))};
        record._action = LogAction::playRadio;
        AmazonLogManager::send(record);
        sim.drain();
        EXPECT_EQ(recorder->diskBytesUsed() > 0, c.stored);
        EXPECT_EQ(printed("--- ERROR ---"), !c.stored) << "the refusal";
        EXPECT_EQ(AmazonLogManager::lastSubmitTime(), sim.clock().monotonicNow());
    }
}

// A record whose save comes to the recorder's queue after the settings turned the usage log off is neither
// stored nor uploaded, and nothing is said about it; so are the records held for the sign-in whose release comes
// after it.
TEST_F(UsageLogDeliveryTest, RecordsWhoseTurnComesAfterTheLogWasTurnedOffAreDropped) {
    // The settings feed with the log off, read by a manager of its own and put in place at the chosen moment.
    const auto settingsOn = vemora::SettingsManager::shared().shared_from_this();
    const auto settingsOff = vemora::SettingsManager::make();
    struct Restore {
        std::shared_ptr<vemora::SettingsManager> settings;
        ~Restore() { vemora::SettingsManager::install(settings); }
    } restore{settingsOn};
    feedHost.serve(usage_log_testing::kSettingsPath, 200,
                   R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},)"
                   R"( "enableAwsKinesis": false})");
    bool read = false;
    settingsOff->fetchSettings([&](bool stored) { read = stored; });
    ASSERT_TRUE(sim.waitUntil([&] { return read; }));

    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> hand;
    };
    const auto sendOne = [] {
        AmazonLogManager record(LogMode::main);
        record._action = LogAction::playRadio;
        AmazonLogManager::send(record);
    };
    const std::vector<Case> cases = {
        {"a record", [] {}, sendOne},
        {"a record that would start an upload", [this] { fillStore(838'861); }, sendOne},
        {"records held for the sign-in",
         [this] {
             userId.reset();
             AmazonLogManager record(LogMode::main);
             record._action = LogAction::playRadio;
             AmazonLogManager::send(record);
             sim.drain();
             ASSERT_EQ(recorder->recordsAside(), 1u);
             userId = usage_log_testing::kUserId;
         },
         [] { AmazonLogManager::userSignedIn(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::SettingsManager::install(settingsOn);
        freshDelivery();
        c.before();
        const auto stored = recorder->diskBytesUsed();
        log.clear();

        c.hand();
        vemora::SettingsManager::install(settingsOff);
        sim.drain();
        EXPECT_EQ(recorder->diskBytesUsed(), stored);
        EXPECT_EQ(recorder->recordsAside(), 0u);
        EXPECT_TRUE(recorder->waitForSubmissions(0)) << "no upload";
        EXPECT_EQ(stream().callCount(), 0u);
        EXPECT_FALSE(AmazonLogManager::lastSubmitTime().has_value());
        EXPECT_FALSE(printed("--- ERROR ---")) << log.text();
        EXPECT_FALSE(printed("cancelled")) << log.text();
        EXPECT_FALSE(printed("go out now")) << log.text();
    }
}

TEST_F(UsageLogDeliveryTest, AFullStoreIsUploadedFirst) {
    struct Case {
        std::size_t stored;
        bool uploads;
    };
    for (const Case c : {Case{838'860, false}, Case{838'861, true}}) {
        SCOPED_TRACE(c.stored);
        freshDelivery();
        fillStore(c.stored);
        const std::string trigger = sendRecord(LogAction::playRadio);
        if (!c.uploads) {
            EXPECT_EQ(stream().callCount(), 0u);
            EXPECT_EQ(recorder->diskBytesUsed(), c.stored + trigger.size());
            continue;
        }
        runUntil([&] { return printed(kUploaded); });
        EXPECT_EQ(actionsAccepted(), (std::vector<std::string>{"other", "play_radio"}));
        EXPECT_EQ(recorder->diskBytesUsed(), 0u);
    }
}

TEST_F(UsageLogDeliveryTest, AStreamThatFailsThrottlesOrRefusesRecordsLosesNone) {
    struct Case {
        const char* name;
        std::function<void(testing_support::DeliveryStreamStandIn&)> trouble;
        // What the troubled upload got through.
        std::vector<std::string> taken;
    };
    const std::vector<Case> cases = {
        {"server errors", [](auto& s) { s.answerThereafter(Answer::ServerError); }, {}},
        {"throttling", [](auto& s) { s.answerThereafter(Answer::Throttle); }, {}},
        {"a refused record",
         [](auto& s) {
             s.refuseRecords([](std::string_view data) { return data.find("play_radio") != std::string_view::npos; });
         },
         {"stop_radio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDelivery();
        c.trouble(stream());
        const std::string first = sendRecord(LogAction::playRadio);
        sim.advance(301);
        const std::string second = sendRecord(LogAction::stopRadio);
        runUntil([&] { return printed(kUploadFailed) || printed(kUploaded); });
        // Whatever the stream did not take is still stored.
        const auto takenSoFar = actionsAccepted();
        EXPECT_EQ(takenSoFar, c.taken);
        EXPECT_EQ(recorder->diskBytesUsed(), c.taken.empty() ? first.size() + second.size() : first.size());

        // The stream recovers: the background fetch delivers the rest, each record once.
        stream().answerThereafter(Answer::Accept);
        stream().refuseRecords(nullptr);
        const auto interval = AmazonLogManager::lastSubmitTime();
        AmazonLogManager::submitRecordsInBackground();
        runUntil([&] { return printed(kFetched); });
        auto actions = actionsAccepted();
        std::sort(actions.begin(), actions.end());
        EXPECT_EQ(actions, (std::vector<std::string>{"play_radio", "stop_radio"})) << "taken before: "
                                                                                   << takenSoFar.size();
        EXPECT_EQ(recorder->diskBytesUsed(), 0u);
        EXPECT_EQ(AmazonLogManager::lastSubmitTime(), interval) << "the background fetch leaves the interval";
        EXPECT_TRUE(stream().faults().empty());
    }
}

TEST_F(UsageLogDeliveryTest, RecordsPastTheThresholdWhileTheStreamIsDownCostAtMostTwoUploads) {
    struct Case {
        const char* name;
        // Failing answers before the stream takes records again (none: it stays down).
        std::optional<int> failures;
        std::size_t calls;
    };
    const std::vector<Case> cases = {
        {"the stream stays down", std::nullopt, 2 * 5},
        // The first upload gives up after five tries; the waiting one takes everything in one call.
        {"the stream comes back", 5, 5 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDelivery();
        if (c.failures) stream().answerNext(std::vector<Answer>(static_cast<std::size_t>(*c.failures), Answer::ServerError));
        else stream().answerThereafter(Answer::ServerError);
        fillStore(838'861);
        std::uint64_t sent = 0;
        for (int i = 0; i < 6; ++i) sent += sendRecord(LogAction::playRadio).size();
        runUntil([&] { return recorder->waitForSubmissions(0); });

        EXPECT_EQ(stream().callCount(), c.calls);
        if (c.failures) {
            EXPECT_EQ(actionsAccepted(), (std::vector<std::string>{"other", "play_radio", "play_radio", "play_radio",
                                                                   "play_radio", "play_radio", "play_radio"}));
            EXPECT_EQ(recorder->diskBytesUsed(), 0u);
        } else {
            EXPECT_TRUE(stream().acceptedRecords().empty());
            EXPECT_EQ(recorder->diskBytesUsed(), 838'861 + sent);
        }
    }
}

TEST_F(UsageLogDeliveryTest, TheBackgroundFetchUploadsPeriodicallyAndOnceMoreAtTheEnd) {
    int fetches = 0;
    auto counting = vemora::BackgroundFetch::make(900, [&] { ++fetches; });
    counting->start();
    sim.advance(899);
    EXPECT_EQ(fetches, 0);
    sim.advance(1);
    EXPECT_EQ(fetches, 1);
    sim.advance(1800);
    EXPECT_EQ(fetches, 3);
    counting->applicationWillTerminate();
    EXPECT_EQ(fetches, 4);
    EXPECT_FALSE(counting->isRunning());
    sim.advance(3600);
    EXPECT_EQ(fetches, 4);

    // The app's own fetch: records stored in the last minutes reach the stream when the app ends.
    auto fetch = vemora::BackgroundFetch::make();
    fetch->start();
    sendRecord(LogAction::playRadio);
    sendRecord(LogAction::stopRadio);
    fetch->applicationWillTerminate();
    runUntil([&] { return printed(kFetched); });
    EXPECT_EQ(actionsAccepted(), (std::vector<std::string>{"play_radio", "stop_radio"}));
    EXPECT_EQ(recorder->diskBytesUsed(), 0u);

    // While the usage log is off a fetch asks nothing of the stream().
    setUsageLog(false);
    sendRecord(LogAction::playRadio);
    const auto calls = stream().callCount();
    fetch->applicationWillTerminate();
    sim.drain();
    EXPECT_EQ(stream().callCount(), calls);
}

// Records made before the cloud user's sign-in has completed wait for it, showing the favourites as they were
// when made, and reach the stream with the user's id once it completes: each once, in the order made. At most
// kMostRecordsWaiting wait, the oldest going first; those still waiting when the app ends are kept, and counted.
TEST_F(UsageLogDeliveryTest, RecordsMadeBeforeTheSignInWaitForItWithinABound) {
    auto& favorites = vemora::FavoriteManager::shared();
    userId.reset();
    AmazonLogManager::logPlayRadio(LogMode::main);
    favorites.add(1, vemora::FavoriteGroup::channel);
    favorites.remove(1, vemora::FavoriteGroup::channel);
    AmazonLogManager::submitRecordsInBackground();
    sim.drain();
    EXPECT_TRUE(handed().empty());
    EXPECT_EQ(recorder->diskBytesUsed(), 0u);

    userId = usage_log_testing::kUserId;
    AmazonLogManager::userSignedIn();
    AmazonLogManager::logStopRadio(LogMode::main);
    AmazonLogManager::userSignedIn();
    sim.drain();
    AmazonLogManager::submitRecordsInBackground();
    runUntil([&] { return printed(kFetched); });
    std::vector<std::string> accepted;
    for (const auto& text : stream().acceptedRecords()) {
        const auto json = platform::parseJson(text).value_or(Json::object());
        EXPECT_EQ(json.value("userId", ""), usage_log_testing::kUserId) << text;
        const auto channels = json.value("channels", Json::array());
        const auto entry = channels.empty() ? Json::object() : channels[0];
        accepted.push_back(json.value("action", "") + " " + entry.value("id", Json()).dump() + " " +
                           entry.value("favorited", Json()).dump());
    }
    EXPECT_EQ(accepted, (std::vector<std::string>{"play_radio 2 false", "favorited 1 true", "unfavorited 1 false",
                                                  "stop_radio 2 false"}));

    // More than the bound wait: the oldest go, and one line says so.
    userId.reset();
    log.clear();
    constexpr auto most = vemora::UsageLogDelivery::kMostRecordsWaiting;
    AmazonLogManager record(LogMode::main);
    record._action = LogAction::liveVideoDuration;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(most) + 2; ++i) {
        record._duration = i;
        AmazonLogManager::send(record);
    }
    sim.drain();
    const std::string bound = "only the newest " + std::to_string(most) + " are kept";
    EXPECT_NE(log.text().find(bound), std::string::npos);
    EXPECT_EQ(log.text().find(bound), log.text().rfind(bound)) << "said once";
    userId = usage_log_testing::kUserId;
    AmazonLogManager::userSignedIn();
    sim.drain();
    EXPECT_TRUE(printed(std::to_string(most) +
                        " usage records made before the settings and the cloud sign-in go out now (2 older ones "
                        "were dropped)"));
    const auto records = handed();
    ASSERT_EQ(records.size(), most);
    EXPECT_EQ(records.front()["duration"], 2);
    EXPECT_EQ(records.back()["duration"], static_cast<std::int64_t>(most) + 1);

    // The app ends before a sign-in: what waits is counted.
    userId.reset();
    AmazonLogManager::logPlayRadio(LogMode::main);
    AmazonLogManager::shutDownDelivery();
    EXPECT_TRUE(printed("1 usage record made before the settings and the cloud sign-in is kept for the next start"));
}

// A record sent from another thread at the moment the sign-in completes joins the records held before it rather
// than passing them: the stream gets them in the order they were made.
TEST_F(UsageLogDeliveryTest, ARecordSentAsTheSignInCompletesComesAfterTheHeldOnes) {
    userId.reset();
    AmazonLogManager record(LogMode::main);
    record._action = LogAction::liveVideoDuration;
    for (const std::int64_t duration : {1, 2}) {
        record._duration = duration;
        AmazonLogManager::send(record);
    }
    sim.drain();
    ASSERT_TRUE(handed().empty());

    // The sign-in completes; just as the held records are about to go, another thread sends the third.
    userId = usage_log_testing::kUserId;
    bool sentBeside = false;
    whenUserRead = [&] {
        if (std::exchange(sentBeside, true)) return;
        std::thread other([record]() mutable {
            record._duration = 3;
            AmazonLogManager::send(record);
        });
        other.join();
    };
    AmazonLogManager::userSignedIn();
    whenUserRead = nullptr;
    ASSERT_TRUE(sentBeside);
    sim.drain();
    std::vector<std::int64_t> order;
    for (const auto& json : handed()) order.push_back(json.value("duration", std::int64_t{0}));
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3}));
    AmazonLogManager::submitRecordsInBackground();
    runUntil([&] { return printed(kFetched); });
    std::vector<std::int64_t> accepted;
    for (const auto& text : stream().acceptedRecords()) {
        accepted.push_back(platform::parseJson(text).value_or(Json::object()).value("duration", std::int64_t{0}));
    }
    EXPECT_EQ(accepted, (std::vector<std::int64_t>{1, 2, 3}));
}

// The app killed at any moment while the records held for the sign-in go out: a start on what the disk then
// holds sends each of them once, none lost and none twice.
TEST_F(UsageLogDeliveryTest, HeldRecordsGoOutOnceWhereverAKillEndsTheirRelease) {
    userId.reset();
    AmazonLogManager record(LogMode::main);
    record._action = LogAction::liveVideoDuration;
    for (const std::int64_t duration : {1, 2, 3}) {
        record._duration = duration;
        AmazonLogManager::send(record);
    }
    sim.drain();
    ASSERT_TRUE(handed().empty());

    userId = usage_log_testing::kUserId;
    AmazonLogManager::userSignedIn();
    std::vector<std::filesystem::path> moments;
    stepQueues([&] { moments.push_back(copyOfTheStore("moment-" + std::to_string(moments.size()))); });
    ASSERT_TRUE(printed("3 usage records made before the settings and the cloud sign-in go out now")) << log.text();
    ASSERT_GE(moments.size(), 2u);

    for (std::size_t moment = 0; moment < moments.size(); ++moment) {
        SCOPED_TRACE("killed at moment " + std::to_string(moment));
        EXPECT_EQ(sentAfterARestartOn(moments[moment]), (std::vector<std::int64_t>{1, 2, 3}));
    }
}

// Records that an earlier version held in its file beside the store go out once, with the user's id: a start that
// finds the file again after its records were taken (a kill before its removal) sends none of them twice.
TEST_F(UsageLogDeliveryTest, RecordsHeldInTheFileOfAnEarlierVersionGoOutOnce) {
    const auto store = recorder->storeFile();
    const auto file = vemora::UsageLogHeld::fileBeside(store);
    ASSERT_EQ(file.filename(), "DeliveryStream-1-held.json");
    const std::string contents = "VemoraHeldUsageRecords 1\n"
                                 R"({"action":"live_video_duration","duration":1,"mode":"main"})" "\n"
                                 R"({"action":"live_video_duration","duration":2,"mode":"main"})" "\n";
    std::error_code error;
    ASSERT_TRUE(platform::Files::writeFileAtomically(file, contents, error));
    EXPECT_EQ(sentAfterARestartOn(store), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(platform::Files::exists(file));

    ASSERT_TRUE(platform::Files::writeFileAtomically(file, contents, error));
    EXPECT_TRUE(sentAfterARestartOn(store).empty());
    EXPECT_FALSE(platform::Files::exists(file));
}

}  // namespace
