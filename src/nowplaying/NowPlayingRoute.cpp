/*
 * Builds the page's route button and speaker label, and on each route change reads the audio
 * session's outputs. The speaker's name is stored under a mutex, and the label text and button
 * tint are queued onto the main queue. makeViews must run before addVolumeView, which places the
 * volume view in the wrapper's current bounds. The queued work holds the object only weakly, so
 * once it is released no view changes.
 */
#include "nowplaying/NowPlayingRoute.h"

#include <utility>

#include "app/DebugLog.h"
#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

NowPlayingRoute::NowPlayingRoute(ScreenServicesRef services) : services_(std::move(services)) {}

void NowPlayingRoute::makeViews() {
    routeButtonWrapper_ = std::make_shared<View>();
    routeButtonWrapper_->setAccessibilityIdentifier("routeButtonWrapper");
    airPlayDeviceLabel_ = makeLabel(now_playing::pageLabel(Font::system(13), now_playing::kSecondaryTextHex));
    airPlayDeviceLabel_->setAccessibilityIdentifier("airPlayDeviceLabel");
}

void NowPlayingRoute::addVolumeView() {
    volumeView_ = std::make_shared<VolumeView>(routeButtonWrapper_->bounds());
    routeButtonWrapper_->addSubview(volumeView_);
    volumeView_->setShowsRouteButton(true);
    // The platform's glyph as a template, so that it takes the tint.
    for (const auto& subview : volumeView_->subviews()) {
        if (auto button = std::dynamic_pointer_cast<Button>(subview)) {
            if (auto glyph = button->currentImage()) {
                volumeView_->setRouteButtonImage(glyph->withRenderingMode(Image::RenderingMode::AlwaysTemplate),
                                                ControlState::Normal);
            }
            break;
        }
    }
    volumeView_->setTintColor(Color::black());
    airPlayDeviceLabel_->setText("");
}

std::string NowPlayingRoute::deviceName() const {
    // The name may be stored from the audio session's thread while the main queue reads it, hence
    // the lock on both sides.
    std::lock_guard lock(deviceNameMutex_);
    return deviceName_;
}

void NowPlayingRoute::setDeviceName(std::string name) {
    {
        std::lock_guard lock(deviceNameMutex_);
        deviceName_ = std::move(name);
    }
    std::weak_ptr<NowPlayingRoute> weak = shared_from_this();
    // The block reads deviceName() when it runs rather than capturing the name. So
    // routingChanged's store of "" followed by "Kitchen" queues two updates that both show
    // "Kitchen".
    DispatchQueue::main().async([weak] {
        if (auto route = weak.lock(); route && route->airPlayDeviceLabel_) {
            route->airPlayDeviceLabel_->setText(route->deviceName());
        }
    });
}

bool NowPlayingRoute::routingChanged() {
    // Emptied first so that a route without a wireless output leaves no stale name; with two
    // wireless outputs the later one's name remains.
    setDeviceName("");
    bool connected = false;
    for (const auto& output : services_->audioSession().currentRouteOutputs()) {
        if (output.portType == audioSessionPortAirPlay) {
            setDeviceName(output.portName);
            connected = true;
        }
    }
    std::weak_ptr<NowPlayingRoute> weak = shared_from_this();
    // The tint is chosen from the value of connected captured now, not from the route when the
    // block runs.
    DispatchQueue::main().async([weak, connected] {
        auto route = weak.lock();
        if (route && route->volumeView_) {
            route->volumeView_->setTintColor(connected ? colorFromHex(kRouteConnectedTintHex) : Color::black());
        }
    });
    if (connected) {
        debugLog("Airplay Device connected with name: " + deviceName());
    } else {
        debugLog("Airplay Device disconnected");
    }
    return connected;
}

}  // namespace vemora
