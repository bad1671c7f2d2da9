#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::LogCapture;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

const Dictionary everyKind{
    {"bool", true},
    {"false", false},
    {"int", 42},
    {"int.min", std::numeric_limits<std::int64_t>::min()},
    {"int.max", std::numeric_limits<std::int64_t>::max()},
    {"double.whole", 1.0},
    {"double.fraction", 0.1},
    {"double.inf", -std::numeric_limits<double>::infinity()},
    {"text", "\"quoted\" \\ ø \n"},
    {"text.empty", ""},
    {"text.number", "12"},
    {"data", Data{0x00, 0xFF, 0x10, 0x80, 0x7F}},
    {"data.short", Data{0xAB}},
    {"data.empty", Data{}},
    {"array", Array{1, 1.0, true, "1", nullptr, Array{}, Dictionary{}}},
    {"dictionary", Dictionary{{"favourites", Array{3, 5}}, {"nested", Dictionary{{"on", false}}}}},
};

std::optional<Value> optionalValue(const Dictionary& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// Runs `body` in a child process that ends with _exit and returns its exit status.
template <class Body>
int runInChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(UserDefaults, EveryKindSurvivesAReload) {
    TempFolder folder;
    const auto file = folder / "settings" / "UserDefaults.json";
    {
        UserDefaults defaults(file);
        for (const auto& [key, value] : everyKind) defaults.set(key, value);
        defaults.set("double.nan", std::numeric_limits<double>::quiet_NaN());
    }
    UserDefaults reloaded(file);
    for (const auto& [key, value] : everyKind) EXPECT_EQ(reloaded.value(key), value) << key;
    const auto nan = reloaded.doubleForKey("double.nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// A change is read back at once; the file follows on the writer's thread, or at once when synchronized.
TEST(UserDefaults, AChangeIsSeenAtOnceAndWrittenOffTheCallersThread) {
    Simulation sim;  // the writer runs when the test drains
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    UserDefaults defaults(file);
    defaults.set("a", 1);
    defaults.set("b", "two");
    EXPECT_EQ(defaults.integerForKey("a"), 1);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the caller does not wait for the disk";
    sim.drain();
    EXPECT_EQ(UserDefaults(file).stringForKey("b"), "two");

    defaults.remove("a");
    EXPECT_FALSE(defaults.value("a"));
    EXPECT_EQ(UserDefaults(file).integerForKey("a"), 1) << "not written yet";
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(UserDefaults(file).value("a"));
}

// The standard defaults of a new launch (in tests) read what the last launch changed, written or not.
TEST(UserDefaults, ANewLaunchOfTheStandardDefaultsReadsEveryChange) {
    Simulation sim;
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    UserDefaults::setStandardFileForTesting(file);
    UserDefaults::standard().set("lastChannel", 7);
    UserDefaults::setStandardFileForTesting(file);
    EXPECT_EQ(UserDefaults::standard().integerForKey("lastChannel"), 7);
    UserDefaults::standard().set("lastChannel", 8);
    UserDefaults::synchronizeStandard();
    EXPECT_EQ(UserDefaults(file).integerForKey("lastChannel"), 8);
}

// Every test points the standard defaults at a file of its own. The defaults replaced keep no worker (queue) of
// their own, so the queues do not pile up test after test; a change made to them later, through a reference a
// thread still holds, is written at once.
TEST(UserDefaults, ReplacedStandardDefaultsKeepNoWorkerAndStillWriteALateChange) {
    Simulation sim;
    TempFolder folder;
    UserDefaults::setStandardFileForTesting(folder / "first.json");
    auto& first = UserDefaults::standard();
    const auto queues = DispatchQueue::allQueueLoops().size();
    for (int launch = 0; launch < 3; ++launch) UserDefaults::setStandardFileForTesting(folder / "next.json");
    EXPECT_EQ(DispatchQueue::allQueueLoops().size(), queues) << "one worker, the current defaults' own";

    first.set("late", 1);
    EXPECT_EQ(UserDefaults(folder / "first.json").integerForKey("late"), 1) << "written without a drain";
    EXPECT_FALSE(UserDefaults::standard().value("late"));
}

TEST(UserDefaults, TypedReadsGiveMissingForAnotherKind) {
    TempFolder folder;
    UserDefaults defaults(folder / "UserDefaults.json");
    for (const auto& [key, value] : everyKind) defaults.set(key, value);

    EXPECT_EQ(defaults.boolForKey("bool"), true);
    EXPECT_EQ(defaults.integerForKey("int"), 42);
    EXPECT_EQ(defaults.doubleForKey("double.whole"), 1.0);
    EXPECT_EQ(defaults.stringForKey("text.empty"), "");
    EXPECT_EQ(defaults.dataForKey("data.short"), Data{0xAB});
    EXPECT_EQ(defaults.arrayForKey("array")->size(), 7u);
    EXPECT_EQ(defaults.dictionaryForKey("dictionary")->size(), 2u);

    EXPECT_FALSE(defaults.boolForKey("int")) << "an Int is not a Bool";
    EXPECT_FALSE(defaults.integerForKey("bool")) << "a Bool is not an Int";
    EXPECT_FALSE(defaults.integerForKey("double.whole")) << "a Double is not an Int";
    EXPECT_FALSE(defaults.doubleForKey("int")) << "an Int is not a Double";
    EXPECT_FALSE(defaults.integerForKey("text.number")) << "\"12\" is not 12";
    EXPECT_FALSE(defaults.stringForKey("data"));
    EXPECT_FALSE(defaults.dataForKey("text"));
    EXPECT_FALSE(defaults.arrayForKey("dictionary"));
    EXPECT_FALSE(defaults.dictionaryForKey("array"));
    EXPECT_FALSE(defaults.value("absent"));
    EXPECT_FALSE(defaults.boolForKey("absent"));
}

TEST(UserDefaults, RemovingAndSettingNullForgetTheKeyOnDisk) {
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    {
        UserDefaults defaults(file);
        defaults.set("a", 1);
        defaults.set("b", 2);
        defaults.set("c", 3);
        defaults.remove("a");
        defaults.set("b", nullptr);
        defaults.remove("never-set");
        EXPECT_FALSE(defaults.value("a"));
        EXPECT_FALSE(defaults.value("b"));
    }
    UserDefaults reloaded(file);
    EXPECT_FALSE(reloaded.value("a"));
    EXPECT_FALSE(reloaded.value("b"));
    EXPECT_EQ(reloaded.integerForKey("c"), 3);
}

TEST(UserDefaults, AValueHoldingAnObjectReferenceIsNotStored) {
    TempFolder folder;
    UserDefaults defaults(folder / "UserDefaults.json");
    defaults.set("kept", 1);
    LogCapture capture;
    defaults.set("kept", Array{1, Value::object(std::make_shared<int>(5))});
    defaults.set("other", Value::object(std::make_shared<int>(5)));
    EXPECT_EQ(defaults.integerForKey("kept"), 1);
    EXPECT_FALSE(defaults.value("other"));
    EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(UserDefaults, ReadsTheDocumentedFileForm) {
    TempFolder folder;
    const auto file = folder.write("UserDefaults.json", R"({
      "version": 1,
      "values": {
        "setting-autoplay": {"bool": false},
        "channel": {"int": 3},
        "volume": {"double": 1},
        "quality": {"string": "high"},
        "token": {"data": "AAEC/w=="},
        "list": {"array": [{"int": 1}, {"null": null}, {"double": "-inf"}]},
        "map": {"dictionary": {"x": {"string": "y"}}}
      }
    })");
    LogCapture capture;
    UserDefaults defaults(file);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(defaults.boolForKey("setting-autoplay"), false);
    EXPECT_EQ(defaults.integerForKey("channel"), 3);
    EXPECT_EQ(defaults.doubleForKey("volume"), 1.0) << "the tag, not the JSON number, decides the kind";
    EXPECT_EQ(defaults.stringForKey("quality"), "high");
    EXPECT_EQ(defaults.dataForKey("token"), (Data{0, 1, 2, 255}));
    EXPECT_EQ(defaults.value("list"), Value(Array{1, nullptr, -std::numeric_limits<double>::infinity()}));
    EXPECT_EQ(defaults.value("map"), Value(Dictionary{{"x", "y"}}));
}

TEST(UserDefaults, AFileThatIsNoDefaultsFileStartsEmptyAndStaysUntilTheFirstChange) {
    const std::string broken[] = {
        "",
        "[1, 2]",
        R"({"values": {}})",
        R"({"version": 2, "values": {}})",
        R"({"version": 1, "values": {"a": 1}})",
        R"({"version": 1, "values": {"a": {"int": "1"}}})",
        R"({"version": 1, "values": {"a": {"int": 1, "bool": true}}})",
        R"({"version": 1, "values": {"a": {"int": 1.5}}})",
        R"({"version": 1, "values": {"a": {"int": 18446744073709551615}}})",
        R"({"version": 1, "values": {"a": {"data": "AB="}}})",
        R"({"version": 1, "values": {"a": {"data": "A=BC"}}})",
        R"({"version": 1, "values": {"a": {"null": null}}})",
        R"({"version": 1, "values": {"a": {"array": [{"colour": "red"}]}}})",
    };
    for (const auto& text : broken) {
        TempFolder folder;
        const auto file = folder.write("UserDefaults.json", text);
        LogCapture capture;
        UserDefaults defaults(file);
        EXPECT_EQ(capture.lines().size(), 1u) << text;
        EXPECT_FALSE(defaults.value("a")) << text;
        EXPECT_TRUE(defaults.synchronize());
        std::error_code error;
        EXPECT_EQ(Files::readFile(file, error), text) << "left alone until the first change";

        defaults.set("b", true);
        EXPECT_TRUE(defaults.synchronize());
        UserDefaults reloaded(file);
        EXPECT_EQ(reloaded.boolForKey("b"), true) << text;
        EXPECT_FALSE(reloaded.value("a")) << text;
    }
}

// A damaged file gives every value that still reads; the first change keeps the old file aside before writing.
TEST(UserDefaults, ADamagedFileKeepsItsReadableValuesAndIsSetAside) {
    struct Case {
        const char* name;
        std::string text;
        Dictionary survivors;
        // Keys the diagnostic line names as set aside.
        std::vector<std::string> setAside;
    };
    const std::string whole =
        R"({"values": {"a": {"int": 1}, "b": {"string": "x"}, "c": {"array": [{"int": 2}, {"int": 3}]}}, "version": 1})";
    const Case cases[] = {
        {"cut inside a value", whole.substr(0, whole.find("{\"int\": 3}")), {{"a", 1}, {"b", "x"}}, {}},
        {"cut after the values", whole.substr(0, whole.find(", \"version\"")),
         {{"a", 1}, {"b", "x"}, {"c", Array{2, 3}}}, {}},
        {"binary junk", std::string("\x00\xff\xfe\x89PNG\r\n\x1a\n\x01", 12), {}, {}},
        {"junk in the middle", whole.substr(0, whole.find("\"c\"")) + std::string("\xff\x00\xfe", 3) + "}}",
         {{"a", 1}, {"b", "x"}}, {}},
        {"empty", "", {}, {}},
        {"another version", R"({"version": 2, "values": {"a": {"int": 1}, "b": {"colour": "red"}}})", {{"a", 1}}, {"b"}},
        {"one wrong value", R"({"version": 1, "values": {"a": {"int": 1}, "b": {"int": "1"}, "c": {"bool": true}}})",
         {{"a", 1}, {"c", true}}, {"b"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        const auto file = folder.write("UserDefaults.json", test.text);
        LogCapture capture;
        UserDefaults defaults(file);
        ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
        EXPECT_NE(capture.text().find("damaged"), std::string::npos) << capture.text();
        for (const auto& key : test.setAside) EXPECT_NE(capture.text().find("\"" + key + "\""), std::string::npos);
        for (const auto& key : {"a", "b", "c"}) EXPECT_EQ(defaults.value(key), optionalValue(test.survivors, key)) << key;

        std::error_code error;
        EXPECT_EQ(Files::readFile(file, error), test.text) << "left alone until the first change";
        defaults.set("new", true);
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(Files::readFile(folder / "UserDefaults.json.unreadable", error), test.text)
            << "the damaged file is kept";

        capture.clear();
        UserDefaults reloaded(file);
        EXPECT_EQ(capture.text(), "") << "the new file is whole";
        Dictionary expected = test.survivors;
        expected["new"] = true;
        for (const auto& key : {"a", "b", "c", "new"}) EXPECT_EQ(reloaded.value(key), optionalValue(expected, key)) << key;
    }
}

TEST(UserDefaults, ASecondDamagedFileDoesNotReplaceTheFirstOneKept) {
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    for (const std::string text : {"first", "second"}) {
        folder.write("UserDefaults.json", text);
        UserDefaults defaults(file);
        defaults.set("a", 1);
    }
    std::error_code error;
    EXPECT_EQ(Files::readFile(folder / "UserDefaults.json.unreadable", error), "first");
    EXPECT_EQ(Files::readFile(folder / "UserDefaults.json.unreadable-2", error), "second");
}

TEST(UserDefaults, TemporaryFilesAKilledWriterLeftAreRemovedAtTheNextStart) {
    TempFolder folder;
    const auto file = folder.write("UserDefaults.json", R"({"version": 1, "values": {"a": {"int": 1}}})");
    const auto leftOver = folder.write("UserDefaults.json.x7Gq2a", "half a file");
    const auto kept = {folder.write("UserDefaults.json.unreadable", "kept"), folder.write("Keychain.json.x7Gq2a", "other"),
                       folder.write("UserDefaults.json.x7Gq2", "not one of ours")};
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.integerForKey("a"), 1);
    EXPECT_FALSE(std::filesystem::exists(leftOver));
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST(UserDefaults, AFileLargerThanTheLimitIsSetAsideUnread) {
    TempFolder folder;
    const auto file = folder.write("UserDefaults.json", std::string(UserDefaults::kMaxFileBytes + 1, ' '));
    LogCapture capture;
    UserDefaults defaults(file);
    EXPECT_EQ(capture.lines().size(), 1u);
    defaults.set("a", 1);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(std::filesystem::file_size(folder / "UserDefaults.json.unreadable"), UserDefaults::kMaxFileBytes + 1);
    EXPECT_EQ(UserDefaults(file).integerForKey("a"), 1);
}

TEST(UserDefaults, AnUnreadableFileStartsEmpty) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "UserDefaults.json");  // a folder where the file should be
    LogCapture capture;
    UserDefaults defaults(folder / "UserDefaults.json");
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_FALSE(defaults.value("a"));
}

TEST(UserDefaults, AFailedWriteIsMadeGoodBySynchronize) {
    Simulation sim;  // the writer runs when the test drains
    TempFolder folder;
    const auto blocker = folder.write("blocker", "a file where the folder should be");
    const auto file = blocker / "UserDefaults.json";
    UserDefaults defaults(file);
    LogCapture capture;
    defaults.set("a", 1);
    sim.drain();
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(defaults.integerForKey("a"), 1) << "the value is kept in memory";
    EXPECT_FALSE(defaults.synchronize());

    std::filesystem::remove(blocker);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).integerForKey("a"), 1);
}

TEST(UserDefaults, ValuesSurviveARestart) {
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    const int status = runInChild([&] {
        UserDefaults defaults(file);
        defaults.set("setting-newsbreak", true);
        defaults.set("lastChannel", 7);
        defaults.set("favourites", Array{3, 5});
        // The program's end waits for the writer as this does; _exit follows: no destructor runs.
        defaults.synchronize();
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.boolForKey("setting-newsbreak"), true);
    EXPECT_EQ(defaults.integerForKey("lastChannel"), 7);
    EXPECT_EQ(defaults.value("favourites"), Value(Array{3, 5}));
}

TEST(UserDefaults, AKilledWriterLeavesTheOldFileWhole) {
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    constexpr std::size_t blobSize = 4 << 20;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        UserDefaults defaults(file);
        defaults.set("before", "kept");
        for (std::int64_t generation = 1; generation < 100000; ++generation) {
            const auto fill = static_cast<std::uint8_t>(generation % 251);
            defaults.set("state", Dictionary{{"generation", generation}, {"blob", Data(blobSize, fill)}});
            defaults.synchronize();
            const char written = 'w';
            if (::write(pipeFds[1], &written, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int seen = 0;
    char byte;
    while (seen < 3 && ::read(pipeFds[0], &byte, 1) == 1) ++seen;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_EQ(seen, 3);
    ASSERT_TRUE(WIFSIGNALED(status));

    LogCapture capture;
    UserDefaults defaults(file);
    EXPECT_EQ(capture.text(), "") << "the file reads as a defaults file";
    EXPECT_EQ(defaults.stringForKey("before"), "kept");
    const auto state = defaults.dictionaryForKey("state");
    ASSERT_TRUE(state);
    const auto generation = intValue(*state, "generation");
    ASSERT_TRUE(generation);
    EXPECT_GE(*generation, 3);
    const auto* blob = (*state).at("blob").data();
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, Data(blobSize, static_cast<std::uint8_t>(*generation % 251))) << "one complete generation";
}

TEST(UserDefaults, WritersOnSeveralThreadsLoseNothing) {
    TempFolder folder;
    const auto file = folder / "UserDefaults.json";
    constexpr int threads = 4;
    constexpr int writesPerThread = 20;
    {
        UserDefaults defaults(file);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&defaults, t] {
                for (int i = 0; i < writesPerThread; ++i) {
                    defaults.set("thread" + std::to_string(t) + "." + std::to_string(i), i);
                    defaults.set("thread" + std::to_string(t), i);
                    EXPECT_EQ(defaults.integerForKey("thread" + std::to_string(t)), i);
                }
            });
        }
        for (auto& writer : writers) writer.join();
    }
    UserDefaults reloaded(file);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(reloaded.integerForKey("thread" + std::to_string(t)), writesPerThread - 1);
        for (int i = 0; i < writesPerThread; ++i) {
            EXPECT_EQ(reloaded.integerForKey("thread" + std::to_string(t) + "." + std::to_string(i)), i);
        }
    }
}

TEST(UserDefaults, TheStandardFileLiesInTheUsersSettingsFolder) {
    struct Environment {
        const char* name;
        std::optional<std::string> saved;
        explicit Environment(const char* n) : name(n) {
            if (const char* value = std::getenv(n)) saved = value;
        }
        ~Environment() {
            if (saved) ::setenv(name, saved->c_str(), 1);
            else ::unsetenv(name);
        }
    };
    Environment config("XDG_CONFIG_HOME");
    Environment home("HOME");
    ::setenv("HOME", "/home/listener", 1);

    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(UserDefaults::standardFile(), "/srv/config/vemora/UserDefaults.json");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(UserDefaults::standardFile(), "/home/listener/.config/vemora/UserDefaults.json");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(UserDefaults::standardFile(), "/home/listener/.config/vemora/UserDefaults.json");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::standardFile(), "/home/listener/.config/vemora/UserDefaults.json");
}
