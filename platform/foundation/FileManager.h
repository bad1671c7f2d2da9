#pragma once
// The app's folders and whole-file reads and writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class FileManager {
public:
    FileManager() = delete;

    // The folder of the user's settings: $XDG_CONFIG_HOME/vemora, or ~/.config/vemora when that is not set
    // to an absolute path.
    static std::filesystem::path userConfigFolder();
    // The folder of the app's own data: $XDG_DATA_HOME/vemora, or ~/.local/share/vemora when that is not set
    // to an absolute path.
    static std::filesystem::path userDataFolder();

    // The whole file; nothing when it cannot be read, with `error` saying why
    // (std::errc::no_such_file_or_directory when there is no such file).
    static std::optional<std::string> readFile(const std::filesystem::path& file, std::error_code& error);

    // Replaces `file` with `contents` so that a crash at any moment leaves either the old file or the new
    // one whole: writes a temporary file in the same folder, flushes it to disk, renames it over `file`
    // and flushes the folder. Creates missing folders. False, with `error`, when it could not.
    // The new file is readable and writable by its owner only (mode 0600) from the moment it exists.
    static bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                                    std::error_code& error);
};

}  // namespace platform
