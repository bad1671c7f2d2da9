// The Vemora listener app's program on the desktop (`vemora-app`, which `vemora` becomes, see src/main.cpp): the
// program is composition/Program.h, its command line
// composition/CommandLine.h; without options the app opens its phone-sized window.
//
// --config FILE overrides keys of the bundle information (deployment settings such as the feed host); a file
//   that cannot be read or is no JSON object stops the program before the app starts.
// --headless runs the app without a window until it is interrupted (or --quit-after passes).
// --quit-after ends the app after that many seconds.
// --automation reads commands from standard input and answers on standard output (see composition/Automation.h);
//   the app's own diagnostic lines then go to standard error. With --automation=strict a run in which a command
//   answered with an error ends with status 3.
// --screenshot draws the app's screen into FILE.png once start-up has settled, without opening a window.
// --push hands a push message to the app running for this user (platform/cloud/LocalPush.h) and stops; with
//   none running, the app starts and the message reaches it right after launch, before the root screen loads
//   (as a phone app launched by a message). --opened hands it over as a message the user already opened.
// --version prints the version line and stops; --help the usage.
//
// One app runs per user: the local push socket is taken before the app starts, and a second start asks the
// running app to show its window instead.

#include "composition/Program.h"

// GnuTLS sets itself up when it is loaded (its system settings, its crypto back end, the PKCS #11 modules), about
// 0.8 MB that stays resident. The program loads it only because libcurl's RTMP and LDAP support link it; those
// set it up themselves when they are used, as does GLib's TLS module. This is GnuTLS's documented way of turning
// the set-up on loading off (what its GNUTLS_SKIP_GLOBAL_INIT macro defines; its headers are not a build
// dependency here).
extern "C" int _gnutls_global_init_skip() { return 1; }

int main(int argc, char** argv) { return vemora::runProgram(argc, argv); }
