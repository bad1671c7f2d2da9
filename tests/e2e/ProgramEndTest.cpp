// The program's end, each way a listener ends it (the automation's "quit", --quit-after, SIGTERM, SIGINT), with
// usage records waiting in the store: the end starts their upload, gives it a few seconds and no more, exits 0
// with every worker stopped, and keeps what the stream did not take for the next start. A quit with the radio
// playing ends the listening with its stop record, which reaches the stream once, in that run or the next.
//
// VEMORA_QUIT_ROUNDS sets how many times each way is tried against a stream that does not answer (once by
// default, to keep the suite quick; 5 makes 20 quits in a row).

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/JSON.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

namespace {

using platform::DeliveryStreamRecorder;
using platform::DeliveryStreamSettings;
using testing_support::DeliveryStreamStandIn;

constexpr const char* kStream = "tovekast-stream";
// Under the address sanitizer the program starts and ends several times slower (the leak check runs at exit):
// its own steps get that much more room; the upload's 3 s stay as they are.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 4.0;
#else
constexpr double kSlowdown = 1.0;
#endif
// The longest an end may take: the upload's 3 s and the rest.
constexpr double kLongestEnd = 3.0 + 1.0 * kSlowdown;
constexpr double kQuitAfter = 5.0 * kSlowdown;

enum class Quit { Command, QuitAfter, Terminate, Interrupt };

const char* name(Quit quit) {
    switch (quit) {
        case Quit::Command: return "quit";
        case Quit::QuitAfter: return "--quit-after";
        case Quit::Terminate: return "SIGTERM";
        case Quit::Interrupt: return "SIGINT";
    }
    return "";
}

constexpr Quit kQuits[] = {Quit::Command, Quit::QuitAfter, Quit::Terminate, Quit::Interrupt};

int roundsPerQuit() {
    const char* text = std::getenv("VEMORA_QUIT_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 1;
}

double secondsSince(e2e::Clock::time_point start) {
    return std::chrono::duration<double>(e2e::Clock::now() - start).count();
}

class ProgramEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(e2e::copyDemoFeedsWithUsageLog(folder / "feeds"));
        const auto credentials = DeliveryStreamStandIn::testCredentials();
        // Only the end uploads: the periodic upload waits an hour.
        broadcaster = e2e::startBroadcaster(folder.path(), folder / "feeds", config,
                                            {{"DeliveryStreamEndpoint", standIn.endpoint()},
                                             {"DeliveryStreamAccessKeyId", credentials.accessKeyId},
                                             {"DeliveryStreamSecretAccessKey", credentials.secretAccessKey},
                                             {"BackgroundFetchInterval", 3600}});
        ASSERT_TRUE(broadcaster.server) << e2e::readFile(folder / "server.err");
        std::filesystem::create_directories(folder / "run");
        std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    DeliveryStreamSettings storeSettings() const {
        DeliveryStreamSettings settings;
        settings.endpoint = standIn.endpoint();
        settings.credentials = DeliveryStreamStandIn::testCredentials();
        settings.storeFile = folder / "data" / "vemora" / "DeliveryStream.sqlite";
        return settings;
    }

    // Leaves `texts` in the app's store as records waiting for the stream, while the app does not run.
    void storeRecords(const std::vector<std::string>& texts) {
        DeliveryStreamRecorder recorder(storeSettings());
        std::vector<std::shared_ptr<platform::DeliveryStreamTask>> saves;
        for (const auto& text : texts) saves.push_back(recorder.saveRecord(platform::Data(text.begin(), text.end()), kStream));
        sim.drain();
        for (const auto& save : saves) ASSERT_TRUE(save->isCompleted() && !save->error());
    }

    std::uint64_t storedBytes() {
        DeliveryStreamRecorder recorder(storeSettings());
        return recorder.diskBytesUsed();
    }

    struct Ending {
        std::optional<int> status;
        // From the quit to the exit.
        double seconds = 0;
    };

    // Starts the app, waits until its content has loaded (the settings feed, which switches the usage log on,
    // is stored then) and ends it the way `quit` says.
    Ending runAndQuit(Quit quit) {
        std::vector<std::string> arguments{VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string()};
        if (quit == Quit::QuitAfter) {
            arguments.insert(arguments.end(), {"--quit-after", std::to_string(kQuitAfter)});
        }
        auto environment = e2e::privateAppEnvironment(folder.path());
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string());
        e2e::Child app(arguments, environment, std::nullopt, folder / "app.err");
        Ending ending;
        if (!app.started()) return ending;
        // The app answers once its run loop runs, when the --quit-after count has begun.
        std::optional<e2e::Clock::time_point> answering;
        const bool loaded = e2e::eventually(
            [&] {
                const auto texts = e2e::shownTexts(app);
                if (!answering && !texts.empty()) answering = e2e::Clock::now();
                return std::find(texts.begin(), texts.end(), "GODKJENN") != texts.end();
            },
            kQuitAfter - 1);
        EXPECT_TRUE(loaded) << e2e::crashReports(folder.path()) << e2e::readFile(folder / "app.err");

        auto quitAt = e2e::Clock::now();
        switch (quit) {
            case Quit::Command: EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok")); break;
            case Quit::QuitAfter:
                quitAt = answering.value_or(quitAt) + std::chrono::milliseconds(static_cast<int>(kQuitAfter * 1000));
                break;
            case Quit::Terminate: app.signal(SIGTERM); break;
            case Quit::Interrupt: app.signal(SIGINT); break;
        }
        ending.status = app.waitForExit(kQuitAfter + 2 * kLongestEnd);
        ending.seconds = secondsSince(quitAt);
        return ending;
    }

    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    const std::filesystem::path config = folder / "app-settings.json";
    DeliveryStreamStandIn standIn;
    e2e::Broadcaster broadcaster;
};

TEST_F(ProgramEndTest, EveryQuitEndsInTimeKeepsWhatTheStreamDidNotTakeAndSendsItOnceItAnswers) {
    std::vector<std::string> waiting;
    for (int i = 0; i < 5; ++i) waiting.push_back(R"({"action":"waiting","n":)" + std::to_string(i) + "}\n");
    storeRecords(waiting);
    const std::uint64_t waitingBytes = storedBytes();
    ASSERT_GT(waitingBytes, 0u);

    // A stream that holds every upload for 10 s: each end gives up on it in time.
    standIn.holdCalls(10);
    const int rounds = roundsPerQuit();
    for (int round = 0; round < rounds; ++round) {
        for (const Quit quit : kQuits) {
            SCOPED_TRACE(std::string(name(quit)) + ", round " + std::to_string(round + 1));
            const std::size_t callsBefore = standIn.callCount();
            const Ending ending = runAndQuit(quit);
            EXPECT_EQ(ending.status, std::optional<int>(0)) << e2e::crashReports(folder.path()) << e2e::readFile(folder / "app.err");
            EXPECT_LE(ending.seconds, kLongestEnd);
            // The end started the upload.
            EXPECT_GT(standIn.callCount(), callsBefore);
            EXPECT_GE(storedBytes(), waitingBytes);
        }
    }
    EXPECT_TRUE(standIn.acceptedRecords().empty());

    // The stream answers: what waits arrives at the next end, whichever way it comes.
    standIn.holdCalls(0);
    std::vector<std::string> expected = waiting;
    for (const Quit quit : kQuits) {
        SCOPED_TRACE(name(quit));
        const std::vector<std::string> more{std::string(R"({"action":"more","quit":")") + name(quit) + "\"}\n"};
        storeRecords(more);
        expected.insert(expected.end(), more.begin(), more.end());
        const Ending ending = runAndQuit(quit);
        EXPECT_EQ(ending.status, std::optional<int>(0)) << e2e::crashReports(folder.path()) << e2e::readFile(folder / "app.err");
        EXPECT_LE(ending.seconds, kLongestEnd);
        const auto arrived = standIn.acceptedRecords();
        for (const auto& record : expected) {
            EXPECT_EQ(std::count(arrived.begin(), arrived.end(), record), 1) << record;
        }
    }
    EXPECT_TRUE(standIn.faults().empty());
}

TEST_F(ProgramEndTest, TheListeningAQuitEndsIsRecordedOnceInTheNextRunWhenTheStreamIsOutOfReach) {
    const auto stopRecords = [&] {
        const auto arrived = standIn.acceptedRecords();
        return std::count_if(arrived.begin(), arrived.end(), [](const std::string& record) {
            const auto json = platform::parseJson(record);
            return json && json->value("action", std::string()) == "stop_radio";
        });
    };
    const std::vector<std::string> arguments{VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string()};
    auto environment = e2e::privateAppEnvironment(folder.path());
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string());

    // The stream holds every upload longer than the end waits: the quit's upload is given up.
    standIn.holdCalls(10);
    {
        e2e::Child app(arguments, environment, std::nullopt, folder / "app.err");
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));
        ASSERT_EQ(app.ask(R"(post updateAutostartRadioFlag {"autostart":true})"), std::optional<std::string>("ok"));
        ASSERT_EQ(app.ask("post playRadio"), std::optional<std::string>("ok"));
        ASSERT_TRUE(e2e::eventually([&] { return e2e::readFile(folder / "app.err").find("stream url: ") != std::string::npos; }, 20))
            << e2e::readFile(folder / "app.err");
        EXPECT_EQ(app.ask("wait 3", 10), std::optional<std::string>("ok"));
        const auto quitAt = e2e::Clock::now();
        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(2 * kLongestEnd), std::optional<int>(0))
            << e2e::crashReports(folder.path()) << e2e::readFile(folder / "app.err");
        EXPECT_LE(secondsSince(quitAt), kLongestEnd);
    }
    EXPECT_EQ(stopRecords(), 0);
    EXPECT_GT(storedBytes(), 0u) << "the records the stream did not take, the stop among them, are kept";

    // The next run, with the stream answering: the stop arrives with its end's upload, once.
    standIn.holdCalls(0);
    {
        e2e::Child app(arguments, environment, std::nullopt, folder / "app2.err");
        ASSERT_TRUE(app.started());
        EXPECT_TRUE(e2e::eventually([&] { return !e2e::shownTexts(app).empty(); }, 20));
        EXPECT_EQ(app.ask("wait 3", 10), std::optional<std::string>("ok"));
        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(2 * kLongestEnd), std::optional<int>(0))
            << e2e::crashReports(folder.path()) << e2e::readFile(folder / "app2.err");
    }
    EXPECT_EQ(stopRecords(), 1) << e2e::readFile(folder / "app2.err");
    EXPECT_TRUE(standIn.faults().empty());
}

}  // namespace
