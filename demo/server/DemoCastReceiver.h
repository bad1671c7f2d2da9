#pragma once
// "Demo-mottaker": the demo's cast device. The loopback cast receiver on a port of 127.0.0.1, announced over mDNS
// as a "_googlecast._tcp" service when an Avahi daemon runs, playing the stream each load names until the
// application is stopped or another load comes. It prints a line for each load and stop.

#include <functional>
#include <memory>
#include <string_view>

#include "support/standins/CastReceiver.h"

namespace demo {

inline constexpr const char* kDemoCastReceiverName = "Demo-mottaker";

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
