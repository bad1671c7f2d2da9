/*
 * Holds the diagnostic switch and the single write behind debugLog. It also builds Logger::error's
 * framed report from successive debugLog calls, each of which checks the switch on its own.
 */
#include "app/DebugLog.h"

#include <atomic>

#include "platform/foundation/Logger.h"

namespace vemora {

std::atomic<bool> isDebugLoggingEnabled{true};

namespace detail {

void writeJoined(const std::string* texts, std::size_t count, std::string_view separator,
                 std::string_view terminator) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        // The separator goes only between texts; with no texts, just the terminator is written.
        if (i > 0) line += separator;
        line += texts[i];
    }
    line += terminator;
    platform::writeOutput(line);
}

}  // namespace detail

void Logger::error(const platform::Error& error, const std::optional<std::string>& message) {
    const std::string& description = error.localizedDescription();
    debugLog("--- ERROR ---");
    if (!description.empty()) {
        debugLog("Error: ", description);
    } else if (message) {
        debugLog(*message);
    }
    debugLog(description);
    debugLog("---");
}

}  // namespace vemora
