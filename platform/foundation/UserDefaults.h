#pragma once
// Typed values kept for the user across launches, in one file. Reads are strict: a value of another kind
// reads as missing (an Int is not a Bool, the text "1" is not the number 1).
//
// A change is seen by every read at once and written to the file by a writer of its own (QueuedFileWriter), so
// that the caller never waits for the disk: the whole file is written to a temporary file in the same folder,
// flushed to disk, renamed over the old one and the folder flushed, so a process killed at any moment leaves the
// old file or the new one whole. Changes that come while a write is on its way are written together.
// synchronize() waits until the file holds every change; so do the destructor, setStandardFileForTesting(),
// synchronizeStandard() and the program's end (the writer's queue is drained before it is joined). Temporary
// files a killed writer left are removed when the file is read.
//
// A damaged file (cut short, bytes that are not JSON, another version, values that do not read, or more than
// kMaxFileBytes) gives every value that still reads; a diagnostic line names the damage and the keys set aside.
// The file stays as it is until the first change, which first moves it aside (Files::moveAside, to the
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/QueuedFileWriter.h"
#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
public:
    // The user's defaults, in standardFile(), read on first use.
    static UserDefaults& standard();
    // UserDefaults.json in the user's settings folder (Files::userConfigFolder()).
    static std::filesystem::path standardFile();
    // Tests only: standard() becomes the defaults kept in `file`, read now. Calling it again with the same file
    // stands for a new launch of the app: the defaults replaced have written every change first. Replaced
    // defaults stay alive, since a thread may still use them, but without a worker of their own: a change made
    // to them later is written at once, on the thread that makes it.
    static void setStandardFileForTesting(const std::filesystem::path& file);
    // synchronize() for the standard defaults, when they have been made (the app going to the background).
    static void synchronizeStandard();

    // Defaults kept in `file`, which is read now.
    explicit UserDefaults(std::filesystem::path file);
    // Waits until the file holds every change.
    ~UserDefaults();

    // The largest defaults file that is read; a larger one counts as damaged.
    static constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The value of any kind; missing when the key has none.
    std::optional<Value> value(const std::string& key) const;
    std::optional<bool> boolForKey(const std::string& key) const;
    std::optional<std::int64_t> integerForKey(const std::string& key) const;
    std::optional<double> doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

    // Stores `value` under `key`; the file follows (see above). A null value removes the key. A value holding an
    // object reference is not stored (a diagnostic line says so).
    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    // Writes what the writer has not written yet, on the calling thread, and tries a failed write again. True
    // when the file holds every change.
    bool synchronize();

private:
    void load();
    // Hands the values to the writer; the caller holds mutex_.
    void submitLocked();
    // The writer's work: the file's new contents to disk.
    bool writeFile(const std::string& contents);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary values_;
    // The file on disk is damaged and has not been moved aside yet. Set by load(), then used by the writer only.
    bool damaged_ = false;
    // Last, so that it is ended (and has written everything) before the rest goes.
    std::unique_ptr<QueuedFileWriter> writer_;
};

}  // namespace platform
