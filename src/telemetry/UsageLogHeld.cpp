/*
 * Keeps usage records aside in the delivery-stream recorder's store until a user is known, then
 * sends them under that user's id or drops them. At construction it counts what an earlier run
 * left aside and moves the records of a header-tagged, line-per-record file beside the store into
 * that same aside area, removing the file once the recorder has them. hold adds one record,
 * release rewrites each held record with the user id as the recorder hands it over, and drop
 * discards them all. Each reports its outcome only through a continuation on the recorder's task,
 * while anyHeld_ changes when the call is made, not when its task ends.
 */
#include "telemetry/UsageLogHeld.h"

#include <deque>
#include <system_error>
#include <utility>

#include "app/DebugLog.h"
#include "platform/cloud/DeliveryStreamClient.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Text.h"
#include "platform/net/SigV4.h"
#include "telemetry/UsageLogWriter.h"

namespace vemora {

namespace {

// Gives a count with its noun: plural(1, "line", "lines") is "1 line", plural(0, "line", "lines")
// is "0 lines".
std::string plural(std::size_t count, const char* one, const char* more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

platform::Data bytesOf(const std::string& text) { return platform::Data(text.begin(), text.end()); }

// A store that cannot be opened is the recorder's to report.
void reportError(const platform::DeliveryStreamTask& task, const char* message) {
    const auto error = task.error();
    if (!error) return;
    if (error->domain == platform::kDeliveryStreamErrorDomain &&
        error->code == static_cast<int>(platform::DeliveryStreamErrorCode::StoreUnavailable)) {
        return;
    }
    Logger::error(*error, message);
}

// The same record and byte bounds go with every set-aside, so records from the file and records
// held later are capped alike.
constexpr platform::DeliveryStreamRecorder::AsideBounds kBounds{UsageLogHeld::kMostRecords, UsageLogHeld::kMostBytes};

}  // namespace

// Only the last extension is replaced: "/data/usage.sqlite" gives "/data/usage-held.json".
std::filesystem::path UsageLogHeld::fileBeside(const std::filesystem::path& storeFile) {
    return storeFile.parent_path() / (storeFile.stem().string() + "-held.json");
}

std::optional<UsageLogHeld::FileContents> UsageLogHeld::readFile(const std::filesystem::path& file) {
    std::error_code error;
    // A file of the bounds' size, with room for its lines' ends and a little more.
    const auto text = platform::Files::readFile(file, error, kMostBytes + 64 * 1024);
    if (!text) {
        // A missing file is the usual case and is not reported.
        if (error == std::errc::no_such_file_or_directory) return std::nullopt;
        platform::writeLine("Usage log: cannot read the held records in " + file.string() + " (" + error.message() +
                            ")");
        // An oversized file is moved out of the way, so later starts do not fail on it again; none
        // of its records are read.
        if (error == std::errc::file_too_large) platform::Files::moveAside(file, error);
        return std::nullopt;
    }
    const std::string header = std::string(kHeader) + "\n";
    // The first line must be exactly the header; any other file is moved aside whole rather than
    // read in part.
    if (!text->starts_with(header)) {
        std::error_code moveError;
        const auto moved = platform::Files::moveAside(file, moveError);
        platform::writeLine("Usage log: " + file.string() + " holds no usage records" +
                            (moved ? "; kept as " + moved->string() : std::string()));
        return std::nullopt;
    }
    FileContents contents;
    // The digest covers the whole text as read, before any line is trimmed, so it stands for the
    // file rather than for what is kept.
    contents.digest = platform::sha256Hex(*text);
    std::deque<std::string> lines;
    std::size_t bytes = 0;
    std::size_t start = header.size();
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        // Blank lines count neither as records nor as unreadable lines.
        if (line.empty()) continue;
        const auto json = platform::parseJson(line);
        if (!json || !json->is_object()) {
            ++contents.unreadable;
            continue;
        }
        // Each kept line counts its length plus one for its newline: "{}" adds 3 bytes.
        bytes += line.size() + 1;
        lines.push_back(std::move(line));
    }
    // The oldest lines, at the top of the file, go first until both bounds hold, so the newest
    // records are the ones kept.
    while (lines.size() > kMostRecords || bytes > kMostBytes) {
        bytes -= lines.front().size() + 1;
        lines.pop_front();
    }
    contents.records.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return contents;
}

UsageLogHeld::UsageLogHeld(std::shared_ptr<platform::DeliveryStreamRecorder> recorder)
    : recorder_(std::move(recorder)) {
    if (const auto stored = recorder_->recordsAside(); stored > 0) {
        anyHeld_ = true;
        debugLog(plural(stored, "usage record", "usage records") + " of an earlier run" +
                 (stored == 1 ? " waits" : " wait") + " to be sent");
    }
    const auto file = fileBeside(recorder_->storeFile());
    platform::Files::removeLeftoverTemporaryFiles(file);
    auto contents = readFile(file);
    if (!contents) return;
    const auto count = contents->records.size();
    // A file holding only unreadable lines is reported but does not mark anything as held.
    if (count > 0 || contents->unreadable > 0) {
        debugLog(plural(count, "usage record", "usage records") + " kept by an earlier version" +
                 (count == 1 ? " waits" : " wait") + " to be sent" +
                 (contents->unreadable ? " (" + plural(contents->unreadable, "line", "lines") +
                                             " of the file could not be read)"
                                       : std::string()));
    }
    anyHeld_ = anyHeld_ || count > 0;
    std::vector<platform::Data> records;
    records.reserve(count);
    for (const auto& text : contents->records) records.push_back(bytesOf(text));
    // The file goes once the store has its records: a start that finds it again sets nothing aside twice.
    recorder_->setRecordsAside(std::move(records), kBounds, contents->digest)
        ->continueWith([file](const platform::DeliveryStreamTask& task) {
            // On failure or cancellation the file stays, to be read again at the next start.
            if (task.error() || task.isCancelled()) return;
            std::error_code error;
            if (!platform::Files::removeItem(file, error) && error != std::errc::no_such_file_or_directory) {
                platform::writeLine("Usage log: cannot remove " + file.string() + " (" + error.message() +
                                    "); its records are sent once all the same");
            }
        });
}

void UsageLogHeld::hold(std::string compactText, std::function<void(std::size_t)> gaveWay) {
    // Set at once, before the recorder confirms that the record is stored.
    anyHeld_ = true;
    recorder_->setRecordsAside({bytesOf(compactText)}, kBounds)
        ->continueWith([gaveWay = std::move(gaveWay)](const platform::DeliveryStreamTask& task) {
            reportError(task, "Could not hold a usage record");
            // gaveWay is called only when the task's count is above zero.
            if (gaveWay && task.count() > 0) gaveWay(task.count());
        });
}

void UsageLogHeld::release(const std::string& userId, const std::string& streamName, std::function<bool()> stillWanted,
                           std::function<void(std::vector<std::string>)> released) {
    // Cleared at the call; a hold made while the release runs sets it again.
    anyHeld_ = false;
    // Filled within the release's transaction; handed on only once it is committed.
    auto texts = std::make_shared<std::vector<std::string>>();
    // Asked once, at the first record: the release's turn.
    auto wanted = std::make_shared<std::optional<bool>>();
    const auto rewrite = [userId, texts, wanted, stillWanted = std::move(stillWanted)](
                             const platform::Data& aside) -> std::optional<platform::Data> {
        // A missing stillWanted counts as wanted.
        if (!*wanted) *wanted = !stillWanted || stillWanted();
        // Once the answer is no, every record gets no data back.
        if (!**wanted) return std::nullopt;
        auto json = platform::parseJson(std::string(aside.begin(), aside.end()));
        if (!json || !json->is_object()) return std::nullopt;
        (*json)["userId"] = userId;
        auto text = UsageLogWriter::compactText(*json);
        if (!text || !platform::isValidUTF8(*text)) return std::nullopt;
        texts->push_back(*text);
        // The store gets the text with a newline; the released list gets it without one.
        return bytesOf(*text + "\n");
    };
    recorder_->releaseRecordsAside(streamName, rewrite)
        ->continueWith([texts, released = std::move(released)](const platform::DeliveryStreamTask& task) {
            reportError(task, "Could not send the held usage records");
            if (task.error() || task.isCancelled()) return;
            // The texts are handed on in the order the rewrite saw them, and only after the task
            // ends without error or cancellation.
            if (released) released(std::move(*texts));
        });
}

void UsageLogHeld::drop(std::function<void(std::size_t)> dropped) {
    anyHeld_ = false;
    recorder_->dropRecordsAside()->continueWith([dropped = std::move(dropped)](const platform::DeliveryStreamTask& task) {
        reportError(task, "Could not drop the held usage records");
        // dropped hears the task's count, zero included, but only on success.
        if (!task.error() && !task.isCancelled() && dropped) dropped(task.count());
    });
}

}  // namespace vemora
