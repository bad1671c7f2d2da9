#pragma once
// Tells whether a file was opened (by this process or any other) while the watch lasted, through the kernel's
// inotify: every open of the file, read or write, is an event, however briefly the file stayed open. Made on a
// file that exists; opened() reads the events noted so far.

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <string>

namespace testing_support {

class FileOpenWatch {
public:
    explicit FileOpenWatch(const std::string& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileOpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    // Whether the watch could be set up at all.
    bool watching() const { return fd_ >= 0 && watch_ >= 0; }

    // Whether the file was opened or read since the watch began.
    bool opened() {
        std::array<char, 4096> buffer{};
        while (fd_ >= 0) {
            const auto count = read(fd_, buffer.data(), buffer.size());
            if (count <= 0) break;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->mask & (IN_OPEN | IN_ACCESS)) opened_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened_;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
    bool opened_ = false;
};

}  // namespace testing_support
