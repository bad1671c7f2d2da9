#pragma once
// How the program starts: `vemora` reads its command line before anything of the app is loaded. A wrong command
// line, --help and --version are answered by it alone, so they cost a small program's start; any other start
// becomes the app's own program (`vemora-app`, see runProgram in composition/Program.h) in the same process, with
// the same arguments, which loads the app's libraries (sound, network, drawing, windows).

#include <optional>
#include <string_view>

namespace vemora {

// The whole text to standard error.
void writeStandardError(std::string_view text);

// The answer to a command line that needs no app: the exit status once the complaint, the usage or the version
// line is written. Nothing when the app is to run.
std::optional<int> answerCommandLine(int argc, char** argv);

// The launcher's main: answers the command line or becomes the app's program; returns only when neither can be
// done (1, with the reason written).
int launchProgram(int argc, char** argv);

}  // namespace vemora
