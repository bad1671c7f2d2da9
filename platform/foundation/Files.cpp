/*
 * Works out the app's folders from environment variables and the home folder, and does the app's
 * file work with POSIX and std::filesystem calls: bounded whole-file reads, sorted folder
 * listings, removal, owner-only folder creation, atomic replacement, and moving an unreadable file
 * aside along with its companion files. Each call that takes an std::error_code clears it first
 * and reports its failure there. writeFileAtomically relies on createFolders for the folder and
 * names its temporary as the target's name, a dot and six characters, the pattern
 * removeLeftoverTemporaryFiles looks for to delete ones a crash left behind.
 */
#include "platform/foundation/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

fs::path homeFolder() {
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
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Appends the entries below `folder` (relative to `root`) in pre-order, name order within a folder.
bool listFolder(const fs::path& root, const fs::path& relative, std::vector<std::string>& out, std::error_code& error,
                int depth) {
    // Deeper than any real folder; a bound against a tree that changes under the walk.
    if (depth > 64) return true;
    // Names are gathered first and sorted, so the order does not depend on the order the folder
    // returns them in; on an iteration error nothing of this folder is appended.
    std::vector<fs::path> names;
    for (fs::directory_iterator it(root / relative, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename());
    }
    if (error) return false;
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const fs::path entry = relative / name;
        out.push_back(entry.string());
        std::error_code statusError;
        // symlink_status does not follow links, so a link to a folder is listed as an entry but
        // its target is never walked.
        const auto status = fs::symlink_status(root / entry, statusError);
        // An entry that vanished or cannot be read is listed and not entered.
        if (statusError || !fs::is_directory(status)) continue;
        // A sub-folder that cannot be listed adds nothing and its error is dropped; only a failure
        // on the top folder fails the call. Example order: a, a/x, a/y, b.
        std::error_code inner;
        listFolder(root, entry, out, inner, depth + 1);
    }
    return true;
}

}  // namespace

fs::path Files::documentsFolder() {
    if (const char* chosen = std::getenv("VEMORA_DOCUMENTS"); chosen && *chosen) {
        const std::string text = chosen;
        // Only a leading ~ is expanded: "~/Notes" becomes the home folder's Notes; any other text,
        // relative or not, is used as it stands.
        if (text == "~") return homeFolder();
        if (text.starts_with("~/")) return homeFolder() / text.substr(2);
        return text;
    }
    return userDataFolder() / "Documents";
}

bool Files::exists(const fs::path& path) {
    std::error_code error;
    // A dangling link counts as existing; a path whose status cannot be read counts as missing.
    return fs::exists(fs::symlink_status(path, error));
}

bool Files::removeItem(const fs::path& path, std::error_code& error) {
    error.clear();
    const auto status = fs::symlink_status(path, error);
    // A missing path reports no_such_file_or_directory whether or not symlink_status itself set an
    // error.
    if (status.type() == fs::file_type::not_found) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) return false;
    // Taken from symlink_status, so a link to a folder is not a folder here and only the link is
    // removed below.
    if (fs::is_directory(status)) {
        // remove_all removes links inside as links.
        fs::remove_all(path, error);
        return !error;
    }
    const bool removed = fs::remove(path, error);
    // remove() returns false without an error when nothing was there, for example a path removed
    // by someone else meanwhile.
    if (!removed && !error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    return removed && !error;
}

std::optional<std::vector<std::string>> Files::contentsOfFolder(const fs::path& folder,
                                                                      std::error_code& error) {
    error.clear();
    const auto status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) return std::nullopt;
    // A link to a folder is refused as not_a_directory, since its status is not followed.
    if (!fs::is_directory(status)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return std::nullopt;
    }
    std::vector<std::string> entries;
    // Entries are paths relative to `folder`, such as "sub/file.txt".
    if (!listFolder(folder, {}, entries, error, 0)) return std::nullopt;
    return entries;
}

fs::path Files::userConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute()) {
        return fs::path(config) / "vemora";
    }
    return homeFolder() / ".config" / "vemora";
}

fs::path Files::userDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute()) {
        return fs::path(data) / "vemora";
    }
    return homeFolder() / ".local" / "share" / "vemora";
}

fs::path Files::userStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && fs::path(state).is_absolute()) {
        return fs::path(state) / "vemora";
    }
    return homeFolder() / ".local" / "state" / "vemora";
}

fs::path Files::userCacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && fs::path(cache).is_absolute()) {
        return fs::path(cache) / "vemora";
    }
    return homeFolder() / ".cache" / "vemora";
}

std::optional<std::string> Files::readFile(const fs::path& file, std::error_code& error, std::size_t maxBytes) {
    error.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return std::nullopt;
    }
    std::string contents;
    struct stat status {};
    // The size is checked up front only for a regular file whose status can be read; with maxBytes
    // 10, an 11-byte file fails here with file_too_large before any read.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
            ::close(fd);
            error = std::make_error_code(std::errc::file_too_large);
            return std::nullopt;
        }
        contents.reserve(static_cast<std::size_t>(status.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            ::close(fd);
            return std::nullopt;
        }
        // Counted as it is read too: the file may grow while it is read, or be no regular file.
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            error = std::make_error_code(std::errc::file_too_large);
            return std::nullopt;
        }
        contents.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

bool Files::createFolders(const fs::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty()) return true;
    // The missing folders, outermost first.
    std::vector<fs::path> missing;
    // Walks up from `folder` until a path exists; that path must be a folder (stat follows links,
    // so a link to one counts). For /a/b/c with only /a present, missing holds /a/b/c then /a/b.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                error = std::make_error_code(std::errc::not_a_directory);
                return false;
            }
            break;
        }
        missing.push_back(at);
        // The root is its own parent, so the walk stops there even when stat fails on it; a
        // relative path ends when parent_path() comes back empty.
        if (at == at.parent_path()) break;
    }
    // Made outermost first, each with mode 0700; folders that existed already, or appear
    // meanwhile, keep their modes.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made meanwhile by someone else
            error = lastError();
            return false;
        }
        // The umask may have taken bits away; the owner's are needed, and nobody else's are wanted.
        if (::chmod(it->c_str(), 0700) != 0) {
            error = lastError();
            return false;
        }
    }
    return true;
}

std::optional<fs::path> Files::moveAside(const fs::path& file, std::error_code& error,
                                               std::initializer_list<const char*> companions) {
    error.clear();
    constexpr int kMostKept = 5;
    auto taken = [&companions](const fs::path& name) {
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(name, ignored))) return true;
        for (const char* suffix : companions) {
            if (fs::exists(fs::symlink_status(name.string() + suffix, ignored))) return true;
        }
        return false;
    };
    fs::path aside;
    // Tries file.unreadable, then file.unreadable-2 up to -5, taking the first name not used by
    // the file or any companion; when all five are taken, -5 is used and replaced.
    for (int n = 1; n <= kMostKept; ++n) {
        aside = file.string() + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (!taken(aside)) break;
    }
    // A companion of an earlier file at that name must not pass for one of this file.
    for (const char* suffix : companions) {
        std::error_code ignored;
        fs::remove(aside.string() + suffix, ignored);
    }
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        error = lastError();
        return std::nullopt;
    }
    // With suffix S, file+S moves to aside+S. A missing companion is fine; the first other failure
    // lands in `error`, but the file itself has moved and its new path is still returned.
    for (const char* suffix : companions) {
        const std::string from = file.string() + suffix;
        if (::rename(from.c_str(), (aside.string() + suffix).c_str()) != 0 && errno != ENOENT && !error) {
            error = lastError();
        }
    }
    return aside;
}

std::size_t Files::removeLeftoverTemporaryFiles(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = file.filename().string() + ".";
    std::size_t removed = 0;
    std::error_code error;
    // An error opening or reading the folder ends the walk quietly; the count says what was
    // removed by then.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // mkostemp's name: the prefix and six letters or digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        // Example for settings.json: settings.json.a1B2c3 matches, settings.json.bak does not.
        const bool made = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                                      [](unsigned char c) { return std::isalnum(c) != 0; });
        std::error_code ignored;
        // Only regular files are removed, and only those actually removed are counted.
        if (made && it->is_regular_file(ignored) && fs::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

bool Files::writeFileAtomically(const fs::path& file, std::string_view contents, std::error_code& error) {
    error.clear();
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Folders made for the file get mode 0700 through createFolders.
    if (!createFolders(folder, error)) return false;

    std::string temporary = (folder / (file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return false;
    }
    // mkostemp makes it 0600 less the umask: the owner must keep both.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    if (!written) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    // Whatever failed first is kept in `error`; the temporary file is unlinked and `file` keeps
    // its old contents.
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
    // The new contents are in place by now; a failed folder sync still returns false.
    if (::fsync(folderFd) != 0) error = lastError();
    ::close(folderFd);
    return !error;
}

}  // namespace platform
