/*
 * Loads and shows a one-use, full-screen picture ad. load builds the request address, sends one
 * GET through the shared URL session, checks the status and the JSON, then hands off to
 * fetchImage, which fetches and decodes the picture. Every outcome goes through finish, which
 * moves to the main queue, changes the state from loading to ready or failed, and tells the
 * delegate. present turns ready into used and gives a screen to the root view controller. The
 * callbacks hold weak pointers, so results that arrive after the interstitial is released are
 * dropped.
 */
#include "platform/ads/Interstitial.h"

#include <cmath>
#include <utility>
#include <variant>

#include "platform/ads/InterstitialViewController.h"
#include "platform/ads/VideoAds.h"
#include "platform/cloud/ServiceAddress.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Image.h"

namespace platform {

namespace {

Error interstitialError(InterstitialErrorCode code, std::string description) {
    return Error{kInterstitialErrorDomain, static_cast<int>(code), std::move(description)};
}

// Views the body's bytes as text without copying them; with no body it gives an empty view, which
// parseJson then has to reject.
std::string_view bodyText(const std::optional<Data>& body) {
    return body ? std::string_view(reinterpret_cast<const char*>(body->data()), body->size()) : std::string_view();
}

}  // namespace

// ----- Settings and the request's address

InterstitialSettings InterstitialSettings::fromDeployment(const Dictionary* info) {
    // A missing setting leaves `server` empty without any message. A setting that is not a web
    // address is logged and also leaves it empty. In both cases load later fails with
    // notConfigured.
    InterstitialSettings settings;
    const auto text = nonEmptySetting(info, "InterstitialAdServer");
    if (!text) return settings;
    if (isWebAddress(*text)) {
        settings.server = URL::make(*text);
    } else {
        writeLine("The setting InterstitialAdServer is no http or https address: interstitial ads are off");
    }
    return settings;
}

InterstitialSettings InterstitialSettings::fromMainBundle() {
    return fromDeployment(Bundle::main().infoDictionary());
}

std::optional<URL> interstitialAddress(const URL& server, const std::string& adUnitId,
                                       const InterstitialRequest& request) {
    // Pairs come in the map's key order, and each key and value is encoded. The joined text is
    // encoded again at 394, so its own '&' and '=' cannot split the outer query. For example,
    // {{"a","1"},{"b","2"}} joins to "a=1&b=2" before that second encoding.
    std::string targeting;
    for (const auto& [key, value] : request.customTargeting()) {
        if (!targeting.empty()) targeting += '&';
        targeting += percentEncoded(key) + "=" + percentEncoded(value);
    }
    std::string query = "adUnit=" + percentEncoded(adUnitId) + "&targeting=" + percentEncoded(targeting);
    // All three numbers must be finite. A NaN or infinity in any one of them drops the whole
    // location rather than sending part of it.
    if (const auto& location = request.location();
        location && std::isfinite(location->latitude) && std::isfinite(location->longitude) &&
        std::isfinite(location->accuracy)) {
        query += "&lat=" + formatDouble(location->latitude) + "&lon=" + formatDouble(location->longitude) +
                 "&accuracy=" + formatDouble(location->accuracy);
    }
    // serviceAddress may form no URL; load reports that case as notConfigured.
    return serviceAddress(server, "/interstitial", query);
}

// ----- The interstitial

struct Interstitial::Ad {
    std::string imageUrl;
    std::string clickUrl;
    std::string impressionUrl;
    std::shared_ptr<const Image> image;
};

struct Interstitial::Outcome {
    std::variant<std::shared_ptr<Ad>, Error> value;
};

Interstitial::Interstitial(std::string adUnitId) : Interstitial(std::move(adUnitId), InterstitialSettings::fromMainBundle()) {}

Interstitial::Interstitial(std::string adUnitId, InterstitialSettings settings)
    : adUnitId_(std::move(adUnitId)), settings_(std::move(settings)) {}

Interstitial::~Interstitial() = default;

template <class Call>
void Interstitial::tell(Call call) {
    // Delivery always waits for a later turn of the main queue. If the interstitial or its
    // delegate has gone by then, the call is dropped.
    std::weak_ptr<Interstitial> weak = weak_from_this();
    DispatchQueue::main().async([weak, call = std::move(call)] {
        const auto self = weak.lock();
        if (!self) return;
        if (const auto delegate = self->delegate_.lock()) call(*delegate, *self);
    });
}

void Interstitial::load(const InterstitialRequest& request) {
    MAIN_THREAD_ONLY();
    // Refuses through tell rather than finish, so the current state stays as it is. finish would
    // ignore this refusal anyway, because it acts only while the state is loading.
    if (state_ != State::idle) {
        tell([](InterstitialDelegate& delegate, Interstitial& self) {
            delegate.interstitialDidFailToReceiveAd(
                self, interstitialError(InterstitialErrorCode::alreadyUsed, "The interstitial has already loaded"));
        });
        return;
    }
    // Must be set before any finish call below, since finish's main-queue block acts only in the
    // loading state.
    state_ = State::loading;
    if (!settings_.server) {
        finish({interstitialError(InterstitialErrorCode::notConfigured, "No interstitial ad server is configured")});
        return;
    }
    const auto url = interstitialAddress(*settings_.server, adUnitId_, request);
    if (!url) {
        finish({interstitialError(InterstitialErrorCode::notConfigured, "The interstitial ad address is no URL")});
        return;
    }
    std::weak_ptr<Interstitial> weak = weak_from_this();
    // Runs on the session's queue; only the outcome moves to the main queue.
    auto completion = [weak](std::optional<Data> body, std::optional<HTTPURLResponse> response,
                             std::optional<Error> error) {
        const auto self = weak.lock();
        if (!self) return;
        if (error) {
            self->finish({interstitialError(InterstitialErrorCode::requestFailed,
                                            "The interstitial ad request failed: " + error->description)});
            return;
        }
        // With no response the status counts as 0, which lands in the non-200 branch and reads as
        // "HTTP status 0".
        const int status = response ? response->statusCode : 0;
        if (status == 204) {
            self->finish({interstitialError(InterstitialErrorCode::noFill, "The ad server has no ad to show")});
            return;
        }
        if (status != 200) {
            self->finish({interstitialError(InterstitialErrorCode::requestFailed,
                                            "The ad server answered with HTTP status " + std::to_string(status))});
            return;
        }
        const auto json = parseJson(bodyText(body));
        auto ad = std::make_shared<Ad>();
        if (json && json->is_object()) {
            ad->imageUrl = jsonString(*json, "imageUrl").value_or("");
            auto click = jsonString(*json, "clickUrl");
            auto impression = jsonString(*json, "impressionUrl");
            // fetchImage dereferences URL::make of imageUrl without checking it, so the
            // web-address check here is its precondition. A missing clickUrl or impressionUrl also
            // makes the answer invalid.
            if (isWebAddress(ad->imageUrl) && click && impression) {
                ad->clickUrl = std::move(*click);
                ad->impressionUrl = std::move(*impression);
                // Returning here skips the invalidAnswer report; the state stays loading until the
                // picture's completion calls finish.
                self->fetchImage(ad);
                return;
            }
        }
        self->finish({interstitialError(InterstitialErrorCode::invalidAnswer,
                                        "The ad server's answer is not an interstitial ad")});
    };
    URLSession::shared().dataTask(adServerRequest(*url), std::move(completion))->resume();
}

void Interstitial::fetchImage(const std::shared_ptr<Ad>& ad) {
    URLRequest request = adServerRequest(*URL::make(ad->imageUrl));
    request.kind = URLRequestKind::image;
    std::weak_ptr<Interstitial> weak = weak_from_this();
    // Capturing `ad` keeps it alive through the fetch, since nothing else holds it until finish
    // stores it in ad_.
    auto completion = [weak, ad](std::optional<Data> body, std::optional<HTTPURLResponse> response,
                                 std::optional<Error> error) {
        const auto self = weak.lock();
        if (!self) return;
        // Only a 2xx answer with a body is decoded. Otherwise, or when decoding yields nothing,
        // `image` stays empty and the outcome is imageFailed.
        if (!error && response && response->statusCode >= 200 && response->statusCode <= 299 && body) {
            ad->image = Image::decode(*body);
        }
        if (!ad->image) {
            self->finish({interstitialError(InterstitialErrorCode::imageFailed, "The ad's picture cannot be shown")});
            return;
        }
        self->finish({ad});
    };
    URLSession::shared().dataTask(request, std::move(completion))->resume();
}

// Callable from the session's queue. state_, ad_ and the delegate are touched only inside the
// main-queue block. Once one outcome has moved the state away from loading, any later outcome is
// ignored.
void Interstitial::finish(Outcome outcome) {
    std::weak_ptr<Interstitial> weak = weak_from_this();
    DispatchQueue::main().async([weak, outcome = std::move(outcome)] {
        const auto self = weak.lock();
        if (!self || self->state_ != State::loading) return;
        const auto delegate = self->delegate_.lock();
        if (const auto* ad = std::get_if<std::shared_ptr<Ad>>(&outcome.value)) {
            self->ad_ = *ad;
            self->state_ = State::ready;
            if (delegate) delegate->interstitialDidReceiveAd(*self);
        } else {
            self->state_ = State::failed;
            if (delegate) delegate->interstitialDidFailToReceiveAd(*self, std::get<Error>(outcome.value));
        }
    });
}

bool Interstitial::present(const std::shared_ptr<ViewController>& root) {
    MAIN_THREAD_ONLY();
    const bool ready = state_ == State::ready;
    // The interstitial is used up even when `root` is null or refuses the screen; such a call
    // still ends in the failure report below.
    if (ready) state_ = State::used;
    std::shared_ptr<InterstitialViewController> screen;
    if (ready && root) {
        // ad_ is non-null here because finish sets ready only in the same step that stores ad_.
        screen = std::make_shared<InterstitialViewController>(ad_->image, ad_->clickUrl, ad_->impressionUrl);
        // The screen keeps its interstitial while it shows, so the dismissal is told even when the app has
        // let go of the ad by then.
        screen->setDismissalHandler([self = shared_from_this()] {
            if (const auto delegate = self->delegate_.lock()) delegate->interstitialDidDismissScreen(*self);
        });
        // Accepted now, or to follow a dismissal under way: either way the screen comes and its dismissal is told.
        if (root->present(screen, true)) {
            // Held weakly, so the screen's lifetime belongs to the presenter; screen() is empty
            // once the presenter lets it go.
            screen_ = screen;
            return true;
        }
        // A refused screen gets its handler cleared, which drops its strong hold on this
        // interstitial and keeps it from reporting a dismissal that never happens.
        screen->setDismissalHandler({});
    }
    tell([](InterstitialDelegate& delegate, Interstitial& self) { delegate.interstitialDidFailToPresentScreen(self); });
    return false;
}

}  // namespace platform
