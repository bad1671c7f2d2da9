#pragma once
// The interstitial ad as the root screen's ad schedule uses it: one ad for an ad unit, loaded with one request,
// asked whether it is ready and presented over the root screen. In the program each ad is the platform's
// interstitial client (platform/ads/Interstitial.h) against the deployment's ad server, made by the composition's
// maker; tests set a maker of scriptable ads there. Everything here is used on the main thread, and the delegate is told there, never from inside
// the call that caused it.

#include <functional>
#include <memory>
#include <string>

#include "platform/ads/Interstitial.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ViewController.h"

namespace vemora {

class InterstitialAd;

class InterstitialAdDelegate {
public:
    virtual ~InterstitialAdDelegate() = default;
    virtual void interstitialDidReceiveAd(InterstitialAd& ad) = 0;
    virtual void interstitialDidFailToReceiveAd(InterstitialAd& ad, const platform::Error& error) = 0;
    virtual void interstitialDidFailToPresentScreen(InterstitialAd& ad) = 0;
    virtual void interstitialDidDismissScreen(InterstitialAd& ad) = 0;
};

class InterstitialAd {
public:
    using Maker = std::function<std::shared_ptr<InterstitialAd>(const std::string& adUnitId)>;

    virtual ~InterstitialAd() = default;

    // The platform client's ad against the ad server of `settings`: what the composition's maker makes
    // (composition/AppServices), which the screens reach through their services.
    static std::shared_ptr<InterstitialAd> makePlatform(const std::string& adUnitId,
                                                        platform::InterstitialSettings settings);

    // Held weakly.
    virtual void setDelegate(std::weak_ptr<InterstitialAdDelegate> delegate) = 0;
    // Asks for an ad; the delegate hears received or failed to receive.
    virtual void load(const platform::InterstitialRequest& request) = 0;
    virtual bool isReady() const = 0;
    // Shows the ad over `root`; the delegate hears dismissed once the listener closes it. Whether the ad's screen
    // is coming: false when it is not ready or `root` refused it (another screen is presented there), and then
    // the delegate hears failed to present. Either way the ad is used up.
    virtual bool present(const std::shared_ptr<platform::ViewController>& root) = 0;
};

}  // namespace vemora
