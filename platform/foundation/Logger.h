#pragma once
// The process's print sink. Every diagnostic line of the app ends here and goes to standard output, each
// piece of text in one write, so lines written from different threads never mix.

#include <functional>
#include <string_view>

namespace platform {

// Hands `text` to standard output as it is, in one write (continued only when the system takes part of it).
// Safe from any thread.
void writeOutput(std::string_view text);
// `line` followed by a line break, in one write.
void writeLine(std::string_view line);

// Where output goes instead of standard output while one is installed (tests capture it this way).
// It is called with each whole text, one call at a time.
using OutputInterceptor = std::function<void(std::string_view text)>;
// Installs `interceptor` (an empty one restores standard output) and returns the one it replaces.
OutputInterceptor exchangeOutputInterceptor(OutputInterceptor interceptor);

}  // namespace platform
