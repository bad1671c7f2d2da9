/*
 * Redirects the process's print output into an in-memory list while the object lives. The
 * constructor installs an interceptor that appends each write to a shared buffer and keeps the
 * interceptor it replaced; the destructor puts that one back. The reading methods copy or join the
 * list under the buffer's mutex.
 */
#include "support/LogCapture.h"

#include <mutex>

namespace testing_support {

struct LogCapture::Buffer {
    mutable std::mutex mutex;
    std::vector<std::string> writes;
};

LogCapture::LogCapture() : buffer_(std::make_shared<Buffer>()) {
    // The lambda holds its own shared_ptr to the buffer, so the buffer lives as long as the
    // interceptor does.
    previous_ = platform::exchangeOutputInterceptor([buffer = buffer_](std::string_view text) {
        std::lock_guard lock(buffer->mutex);
        buffer->writes.emplace_back(text);
    });
}

LogCapture::~LogCapture() { platform::exchangeOutputInterceptor(std::move(previous_)); }

std::string LogCapture::text() const {
    std::lock_guard lock(buffer_->mutex);
    std::string out;
    for (const auto& piece : buffer_->writes) out += piece;
    return out;
}

std::vector<std::string> LogCapture::lines() const {
    // text() takes the lock itself, so this method does not lock. "a\nb\n" gives {"a", "b"}, while
    // "a\n\nb" keeps the empty middle line.
    const std::string all = text();
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < all.size()) {
        const auto end = all.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(all.substr(start));
            break;
        }
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<std::string> LogCapture::writes() const {
    std::lock_guard lock(buffer_->mutex);
    return buffer_->writes;
}

void LogCapture::clear() {
    std::lock_guard lock(buffer_->mutex);
    buffer_->writes.clear();
}

}  // namespace testing_support
