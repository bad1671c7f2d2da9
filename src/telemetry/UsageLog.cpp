/*
 * Builds the process's usage log. The delivery must be constructed before the events, which take a
 * reference to it.
 */
#include "telemetry/UsageLog.h"

#include <utility>

#include "app/Installed.h"

namespace vemora {

UsageLog& UsageLog::shared() { return *Installed<UsageLog>::slot().get(); }

void UsageLog::install(std::shared_ptr<UsageLog> log) { Installed<UsageLog>::slot().install(std::move(log)); }

// Empty Dependencies select the app's own recorder, user id and keychain file.
std::shared_ptr<UsageLog> UsageLog::make() { return std::make_shared<UsageLog>(Dependencies{}); }

UsageLog::UsageLog(Dependencies dependencies)
    : keychainFile_(std::move(dependencies.keychainFile)),
      delivery_(std::move(dependencies.recorder), std::move(dependencies.userId)),
      events_(delivery_, [this] { return environment(); }) {}

UsageLogEnvironment UsageLog::environment() const { return UsageLogEnvironment::current(keychainFile_); }

}  // namespace vemora
