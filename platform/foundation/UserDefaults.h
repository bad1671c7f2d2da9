#pragma once
// Typed values kept for the user across launches, in one file. Reads are strict: a value of another kind
// reads as missing (an Int is not a Bool, the text "1" is not the number 1).
//
// Every change is written through at once: the whole file is written to a temporary file in the same
// folder, flushed to disk, renamed over the old one and the folder flushed, so a process killed at any
// moment leaves the old file or the new one whole. Temporary files a killed writer left are removed when the
// file is read.
//
// A damaged file (cut short, bytes that are not JSON, another version, values that do not read, or more than
// kMaxFileBytes) gives every value that still reads; a diagnostic line names the damage and the keys set aside.
// The file stays as it is until the first change, which first moves it aside (FileManager::moveAside, to the
// same name with ".unreadable" added) and then writes the values in memory.
// Safe from any thread.
//
// The file is JSON in which every value carries its kind, so that no kind turns into another on the way
// back (a Double 1.0 stays a Double, a Bool never becomes 1, Data stays Data):
//
//   {"version": 1, "values": {"<key>": <tagged value>, ...}}
//
// where a tagged value is an object with exactly one member, named after the kind:
//
//   {"bool": true}   {"int": -12}   {"double": 0.5}   {"double": "inf"}, "-inf" or "nan"
//   {"string": "text"}   {"data": "<standard base64, padded>"}   {"null": null}  (only inside a collection)
//   {"array": [<tagged value>, ...]}   {"dictionary": {"<key>": <tagged value>, ...}}
//
// Object references have no stored form and cannot be set.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
public:
    // The user's defaults, in standardFile(), read on first use.
    static UserDefaults& standard();
    // UserDefaults.json in the user's settings folder (FileManager::userConfigFolder()).
    static std::filesystem::path standardFile();
    // Tests only: standard() becomes the defaults kept in `file`, read now. Calling it again with the same file
    // stands for a new launch of the app. Replaced defaults stay alive, since a thread may still use them.
    static void setStandardFileForTesting(const std::filesystem::path& file);

    // Defaults kept in `file`, which is read now.
    explicit UserDefaults(std::filesystem::path file);

    // The largest defaults file that is read; a larger one counts as damaged.
    static constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The value of any kind; missing when the key has none.
    std::optional<Value> value(const std::string& key) const;
    std::optional<bool> boolForKey(const std::string& key) const;
    std::optional<std::int64_t> integerForKey(const std::string& key) const;
    std::optional<double> doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

    // Stores `value` under `key` and writes the file. A null value removes the key. A value holding an
    // object reference is not stored (a diagnostic line says so).
    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    // Writes the file again when an earlier write failed. True when the file holds every change.
    bool synchronize();

private:
    void load();
    // Writes values_ to the file; the caller holds mutex_.
    bool writeLocked();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary values_;
    bool unwritten_ = false;
    // The file on disk is damaged and has not been moved aside yet.
    bool damaged_ = false;
};

}  // namespace platform
