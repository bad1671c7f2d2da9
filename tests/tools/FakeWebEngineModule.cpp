// Browser-engine modules that cannot be used, for the checks of the program's loader: built once per kind
// (VEMORA_FAKE_MODULE_KIND), each a shared object that links nothing of GTK or WebKit.
//   1  no entry function at all
//   2  an entry that answers every version with a module of another version
//   3  an entry that answers no version
//   4  the right version, but the engine cannot start (no screen)

#include <cstdint>

#include "platform/desktop/WebEngineModule.h"

using namespace platform;

#if VEMORA_FAKE_MODULE_KIND != 1

namespace {

std::int32_t start(const WebModuleHost*, const char** problem) {
    *problem = "this stand-in has no screen";
    return 0;
}

WebEngineModule made() {
    WebEngineModule module{};
    module.version = VEMORA_FAKE_MODULE_KIND == 2 ? kWebEngineModuleVersion + 1 : kWebEngineModuleVersion;
    module.size = sizeof(WebEngineModule);
    module.start = &start;
    return module;
}

const WebEngineModule kModule = made();

}  // namespace

extern "C" __attribute__((visibility("default"))) const WebEngineModule* vemoraWebEngineModule(std::uint32_t) {
    return VEMORA_FAKE_MODULE_KIND == 3 ? nullptr : &kModule;
}

#else

extern "C" __attribute__((visibility("default"))) int somethingElse() { return 1; }

#endif
