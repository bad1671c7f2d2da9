#pragma once
// The program: the command line (composition/CommandLine.h), the desktop host, the one-app-per-user push socket,
// the composition of the app's services, the scenes, the application delegate's launch, the root screen in its
// window, the automation commands, the run loop and the ordered shutdown. src/main.cpp only hands it the process
// arguments.

namespace vemora {

// Runs the program with the process arguments; the answer is the process's exit status.
int runProgram(int argc, char** argv);

}  // namespace vemora
