#pragma once
// The opening of the SQLite database of a disk queue (usage records, analytics hits).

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
// check, is moved aside with its -wal and -shm files (FileManager::moveAside), one line starting with
// `logPrefix` says so, and a new one is made in its place: a damaged store never stops new items from being
// kept. A store that is only busy or cannot be reached is left as it is. The open connection, or nullptr with
// `why` saying what failed.
sqlite3* openSqliteStore(const std::filesystem::path& file, const char* setup, const std::string& logPrefix,
                         std::string& why);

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
