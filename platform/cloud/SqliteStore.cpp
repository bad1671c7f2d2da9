/*
 * Opens a disk queue's SQLite database, sorting failures into damage and other errors. Damage
 * moves the file aside and opens a new one once; removeOldestItems trims a queue by walking its
 * oldest rows until enough bytes are covered, then deletes up to the last id in one statement.
 */
#include "platform/cloud/SqliteStore.h"

#include <algorithm>

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"

namespace platform {

namespace {

enum class Outcome { Open, Damaged, Failed };

// Extended result codes are enabled, so the low byte is masked: SQLITE_CORRUPT_VTAB becomes
// SQLITE_CORRUPT.
bool isDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Creates the parent folders, creates the file, opens it, runs quick_check, then runs setup. Open
// means db is usable; otherwise db is null and why says which step failed.
Outcome tryOpen(const std::filesystem::path& file, const char* setup, sqlite3*& db, std::string& why) {
    db = nullptr;
    std::error_code error;
    if (file.has_parent_path() && !Files::createFolders(file.parent_path(), error)) {
        why = "cannot be created at " + file.string() + " (" + error.message() + ")";
        return Outcome::Failed;
    }
    // What the listener does is the owner's alone to read. SQLite gives its WAL and shared-memory files the
    // mode of the database file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot be created at " + file.string();
        return Outcome::Failed;
    }
    ::close(fd);

    // Takes the message from the connection while it exists, otherwise from the code, then closes
    // it. Only corruption or not-a-database counts as damage.
    auto fail = [&db, &why](const std::string& what, int code) {
        why = what + " (" + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)) + ")";
        if (db) sqlite3_close_v2(db);
        db = nullptr;
        return isDamage(code) ? Outcome::Damaged : Outcome::Failed;
    };
    int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) return fail("cannot be opened", code);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);

    sqlite3_stmt* check = nullptr;
    code = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    std::string verdict;
    if (code == SQLITE_OK) {
        // Every row is stepped until done, but only the first is kept for the log line.
        while ((code = sqlite3_step(check)) == SQLITE_ROW) {
            if (verdict.empty()) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
                verdict = text ? text : "";
            }
        }
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    sqlite3_finalize(check);
    if (code != SQLITE_OK) return fail("cannot be checked", code);
    // Any answer other than "ok" is damage, even though the check itself ran.
    if (verdict != "ok") {
        // The check's report runs over several lines; the log line that says it is one.
        std::replace(verdict.begin(), verdict.end(), '\n', ' ');
        why = "fails its check (" + verdict.substr(0, 200) + ")";
        sqlite3_close_v2(db);
        db = nullptr;
        return Outcome::Damaged;
    }
    code = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return fail("cannot be set up", code);
    return Outcome::Open;
}

}  // namespace

sqlite3* openSqliteStore(const std::filesystem::path& file, const char* setup, const std::string& logPrefix,
                         std::string& why) {
    sqlite3* db = nullptr;
    // Open and Failed both return directly; db is null for Failed.
    if (tryOpen(file, setup, db, why) != Outcome::Damaged) return db;

    std::error_code error;
    const auto aside = Files::moveAside(file, error, {"-wal", "-shm"});
    if (!aside) {
        writeLine(logPrefix + "the store " + file.string() + " is damaged (" + why + ") and cannot be moved aside (" +
                  error.message() + ")");
        return nullptr;
    }
    writeLine(logPrefix + "the store " + file.string() + " is damaged (" + why + "); kept as " + aside->string() +
              ", a new one is made");
    // The outcome of the second try is not acted on: db is null if it fails again, and why holds
    // that try's reason.
    tryOpen(file, setup, db, why);
    return db;
}

// With excess 100 and oldest sizes 60, 50, 70, two rows are counted (110 bytes) and everything up
// to the second id is deleted. With excess 0 nothing is stepped and an empty result comes back.
std::optional<RemovedItems> removeOldestItems(SqliteStatement& oldest, SqliteStatement& removeUpTo,
                                              std::uint64_t excess) {
    RemovedItems removed;
    std::int64_t lastId = 0;
    int result = SQLITE_ROW;
    while (removed.bytes < excess && (result = oldest.step()) == SQLITE_ROW) {
        lastId = sqlite3_column_int64(oldest.get(), 0);
        removed.bytes += static_cast<std::uint64_t>(sqlite3_column_int64(oldest.get(), 1));
        ++removed.count;
    }
    // Reset on every path, so the statement can be used again.
    oldest.reset();
    // An error while scanning returns before anything is deleted.
    if (result != SQLITE_ROW && result != SQLITE_DONE) return std::nullopt;
    if (removed.count == 0) return removed;
    sqlite3_bind_int64(removeUpTo.get(), 1, lastId);
    const bool done = removeUpTo.step() == SQLITE_DONE;
    removeUpTo.reset();
    if (!done) return std::nullopt;
    return removed;
}

}  // namespace platform
