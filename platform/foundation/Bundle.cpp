#include "platform/foundation/Bundle.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "SourcePaths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* infoFileName = "Info.json";

struct OverrideChoice {
    std::mutex mutex;
    std::optional<fs::path> file;
    std::atomic<bool> mainMade{false};
};

OverrideChoice& overrideChoice() {
    static OverrideChoice choice;
    return choice;
}

// The dictionary in `file`; nothing when the file is missing (quietly), unreadable or no JSON object.
std::optional<Dictionary> readInformation(const fs::path& file) {
    std::error_code error;
    const auto text = FileManager::readFile(file, error);
    if (!text) {
        if (error != std::errc::no_such_file_or_directory) {
            writeLine("Bundle: cannot read " + file.string() + " (" + error.message() + ")");
        }
        return std::nullopt;
    }
    const auto json = parseJson(*text);
    if (!json || !json->is_object()) {
        writeLine("Bundle: " + file.string() + " is not a JSON object; ignored");
        return std::nullopt;
    }
    return *jsonToValue(*json).dictionary();
}

}  // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        auto& choice = overrideChoice();
        std::optional<fs::path> chosen;
        {
            std::lock_guard lock(choice.mutex);
            chosen = choice.file;
            choice.mainMade = true;
        }
        if (!chosen) {
            if (const char* env = std::getenv("VEMORA_CONFIG"); env && *env) chosen = fs::path(env);
        }
        if (chosen) {
            std::error_code ignored;
            if (!fs::exists(*chosen, ignored)) writeLine("Bundle: no configuration file " + chosen->string());
        } else {
            chosen = FileManager::userConfigFolder() / infoFileName;
        }
        return Bundle(defaultResourceFolder(), chosen);
    }();
    return bundle;
}

void Bundle::setOverrideFile(fs::path file) {
    auto& choice = overrideChoice();
    std::lock_guard lock(choice.mutex);
    if (choice.mainMade) {
        writeLine("Bundle: the configuration file " + file.string() + " comes too late; the bundle is read");
        return;
    }
    choice.file = std::move(file);
}

fs::path Bundle::defaultResourceFolder() {
    if (const char* env = std::getenv("VEMORA_RESOURCES"); env && *env) return env;
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = executable.parent_path().parent_path() / "resources";
        if (fs::is_directory(beside, error)) return beside;
    }
    return VEMORA_SOURCE_RESOURCES;
}

Bundle::Bundle(fs::path resourceFolder, const std::optional<fs::path>& overrideFile)
    : resourcePath_(std::move(resourceFolder)), info_(readInformation(resourcePath_ / infoFileName)) {
    if (!overrideFile) return;
    auto overrides = readInformation(*overrideFile);
    if (!overrides) return;
    if (!info_) info_.emplace();
    for (auto& [key, value] : *overrides) {
        if (value.isNull()) {
            info_->erase(key);
        } else {
            (*info_)[key] = std::move(value);
        }
    }
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    if (!info_) return std::nullopt;
    return stringValue(*info_, "CFBundleIdentifier");
}

}  // namespace platform
