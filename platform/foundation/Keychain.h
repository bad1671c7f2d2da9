#pragma once
// Small secrets kept for the user across launches (credentials, installation ids), as text items grouped by
// service. The app's service is its bundle identifier.
//
// All services share one file, readable and writable by the user only (mode 0600 from the moment it
// exists), replaced whole on every change by Files::writeFileAtomically, so a process killed at any
// moment leaves the old items or the new ones. Every read looks at the file again, so several Keychain
// objects on one file (or a new one after a restart) see the same items. Safe from any thread.
//
// Values are never printed: diagnostic lines name the file and the item at most. A file that is not a keychain
// file (or is larger than 1 MiB) is moved aside (Files::moveAside: the same name with ".unreadable" added)
// by the next change, never overwritten.
//
// The file is JSON: {"version": 1, "services": {"<service>": {"<item>": "<text>", ...}, ...}}.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class Keychain {
public:
    // Keychain.json in the app's data folder (Files::userDataFolder()).
    static std::filesystem::path defaultFile();

    // The items of `service` in defaultFile().
    explicit Keychain(std::string service);
    // The items of `service` in `file`.
    Keychain(std::string service, std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // The text of `item`; nothing when it has none or the file cannot be read.
    std::optional<std::string> get(const std::string& item) const;
    // Stores `text` as `item`. False (with a diagnostic line) when the file could not be written; the items
    // stay as they were.
    bool set(const std::string& item, const std::string& text);
    // Removes `item`. True when it is gone (also when there was none).
    bool remove(const std::string& item);

private:
    bool change(const std::string& item, const std::optional<std::string>& text);

    std::string service_;
    std::filesystem::path file_;
};

}  // namespace platform
