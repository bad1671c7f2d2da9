#pragma once
// The slot of a process-wide service that the composition installs (see composition/AppServices.h). The service's
// shared() hands out the installed instance. Nothing is made here: a use before the composition installed one is a
// fault of the program's start order, and it stops the program at once with the service's name, in every build.
// Installing another instance replaces it: the one replaced goes away once nobody holds it any more; the
// composition clears its slots (installs null) when it ends. Safe from any thread.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/foundation/InstanceSlot.h"

namespace vemora {

// The name of T as the compiler spells it, without the app's namespace ("SettingsManager").
template <class T>
constexpr std::string_view serviceName() {
    std::string_view text = __PRETTY_FUNCTION__;
    // "... [with T = vemora::SettingsManager; ...]" (GCC) or "... [T = vemora::SettingsManager]" (Clang).
    const auto start = text.find("T = ");
    if (start == std::string_view::npos) return text;
    text.remove_prefix(start + 4);
    text = text.substr(0, text.find_first_of(";]"));
    if (text.starts_with("vemora::")) text.remove_prefix(8);
    return text;
}

// Stops the program: `service` was asked for before the composition installed it.
[[noreturn]] inline void serviceNotInstalled(std::string_view service) {
    std::fprintf(stderr,
                 "The service %.*s was used before the composition installed one: make the services "
                 "(composition/AppServices) before anything uses them\n",
                 static_cast<int>(service.size()), service.data());
    std::fflush(stderr);
    std::abort();
}

template <class T>
class Installed {
public:
    // The one slot of T in the process, never released; empty until the composition installs an instance.
    static Installed& slot() {
        static auto* made = new Installed;
        return *made;
    }

    Installed() = default;
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    // The installed instance; stops the program, naming T, when there is none.
    std::shared_ptr<T> get() {
        auto instance = find();
        if (!instance) serviceNotInstalled(serviceName<T>());
        return instance;
    }

    // The installed instance, or null: for the few readers that may run when no composition is there (an optional
    // service, a reader on another thread at the very end of the program).
    std::shared_ptr<T> find() { return slot_.find(); }

    // Replaces the instance; the one replaced goes away once nobody holds it.
    void install(std::shared_ptr<T> instance) { slot_.install(std::move(instance)); }

private:
    platform::InstanceSlot<T> slot_;
};

}  // namespace vemora
