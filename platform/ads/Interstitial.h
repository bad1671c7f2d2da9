#pragma once
// The interstitial display-ad client: a full-screen picture ad for an ad unit, asked of the deployment's ad
// server, loaded ahead and shown when the app chooses.
//
//   auto ad = std::make_shared<Interstitial>(adUnitId);
//   ad->setDelegate(container);
//   InterstitialRequest request;
//   request.setCustomTargeting({{"keys", "..."}, {"audiences", "12,34"}});
//   request.setLocation(latitude, longitude, 1000.0);
//   ad->load(request);
//   // didReceiveAd: if (ad->isReady()) ad->present(container);
//
// The ad server ("InterstitialAdServer" of the deployment settings: scheme, host and port, a path in it
// kept in front) is asked with one GET:
//
//   <server>/interstitial?adUnit=<ad unit id>&targeting=<targeting>[&lat=<latitude>&lon=<longitude>
//       &accuracy=<metres>]
//
// where <targeting> is the custom targeting as "key=value" pairs in key order joined by "&", each key and
// value percent-encoded, and the whole text percent-encoded again as the parameter's value; the location's
// three numbers are sent only when a location was set (and finite). The answer:
// - 200 with a JSON object holding the texts "imageUrl" (an http or https address), "clickUrl" and
//   "impressionUrl": an ad. Its picture is fetched and decoded before the ad counts as received.
// - 204: no ad to show (no fill), told as a failure to receive with the code `noFill`.
// - Anything else, a transport error, a picture that cannot be fetched or decoded: a failure to receive.
// Answers and pictures are bounded in size (the ad documents' and pictures' caps of URLSession) and in time
// (kAdRequestTimeout for more data, kAdResourceTimeout for the whole answer).
//
// An interstitial is used once: it loads one request, and once presented (or refused at presentation) it is
// no longer ready. The ad screen (InterstitialViewController) covers the whole window; its "Lukk" button
// closes it. The delegate hears every outcome on the main queue, never from inside the call that caused it,
// and is held weakly. Everything is used from the main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace platform {

class Image;
class Interstitial;
class InterstitialViewController;
class ViewController;

inline constexpr const char* kInterstitialErrorDomain = "InterstitialErrorDomain";

enum class InterstitialErrorCode : int {
    // The ad server has no ad to show now.
    noFill = 1,
    // No ad server is configured.
    notConfigured = 2,
    // A transport error, or an HTTP status other than 200 and 204.
    requestFailed = 3,
    // The answer is not an ad of the expected form.
    invalidAnswer = 4,
    // The ad's picture could not be fetched or is no picture.
    imageFailed = 5,
    // The interstitial has already loaded a request.
    alreadyUsed = 6,
};

struct InterstitialSettings {
    // "InterstitialAdServer"; none when not set or no http or https address.
    std::optional<URL> server;

    // The settings of a deployment: `info` is the bundle information (with the user's overrides).
    static InterstitialSettings fromDeployment(const Dictionary* info);
    // The main bundle's.
    static InterstitialSettings fromMainBundle();
};

// What a request asks the ad server for, besides the ad unit.
class InterstitialRequest {
public:
    struct Location {
        double latitude = 0;
        double longitude = 0;
        double accuracy = 0;
    };

    void setCustomTargeting(std::map<std::string, std::string> targeting) { customTargeting_ = std::move(targeting); }
    const std::map<std::string, std::string>& customTargeting() const { return customTargeting_; }
    // The device's location, with its accuracy in metres.
    void setLocation(double latitude, double longitude, double accuracy) {
        location_ = Location{latitude, longitude, accuracy};
    }
    const std::optional<Location>& location() const { return location_; }

private:
    std::map<std::string, std::string> customTargeting_;
    std::optional<Location> location_;
};

class InterstitialDelegate {
public:
    virtual ~InterstitialDelegate() = default;
    virtual void interstitialDidReceiveAd(Interstitial& ad) = 0;
    virtual void interstitialDidFailToReceiveAd(Interstitial& ad, const Error& error) = 0;
    // A present() that could not show the ad (not ready, or the presenter already shows a screen).
    virtual void interstitialDidFailToPresentScreen(Interstitial& ad) = 0;
    // The ad screen has gone.
    virtual void interstitialDidDismissScreen(Interstitial& ad) = 0;
};

// The ad server's address for `adUnitId` and `request` on `server`; nothing when that forms no URL.
std::optional<URL> interstitialAddress(const URL& server, const std::string& adUnitId,
                                       const InterstitialRequest& request);

class Interstitial : public std::enable_shared_from_this<Interstitial> {
public:
    enum class State { idle, loading, ready, failed, used };

    // For `adUnitId`, against the main bundle's ad server.
    explicit Interstitial(std::string adUnitId);
    Interstitial(std::string adUnitId, InterstitialSettings settings);
    ~Interstitial();
    Interstitial(const Interstitial&) = delete;
    Interstitial& operator=(const Interstitial&) = delete;

    void setDelegate(std::weak_ptr<InterstitialDelegate> delegate) { delegate_ = std::move(delegate); }

    // Asks the ad server; the delegate hears received or failed to receive. Only the first call asks; later
    // ones are told `alreadyUsed`.
    void load(const InterstitialRequest& request);
    // Whether a received ad can be presented now.
    bool isReady() const { return state_ == State::ready; }
    State state() const { return state_; }

    // Shows the ad screen over the whole window, presented from `root` (asked while `root` dismisses a screen,
    // it follows that dismissal), and says whether the screen is coming. Not ready, or refused by `root`: false,
    // and the delegate hears failed to present. Either way the interstitial is used up.
    bool present(const std::shared_ptr<ViewController>& root);
    // The ad screen while it is shown (held weakly).
    std::shared_ptr<InterstitialViewController> screen() const { return screen_.lock(); }

private:
    struct Ad;
    struct Outcome;
    void fetchImage(const std::shared_ptr<Ad>& ad);
    // Hands the outcome to the main queue, where the state changes and the delegate hears it.
    void finish(Outcome outcome);
    template <class Call>
    void tell(Call call);

    const std::string adUnitId_;
    const InterstitialSettings settings_;
    std::weak_ptr<InterstitialDelegate> delegate_;
    State state_ = State::idle;
    std::shared_ptr<Ad> ad_;
    std::weak_ptr<InterstitialViewController> screen_;
};

}  // namespace platform
