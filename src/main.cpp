// The Vemora listener app on the desktop as the user starts it: the command line is read before anything of the
// app is loaded, --version, --help and a wrong command line are answered here, and every other start becomes
// the app's program (src/program-main.cpp) with the same arguments. See composition/Launcher.h.

#include "composition/Launcher.h"

int main(int argc, char** argv) { return vemora::launchProgram(argc, argv); }
