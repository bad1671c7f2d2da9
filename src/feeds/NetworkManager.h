#pragma once
// Watches the device's internet connection for the whole process. A connection that comes back restarts a
// stream that was playing (through "playRadio", so the stream is chosen again for the connection now in use);
// a lost one stops the live stream, pauses the podcast and the news clip, and prints "Device is offline". It
// also answers which stream quality the connection allows by the user's settings, and lends its monitor to the
// start-up sequence and the usage log.
//
// The monitor reports on its own queue. Both reactions run on the main queue, since the players they touch are
// used there; the loss's steps run there in order: the live stream, the podcast, the clip, then the print. The
// players are services above this catalogue: the composition installs what the manager asks of them at start.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/Reachability.h"

namespace vemora {

class NetworkManager : public std::enable_shared_from_this<NetworkManager> {
public:
    // The manager the composition installed (see composition/AppServices.h).
    static NetworkManager& shared();
    static void install(std::shared_ptr<NetworkManager> manager);
    // A manager whose monitor is made but not started.
    static std::shared_ptr<NetworkManager> make();

    // Starts the monitor (the launch step that starts the network manager); once, however often it is called.
    void start();

    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // The monitor of general internet reachability; never changes.
    const std::shared_ptr<platform::ReachabilityMonitor>& reach() const { return reach_; }

    // "high", "medium" or "low": on WiFi the user's streamWifi choice ("medium" without a valid one), on a
    // mobile connection the streamMobile choice ("low" without a valid one); missing offline.
    std::optional<std::string> streamQuality() const;

    // What the manager asks of the players, on the main queue. Without them a returning connection posts
    // nothing and a lost one only prints.
    struct Players {
        // The live stream plays.
        std::function<bool()> radioIsPlaying;
        // The live stream stopped when it plays, the podcast and the news clip paused when they are loaded.
        std::function<void()> pauseEveryPlayer;
    };
    // Set by the composition at start.
    void setPlayers(Players players);

private:
    NetworkManager();

    bool started_ = false;

    Players players() const;
    // Run on the reachability monitor's queue; what they ask of the players runs on the main queue, while the
    // manager lives.
    static void connectionReturned(std::weak_ptr<const NetworkManager> manager);
    static void connectionLost(std::weak_ptr<const NetworkManager> manager);

    mutable std::mutex playersMutex_;
    Players players_;

    std::shared_ptr<platform::ReachabilityMonitor> reach_;
};

}  // namespace vemora
