/*
 * Implements the podcast folder. The constructor fixes the folder path once from the documents
 * folder. Every lookup and removal then goes through the injected Operations, so a test can
 * replace the file system. Lookups join the folder path and an episode's file name and ask
 * `exists`. Deletions report their outcome by posting notifications on the main queue. Error codes
 * are turned into platform::Error for the log.
 */
#include "podcasts/FileManager.h"

#include <utility>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Files.h"

namespace vemora {

namespace {

// Carries a std::error_code into the error the logger takes: the category's name as domain, the
// numeric value as code and the category's message as description.
platform::Error describe(const std::error_code& code) {
    platform::Error error;
    error.domain = code.category().name();
    error.code = code.value();
    error.description = code.message();
    return error;
}

}  // namespace

FileManager::Operations FileManager::Operations::platform() {
    Operations operations;
    operations.exists = [](const std::filesystem::path& path) { return platform::Files::exists(path); };
    operations.removeItem = [](const std::filesystem::path& path, std::error_code& error) {
        return platform::Files::removeItem(path, error);
    };
    operations.contentsOfFolder = [](const std::filesystem::path& folder, std::error_code& error) {
        return platform::Files::contentsOfFolder(folder, error);
    };
    return operations;
}

FileManager& FileManager::shared() { return *Installed<FileManager>::slot().get(); }

void FileManager::install(std::shared_ptr<FileManager> folder) { Installed<FileManager>::slot().install(std::move(folder)); }

std::filesystem::path FileManager::defaultDocumentsFolder() { return platform::Files::documentsFolder(); }

FileManager::FileManager(Operations operations, std::filesystem::path documents)
    : operations_(std::move(operations)) {
    // Trailing slashes are trimmed so the join adds exactly one; for example "/docs//" gives the
    // folder path "/docs/Podcasts/". targetFolder_ already holds its default here, because members
    // are initialised before the body runs.
    std::string root = documents.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    folderPath_ = root + "/" + targetFolder_ + "/";
}

std::string FileManager::fileExtension(const std::string& url) {
    if (url.empty()) return {};
    const auto slash = url.rfind('/');
    const std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    const auto point = last.rfind('.');
    if (point == std::string::npos) return {};
    std::string extension = last.substr(point + 1);
    if (const auto query = extension.find('?'); query != std::string::npos) extension.erase(query);
    return extension;
}

std::string FileManager::fileName(const PodcastItem& item) {
    return podcastFilePrefix + std::to_string(item.id) + "." + fileExtension(item.url);
}

std::optional<std::string> FileManager::existingFilePath(const std::string& name) const {
    // A name holding "/" could lead outside the folder, and a NUL would cut the path short, so
    // both count as no file without touching the disk.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
    std::string path = folderPath_ + name;
    if (!operations_.exists(path)) return std::nullopt;
    return path;
}

std::optional<std::string> FileManager::localFilePath(const PodcastItem& item) const {
    return existingFilePath(fileName(item));
}

bool FileManager::isFileDownloaded(const PodcastItem& item) const { return localFilePath(item).has_value(); }

void FileManager::deleteFile(const PodcastItem& item) {
    const auto path = localFilePath(item);
    if (!path || !operations_.exists(*path)) return;
    std::error_code error;
    // A successful removal posts only FileDeleted. A failure posts FileDeleteFailed first and then
    // logs the error.
    if (operations_.removeItem(*path, error)) {
        queuePost(notes::FileDeleted{.id = item.id});
        return;
    }
    queuePost(notes::FileDeleteFailed{.id = item.id});
    Logger::error(describe(error), "Could not delete file");
}

void FileManager::deleteAllFiles() {
    std::error_code error;
    const auto entries = operations_.contentsOfFolder(folderPath_, error);
    // A missing or unreadable folder ends here, so no reload notice is posted.
    if (!entries) return;
    for (const auto& entry : *entries) {
        const std::string path = folderPath_ + entry;
        // Entries of a folder removed earlier in the walk are gone by now.
        if (!operations_.exists(path)) continue;
        std::error_code removal;
        // A failed removal is only logged; the walk goes on with the next entry.
        if (!operations_.removeItem(path, removal)) Logger::error(describe(removal), "Could not delere files");
    }
    // Posted once after the walk, whether or not some removals failed.
    queuePost<notes::ReloadDownloadedItemsList>();
}

}  // namespace vemora
