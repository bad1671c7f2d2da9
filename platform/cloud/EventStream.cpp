/*
 * Turns a server-sent event stream, fed in chunks of any size, into events. feed splits the bytes
 * into lines ended by CR, LF or CR LF, keeping an unfinished line and a pending CR across calls,
 * and takeLine gathers each line's fields until a blank line emits them. Once the pending line and
 * data pass maximumBytes_, the parser stops for good.
 */
#include "platform/cloud/EventStream.h"

namespace platform {

std::vector<ServerSentEvent> EventStreamParser::feed(std::string_view bytes) {
    std::vector<ServerSentEvent> events;
    if (overflowed_) return events;
    for (const char c : bytes) {
        // A CR that ends one chunk and an LF that opens the next still make a single line end.
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (c == '\n') continue;  // the LF of a CR LF pair
        }
        if (c == '\r' || c == '\n') {
            afterCarriageReturn_ = c == '\r';
            takeLine(line_, events);
            line_.clear();
            if (overflowed_) return events;
            continue;
        }
        line_.push_back(c);
        if (line_.size() + data_.size() > maximumBytes_) {
            overflowed_ = true;
            return events;
        }
    }
    return events;
}

void EventStreamParser::takeLine(std::string_view line, std::vector<ServerSentEvent>& events) {
    if (atStart_) {
        // A byte order mark may open the stream; it is no part of the first line.
        atStart_ = false;
        if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) {
        if (hasData_) {
            // Data lines "a" and "b" collect as "a\nb\n" and are sent as "a\nb".
            if (!data_.empty() && data_.back() == '\n') data_.pop_back();
            events.push_back({eventName_.empty() ? "message" : eventName_, std::move(data_)});
        }
        eventName_.clear();
        data_.clear();
        hasData_ = false;
        return;
    }
    if (line.front() == ':') return;
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    // A line without a colon is a field with an empty value, so a bare "data" line adds an empty
    // line of data.
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "event") {
        eventName_ = value;
    } else if (field == "data") {
        data_.append(value);
        data_.push_back('\n');
        hasData_ = true;
        if (data_.size() > maximumBytes_) overflowed_ = true;
    }
}

}  // namespace platform
