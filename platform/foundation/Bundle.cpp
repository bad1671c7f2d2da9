/*
 * Builds the process's one Bundle: the JSON object of the resource folder's Info.json, overlaid by
 * a settings file chosen by the program, else named by an environment variable, else in the user's
 * configuration folder. An overlay's null value removes a key, and any other value replaces it.
 * Before main() first runs, setOverrideFile and setValueCheck can record a file and a check in a
 * shared choice guarded by a mutex; once main() has read the choice, both only log. Unreadable
 * files and refused values are logged and left out, so the defaults apply. Helpers find the
 * program's and resources' folders.
 */
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "InstallPaths.h"
#include "SourcePaths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* infoFileName = "Info.json";

struct OverrideChoice {
    std::mutex mutex;
    std::optional<fs::path> file;
    Bundle::ValueCheck check;
    // Set under the mutex when main() reads the choice; the setters check it under the same mutex,
    // so none can be lost.
    std::atomic<bool> mainMade{false};
};

OverrideChoice& overrideChoice() {
    static OverrideChoice choice;
    return choice;
}

// The dictionary in `file`; nothing when the file is missing (quietly), unreadable or no JSON object.
std::optional<Dictionary> readInformation(const fs::path& file) {
    std::error_code error;
    const auto text = Files::readFile(file, error);
    if (!text) {
        if (error != std::errc::no_such_file_or_directory) {
            writeLine("Settings: cannot read " + file.string() + " (" + error.message() + "); its settings are not used");
        }
        return std::nullopt;
    }
    const auto json = parseJson(*text);
    if (!json || !json->is_object()) {
        writeLine("Settings: " + file.string() + " is no JSON object; its settings are not used");
        return std::nullopt;
    }
    return *jsonToValue(*json).dictionary();
}

// What was found, for a line naming a refused value. Text is not shown: a setting may be a key or a secret.
std::string found(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool: return *value.asBool() ? "true" : "false";
        case Value::Kind::Int:
        case Value::Kind::Double: return value.description();
        case Value::Kind::String: return value.string()->empty() ? "an empty text" : "a text";
        case Value::Kind::Array: return "a list";
        case Value::Kind::Dictionary: return "an object";
        default: return "a value of another kind";
    }
}

// Leaves out of `info` each value that `check` refuses, naming it.
void leaveOutRefused(Dictionary& info, const fs::path& file, const Bundle::ValueCheck& check) {
    if (!check) return;
    for (auto it = info.begin(); it != info.end();) {
        // The check answers with what was expected when it refuses a value, and nothing when it
        // accepts; null values are not checked, since in an overlay they remove a key.
        const auto expected = it->second.isNull() ? std::nullopt : check(it->first, it->second);
        if (!expected) {
            ++it;
            continue;
        }
        writeLine("Settings: \"" + it->first + "\" in " + file.string() + " is " + found(it->second) + ", not " +
                  *expected + "; the default is used");
        // erase gives the next element, so none is skipped.
        it = info.erase(it);
    }
}

// Whether `path` is `folder` or lies below it, symbolic links resolved.
bool isWithin(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const auto inner = fs::weakly_canonical(path, error);
    if (error) return false;
    const auto outer = fs::weakly_canonical(folder, error);
    if (error) return false;
    // Paths are compared element by element, not by characters: /a/b/c lies within /a/b, but /a/bc
    // does not.
    const auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

}  // namespace

const Bundle& Bundle::main() {
    // Made once, on the first call; later setter calls cannot change it.
    static const Bundle bundle = [] {
        auto& choice = overrideChoice();
        std::optional<fs::path> chosen;
        ValueCheck check;
        {
            std::lock_guard lock(choice.mutex);
            chosen = choice.file;
            check = choice.check;
            choice.mainMade = true;
        }
        const char* env = std::getenv("VEMORA_CONFIG");
        // An empty variable counts as unset.
        if (env && !*env) env = nullptr;
        std::error_code ignored;
        if (chosen) {
            if (env) writeLine(std::string("Settings: VEMORA_CONFIG (") + env + ") is not read: the program was given " +
                               chosen->string());
            if (!fs::exists(*chosen, ignored)) writeLine("Settings: no settings file " + chosen->string());
        } else if (env) {
            chosen = fs::path(env);
            if (!fs::exists(*chosen, ignored)) {
                writeLine("Settings: VEMORA_CONFIG names " + chosen->string() +
                          ", which does not exist; the bundle's own settings are used");
            }
        } else {
            chosen = Files::userConfigFolder() / infoFileName;
        }
        return Bundle(defaultResourceFolder(), chosen, check);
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

void Bundle::setValueCheck(ValueCheck check) {
    auto& choice = overrideChoice();
    std::lock_guard lock(choice.mutex);
    if (choice.mainMade) {
        writeLine("Bundle: the check of the settings comes too late; the bundle is read");
        return;
    }
    choice.check = std::move(check);
}

fs::path Bundle::defaultResourceFolder() {
    if (const char* env = std::getenv("VEMORA_RESOURCES"); env && *env) return env;
    return resourceFolderFor(programFolder());
}

fs::path Bundle::programFolder() {
    std::error_code error;
    // The Linux link to the running program; when it cannot be read the folder is empty, which
    // resourceFolderFor handles.
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

fs::path Bundle::appProgramFor(const fs::path& launcherFolder) {
    const fs::path beside = launcherFolder / "vemora-app";
    std::error_code error;
    if (fs::is_regular_file(beside, error)) return beside;
    return (launcherFolder / VEMORA_INSTALLED_APP_PROGRAM).lexically_normal();
}

fs::path Bundle::resourceFolderFor(const fs::path& folder) {
    std::error_code error;
    const auto installed = (folder / VEMORA_INSTALLED_RESOURCES).lexically_normal();
    if (!folder.empty()) {
        if (fs::is_directory(installed, error)) return installed;
        const auto beside = folder.parent_path() / "resources";
        if (fs::is_directory(beside, error)) return beside;
    }
    // In order: the installed resources beside the program, then a "resources" folder beside the
    // program's folder, then the source tree's resources for a build-tree program or an unknown
    // folder, and else the installed path even though it is missing.
    if (folder.empty() || isWithin(folder, VEMORA_BUILD_FOLDER)) return VEMORA_SOURCE_RESOURCES;
    return installed;
}
Bundle::Bundle(fs::path resourceFolder, const std::optional<fs::path>& overrideFile, const ValueCheck& check)
    : resourcePath_(std::move(resourceFolder)), info_(readInformation(resourcePath_ / infoFileName)) {
    // The check applies to both files; without a base file the overlay alone becomes the settings.
    if (info_) leaveOutRefused(*info_, resourcePath_ / infoFileName, check);
    if (!overrideFile) return;
    auto overrides = readInformation(*overrideFile);
    if (!overrides) return;
    leaveOutRefused(*overrides, *overrideFile, check);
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

std::optional<std::string> processEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> nonEmptySetting(const Dictionary* info, const std::string& key) {
    if (!info) return std::nullopt;
    auto value = stringValue(*info, key);
    // An empty text counts as no setting.
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> nonEmptySetting(const Dictionary* info, const std::string& key,
                                           const EnvironmentVariables& environment, const std::string& variable) {
    // A non-empty environment value wins; an empty one falls back to the setting.
    if (auto value = environment(variable); value && !value->empty()) return value;
    return nonEmptySetting(info, key);
}

}  // namespace platform
