// The program's settings files and exit statuses as a user meets them: a settings file named in VEMORA_CONFIG that
// is missing or holds values the app cannot use is named at start and the app goes on; a run under
// --automation=strict whose commands failed ends with status 3; the answers that need no app load none of its
// libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "support/TempFolder.h"
#include "support/TestSettings.h"

namespace {

using e2e::Child;
using e2e::readFile;

class ProgramSettings : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::makePrivateUserFolders(folder.path());
        // The user's settings file of these runs: every service at the test program's closed port, so that a start
        // without settings of its own asks nothing of a demo broadcaster on this machine.
        std::filesystem::create_directories(folder / "config/vemora");
        std::filesystem::copy_file(testing_support::TestSettings::file(), folder / "config/vemora/Info.json");
    }

    // The user's folders of this test over the inherited ones, and `more`.
    std::vector<std::string> environment(std::vector<std::string> more = {}) const {
        const auto own = e2e::privateAppEnvironment(folder.path());
        more.insert(more.end(), own.begin(), own.end());
        return more;
    }

    struct Finished {
        std::optional<int> status;
        std::string output;
    };

    // The program with `arguments`, its standard output and error together.
    Finished run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        const auto number = std::to_string(++runs_);
        std::vector<std::string> argv{VEMORA_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto out = folder / ("run-" + number + ".out");
        Child child(argv, environment, out, folder / ("run-" + number + ".err"));
        Finished finished;
        finished.status = child.waitForExit(20);
        finished.output = readFile(out) + readFile(folder / ("run-" + number + ".err"));
        return finished;
    }

    testing_support::TempFolder folder;

private:
    int runs_ = 0;
};

}  // namespace

TEST_F(ProgramSettings, ASettingsFileThatIsMissingOrHoldsValuesTheAppCannotUseIsNamedAndTheAppGoesOn) {
    const auto missing = (folder / "absent.json").string();
    const auto wrong = folder.write("wrong.json", R"({"FeedHost": 5, "ScreenScale": 9, "ChannelId": 2})").string();
    const auto given = testing_support::TestSettings::file();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string variable;
        std::vector<std::string> says;
    } cases[] = {
        {"a missing file", {"--version"}, missing,
         {"Settings: VEMORA_CONFIG names " + missing + ", which does not exist; the bundle's own settings are used"}},
        {"values of the wrong kind or out of range", {"--version"}, wrong,
         {"Settings: \"FeedHost\" in " + wrong + " is 5, not text holding an http or https address",
          "Settings: \"ScreenScale\" in " + wrong + " is 9, not a number from 1 to 4; the default is used"}},
        // (--version reads no --config file: the app itself has to start.)
        {"a file given on the command line", {"--config", given, "--headless", "--quit-after", "0"}, missing,
         {"Settings: VEMORA_CONFIG (" + missing + ") is not read: the program was given " + given}},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments, environment({"VEMORA_CONFIG=" + c.variable}));
        EXPECT_EQ(result.status, std::optional<int>(0)) << c.name;
        for (const auto& line : c.says) EXPECT_NE(result.output.find(line), std::string::npos) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find("Vemora "), std::string::npos) << c.name << ": the program went on";
    }
}

// The dynamic loader names every library it loads (LD_DEBUG=files): --version, --help and a wrong command line
// are answered without the app's sound, drawing, window and network libraries, which a start of the app does
// load.
TEST_F(ProgramSettings, TheAnswersThatNeedNoAppLoadNoneOfItsLibraries) {
    const std::vector<std::string> heavy = {"libgstreamer-1.0.so", "libSDL2", "libcairo.so", "libpulse.so",
                                            "libcurl.so", "libpng16.so"};
    const struct {
        std::vector<std::string> arguments;
        int status;
        bool loadsTheApp;
    } cases[] = {
        {{"--version"}, 0, false},
        {{"--help"}, 0, false},
        {{"--no-such-option"}, 2, false},
        {{"--headless", "--quit-after", "0"}, 0, true},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments, environment({"LD_DEBUG=files"}));
        EXPECT_EQ(result.status, std::optional<int>(c.status)) << c.arguments[0];
        for (const auto& library : heavy) {
            EXPECT_EQ(result.output.find(library) != std::string::npos, c.loadsTheApp) << c.arguments[0] << ": " << library;
        }
    }
}

// A first start (no plug-in registry yet, none named by the environment) sets GStreamer up with the live
// stream's plug-ins first, and still leaves the registry with every plug-in, which the media player needs.
TEST_F(ProgramSettings, AFirstStartReadsTheStreamsPluginsFirstAndLeavesThemAllInTheRegistry) {
    // The tests' shared registry is named by the environment: this start does without it.
    // (The rest are read right after launch; a run of a few seconds leaves them time on a loaded machine.)
    Child app({"/usr/bin/env", "-u", "GST_REGISTRY", "-u", "GST_REGISTRY_1_0", VEMORA_PROGRAM, "--headless",
               "--quit-after", "8"},
              environment(), folder / "first.out", folder / "first.err");
    ASSERT_TRUE(app.started());
    ASSERT_EQ(app.waitForExit(60), std::optional<int>(0)) << readFile(folder / "first.err");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "cache/vemora/stream-plugins/libgstapp.so"))
        << "the stream's plug-ins were not read first";
    // Every plug-in is in the registry the start left: playbin is found without reading the plug-ins again.
    Child inspect({"/usr/bin/env", "-u", "GST_REGISTRY", "-u", "GST_REGISTRY_1_0", "GST_REGISTRY_UPDATE=no",
                   "gst-inspect-1.0", "playbin"},
                  environment(), folder / "inspect.out", folder / "inspect.err");
    ASSERT_TRUE(inspect.started());
    EXPECT_EQ(inspect.waitForExit(30), std::optional<int>(0)) << readFile(folder / "inspect.err");
}

TEST_F(ProgramSettings, StrictAutomationEndsWithStatusThreeOnceACommandFailed) {
    // No broadcaster is needed: the app starts offline, every service at the test program's closed port.
    const std::string config = testing_support::TestSettings::file();
    const struct {
        const char* mode;
        std::vector<std::string> commands;
        int status;
    } cases[] = {
        {"--automation=strict", {"wait 0", "tap noSuchButton", "quit"}, 3},
        {"--automation=strict", {"wait 0", "quit"}, 0},
        {"--automation", {"wait 0", "tap noSuchButton", "quit"}, 0},
    };
    for (const auto& c : cases) {
        Child app({VEMORA_PROGRAM, "--headless", c.mode, "--config", config, "--quit-after", "60"}, environment(),
                  std::nullopt, folder / "app.err");
        ASSERT_TRUE(app.started());
        for (const auto& command : c.commands) EXPECT_TRUE(app.ask(command, 30)) << c.mode << ": " << command;
        EXPECT_EQ(app.waitForExit(15), std::optional<int>(c.status)) << c.mode << " " << c.commands[1];
        if (c.status != 0) {
            EXPECT_NE(readFile(folder / "app.err").find("Automation: 1 command answered with an error; the exit status is 3"),
                      std::string::npos)
                << readFile(folder / "app.err");
        }
    }
}
