// The Vemora listener app on the desktop.
//
//   vemora [--config FILE]
//
// FILE overrides keys of the bundle information (deployment settings such as the feed host).

#include <cstring>
#include <string>

#include "app/Configuration.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Logger.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            platform::Bundle::setOverrideFile(argv[++i]);
        } else {
            platform::writeLine(std::string("usage: ") + argv[0] + " [--config FILE]");
            return 2;
        }
    }
    platform::writeLine(vemora::versionLine());
    return 0;
}
