// Opens one address with the desktop's opener, as the program installs it, in a process of its own (so the
// desktop's handlers are looked up under the folders the caller put in its environment).
//
//   vemora-open-probe ADDRESS   exits 0 when the address was handed to a handler, 1 when not, 2 on misuse.

#include "platform/desktop/DesktopOpener.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    platform::installDesktopURLOpener();
    return platform::Application::shared().openURL(argv[1]) ? 0 : 1;
}
