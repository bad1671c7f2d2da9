/*
 * Turns the program's arguments into CommandLineOptions or into the first argument that is wrong,
 * writes the usage text and checks a --config file. parseCommandLine reads the arguments once from
 * left to right. Options that take a value consume the next argument through a local helper. The
 * first problem returns at once, so later arguments are never looked at. configFileProblem reads,
 * checks syntax, then parses, in that order, so each kind of failure gets its own message.
 */
#include "composition/CommandLine.h"

#include <cmath>
#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"

namespace vemora {

namespace {

// Seconds as a finite number of 0 or more, written whole ("12", "0.5"); nothing otherwise.
std::optional<double> seconds(const std::string& text) {
    // Needed before strtod: on empty text strtod consumes nothing, so end equals begin plus a size
    // of 0, the whole-text test below would pass and 0 would be returned.
    if (text.empty()) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use, so "12s" leaves end short of the text's
    // end and is refused. "inf" and "nan" parse but fail isfinite, and "-1" fails the last test.
    if (end != begin + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::variant<CommandLineOptions, CommandLineError> parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The value after an option that takes one.
        const auto value = [&](const char* what) -> std::variant<std::string, CommandLineError> {
            // A missing next argument, or one starting with "--", counts as a forgotten value:
            // ["--config", "--headless"] gives {"--config", "needs a FILE"}, and --headless is not
            // consumed. A value starting with a single "-" is taken.
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--")) {
                return CommandLineError{argument, std::string("needs ") + what};
            }
            // The pre-increment consumes the value, so the loop's own ++i then steps past it to
            // the next option.
            return arguments[++i];
        };

        if (argument == "--config") {
            auto file = value("a FILE");
            if (auto* error = std::get_if<CommandLineError>(&file)) return *error;
            // A repeated option assigns again, so its last value wins.
            options.configFile = std::get<std::string>(file);
        } else if (argument == "--screenshot") {
            auto file = value("a FILE.png");
            if (auto* error = std::get_if<CommandLineError>(&file)) return *error;
            options.screenshotFile = std::get<std::string>(file);
        } else if (argument == "--push") {
            auto file = value("a FILE.json");
            if (auto* error = std::get_if<CommandLineError>(&file)) return *error;
            options.pushFile = std::get<std::string>(file);
        } else if (argument == "--opened") {
            options.opened = true;
        } else if (argument == "--quit-after") {
            auto text = value("a number of SECONDS");
            if (auto* error = std::get_if<CommandLineError>(&text)) return *error;
            const auto number = seconds(std::get<std::string>(text));
            if (!number) {
                // The error names the value as given, not the option: "--quit-after soon" gives
                // {"soon", ...}.
                return CommandLineError{std::get<std::string>(text),
                                        "is no number of seconds for --quit-after (0 or more)"};
            }
            options.quitAfter = number;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--automation" || argument == "--automation=strict") {
            options.automation = true;
            options.strictAutomation = argument == "--automation=strict";
        } else if (argument.starts_with("--automation=")) {
            return CommandLineError{argument, "is no option of this program: --automation takes =strict or nothing"};
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument.starts_with("-")) {
            return CommandLineError{argument, "is no option of this program"};
        } else {
            // A bare word reaches here only when no option before it consumed it as its value.
            return CommandLineError{argument, "is not taken: every value follows its option"};
        }
    }
    // Checked after all arguments, so order does not matter: "--opened --push m.json" passes too.
    if (options.opened && !options.pushFile) return CommandLineError{"--opened", "goes only with --push FILE.json"};
    return options;
}

std::string usageText(std::string_view program) {
    std::string text = "usage: ";
    text += program;
    text += " [--config FILE] [--headless] [--quit-after SECONDS] [--automation[=strict]]\n";
    text += "       ";
    // The seven blanks match the width of "usage: ", and the program's length in blanks follows,
    // so the second line's options start under the first line's.
    text += std::string(program.size(), ' ');
    text += " [--screenshot FILE.png] [--push FILE.json [--opened]]\n";
    text += "       ";
    text += program;
    text += " --version | --help\n";
    text +=
        "\n"
        "  --config FILE         deployment settings (a JSON object) over the bundle's own, such as \"FeedHost\";\n"
        "                        a file that cannot be read or is no JSON object ends the program (status 1)\n"
        "  --headless            run without a window\n"
        "  --quit-after SECONDS  end the app after that many seconds\n"
        "  --automation          read commands from standard input, answer on standard output\n"
        "  --automation=strict   the same, and end with status 3 when a command answered with an error\n"
        "  --screenshot FILE.png draw the screen into FILE.png once start-up has settled, without a window\n"
        "  --push FILE.json      hand the push message in FILE.json (a JSON object) to the app running for this\n"
        "                        user and stop (exit status 1, with the reason, when it refuses it); with none\n"
        "                        running, start the app and hand it over right after launch\n"
        "  --opened              with --push: the message is one the user already opened\n"
        "  --version             print the version line\n"
        "  --help                print this text\n"
        "\n"
        "Started while it already runs for the same user, the app asks the running one to show its window and\n"
        "stops.\n";
    return text;
}

std::optional<std::string> configFileProblem(const std::filesystem::path& file) {
    std::error_code error;
    const auto text = platform::Files::readFile(file, error);
    if (!text) return "cannot read " + file.string() + ": " + error.message();
    // Syntax is checked first because parseJson's empty result gives no line or column.
    if (const auto syntax = platform::jsonSyntaxError(*text)) {
        return file.string() + ":" + std::to_string(syntax->line) + ":" + std::to_string(syntax->column) +
               ": no JSON: " + syntax->reason;
    }
    // Fragments are allowed so a top-level 12 or "x" parses and is refused below as no object.
    // Since the syntax check has already passed, an empty result here is reported as nesting
    // beyond kMaxJsonNesting.
    const auto json = platform::parseJson(*text, platform::JsonReading::FragmentsAllowed);
    if (!json) return file.string() + ": nests deeper than " + std::to_string(platform::kMaxJsonNesting) + " levels";
    if (!json->is_object()) return file.string() + " is no JSON object";
    return std::nullopt;
}

}  // namespace vemora
