#pragma once
// The app's folders and whole-file reads and writes.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

class Files {
public:
    Files() = delete;

    // The folder of the user's settings: $XDG_CONFIG_HOME/vemora, or ~/.config/vemora when that is not set
    // to an absolute path.
    static std::filesystem::path userConfigFolder();
    // The folder of the app's own data: $XDG_DATA_HOME/vemora, or ~/.local/share/vemora when that is not set
    // to an absolute path.
    static std::filesystem::path userDataFolder();
    // The folder of the app's state kept between runs (crash reports): $XDG_STATE_HOME/vemora, or
    // ~/.local/state/vemora when that is not set to an absolute path.
    static std::filesystem::path userStateFolder();
    // The folder of what the app keeps only to save work (map tiles): $XDG_CACHE_HOME/vemora, or
    // ~/.cache/vemora when that is not set to an absolute path.
    static std::filesystem::path userCacheFolder();

    // The user's documents folder: $VEMORA_DOCUMENTS when set (a leading "~" is the home folder), else
    // userDataFolder()/Documents. Not created.
    static std::filesystem::path documentsFolder();

    // Whether something is at `path`: a file, a folder, or a symbolic link (even one that points nowhere).
    static bool exists(const std::filesystem::path& path);
    // Removes what is at `path`: a file, a symbolic link (the link itself, never what it points to) or a folder
    // with everything below it (links inside removed as links). False, with `error`, when something could not
    // be removed (no such item is an error too).
    static bool removeItem(const std::filesystem::path& path, std::error_code& error);
    // Every entry below `folder` at any depth as a path relative to it, a folder before its contents, the
    // entries of each folder in name order; taken whole before it returns. Links are listed and never followed.
    // Nothing, with `error`, when `folder` is not a folder that can be read (a link to a folder included).
    static std::optional<std::vector<std::string>> contentsOfFolder(const std::filesystem::path& folder,
                                                                    std::error_code& error);

    // The most a whole-file read takes unless its caller names another limit.
    static constexpr std::size_t kDefaultReadLimit = 16 * 1024 * 1024;

    // The whole file; nothing when it cannot be read, with `error` saying why
    // (std::errc::no_such_file_or_directory when there is no such file, std::errc::file_too_large when it holds
    // more than `maxBytes`).
    static std::optional<std::string> readFile(const std::filesystem::path& file, std::error_code& error,
                                               std::size_t maxBytes = kDefaultReadLimit);

    // Creates `folder` and the folders above it that are missing, each readable and writable by its owner only
    // (mode 0700, whatever the umask); folders that exist are left as they are.
    static bool createFolders(const std::filesystem::path& folder, std::error_code& error);

    // Moves a damaged `file` out of the way, keeping it: renames it to the same name with ".unreadable" added
    // (".unreadable-2" up to ".unreadable-5" when taken; the last is replaced once all are). Files named
    // `file` + a companion suffix ("-wal") move with it to the new name + the suffix. The new name, or nothing
    // with `error`.
    static std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::error_code& error,
                                                          std::initializer_list<const char*> companions = {});

    // Removes the temporary files that writeFileAtomically() leaves beside `file` when the process is killed
    // during a write. Only to be called while nothing writes `file`. The number removed.
    static std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& file);

    // Replaces `file` with `contents` so that a crash at any moment leaves either the old file or the new
    // one whole: writes a temporary file in the same folder, flushes it to disk, renames it over `file`
    // and flushes the folder. Creates missing folders (as createFolders() does). False, with `error`, when it could not.
    // The new file is readable and writable by its owner only (mode 0600) from the moment it exists.
    static bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    std::error_code& error);
};

}  // namespace platform
