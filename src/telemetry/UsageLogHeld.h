#pragma once
// Usage records that cannot go to the recorder yet: made before the settings feed said whether the usage log is
// on, or before the cloud user's sign-in gave the id they carry. Each is kept as the JSON object it will be
// written as, without "userId", in the order made, in memory and in a file of its own beside the recorder's
// store, so that a quit keeps them for the next start.
//
// The file ("<store>-held.json") is text: the line "VemoraHeldUsageRecords 1", then one compact JSON object per
// line, oldest first. It is written whole after every change by a writer of its own (QueuedFileWriter: the
// caller never waits for the disk) and removed when nothing is held. Read when the store is made: a line that is
// no object is left out; a file that is no such list is moved aside (".unreadable") and one line says so.
//
// At most kMostRecords records and kMostBytes bytes of them are held; beyond that the oldest go first.
//
// Not safe from several threads at once: the delivery calls it under its own lock.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/JSON.h"

namespace platform {
class QueuedFileWriter;
}

namespace vemora {

class UsageLogHeld {
public:
    static constexpr std::size_t kMostRecords = 500;
    static constexpr std::size_t kMostBytes = 1024 * 1024;
    static constexpr const char* kHeader = "VemoraHeldUsageRecords 1";

    // The file kept beside the recorder's store `storeFile`.
    static std::filesystem::path fileBeside(const std::filesystem::path& storeFile);

    // Reads what `file` holds (none: memory only).
    explicit UsageLogHeld(std::optional<std::filesystem::path> file);
    ~UsageLogHeld();
    UsageLogHeld(const UsageLogHeld&) = delete;
    UsageLogHeld& operator=(const UsageLogHeld&) = delete;

    // Holds one more record (written as compactText); the oldest give way when the bounds are passed. The number
    // that gave way.
    std::size_t hold(std::string compactText);
    // Every record held, oldest first; none held afterwards.
    std::deque<platform::Json> takeAll();
    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    // Waits until the file holds what is held now; true when it does.
    bool flush();

private:
    void read();
    void save();

    const std::optional<std::filesystem::path> file_;
    std::unique_ptr<platform::QueuedFileWriter> writer_;
    // Compact texts, oldest first, and their bytes (each with its line feed).
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
};

}  // namespace vemora
