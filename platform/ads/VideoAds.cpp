/*
 * Loads and plays linear video ads. It also holds helpers for the countdown label, fire-and-forget
 * tracking requests and escaping the ad tag. AdsLoader fetches the ad tag and feeds each answer to
 * a VastChain, fetching again for each wrapper. It reports the final ad or error to its delegate
 * on the main queue. AdsManager plays the ad and moves through states: loaded, then initialized
 * through initialize, then playing through start, ending as completed, failed or destroyed. A
 * repeating timer updates the label and watches for stalls. Every delegate call is queued to the
 * main queue through tell.
 */
#include "platform/ads/VideoAds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "platform/media/VideoView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// Fixed label height, and the padding added on each side of the fitted text width.
constexpr double kAdLabelHeight = 28;
constexpr double kAdLabelPadding = 10;

}  // namespace

std::string adLabelText(double duration, double currentTime) {
    // With an unknown or non-positive duration, only the label text is shown, with no time.
    if (!std::isfinite(duration) || duration <= 0) return kAdLabelText;
    const double elapsed = std::isfinite(currentTime) ? std::max(0.0, currentTime) : 0.0;
    // Whole seconds, rounded up: "0:01" until the last second is over.
    const auto left = static_cast<long long>(std::ceil(std::max(0.0, duration - elapsed) - 1e-9));
    char time[32];
    // For example, duration 30 at time 12.3 leaves 17.7, which rounds up to 18 and prints "0:18".
    // 75 seconds left prints "1:15".
    std::snprintf(time, sizeof time, "%lld:%02lld", left / 60, left % 60);
    return std::string(kAdLabelText) + " · " + time;
}

void sendTrackingRequests(const std::vector<std::string>& urls) {
    // Only requests actually sent count toward kAdMaximumTrackingCalls. Skipped entries do not use
    // up the cap.
    std::size_t sent = 0;
    for (const auto& text : urls) {
        if (sent == kAdMaximumTrackingCalls) break;
        if (!isWebAddress(text)) continue;
        const auto url = URL::make(text);
        if (!url) continue;
        // The answer is ignored; nothing waits for or checks it.
        URLSession::shared().dataTask(adServerRequest(*url), [](auto, auto, auto) {})->resume();
        ++sent;
    }
}

URLRequest adServerRequest(const URL& url) {
    URLRequest request(url);
    request.timeoutInterval = kAdRequestTimeout;
    request.resourceTimeout = kAdResourceTimeout;
    // Ad documents and tracking requests both get these timeouts and this request kind.
    request.kind = URLRequestKind::adDocument;
    return request;
}

// ----- The ad tag

std::optional<URL> adTagURL(std::string_view adTag) {
    std::string text;
    text.reserve(adTag.size());
    bool sawFragment = false;
    for (std::size_t i = 0; i < adTag.size(); ++i) {
        const char c = adTag[i];
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, space, bytes outside ASCII and the listed characters are percent-escaped,
        // one byte at a time.
        bool escape = byte <= 0x20 || byte >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr;
        // A '%' stays only when two hex digits follow it. For example, "%2G" becomes "%252G".
        if (c == '%') escape = !(i + 2 < adTag.size() && hexDigitValue(adTag[i + 1]) >= 0 && hexDigitValue(adTag[i + 2]) >= 0);
        if (c == '#') {
            // The first '#' stays as the start of the fragment, and any later '#' becomes %23. "a
            // b#x#y" gives "a%20b#x%23y".
            escape = sawFragment;
            sawFragment = true;
        }
        if (escape) {
            text += '%';
            appendHexByte(text, byte, HexCase::upper);
        } else {
            text += c;
        }
    }
    return URL::make(text);
}

// ----- Content playhead

double ContentPlayhead::currentTime() const {
    const auto player = player_.lock();
    // NaN tells the caller that the content player no longer exists.
    return player ? player->currentTime() : std::numeric_limits<double>::quiet_NaN();
}

// ----- Loader

struct AdsLoader::Pending {
    // Shared by every asynchronous step of one request, so the chain keeps its state across
    // wrapper fetches.
    VastChain chain;
    AdsRequest request;
};

void AdsLoader::requestAds(const AdsRequest& request) {
    MAIN_THREAD_ONLY();
    double pixelWidth = 0;
    if (request.adDisplayContainer && request.adDisplayContainer->adContainer()) {
        // Width in points times the screen scale. It stays 0 without a container, and then the
        // narrowest playable file is chosen.
        pixelWidth = request.adDisplayContainer->adContainer()->bounds().size.width * Screen::main().scale();
    }
    auto pending = std::make_shared<Pending>(Pending{VastChain(pixelWidth), request});
    const auto url = adTagURL(request.adTagUrl);
    if (!url || !isWebAddress(url->absoluteString())) {
        // Even this early failure goes through finish, so the delegate always hears of it later,
        // on the main queue.
        finish(pending, AdError{AdErrorType::load, AdErrorCode::invalidAdTag, "The ad tag is not a web address"});
        return;
    }
    fetch(pending, *url);
}

void AdsLoader::fetch(const std::shared_ptr<Pending>& pending, const URL& url) {
    // A loader destroyed mid-request drops the result. pending is held strongly by the completion,
    // so the chain outlives each fetch.
    std::weak_ptr<AdsLoader> weak = weak_from_this();
    // Runs on the session's queue; only the outcome moves to the main queue.
    auto completion = [weak, pending](std::optional<Data> body, std::optional<HTTPURLResponse> response,
                                      std::optional<Error> error) {
        const auto self = weak.lock();
        if (!self) return;
        if (error) {
            self->finish(pending, AdError{AdErrorType::load, AdErrorCode::requestFailed,
                                          "The ad request failed: " + error->description});
            return;
        }
        // A missing response is reported as status 0.
        if (!response || response->statusCode < 200 || response->statusCode > 299) {
            const int status = response ? response->statusCode : 0;
            self->finish(pending, AdError{AdErrorType::load, AdErrorCode::requestFailed,
                                          "The ad server answered with HTTP status " + std::to_string(status)});
            return;
        }
        const std::string_view text =
            body ? std::string_view(reinterpret_cast<const char*>(body->data()), body->size()) : std::string_view();
        auto step = pending->chain.read(text);
        if (auto* wrapper = std::get_if<VastChain::FollowWrapper>(&step)) {
            // The chain only names http and https addresses that form URLs.
            self->fetch(pending, *URL::make(wrapper->url));
        } else if (auto* ad = std::get_if<VastLinearAd>(&step)) {
            self->finish(pending, std::move(*ad));
        } else {
            self->finish(pending, std::move(std::get<AdError>(step)));
        }
    };
    URLSession::shared().dataTask(adServerRequest(url), std::move(completion))->resume();
}

void AdsLoader::finish(const std::shared_ptr<Pending>& pending, std::variant<VastLinearAd, AdError> outcome) {
    std::weak_ptr<AdsLoader> weak = weak_from_this();
    // The delegate is held weakly. If it or the loader is gone by the time this runs, the outcome
    // is dropped.
    DispatchQueue::main().async([weak, pending, outcome = std::move(outcome)] {
        const auto self = weak.lock();
        if (!self) return;
        const auto delegate = self->delegate_.lock();
        if (!delegate) return;
        if (const auto* ad = std::get_if<VastLinearAd>(&outcome)) {
            AdsLoadedData data{std::make_shared<AdsManager>(*ad, pending->request.adDisplayContainer,
                                                            pending->request.contentPlayhead)};
            delegate->adsLoaded(*self, data);
        } else {
            delegate->adsFailedToLoad(*self, std::get<AdError>(outcome));
        }
    });
}

// ----- Manager

AdsManager::AdsManager(VastLinearAd ad, std::shared_ptr<AdDisplayContainer> container,
                       std::shared_ptr<ContentPlayhead> contentPlayhead)
    : ad_(std::move(ad)), container_(std::move(container)), contentPlayhead_(std::move(contentPlayhead)) {}

// The destructor releases the timer, the observer, the player and the views, whatever the state.
AdsManager::~AdsManager() { tearDown(); }

template <class Call>
void AdsManager::tell(Call call) {
    std::weak_ptr<AdsManager> weak = weak_from_this();
    // The call is deferred until the current method has returned. Calls run in the order they were
    // queued, and are dropped if the manager has been destroyed by then.
    DispatchQueue::main().async([weak, call = std::move(call)] {
        const auto self = weak.lock();
        if (!self || self->state_ == State::destroyed) return;
        if (const auto delegate = self->delegate_.lock()) call(*delegate, *self);
    });
}

void AdsManager::initialize(const AdsRenderingSettings& settings) {
    MAIN_THREAD_ONLY();
    // Only a freshly loaded manager can be initialized. Repeated calls are ignored.
    if (state_ != State::loaded) return;
    settings_ = settings;
    state_ = State::initialized;
    tell([](AdsManagerDelegate& delegate, AdsManager& self) { delegate.adEvent(self, {AdEventType::loaded}); });
}

void AdsManager::start() {
    MAIN_THREAD_ONLY();
    // start does nothing unless initialize has run first.
    if (state_ != State::initialized) return;
    state_ = State::playing;
    tell([](AdsManagerDelegate& delegate, AdsManager& self) { delegate.contentPauseRequested(self); });

    player_ = MediaPlayer::make(*URL::make(ad_.mediaFile.url));
    view_ = std::make_shared<VideoView>();
    view_->setUserInteractionEnabled(true);
    view_->setAccessibilityIdentifier("adView");
    // Without a container view, the video view and label are created but never shown.
    if (const auto& containerView = container_ ? container_->adContainer() : nullptr) {
        view_->setFrame(containerView->bounds());
        containerView->addSubview(view_);
        // setFrame gives the starting size, and the constraints keep the view filling the
        // container as it resizes.
        LayoutConstraint::activate({
            LayoutConstraint::make(view_, LayoutAttribute::Left, containerView, LayoutAttribute::Left),
            LayoutConstraint::make(view_, LayoutAttribute::Right, containerView, LayoutAttribute::Right),
            LayoutConstraint::make(view_, LayoutAttribute::Top, containerView, LayoutAttribute::Top),
            LayoutConstraint::make(view_, LayoutAttribute::Bottom, containerView, LayoutAttribute::Bottom),
        });
    }
    view_->setPlayer(player_);
    label_ = std::make_shared<Label>();
    label_->setAccessibilityIdentifier("adLabel");
    label_->setFont(Font::system(14, FontWeight::Semibold));
    label_->setTextColor(Color{1, 1, 1, 1});
    label_->setTextAlignment(TextAlignment::Center);
    label_->setBackgroundColor(Color{0, 0, 0, 0.6});
    label_->layer().setCornerRadius(6);
    label_->setClipsToBounds(true);
    if (const auto& containerView = container_ ? container_->adContainer() : nullptr) containerView->addSubview(label_);
    // Shows the label right away instead of waiting for the first timer tick.
    updateLabel();
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(shared_from_this(), &AdsManager::tapped);
    view_->addGestureRecognizer(tap);

    if (const auto item = player_->currentItem()) {
        NotificationCenter::defaultCenter().addObserver(
            weak_from_this(), [this](const PostedNotification&) { itemDidPlayToEnd(); },
            std::string(mediaPlayerItemDidPlayToEndTime), item.get());
    }
    // Stall detection counts from the start, so a video that never moves fails after
    // kAdPlaybackStallTimeout.
    lastTime_ = 0;
    lastProgress_ = Clock::current().monotonicNow();
    progressTimer_ = Timer::scheduledTimer(kAdPlaybackCheckInterval, weak_from_this(), true,
                                           [weak = weak_from_this()](Timer&) {
                                               if (const auto self = weak.lock()) self->checkProgress();
                                           });
    player_->play();
}

void AdsManager::destroy() {
    MAIN_THREAD_ONLY();
    // The state is set first, so delegate calls already queued by tell are dropped.
    state_ = State::destroyed;
    tearDown();
}

void AdsManager::checkProgress() {
    if (state_ != State::playing || !player_) return;
    updateLabel();
    const double time = player_->currentTime();
    const double now = Clock::current().monotonicNow();
    // A NaN time, or one that has not moved forward, counts as no progress. The first forward step
    // marks the ad as started.
    if (!std::isnan(time) && time > lastTime_) {
        lastTime_ = time;
        lastProgress_ = now;
        markStarted();
        return;
    }
    // A failure is reported only once the time has stood still for the whole timeout since the
    // last progress.
    if (now - lastProgress_ >= kAdPlaybackStallTimeout) {
        fail(AdError{AdErrorType::play, AdErrorCode::playbackFailed,
                     started_ ? "The ad's video stopped playing" : "The ad's video did not start playing"});
    }
}

void AdsManager::updateLabel() {
    if (!label_ || !player_) return;
    label_->setText(adLabelText(player_->duration(), player_->currentTime()));
    const auto containerView = label_->superview();
    if (!containerView) return;
    const Rect bounds = containerView->bounds();
    // The fitted text width plus padding on both sides.
    const double width = label_->sizeThatFits({bounds.width(), kAdLabelHeight}).width + 2 * kAdLabelPadding;
    // At the top right, level with a close button at the top left.
    label_->setFrame({bounds.maxX() - kCloseButtonMargin - width,
                      bounds.minY() + kCloseButtonTop + (kCloseButtonHeight - kAdLabelHeight) / 2, width, kAdLabelHeight});
}

void AdsManager::markStarted() {
    // started_ makes the impressions and the "start" tracking go out only once.
    if (started_) return;
    started_ = true;
    sendTrackingRequests(ad_.impressions);
    sendTrackingRequests(ad_.trackingUrls("start"));
    tell([](AdsManagerDelegate& delegate, AdsManager& self) { delegate.adEvent(self, {AdEventType::started}); });
}

void AdsManager::itemDidPlayToEnd() {
    // Ignored unless the ad is playing, so a destroyed or failed manager reports no completion.
    if (state_ != State::playing) return;
    // An ad shorter than one look at its time has still been seen.
    markStarted();
    // Set before tearDown. The three delegate calls below are queued in order: complete, then
    // content resume, then all ads completed.
    state_ = State::completed;
    sendTrackingRequests(ad_.trackingUrls("complete"));
    tearDown();
    tell([](AdsManagerDelegate& delegate, AdsManager& self) { delegate.adEvent(self, {AdEventType::complete}); });
    tell([](AdsManagerDelegate& delegate, AdsManager& self) { delegate.contentResumeRequested(self); });
    tell([](AdsManagerDelegate& delegate, AdsManager& self) {
        delegate.adEvent(self, {AdEventType::allAdsCompleted});
    });
}

void AdsManager::tapped() {
    // Taps do nothing when there is no click-through. Click tracking goes out before the address
    // is opened.
    if (state_ != State::playing || ad_.clickThrough.empty()) return;
    sendTrackingRequests(ad_.clickTracking);
    tell([](AdsManagerDelegate& delegate, AdsManager& self) { delegate.adEvent(self, {AdEventType::tapped}); });
    Application::shared().openURL(ad_.clickThrough);
}

void AdsManager::fail(AdError error) {
    // Reached only from checkProgress while playing. The error reaches the delegate after
    // teardown.
    state_ = State::failed;
    tearDown();
    tell([error = std::move(error)](AdsManagerDelegate& delegate, AdsManager& self) { delegate.adError(self, error); });
}

void AdsManager::tearDown() {
    // Each step checks or resets what it touches, so destroy, completion, failure and the
    // destructor can each call tearDown without harm.
    if (progressTimer_) {
        progressTimer_->invalidate();
        progressTimer_.reset();
    }
    NotificationCenter::defaultCenter().removeObserver(weak_from_this(), std::string(mediaPlayerItemDidPlayToEndTime));
    if (player_) player_->pause();
    if (view_) {
        // The player is detached before the view is removed and released.
        view_->setPlayer(nullptr);
        view_->removeFromSuperview();
        view_.reset();
    }
    if (label_) {
        label_->removeFromSuperview();
        label_.reset();
    }
    player_.reset();
}

}  // namespace platform
