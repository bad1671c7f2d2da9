#include "platform/foundation/Logger.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// One lock for the interceptor and the writes: a text taken in parts by the system still reaches standard
// output whole, before the next one.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

OutputInterceptor& interceptor() {
    static OutputInterceptor installed;
    return installed;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
        } else {
            return;  // Nowhere to write to; output is best effort.
        }
    }
}

}  // namespace

void writeOutput(std::string_view text) {
    std::lock_guard lock(sinkMutex());
    if (interceptor()) {
        interceptor()(text);
        return;
    }
    writeAll(STDOUT_FILENO, text);
}

void writeLine(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    writeOutput(text);
}

OutputInterceptor exchangeOutputInterceptor(OutputInterceptor replacement) {
    std::lock_guard lock(sinkMutex());
    std::swap(interceptor(), replacement);
    return replacement;
}

}  // namespace platform
