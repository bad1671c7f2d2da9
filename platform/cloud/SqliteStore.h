#pragma once
// The opening of the SQLite database of a disk queue (usage records, analytics hits).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "platform/cloud/SqliteStatement.h"

namespace platform {

// Opens (or creates) the database `file`, readable and writable by its owner only, in a folder made 0700, and
// runs `setup` on it (pragmas, tables). A database that cannot be opened as one, or that fails SQLite's quick
// check, is moved aside with its -wal and -shm files (Files::moveAside), one line starting with
// `logPrefix` says so, and a new one is made in its place: a damaged store never stops new items from being
// kept. A store that is only busy or cannot be reached is left as it is. The open connection, or nullptr with
// `why` saying what failed.
sqlite3* openSqliteStore(const std::filesystem::path& file, const char* setup, const std::string& logPrefix,
                         std::string& why);

// When a store that could not be opened is tried again: at its next use once the wait is over. The wait starts at
// 5 s and doubles with every failed try up to 5 min, so a full or read-only disk costs one try now and then,
// not one per item. Times are seconds of the process clock's monotonic scale.
class StoreReopening {
public:
    static constexpr double kFirstWait = 5.0;
    static constexpr double kLongestWait = 300.0;

    bool isDue(double now) const { return now >= nextTry_; }
    void failed(double now) {
        wait_ = wait_ == 0 ? kFirstWait : std::min(wait_ * 2, kLongestWait);
        nextTry_ = now + wait_;
    }
    void opened() {
        wait_ = 0;
        nextTry_ = 0;
    }
    // The wait after the last failed try; 0 while none failed.
    double wait() const { return wait_; }

private:
    double wait_ = 0;
    double nextTry_ = 0;
};

// What removing the oldest items freed: how many and their bytes.
struct RemovedItems {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
};

// Removes the oldest items of a disk queue until at least `excess` bytes are freed. `oldest` lists (id, size)
// oldest first; `removeUpTo` deletes every item up to the id bound as its first parameter. Nothing on a failure.
std::optional<RemovedItems> removeOldestItems(SqliteStatement& oldest, SqliteStatement& removeUpTo,
                                              std::uint64_t excess);

}  // namespace platform
