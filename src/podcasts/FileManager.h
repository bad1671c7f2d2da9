#pragma once
// The podcast folder: "Podcasts" in the documents folder, where an episode's file, when there is one, is named
// "podcast-item-", the episode's id, "." and the extension of the episode's address. The app never writes the
// folder: it finds an episode's file, deletes one and deletes them all. The names come from feed data, so a name
// holding "/" or NUL counts as no file, and removal follows no symbolic link.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "feeds/PodcastItem.h"

namespace vemora {

// The text every episode file's name starts with.
inline constexpr const char* podcastFilePrefix = "podcast-item-";

class FileManager {
public:
    // The file operations the folder uses; the platform's (platform::Files) unless a test gives others.
    struct Operations {
        std::function<bool(const std::filesystem::path&)> exists;
        std::function<bool(const std::filesystem::path&, std::error_code&)> removeItem;
        std::function<std::optional<std::vector<std::string>>(const std::filesystem::path&, std::error_code&)>
            contentsOfFolder;
        static Operations platform();
    };

    // The folder of the user's documents folder, as the composition installed it (see composition/AppServices.h).
    static FileManager& shared();
    static void install(std::shared_ptr<FileManager> folder);

    explicit FileManager(Operations operations = Operations::platform(),
                         std::filesystem::path documents = defaultDocumentsFolder());

    // The folder's path ending in "/".
    const std::string& folderPath() const { return folderPath_; }

    // The extension of an episode's address taken as a file path: the text after the last "." of its last
    // "/"-separated part (nothing when that part has none), cut at its first "?". Nothing for an empty address.
    static std::string fileExtension(const std::string& url);
    // The episode's file name: podcastFilePrefix, the id in decimal, ".", the extension.
    static std::string fileName(const PodcastItem& item);

    // The folder's path followed by `name` when something is there; nothing otherwise, and nothing for a name
    // holding "/" or NUL.
    std::optional<std::string> existingFilePath(const std::string& name) const;
    // The path of the episode's file when the folder holds it.
    std::optional<std::string> localFilePath(const PodcastItem& item) const;
    bool isFileDownloaded(const PodcastItem& item) const;

    // Removes the episode's file: then "fileDeleted" {"id"} on the main queue; when the removal fails, the error is
    // printed and "fileDeleteFailed" {"id"} is posted on the main queue. Without a file nothing is posted.
    void deleteFile(const PodcastItem& item);
    // Removes every entry of the folder (failures printed, the walk goes on), then posts
    // "reloadDownloadedItemsList" on the main queue. A folder that is missing or cannot be read posts nothing.
    virtual void deleteAllFiles();

    virtual ~FileManager() = default;

private:
    static std::filesystem::path defaultDocumentsFolder();

    Operations operations_;
    std::string targetFolder_ = "Podcasts";
    std::string folderPath_;
};

}  // namespace vemora
