#pragma once
// Reading a text/event-stream body: lines ended by CR LF, LF or CR; "event:" names the event, "data:" lines
// are joined by line feeds, a blank line ends the event, lines starting with ":" are comments, other fields are
// ignored. Bytes may arrive cut anywhere.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ServerSentEvent {
    // "message" when the event names none.
    std::string event;
    std::string data;

    bool operator==(const ServerSentEvent&) const = default;
};

class EventStreamParser {
public:
    // An event (or a line) longer than `maximumBytes` overflows the parser.
    explicit EventStreamParser(std::size_t maximumBytes = 16 * 1024 * 1024) : maximumBytes_(maximumBytes) {}

    // Takes the next bytes and returns the events they complete, in order. Once overflowed it takes nothing.
    std::vector<ServerSentEvent> feed(std::string_view bytes);
    bool overflowed() const { return overflowed_; }

private:
    void takeLine(std::string_view line, std::vector<ServerSentEvent>& events);

    std::size_t maximumBytes_;
    std::string line_;
    std::string eventName_;
    std::string data_;
    bool hasData_ = false;
    bool afterCarriageReturn_ = false;
    bool atStart_ = true;
    bool overflowed_ = false;
};

}  // namespace platform
