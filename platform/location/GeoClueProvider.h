#pragma once
// The desktop's location service as the process's location provider: GeoClue2 (org.freedesktop.GeoClue2) on the
// system bus, or on the bus the deployment setting "LocationBusAddress" names. Its D-Bus work runs on a thread of
// its own, with its own main context; what it learns reaches the managers on the main queue.
//
// - Authorisation is not determined until the first request. That request makes a client (the manager's
//   CreateClient), gives it the app's desktop id, the best accuracy ("exact", level 8) and no distance or time
//   threshold, and starts it. Started, the app is authorised when in use (and the client stopped again unless
//   some manager's updates run); refused with "AccessDenied", or with no location service on the bus (or no bus),
//   denied, with one line saying why. "Always" is never reported.
// - While some manager's updates run the client runs; each new location object the service announces becomes one
//   fix (latitude, longitude, accuracy, altitude, speed, course, time stamp). A fix whose latitude or longitude is
//   not a usable coordinate is dropped with a line; a value of another D-Bus type than the service's counts as
//   unknown. At most kMaximumWaitingFixes fixes wait for the main queue; older ones are dropped first.
// - The service leaving the bus (or the bus closing) while a client exists is a failure of the source; the next
//   start makes a new client.
// - The service has no compass: no headings.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/location/LocationManager.h"

namespace platform {

class GeoClueProvider final : public LocationProvider {
public:
    // The accuracy level asked of the service: "exact", the best it has.
    static constexpr unsigned kRequestedAccuracyLevel = 8;
    static constexpr std::size_t kMaximumWaitingFixes = 16;
    // The error domain of the failures handed to the managers.
    static constexpr const char* kErrorDomain = "GeoClue";

    // A provider over the bus at `busAddress`; the system bus when empty. Nothing is connected before the first
    // request.
    static std::shared_ptr<GeoClueProvider> make(std::string busAddress = {});
    // The bus address of the deployment setting "LocationBusAddress" in `info` (empty when not set or not text).
    static std::string busAddressSetting(const Dictionary* info);

    ~GeoClueProvider() override;
    GeoClueProvider(const GeoClueProvider&) = delete;
    GeoClueProvider& operator=(const GeoClueProvider&) = delete;

    void requestAuthorization() override;
    bool headingAvailable() const override { return false; }

    // Leaves the bus and joins the thread; nothing reaches the managers afterwards. Safe more than once; also
    // done by the destructor.
    void stop();

protected:
    void updatesWantedChanged(bool wanted) override;

private:
    struct Impl;
    explicit GeoClueProvider(std::string busAddress);
    // On the main thread: the answer of the first request.
    void requestAnswered(AuthorizationStatus status);
    void deliverWaitingFixes();
    void failed(const std::string& reason);

    std::shared_ptr<Impl> impl_;
    bool requested_ = false;
};

}  // namespace platform
