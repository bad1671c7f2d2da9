#pragma once
// The devices to cast to: those the settings name, then those found on the network.

#include <memory>
#include <vector>

#include "platform/cloud/cast/CastSession.h"

namespace platform {

class CastDiscovery;

class CastDiscoveryListener {
public:
    virtual ~CastDiscoveryListener() = default;
    // The list of devices changed. Main thread.
    virtual void castDevicesDidChange(CastDiscovery& discovery) = 0;
};

class CastDiscovery {
public:
    explicit CastDiscovery(std::vector<CastDevice> configured);
    virtual ~CastDiscovery();
    CastDiscovery(const CastDiscovery&) = delete;
    CastDiscovery& operator=(const CastDiscovery&) = delete;

    // Begins looking on the network. Nothing when already looking.
    virtual void start() {}
    // Stops looking and joins what looked. Safe to call more than once.
    virtual void stop() {}

    // The devices of the settings in their order, then those found, by name.
    std::vector<CastDevice> devices() const;

    // Listeners are held weakly.
    void addListener(const std::shared_ptr<CastDiscoveryListener>& listener);
    void removeListener(const CastDiscoveryListener* listener);

protected:
    // Replaces the devices found on the network and tells the listeners. Main thread.
    void setFound(std::vector<CastDevice> found);

private:
    std::vector<CastDevice> configured_;
    std::vector<CastDevice> found_;
    std::vector<std::weak_ptr<CastDiscoveryListener>> listeners_;
};

}  // namespace platform
