#pragma once
// "Demo-mottaker": the demo's cast device. The loopback cast receiver on a port of 127.0.0.1, announced over mDNS
// as a "_googlecast._tcp" service when an Avahi daemon runs, playing the stream each load names until the
// application is stopped or another load comes. A channel's feed object sent as text on the app's namespace
// moves it to that channel's first "low" stream, and its media status then names the channel (title) as live
// ("Direkte"), playing. It prints a line for each stream it starts and each stop.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/JSONFwd.h"
#include "support/standins/CastReceiver.h"

namespace demo {

inline constexpr const char* kDemoCastReceiverName = "Demo-mottaker";

// The media a channel's feed object names for the receiver: its first "low" web stream, live, titled with the
// channel's name. Nothing when the text is no such object.
std::optional<platform::Json> castMediaForChannel(std::string_view channelText);

class DemoCastReceiver {
public:
    // Listens on `port` (a free one when 0); throws std::runtime_error when it cannot.
    DemoCastReceiver(int port, std::function<void(std::string_view line)> output);
    ~DemoCastReceiver();
    DemoCastReceiver(const DemoCastReceiver&) = delete;
    DemoCastReceiver& operator=(const DemoCastReceiver&) = delete;

    int port() const { return receiver_.port(); }
    testing_support::CastReceiver& receiver() { return receiver_; }

private:
    struct Player;
    struct Announcement;
    std::function<void(std::string_view)> output_;
    std::unique_ptr<Player> player_;
    testing_support::CastReceiver receiver_;
    std::unique_ptr<Announcement> announcement_;
};

}  // namespace demo
