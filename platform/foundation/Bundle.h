#pragma once
// The app bundle: its resources folder and its information dictionary, the values that differ between
// builds of the app ("CFBundleIdentifier", "CFBundleShortVersionString", "ChannelId", deployment settings
// such as "FeedHost"...).
//
// The information is read from Info.json in the resources folder, a JSON object whose values keep their
// kinds apart (text, whole number, fraction, Bool, ...). The keys of a user override file, also a JSON
// object, replace the bundle's own; a key set to null there removes the bundle's value. A file that is
// missing, unreadable or no JSON object gives nothing (with a diagnostic line unless it is just missing).
//
// A value check (the app's list of its settings, their kinds and ranges) may refuse values: a refused value of
// the override file leaves the bundle's own in place, a refused value of Info.json is left out, so the reader
// of the key falls back to its default. Each refusal is named in a line: the key, the file, what was found and
// what was expected.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

// The app's id on the desktop: the name of its desktop entry (vemora.desktop) and of its icon, under which the
// media panel, the notification server, the sound server and the location service find the installed app. It is
// the program's name too, so the window's class (X11) and app id (Wayland) match the entry. Fixed in the program:
// unlike "CFBundleIdentifier", no settings file replaces it. The app's AppStream metadata, which needs a
// reverse-domain id, carries "CFBundleIdentifier" and names this entry as what it launches.
inline constexpr const char kDesktopId[] = "vemora";

class Bundle {
public:
    // What a value of `key` should have been (for example "a number from 1 to 4"); nothing when it is fine.
    using ValueCheck = std::function<std::optional<std::string>(const std::string& key, const Value& value)>;

    // The app's bundle: defaultResourceFolder() with the override file, read once on first use.
    static const Bundle& main();
    // Makes `file` the override file of main(), in place of VEMORA_CONFIG and the user's settings folder
    // (the program's --config FILE). Has effect only before the first use of main().
    static void setOverrideFile(std::filesystem::path file);
    // Makes `check` the value check of main(). Has effect only before the first use of main().
    static void setValueCheck(ValueCheck check);
    // $VEMORA_RESOURCES, else resourceFolderFor(programFolder()).
    static std::filesystem::path defaultResourceFolder();
    // The folder of the running program; empty when it cannot be told.
    static std::filesystem::path programFolder();
    // The app's own program for the program the user starts, in `launcherFolder`: `vemora-app` beside it (the
    // build folder), else the installed one in libexec.
    static std::filesystem::path appProgramFor(const std::filesystem::path& launcherFolder);
    // The resources of a program in `folder`: the installed ones (share/vemora/resources beside the program's
    // bin/), else a resources/ folder beside the program's folder, else, for a program of the build tree only,
    // the resources/ of the source tree it was built from. An installed program never reads the source tree:
    // with none of these there, the installed folder is named all the same, and the app finds nothing in it.
    static std::filesystem::path resourceFolderFor(const std::filesystem::path& folder);

    // A bundle of `resourceFolder`, its Info.json read now, with the keys of `overrideFile` replacing its own,
    // both checked by `check` when one is given.
    explicit Bundle(std::filesystem::path resourceFolder,
                    const std::optional<std::filesystem::path>& overrideFile = std::nullopt,
                    const ValueCheck& check = {});

    const std::filesystem::path& resourcePath() const { return resourcePath_; }
    // Null when neither Info.json nor the override file gives a dictionary.
    const Dictionary* infoDictionary() const { return info_ ? &*info_ : nullptr; }
    // The text under "CFBundleIdentifier".
    std::optional<std::string> bundleIdentifier() const;

private:
    std::filesystem::path resourcePath_;
    std::optional<Dictionary> info_;
};

// Reading the deployment settings of a client (an information dictionary such as infoDictionary()).

// Environment variables by name: nothing for one that is not set.
using EnvironmentVariables = std::function<std::optional<std::string>(const std::string& name)>;
// The process's environment variables.
std::optional<std::string> processEnvironment(const std::string& name);

// The text of `key`; nothing without `info`, for a value of another kind, or for empty text.
std::optional<std::string> nonEmptySetting(const Dictionary* info, const std::string& key);
// The environment's `variable` when it is set and not empty, else nonEmptySetting(info, key): a setting the
// environment may replace (a key or a secret, kept out of files).
std::optional<std::string> nonEmptySetting(const Dictionary* info, const std::string& key,
                                           const EnvironmentVariables& environment, const std::string& variable);

}  // namespace platform
