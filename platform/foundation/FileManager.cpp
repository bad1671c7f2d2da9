/*
 * Finds the user's settings and data folders from the XDG variables or the home folder, and reads
 * or replaces whole files with POSIX calls. writeFileAtomically writes a temporary sibling made by
 * mkostemp, syncs it, renames it over the target and then syncs the folder, so readers see either
 * the old contents or the new.
 */
#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must run right after the failing call, before anything else can change it.
std::error_code lastError() { return {errno, std::generic_category()}; }

fs::path homeFolder() {
    // A set, non-empty HOME wins, then the password entry of the real user, then the working
    // folder.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return fs::current_path();
}

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        // write() may take fewer bytes than asked: the loop skips past what was written, and
        // retries after EINTR.
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

fs::path FileManager::userConfigFolder() {
    // An unset or relative XDG_CONFIG_HOME falls back to the home folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute()) {
        return fs::path(config) / "vemora";
    }
    return homeFolder() / ".config" / "vemora";
}

fs::path FileManager::userDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute()) {
        return fs::path(data) / "vemora";
    }
    return homeFolder() / ".local" / "share" / "vemora";
}

std::optional<std::string> FileManager::readFile(const fs::path& file, std::error_code& error) {
    error.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return std::nullopt;
    }
    std::string contents;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read of zero bytes marks end of file.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            ::close(fd);
            return std::nullopt;
        }
        contents.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

bool FileManager::writeFileAtomically(const fs::path& file, std::string_view contents, std::error_code& error) {
    error.clear();
    // A bare file name goes to the working folder.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    fs::create_directories(folder, error);
    if (error) return false;

    // mkostemp fills in the six X's; the same folder keeps the rename on one file system.
    std::string temporary = (folder / (file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    const bool written = writeAll(fd, contents) && ::fsync(fd) == 0;
    if (!written) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    // Any failure up to the rename removes the temporary file, leaving the target as it was.
    if (error || ::rename(temporary.c_str(), file.c_str()) != 0) {
        if (!error) error = lastError();
        ::unlink(temporary.c_str());
        return false;
    }

    // The rename is durable only once the folder itself reaches the disk.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        error = lastError();
        return false;
    }
    if (::fsync(folderFd) != 0) error = lastError();
    ::close(folderFd);
    return !error;
}

}  // namespace platform
