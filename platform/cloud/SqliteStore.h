#pragma once
// The opening of the SQLite database of a disk queue (usage records, analytics hits).

#include <filesystem>
#include <string>

#include <sqlite3.h>

namespace platform {

// Opens (or creates) the database `file`, readable and writable by its owner only, in a folder made 0700, and
// runs `setup` on it (pragmas, tables). A database that cannot be opened as one, or that fails SQLite's quick
// check, is moved aside with its -wal and -shm files (FileManager::moveAside), one line starting with
// `logPrefix` says so, and a new one is made in its place: a damaged store never stops new items from being
// kept. A store that is only busy or cannot be reached is left as it is. The open connection, or nullptr with
// `why` saying what failed.
sqlite3* openSqliteStore(const std::filesystem::path& file, const char* setup, const std::string& logPrefix,
                         std::string& why);

}  // namespace platform
