/*
 * Adapts the platform's interstitial client to the app's InterstitialAd interface. makePlatform
 * builds the adapter inside a shared_ptr and only then registers it as the client's delegate,
 * because shared_from_this works only once a shared_ptr owns the object. Loading, readiness and
 * presenting pass straight to the client. Each delegate event from the client is sent on to the
 * app's delegate, with the adapter itself as the ad, so listeners never see the platform client.
 */
#include "shell/InterstitialAd.h"

#include <utility>

namespace vemora {

namespace {

// The platform's client behind the app's interface: its delegate calls are handed on with this ad.
class PlatformInterstitialAd final : public InterstitialAd,
                                     public platform::InterstitialDelegate,
                                     public std::enable_shared_from_this<PlatformInterstitialAd> {
public:
    // The client is created here but has no delegate until attach runs, so events it raised before
    // then would reach no one.
    PlatformInterstitialAd(const std::string& adUnitId, platform::InterstitialSettings settings)
        : client_(std::make_shared<platform::Interstitial>(adUnitId, std::move(settings))) {}

    // The client holds its delegate weakly; this ad is that delegate for as long as it lives.
    void attach() { client_->setDelegate(std::static_pointer_cast<platform::InterstitialDelegate>(shared_from_this())); }

    void setDelegate(std::weak_ptr<InterstitialAdDelegate> delegate) override { delegate_ = std::move(delegate); }
    void load(const platform::InterstitialRequest& request) override { client_->load(request); }
    bool isReady() const override { return client_->isReady(); }
    bool present(const std::shared_ptr<platform::ViewController>& root) override { return client_->present(root); }

    void interstitialDidReceiveAd(platform::Interstitial&) override {
        // The app's delegate is held weakly. If it was never set or has been destroyed, the event
        // is dropped, and the other three events below behave the same way.
        if (const auto delegate = delegate_.lock()) delegate->interstitialDidReceiveAd(*this);
    }
    void interstitialDidFailToReceiveAd(platform::Interstitial&, const platform::Error& error) override {
        if (const auto delegate = delegate_.lock()) delegate->interstitialDidFailToReceiveAd(*this, error);
    }
    void interstitialDidFailToPresentScreen(platform::Interstitial&) override {
        if (const auto delegate = delegate_.lock()) delegate->interstitialDidFailToPresentScreen(*this);
    }
    void interstitialDidDismissScreen(platform::Interstitial&) override {
        if (const auto delegate = delegate_.lock()) delegate->interstitialDidDismissScreen(*this);
    }

private:
    std::shared_ptr<platform::Interstitial> client_;
    // Empty until setDelegate is called.
    std::weak_ptr<InterstitialAdDelegate> delegate_;
};

}  // namespace

std::shared_ptr<InterstitialAd> InterstitialAd::makePlatform(const std::string& adUnitId,
                                                             platform::InterstitialSettings settings) {
    auto ad = std::make_shared<PlatformInterstitialAd>(adUnitId, std::move(settings));
    // Must come after make_shared, because attach calls shared_from_this, which needs an owning
    // shared_ptr to already exist.
    ad->attach();
    return ad;
}

}  // namespace vemora
