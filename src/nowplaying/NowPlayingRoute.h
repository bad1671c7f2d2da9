#pragma once
// The output route of the radio page: the route button (the platform's volume view with its slider off) and
// the label with the name of the wireless speaker the sound goes to. The button is tinted black while the
// sound plays on the device itself and "#007AFF" while a wireless speaker is connected. The page shows the
// route only after the first route change it hears: at set-up the label is empty and the tint black.
//
// routingChanged and the device name may be used from any thread (route changes arrive on the audio session's
// thread); they change views only through work queued on the main queue.

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/media/VolumeView.h"
#include "ui/ScreenServices.h"

namespace vemora {

class NowPlayingRoute : public std::enable_shared_from_this<NowPlayingRoute> {
public:
    // The route button's tint while a wireless speaker is connected.
    static constexpr const char* kRouteConnectedTintHex = "#007AFF";

    // Reads the route of `services`' audio session.
    explicit NowPlayingRoute(ScreenServicesRef services);

    // Makes the holder of the route button ("routeButtonWrapper") and the speaker's label ("airPlayDeviceLabel"),
    // named for the automation; the page places them.
    void makeViews();
    const std::shared_ptr<platform::View>& routeButtonWrapper() const { return routeButtonWrapper_; }
    const std::shared_ptr<platform::Label>& airPlayDeviceLabel() const { return airPlayDeviceLabel_; }
    // The route button, made by addVolumeView.
    const std::shared_ptr<platform::VolumeView>& volumeView() const { return volumeView_; }

    // Makes the route button in the holder, black, with the platform's glyph as a template, and empties the
    // speaker's label.
    void addVolumeView();

    // The name of the connected wireless speaker, empty without one. Every store queues an update of
    // the speaker's label on the main queue, which shows the name current when it runs.
    std::string deviceName() const;
    void setDeviceName(std::string name);

    // Looks at the current route: stores the wireless speaker's name (the last one when there are several)
    // or empty text, tints the route button, prints a line; true when a wireless speaker is connected.
    bool routingChanged();

private:
    const ScreenServicesRef services_;
    std::shared_ptr<platform::View> routeButtonWrapper_;
    std::shared_ptr<platform::Label> airPlayDeviceLabel_;
    std::shared_ptr<platform::VolumeView> volumeView_;
    mutable std::mutex deviceNameMutex_;
    std::string deviceName_;
};

}  // namespace vemora
