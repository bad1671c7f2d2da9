#pragma once
// The program's command line:
//
//   vemora [--config FILE] [--headless] [--quit-after SECONDS] [--automation[=strict]] [--screenshot FILE.png]
//          [--push FILE.json [--opened]]
//   vemora --version | --help
//
// parseCommandLine() is a pure function of the arguments: the options, or the first argument that is wrong and
// why. An option given twice takes its last value. A value that begins with "--" is taken for a forgotten
// value, not for a file or a number.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vemora {

struct CommandLineOptions {
    // Deployment settings read over the bundle's own.
    std::optional<std::filesystem::path> configFile;
    bool headless = false;
    // Seconds after which the app ends (0 or more).
    std::optional<double> quitAfter;
    // Commands on standard input, answers on standard output.
    bool automation = false;
    // --automation=strict: a run in which a command answered with an error ends with kAutomationFailedStatus.
    bool strictAutomation = false;
    // The screen drawn into this PNG once start-up has settled, without a window.
    std::optional<std::filesystem::path> screenshotFile;
    // Hand this payload to the running app and stop; with none running, start the app and hand it over right
    // after launch.
    std::optional<std::filesystem::path> pushFile;
    // The payload is a message the user already opened (no desktop notification).
    bool opened = false;
    // Print the version line and stop.
    bool version = false;
    // Print the usage and stop.
    bool help = false;

    bool operator==(const CommandLineOptions&) const = default;
};

struct CommandLineError {
    // The argument that is wrong, as given.
    std::string argument;
    // Why, as a sentence to show after the argument.
    std::string reason;

    bool operator==(const CommandLineError&) const = default;
};

// The exit status of a command line that is wrong.
inline constexpr int kCommandLineErrorStatus = 2;
// The exit status of a settings file given with --config that cannot be used (configFileProblem).
inline constexpr int kConfigFileErrorStatus = 1;
// The exit status of a run under --automation=strict in which a command answered with an error.
inline constexpr int kAutomationFailedStatus = 3;

// `arguments` without the program's name.
std::variant<CommandLineOptions, CommandLineError> parseCommandLine(const std::vector<std::string>& arguments);

// The usage text, naming the program as `program`; ends with a line break.
std::string usageText(std::string_view program);

// Why the deployment settings file cannot be used: it cannot be read, is no JSON (with the line and column of
// the first fault) or is no JSON object. Nothing when it can.
std::optional<std::string> configFileProblem(const std::filesystem::path& file);

}  // namespace vemora
