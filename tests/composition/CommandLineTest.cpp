/*
 * Checks four things: how command-line arguments become options or an error, the usage text, the
 * config-file check, and which app program the launcher picks. parseCommandLine answers with a
 * variant that holds either the options or a CommandLineError. The error names the offending
 * argument and a reason. Each table case compares that variant whole against its expected value.
 * configFileProblem answers nothing for a usable file and a message otherwise, and the test
 * matches only the message's opening.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <variant>
#include <vector>

#include "InstallPaths.h"
#include "composition/CommandLine.h"
#include "platform/foundation/Bundle.h"
#include "support/TempFolder.h"

using namespace vemora;
using testing_support::TempFolder;

namespace {

// Starts from default options and applies one change, so each expected case lists only the fields
// that differ from the defaults. Lambdas with no captures convert to this function pointer.
CommandLineOptions with(void (*change)(CommandLineOptions&)) {
    CommandLineOptions options;
    change(options);
    return options;
}

}  // namespace

TEST(CommandLine, ArgumentsGiveOptionsOrNameTheWrongArgument) {
    using Result = std::variant<CommandLineOptions, CommandLineError>;
    struct Case {
        std::vector<std::string> arguments;
        Result expected;
    };
    // The cases show these rules. A repeated option keeps its last value, so a.json then b.json
    // gives b.json. A plain --automation after --automation=strict clears the strict flag. A value
    // that looks like an option is not taken as the missing value.
    const Case cases[] = {
        {{}, CommandLineOptions{}},
        {{"--config", "deploy.json", "--headless", "--quit-after", "2.5", "--automation"}, with([](auto& o) {
             o.configFile = "deploy.json";
             o.headless = true;
             o.quitAfter = 2.5;
             o.automation = true;
         })},
        {{"--screenshot", "shot.png", "--quit-after", "0"}, with([](auto& o) {
             o.screenshotFile = "shot.png";
             o.quitAfter = 0.0;
         })},
        {{"--config", "a.json", "--config", "b.json"}, with([](auto& o) { o.configFile = "b.json"; })},
        {{"--push", "message.json"}, with([](auto& o) { o.pushFile = "message.json"; })},
        // Strict automation: failed commands end the run with a status that says so.
        {{"--automation=strict"}, with([](auto& o) {
             o.automation = true;
             o.strictAutomation = true;
         })},
        {{"--automation=strict", "--automation"}, with([](auto& o) { o.automation = true; })},
        {{"--automation=lenient"},
         CommandLineError{"--automation=lenient", "is no option of this program: --automation takes =strict or nothing"}},
        {{"--version"}, with([](auto& o) { o.version = true; })},
        {{"--help"}, with([](auto& o) { o.help = true; })},
        {{"-h"}, with([](auto& o) { o.help = true; })},

        // Unknown options and stray words.
        {{"--headles"}, CommandLineError{"--headles", "is no option of this program"}},
        {{"--headless", "-x"}, CommandLineError{"-x", "is no option of this program"}},
        {{"--config=a.json"}, CommandLineError{"--config=a.json", "is no option of this program"}},
        {{"shot.png"}, CommandLineError{"shot.png", "is not taken: every value follows its option"}},
        // Missing values, also where the next word is an option.
        {{"--config"}, CommandLineError{"--config", "needs a FILE"}},
        {{"--config", "--headless"}, CommandLineError{"--config", "needs a FILE"}},
        {{"--screenshot"}, CommandLineError{"--screenshot", "needs a FILE.png"}},
        {{"--push"}, CommandLineError{"--push", "needs a FILE.json"}},
        {{"--quit-after"}, CommandLineError{"--quit-after", "needs a number of SECONDS"}},
        // Bad numbers.
        {{"--quit-after", "ten"}, CommandLineError{"ten", "is no number of seconds for --quit-after (0 or more)"}},
        {{"--quit-after", "5s"}, CommandLineError{"5s", "is no number of seconds for --quit-after (0 or more)"}},
        {{"--quit-after", "-1"}, CommandLineError{"-1", "is no number of seconds for --quit-after (0 or more)"}},
        {{"--quit-after", "nan"}, CommandLineError{"nan", "is no number of seconds for --quit-after (0 or more)"}},
        {{"--quit-after", "inf"}, CommandLineError{"inf", "is no number of seconds for --quit-after (0 or more)"}},
        {{"--quit-after", ""}, CommandLineError{"", "is no number of seconds for --quit-after (0 or more)"}},
        // --push starts the app with the other options when none runs; --opened goes only with it.
        {{"--push", "m.json", "--headless", "--opened"}, with([](auto& o) {
             o.pushFile = "m.json";
             o.headless = true;
             o.opened = true;
         })},
        {{"--opened"}, CommandLineError{"--opened", "goes only with --push FILE.json"}},
        {{"--opened", "--headless"}, CommandLineError{"--opened", "goes only with --push FILE.json"}},
    };
    for (const auto& c : cases) {
        // Each argument is bracketed so that an empty one stays visible in a failure message, e.g.
        // {"--quit-after", ""} shows as "[--quit-after] [] ".
        std::string shown;
        for (const auto& argument : c.arguments) shown += "[" + argument + "] ";
        const auto result = parseCommandLine(c.arguments);
        // On an error result the message also prints the argument and reason that came back, which
        // shows what the parser blamed when it differs from the expected one.
        if (const auto* error = std::get_if<CommandLineError>(&result)) {
            EXPECT_EQ(result, c.expected) << shown << "-> " << error->argument << " " << error->reason;
        } else {
            EXPECT_EQ(result, c.expected) << shown << "-> options";
        }
    }
}

TEST(CommandLine, TheUsageNamesEveryOption) {
    // The usage must begin with the program name passed in, spell every option with its value word
    // as listed, and end with a newline.
    const auto usage = usageText("vemora");
    EXPECT_TRUE(usage.starts_with("usage: vemora ")) << usage;
    for (const char* option :
         {"--config FILE", "--headless", "--quit-after SECONDS", "--automation", "--automation=strict",
          "--screenshot FILE.png",
          "--push FILE.json", "--opened", "--version", "--help"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLine, AConfigFileMustBeAReadableJsonObject) {
    TempFolder folder;
    // Writes the text into the temporary folder and gives back the file's path, so each case
    // states its file and expected problem together.
    const auto file = [&](const char* name, const std::string& text) { return folder.write(name, text); };
    struct Case {
        std::filesystem::path path;
        // What the problem says, or empty when there is none.
        std::string problem;
    };
    // The expected problems are prefixes, because the text after them comes from the parser or the
    // system. Positions are line:column. In comma.json the trailing comma leaves the parser
    // wanting a key, and it finds "}" at 3:1. In word.json "tru" ends at the "}" in column 10. An
    // empty file fails at 1:1. 600 nested arrays pass the 512-level limit. The folder itself
    // cannot be read as a file.
    const Case cases[] = {
        {file("good.json", R"({"FeedHost": "http://127.0.0.1:9"})"), ""},
        {file("empty-object.json", "{}"), ""},
        {folder / "missing.json", "cannot read " + (folder / "missing.json").string() + ": No such file"},
        {file("array.json", "[1, 2]"), (folder / "array.json").string() + " is no JSON object"},
        {file("text.json", "\"FeedHost\""), (folder / "text.json").string() + " is no JSON object"},
        {file("comma.json", "{\n  \"FeedHost\": \"x\",\n}\n"), (folder / "comma.json").string() + ":3:1: no JSON: "},
        {file("word.json", "{\"a\": tru}"), (folder / "word.json").string() + ":1:10: no JSON: "},
        {file("nothing.json", ""), (folder / "nothing.json").string() + ":1:1: no JSON: "},
        {file("deep.json", std::string(600, '[') + std::string(600, ']')),
         (folder / "deep.json").string() + ": nests deeper than 512 levels"},
        {folder.path(), "cannot read " + folder.path().string() + ": "},
    };
    for (const auto& c : cases) {
        const auto problem = configFileProblem(c.path);
        // An empty expected problem means the file must be accepted.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, std::nullopt) << c.path;
        } else {
            // ASSERT stops the case before the optional is dereferenced on the next line.
            ASSERT_TRUE(problem) << c.path;
            EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
        }
    }
}

// The program the user starts becomes the app's program beside it (the build folder's) where there is one, else
// the installed one, whose place is relative to the launcher's folder.
TEST(LauncherTest, TheAppProgramIsTheOneBesideTheLauncherElseTheInstalledOne) {
    TempFolder folder;
    const auto bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    // With nothing in bin, the installed program is expected. Its place is found from bin and
    // normalised lexically, so the comparison does not depend on how the relative part is spelled.
    EXPECT_EQ(platform::Bundle::appProgramFor(bin), (bin / VEMORA_INSTALLED_APP_PROGRAM).lexically_normal());
    // The installed program must lie outside the launcher's own folder.
    EXPECT_NE(platform::Bundle::appProgramFor(bin).parent_path(), bin);
    // An empty file named vemora-app is enough for it to be chosen over the installed one.
    folder.write("bin/vemora-app", "");
    EXPECT_EQ(platform::Bundle::appProgramFor(bin), bin / "vemora-app");
}
