#include "telemetry/UsageLogHeld.h"

#include <system_error>
#include <utility>

#include "app/DebugLog.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/QueuedFileWriter.h"

namespace vemora {

namespace {

std::string plural(std::size_t count, const char* one, const char* more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

}  // namespace

std::filesystem::path UsageLogHeld::fileBeside(const std::filesystem::path& storeFile) {
    return storeFile.parent_path() / (storeFile.stem().string() + "-held.json");
}

UsageLogHeld::UsageLogHeld(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_) return;
    platform::Files::removeLeftoverTemporaryFiles(*file_);
    read();
    writer_ = std::make_unique<platform::QueuedFileWriter>([file = *file_](const std::string& contents) {
        std::error_code error;
        if (contents.empty()) {
            if (platform::Files::removeItem(file, error) || error == std::errc::no_such_file_or_directory) return true;
        } else if (platform::Files::writeFileAtomically(file, contents, error)) {
            return true;
        }
        platform::writeLine("Usage log: cannot keep the held records in " + file.string() + " (" + error.message() +
                            ")");
        return false;
    });
}

UsageLogHeld::~UsageLogHeld() = default;

void UsageLogHeld::read() {
    std::error_code error;
    // A file of the bounds' size, with room for its lines' ends and a little more.
    const auto text = platform::Files::readFile(*file_, error, kMostBytes + 64 * 1024);
    if (!text) {
        if (error == std::errc::no_such_file_or_directory) return;
        platform::writeLine("Usage log: cannot read the held records in " + file_->string() + " (" + error.message() +
                            ")");
        if (error == std::errc::file_too_large) platform::Files::moveAside(*file_, error);
        return;
    }
    const std::string header = std::string(kHeader) + "\n";
    if (!text->starts_with(header)) {
        std::error_code moveError;
        const auto moved = platform::Files::moveAside(*file_, moveError);
        platform::writeLine("Usage log: " + file_->string() + " holds no usage records" +
                            (moved ? "; kept as " + moved->string() : std::string()));
        return;
    }
    std::size_t unreadable = 0;
    std::size_t start = header.size();
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto json = platform::parseJson(line);
        if (!json || !json->is_object()) {
            ++unreadable;
            continue;
        }
        bytes_ += line.size() + 1;
        lines_.push_back(std::move(line));
    }
    while (lines_.size() > kMostRecords || bytes_ > kMostBytes) {
        bytes_ -= lines_.front().size() + 1;
        lines_.pop_front();
    }
    if (!lines_.empty() || unreadable > 0) {
        debugLog(plural(lines_.size(), "usage record", "usage records") + " of an earlier run" +
                 (lines_.size() == 1 ? " waits" : " wait") + " to be sent" +
                 (unreadable ? " (" + plural(unreadable, "line", "lines") + " of the file could not be read)"
                             : std::string()));
    }
}

std::size_t UsageLogHeld::hold(std::string compactText) {
    std::size_t dropped = 0;
    bytes_ += compactText.size() + 1;
    lines_.push_back(std::move(compactText));
    while (lines_.size() > kMostRecords || bytes_ > kMostBytes) {
        bytes_ -= lines_.front().size() + 1;
        lines_.pop_front();
        ++dropped;
    }
    save();
    return dropped;
}

std::deque<platform::Json> UsageLogHeld::takeAll() {
    std::deque<platform::Json> records;
    for (const auto& line : lines_) {
        if (auto json = platform::parseJson(line); json && json->is_object()) records.push_back(std::move(*json));
    }
    lines_.clear();
    bytes_ = 0;
    save();
    return records;
}

void UsageLogHeld::save() {
    if (!writer_) return;
    std::string contents;
    if (!lines_.empty()) {
        contents.reserve(bytes_ + 64);
        contents += kHeader;
        contents += '\n';
        for (const auto& line : lines_) {
            contents += line;
            contents += '\n';
        }
    }
    writer_->submit(std::move(contents));
}

bool UsageLogHeld::flush() { return !writer_ || writer_->flush(); }

}  // namespace vemora
