#pragma once
// Usage records that cannot go to the recorder yet: made before the settings feed said whether the usage log is
// on, or before the cloud user's sign-in gave the id they carry. Each is kept as the JSON object it will be
// written as, without "userId", in the order made, set aside in the recorder's own store
// (DeliveryStreamRecorder::setRecordsAside): kept across a quit or a kill as the stored records are, never
// uploaded while aside. Their release writes each with the user's id into the store and ends their being held in
// one transaction, so that a process ended at any moment leaves each record either held or stored, once.
//
// At most kMostRecords records and kMostBytes bytes of them are held; beyond that the oldest go first.
//
// Earlier versions kept them in a file beside the store ("<store>-held.json"): the line
// "VemoraHeldUsageRecords 1", then one compact JSON object per line, oldest first. A start that finds one sets
// its records aside in the store under the digest of the file's text (the store keeps the digest in the same
// transaction), then removes the file: a start killed between the two finds the file again and sets none of its
// records aside twice. A line that is no object is left out; a file that is no such list is moved aside
// (".unreadable") and one line says so.
//
// The work is queued on the recorder's queue, in the order asked for, after the records handed to the recorder
// before it; what it reports comes there. Not safe from several threads at once: the delivery calls it under
// its own lock.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class DeliveryStreamRecorder;
}

namespace vemora {

class UsageLogHeld {
public:
    static constexpr std::size_t kMostRecords = 500;
    static constexpr std::size_t kMostBytes = 1024 * 1024;
    // The first line of an earlier version's file.
    static constexpr const char* kHeader = "VemoraHeldUsageRecords 1";

    // The file an earlier version kept beside the recorder's store `storeFile`.
    static std::filesystem::path fileBeside(const std::filesystem::path& storeFile);

    // What an earlier version's file holds.
    struct FileContents {
        // The compact texts, oldest first, within the bounds (the newest kept).
        std::vector<std::string> records;
        // The lines that were no object.
        std::size_t unreadable = 0;
        // The digest of the file's whole text.
        std::string digest;
    };
    // Reads `file`: nothing when there is none, it cannot be read, or it is no such list (then it is moved aside).
    static std::optional<FileContents> readFile(const std::filesystem::path& file);

    // The records held in `recorder`'s store; takes in the records of an earlier version's file beside it.
    explicit UsageLogHeld(std::shared_ptr<platform::DeliveryStreamRecorder> recorder);
    UsageLogHeld(const UsageLogHeld&) = delete;
    UsageLogHeld& operator=(const UsageLogHeld&) = delete;

    // Holds one more record (written as compactText); `gaveWay` receives how many older ones gave way to the
    // bounds.
    void hold(std::string compactText, std::function<void(std::size_t gaveWay)> gaveWay);
    // Writes every record held with "userId" = `userId` into the store as records of `streamName`, oldest first;
    // `released` receives their texts once they are committed. On a failure they stay held, for the next release.
    // `stillWanted` is asked on the recorder's queue when the release's turn comes: false drops them instead.
    void release(const std::string& userId, const std::string& streamName, std::function<bool()> stillWanted,
                 std::function<void(std::vector<std::string> texts)> released);
    // Drops every record held; `dropped` receives how many.
    void drop(std::function<void(std::size_t dropped)> dropped);
    // True when nothing is held: none was in the store at the start and none has been held since the last
    // release or drop.
    bool empty() const { return !anyHeld_; }

private:
    const std::shared_ptr<platform::DeliveryStreamRecorder> recorder_;
    bool anyHeld_ = false;
};

}  // namespace vemora
