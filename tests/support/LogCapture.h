#pragma once
// While a LogCapture lives, everything written to the process's print sink goes into it instead of standard
// output. Captures nest: the one made last receives the output, and its end restores the one before.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Logger.h"

namespace testing_support {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far, joined.
    std::string text() const;
    // The text split at line breaks; the empty piece after a final line break is left out.
    std::vector<std::string> lines() const;
    // Each text as it was handed to the sink, one entry per write.
    std::vector<std::string> writes() const;
    void clear();

private:
    struct Buffer;
    std::shared_ptr<Buffer> buffer_;
    platform::OutputInterceptor previous_;
};

}  // namespace testing_support
