/*
 * Answers --help, --version and a wrong command line in this small program. Otherwise it replaces
 * the process with the app's program through execv, passing the same argv. launchProgram calls
 * answerCommandLine first, and looks up and starts the app's program only when that returns
 * nothing.
 */
#include "composition/Launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/Configuration.h"
#include "composition/CommandLine.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Logger.h"

namespace vemora {

namespace fs = std::filesystem;

void writeStandardError(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop resumes after them. An error or a
        // zero return ends the loop with the rest unwritten.
        const auto n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<int> answerCommandLine(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "vemora";
    // argv[0] is left out. With argc 0 the range is empty and the program is called "vemora".
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        writeStandardError(program + ": " + error->argument + " " + error->reason + "\nTry '" + program +
                           " --help' for the usage.\n");
        return kCommandLineErrorStatus;
    }
    const auto& options = std::get<CommandLineOptions>(parsed);
    if (options.help) {
        platform::writeOutput(usageText(program));
        return 0;
    }
    if (options.version) {
        // A deployment setting of the wrong kind or out of range is named when the settings are read.
        platform::Bundle::setValueCheck(deploymentSettingProblem);
        platform::writeLine(versionLine());
        return 0;
    }
    return std::nullopt;
}

int launchProgram(int argc, char** argv) {
    if (const auto answered = answerCommandLine(argc, argv)) return *answered;
    const fs::path file = platform::Bundle::appProgramFor(platform::Bundle::programFolder());
    ::execv(file.c_str(), argv);
    // Reached only when execv returned, which it does only on failure with errno set, so the app's
    // program did not start.
    const std::string program = argc > 0 ? argv[0] : "vemora";
    writeStandardError(program + ": the app's program " + file.string() + " cannot be started: " +
                       std::strerror(errno) + "\n");
    return 1;
}

}  // namespace vemora
