#pragma once
// The program: the command line (composition/CommandLine.h), the desktop host, the one-app-per-user push socket,
// the composition of the app's services, the scenes, the application delegate's launch, the root screen in its
// window, the automation commands, the run loop and the ordered shutdown: the app's program `vemora-app`, which
// src/program-main.cpp hands the process arguments. The `vemora` the user starts (src/main.cpp, see
// composition/Launcher.h) answers the command lines that need no app and becomes this program for the others.

namespace vemora {

// Runs the program with the process arguments; the answer is the process's exit status.
int runProgram(int argc, char** argv);

}  // namespace vemora
