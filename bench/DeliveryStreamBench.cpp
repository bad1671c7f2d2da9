// Saving usage records into the delivery-stream recorder, against a bare SQLite insert of the same bytes.
//
//   BareInsert               the baseline: one prepared INSERT per record into a table of the same shape
//                            (id, stream name, data), in a database with the recorder's settings (WAL,
//                            synchronous=FULL), each insert its own transaction
//   RecorderSave             DeliveryStreamRecorder::saveRecord of the same record, waiting for its task to finish
//                            (the record is then committed); target: at least half the BareInsert rate
//   RecorderSaveAtDiskLimit  as RecorderSave with a store kept at its disk limit, so every save also removes the
//                            oldest record (for information; no target)
//
// Each run reports records per second (items_per_second) and the bytes on disk per record: the database file
// after a full checkpoint, divided by the records it holds. The rate ratios to BareInsert are printed at the end.
// The record is a 400-byte line of JSON, about the size of a usage record.

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/RunBenchmarks.h"
#include "support/Scratch.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Logger.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStream = "tovekast-stream";

const platform::Data& recordBytes() {
    static const platform::Data bytes = [] {
        std::string text =
            R"({"action":"heard_element","mode":"radio","channelId":1,"elementId":"a1b2c3","title":"Morning show",)"
            R"("subtitle":"News and music","deviceId":"6F1C2E3A-1B2C-4D5E-8F90-0123456789AB","timestamp":)"
            R"("2024-05-01T08:15:30.000+02:00","network":"wifi","ip":"192.168.1.20","appVersion":"1.0.0",)";
        text += R"("padding":")";
        text += std::string(400 - text.size() - 3, 'x');
        text += "\"}\n";
        return platform::Data(text.begin(), text.end());
    }();
    return bytes;
}

using bench_support::ScratchFolder;

// The database file's size after a full checkpoint, per record it holds.
double diskBytesPerRecord(const fs::path& file) {
    sqlite3* db = nullptr;
    double perRecord = 0;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) > 0) {
            perRecord = static_cast<double>(fs::file_size(file)) / static_cast<double>(sqlite3_column_int64(count, 0));
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return perRecord;
}

void BareInsert(benchmark::State& state) {
    ScratchFolder folder;
    const fs::path file = folder.path() / "bare.sqlite";
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                     "CREATE TABLE records (id INTEGER PRIMARY KEY, stream TEXT NOT NULL, data BLOB NOT NULL);",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT INTO records (stream, data) VALUES (?1, ?2)", -1, &insert, nullptr) !=
            SQLITE_OK) {
        state.SkipWithError("cannot set up the database");
        sqlite3_close(db);
        return;
    }
    const platform::Data& bytes = recordBytes();
    for (auto _ : state) {
        sqlite3_bind_text(insert, 1, kStream, -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            state.SkipWithError("insert failed");
            break;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
    state.counters["disk_bytes_per_record"] = diskBytesPerRecord(file);
}

// Writes `count` records into a new store of the recorder's shape in one transaction.
bool prefillStore(const fs::path& file, std::size_t count) {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL;"
                           "CREATE TABLE records (id INTEGER PRIMARY KEY, stream TEXT NOT NULL, data BLOB NOT NULL);"
                           "BEGIN;",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO records (stream, data) VALUES (?1, ?2)", -1, &insert, nullptr) ==
                  SQLITE_OK;
    const platform::Data& bytes = recordBytes();
    for (std::size_t i = 0; ok && i < count; ++i) {
        sqlite3_bind_text(insert, 1, kStream, -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void recorderSave(benchmark::State& state, std::uint64_t diskByteLimit, std::size_t prefill) {
    ScratchFolder folder;
    platform::DeliveryStreamSettings settings;
    settings.storeFile = folder.path() / "DeliveryStream.sqlite";
    settings.diskByteLimit = diskByteLimit;
    if (prefill > 0 && !prefillStore(settings.storeFile, prefill)) {
        state.SkipWithError("cannot fill the store");
        return;
    }
    {
        platform::DeliveryStreamRecorder recorder(settings);
        const platform::Data& bytes = recordBytes();
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t done = 0;
        bool failed = false;
        auto saveOne = [&] {
            recorder.saveRecord(bytes, kStream)->continueWith([&](const platform::DeliveryStreamTask& task) {
                std::lock_guard lock(mutex);
                failed = failed || task.error().has_value();
                ++done;
                finished.notify_one();
            });
        };
        auto waitFor = [&](std::size_t count) {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return done >= count; });
        };
        std::size_t expected = 0;
        for (auto _ : state) {
            saveOne();
            waitFor(++expected);
        }
        if (failed) state.SkipWithError("a save failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["disk_bytes_per_record"] = diskBytesPerRecord(settings.storeFile);
}

void RecorderSave(benchmark::State& state) { recorderSave(state, std::uint64_t{1} << 40, 0); }

void RecorderSaveAtDiskLimit(benchmark::State& state) {
    // Every save logs the record it removed: those lines are dropped here.
    auto previous = platform::exchangeOutputInterceptor([](std::string_view) {});
    // A store already holding 1 MiB of 400-byte records.
    recorderSave(state, 1024 * 1024, 1024 * 1024 / 400 + 1);
    platform::exchangeOutputInterceptor(std::move(previous));
}

// Real time: the recorder commits on its own thread while the calling thread waits.
BENCHMARK(BareInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RecorderSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RecorderSaveAtDiskLimit)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Rates are the inverse of times per record.
    bench_support::BaselineReporter reporter("BareInsert", [](const std::string& name, double time, double bare) {
        std::printf("%s rate / BareInsert rate = %.3f%s\n", name.c_str(), bare / time,
                    name == "RecorderSave" ? "  (target: at least 0.50)" : "");
    });
    return bench_support::runBenchmarks(argc, argv, reporter);
}
