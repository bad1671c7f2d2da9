/*
 * Stores text items per service in one JSON file that every service shares, and reads the whole
 * file again on each call. get and change both take one process-wide lock, then sort the file
 * through readContents into missing, readable, no keychain file, or unreadable. change edits the
 * parsed document in memory and then replaces the whole file with Files::writeFileAtomically. A
 * file that is no keychain file is first moved aside, and a fresh document is started. The lock is
 * held across the read, the move and the write, so two changes never start from the same old
 * contents.
 */
#include "platform/foundation/Keychain.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Written only into fresh documents. readContents never looks at it, so any file with a services
// object is read.
constexpr int kFormatVersion = 1;
// A few items of text: a larger file is no keychain of this app's.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// One lock for every keychain file of the process: each change reads, changes and replaces a whole file.
std::mutex& keychainMutex() {
    static std::mutex mutex;
    return mutex;
}

enum class FileState { Missing, Readable, NotKeychain, Unreadable };

// json is filled only for Readable, and error only for Unreadable; the other states carry neither.
struct Contents {
    FileState state = FileState::Missing;
    Json json;
    std::error_code error;
};

// The file's JSON when it is a keychain file. The caller holds the lock.
Contents readContents(const fs::path& file) {
    std::error_code error;
    const auto text = Files::readFile(file, error, kMaxFileBytes);
    if (!text) {
        if (error == std::errc::no_such_file_or_directory) return {FileState::Missing, {}, {}};
        // A too-large error from the bounded read counts as no keychain file, so the next change
        // moves the file aside instead of failing.
        if (error == std::errc::file_too_large) return {FileState::NotKeychain, {}, {}};
        return {FileState::Unreadable, {}, error};
    }
    auto json = parseJson(*text);
    // Text that does not parse, or that parses to an array or a number, is no keychain file
    // either.
    if (!json || !json->is_object()) return {FileState::NotKeychain, {}, {}};
    const auto services = json->find("services");
    if (services == json->end() || !services->is_object()) return {FileState::NotKeychain, {}, {}};
    return {FileState::Readable, std::move(*json), {}};
}

}  // namespace

fs::path Keychain::defaultFile() { return Files::userDataFolder() / "Keychain.json"; }

Keychain::Keychain(std::string service) : Keychain(std::move(service), defaultFile()) {}

Keychain::Keychain(std::string service, fs::path file) : service_(std::move(service)), file_(std::move(file)) {}

std::optional<std::string> Keychain::get(const std::string& item) const {
    std::lock_guard lock(keychainMutex());
    const Contents contents = readContents(file_);
    if (contents.state != FileState::Readable) return std::nullopt;
    const Json& services = contents.json["services"];
    const auto service = services.find(service_);
    // A service or item of the wrong JSON type reads as absent, just like a missing one.
    if (service == services.end() || !service->is_object()) return std::nullopt;
    const auto value = service->find(item);
    if (value == service->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool Keychain::set(const std::string& item, const std::string& text) { return change(item, text); }

bool Keychain::remove(const std::string& item) { return change(item, std::nullopt); }

bool Keychain::change(const std::string& item, const std::optional<std::string>& text) {
    // Checked before the lock is taken, so a refused call never reads or touches the file.
    if (!isValidUTF8(service_) || !isValidUTF8(item) || (text && !isValidUTF8(*text))) {
        // The file holds text only; bytes that are no text would come back changed.
        writeLine("Keychain: an item name or value is not UTF-8 text; nothing stored");
        return false;
    }
    std::lock_guard lock(keychainMutex());
    Contents contents = readContents(file_);
    if (contents.state == FileState::Unreadable) {
        writeLine("Keychain: cannot read " + file_.string() + " (" + contents.error.message() + "); item \"" + item +
                  "\" unchanged");
        return false;
    }
    if (contents.state == FileState::NotKeychain) {
        // Someone's items may still be in there: keep the file for them, and start afresh.
        std::error_code error;
        const auto aside = Files::moveAside(file_, error);
        if (!aside) {
            writeLine("Keychain: " + file_.string() + " is no keychain file and cannot be moved aside (" +
                      error.message() + "); nothing stored");
            return false;
        }
        writeLine("Keychain: " + file_.string() + " is no keychain file; kept as " + aside->string());
        // Back to Missing, so the next step builds a fresh document.
        contents = {};
    }
    if (contents.state != FileState::Readable) {
        contents.json = Json{{"version", kFormatVersion}, {"services", Json::object()}};
    }

    Json& services = contents.json["services"];
    // operator[] adds an empty service entry when there is none; a non-object value there is
    // replaced and its contents are lost.
    Json& service = services[service_];
    if (!service.is_object()) service = Json::object();
    if (text) {
        service[item] = *text;
    } else {
        // Removing an absent item succeeds without writing, so the service entry just added in
        // memory never reaches the file.
        if (!service.contains(item)) return true;
        service.erase(item);
        // An emptied service is dropped, so the file keeps no empty objects.
        if (service.empty()) services.erase(service_);
    }

    std::error_code error;
    if (!Files::writeFileAtomically(file_, compactJson(contents.json), error)) {
        writeLine("Keychain: cannot write " + file_.string() + " (" + error.message() + "); item \"" + item +
                  "\" unchanged");
        return false;
    }
    return true;
}

}  // namespace platform
