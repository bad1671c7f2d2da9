#pragma once
// The video-ad client: a pre-roll ad fetched with a VAST ad tag, played in a view laid over the content, with
// the content paused around it.
//
//   auto container = std::make_shared<AdDisplayContainer>(adView);
//   AdsRequest request(adTag, container, std::make_shared<ContentPlayhead>(videoPlayer));
//   loader = std::make_shared<AdsLoader>();
//   loader->setDelegate(page);
//   loader->requestAds(request);
//   // adsLoaded: manager = data.adsManager; manager->setDelegate(page); manager->initialize(settings);
//   // adEvent loaded: manager->start(); ... contentPauseRequested, contentResumeRequested.
//
// The loader sends the ad tag with a GET through the shared URL session, exactly as written except for the
// characters a URL cannot carry (a "|", a blank...), which are percent-encoded. It reads the answer as VAST
// (Vast.h), follows wrappers, and chooses the media file for the container's width in pixels. Any failure (an
// ad tag that is no http or https address, a transport error, an HTTP status other than 2xx, a document that is not VAST, no
// ad, too many wrappers, no playable file) ends the request with "failed to load" and a message.
//
// The manager plays the chosen file with MediaPlayer::make in a VideoView filling the container's view, with
// the ad's label at the top right over it: "Annonse", and once the ad's length is known the time left
// ("Annonse · 0:12"), counted down as it plays:
// - initialize(): the event `loaded`;
// - start(): content pause requested; the video starts. Once its time moves, the impression and "start"
//   tracking addresses are called and the event `started` follows. When the item plays to its end: the
//   "complete" tracking addresses, the view removed, the event `complete`, content resume requested, the
//   event `allAdsCompleted`.
// - A video whose time does not move for kAdPlaybackStallTimeout seconds (it never starts, or it stalls) is
//   stopped and removed, and the delegate hears one ad error (of type play), after which the content is the
//   delegate's to resume.
// - A tap on the ad with a click-through page: its click-tracking addresses, the event `tapped`, and the page
//   opened outside the app (Application::openURL).
// - destroy(): stops and removes everything; no delegate call comes after it.
// Tracking calls are GETs that nobody waits for; their answers and errors are ignored. Of each event's
// addresses (the impressions, "start", "complete", the click tracking) only the http and https ones are called,
// the first kAdMaximumTrackingCalls of them: an ad cannot make the app flood the network.
//
// Everything is used from the main thread, and every delegate call is queued on the main queue (never made
// from inside the call that caused it). Delegates are held weakly.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ads/Vast.h"
#include "platform/media/MediaPlayer.h"
#include "platform/net/URLSession.h"

namespace platform {

class AdsLoader;
class AdsManager;
class Label;
class Timer;
class VideoView;
class View;
class ViewController;

// Seconds the ad's video may go without its time moving before it counts as not playing.
inline constexpr double kAdPlaybackStallTimeout = 8.0;
// The ad's label, and how it shows the time left.
inline constexpr const char* kAdLabelText = "Annonse";
std::string adLabelText(double duration, double currentTime);
// How often the playing ad's time is looked at.
inline constexpr double kAdPlaybackCheckInterval = 0.25;
// The most tracking addresses called for one event.
inline constexpr std::size_t kAdMaximumTrackingCalls = 16;
// The time-outs of the ad requests: the longest wait for more data, and for a whole answer.
inline constexpr double kAdRequestTimeout = 10.0;
inline constexpr double kAdResourceTimeout = 20.0;

// A GET of an ad server's address with the ad requests' time-outs and the ad documents' cap on the body.
URLRequest adServerRequest(const URL& url);
// Tracking calls: GETs of the first kAdMaximumTrackingCalls http and https addresses of `urls`, fire and forget
// (nobody waits for the answers, and failures are ignored).
void sendTrackingRequests(const std::vector<std::string>& urls);

// The view the ad plays in.
class AdDisplayContainer {
public:
    explicit AdDisplayContainer(std::shared_ptr<View> adContainer) : adContainer_(std::move(adContainer)) {}
    const std::shared_ptr<View>& adContainer() const { return adContainer_; }

private:
    std::shared_ptr<View> adContainer_;
};

// Follows the content's player (held weakly), so the ad side knows where the content stands.
class ContentPlayhead {
public:
    explicit ContentPlayhead(std::weak_ptr<MediaPlayer> player) : player_(std::move(player)) {}
    // The content's time; NaN when unknown or the player is gone. Nothing in the app calls this today (this
    // client plays pre-rolls only); kept as what the playhead is for.
    double currentTime() const;

private:
    std::weak_ptr<MediaPlayer> player_;
};

struct AdsRequest {
    AdsRequest(std::string adTagUrl, std::shared_ptr<AdDisplayContainer> adDisplayContainer,
               std::shared_ptr<ContentPlayhead> contentPlayhead)
        : adTagUrl(std::move(adTagUrl)),
          adDisplayContainer(std::move(adDisplayContainer)),
          contentPlayhead(std::move(contentPlayhead)) {}

    std::string adTagUrl;
    std::shared_ptr<AdDisplayContainer> adDisplayContainer;
    std::shared_ptr<ContentPlayhead> contentPlayhead;
};

struct AdsLoadedData {
    std::shared_ptr<AdsManager> adsManager;
};

class AdsLoaderDelegate {
public:
    virtual ~AdsLoaderDelegate() = default;
    virtual void adsLoaded(AdsLoader& loader, const AdsLoadedData& data) = 0;
    virtual void adsFailedToLoad(AdsLoader& loader, const AdError& error) = 0;
};

// Asks the ad server for ads. Made without settings.
class AdsLoader : public std::enable_shared_from_this<AdsLoader> {
public:
    AdsLoader() = default;
    AdsLoader(const AdsLoader&) = delete;
    AdsLoader& operator=(const AdsLoader&) = delete;

    void setDelegate(std::weak_ptr<AdsLoaderDelegate> delegate) { delegate_ = std::move(delegate); }

    // Sends the request; its outcome reaches the delegate on the main queue, unless the loader is gone by then.
    void requestAds(const AdsRequest& request);
    // Records that the content has played to its end (this client plays no ad after the content).
    void contentComplete() { contentComplete_ = true; }
    bool isContentComplete() const { return contentComplete_; }

private:
    struct Pending;
    void fetch(const std::shared_ptr<Pending>& pending, const URL& url);
    void finish(const std::shared_ptr<Pending>& pending, std::variant<VastLinearAd, AdError> outcome);

    std::weak_ptr<AdsLoaderDelegate> delegate_;
    bool contentComplete_ = false;
};

// The URL an ad tag is sent to: the text as written, with the characters a URL cannot carry percent-encoded
// (a "%" that starts no escape too). None for empty text.
std::optional<URL> adTagURL(std::string_view adTag);

enum class AdEventType : int {
    allAdsCompleted = 1,
    complete = 2,
    started = 3,
    tapped = 4,
    // The ad is ready to start.
    loaded = 8,
};

struct AdEvent {
    AdEventType type;
};

class AdsManagerDelegate {
public:
    virtual ~AdsManagerDelegate() = default;
    virtual void adEvent(AdsManager& manager, const AdEvent& event) = 0;
    virtual void adError(AdsManager& manager, const AdError& error) = 0;
    virtual void contentPauseRequested(AdsManager& manager) = 0;
    virtual void contentResumeRequested(AdsManager& manager) = 0;
};

struct AdsRenderingSettings {
    // The screen the ad's web pages are presented from (held weakly). On the desktop those pages open in the
    // user's browser, outside the app.
    std::weak_ptr<ViewController> webPagePresenter;
};

class AdsManager : public std::enable_shared_from_this<AdsManager> {
public:
    enum class State { loaded, initialized, playing, completed, failed, destroyed };

    AdsManager(VastLinearAd ad, std::shared_ptr<AdDisplayContainer> container,
               std::shared_ptr<ContentPlayhead> contentPlayhead);
    ~AdsManager();
    AdsManager(const AdsManager&) = delete;
    AdsManager& operator=(const AdsManager&) = delete;

    void setDelegate(std::weak_ptr<AdsManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Once, before start(): the event `loaded`.
    void initialize(const AdsRenderingSettings& settings);
    // Once, after initialize(): plays the ad.
    void start();
    // Stops and removes the ad; nothing reaches the delegate afterwards.
    void destroy();

    State state() const { return state_; }
    const VastLinearAd& ad() const { return ad_; }
    // Nothing in the app calls this today (this client plays pre-rolls only); kept as the manager's operation.
    const std::shared_ptr<ContentPlayhead>& contentPlayhead() const { return contentPlayhead_; }
    const AdsRenderingSettings& renderingSettings() const { return settings_; }
    // While the ad plays: its view.
    const std::shared_ptr<VideoView>& adView() const { return view_; }
    // While the ad plays: its label with the time left.
    const std::shared_ptr<Label>& adLabel() const { return label_; }

private:
    void checkProgress();
    // The label's text from the player's time, and its place at the container's top right.
    void updateLabel();
    // The first sign of playback: impressions, "start" tracking, the event `started`.
    void markStarted();
    void itemDidPlayToEnd();
    void tapped();
    // Stops the player and its checks and takes the view away.
    void tearDown();
    void fail(AdError error);
    // Queues a call of the delegate on the main queue, made only while this manager is not destroyed.
    template <class Call>
    void tell(Call call);

    const VastLinearAd ad_;
    const std::shared_ptr<AdDisplayContainer> container_;
    const std::shared_ptr<ContentPlayhead> contentPlayhead_;
    std::weak_ptr<AdsManagerDelegate> delegate_;
    AdsRenderingSettings settings_;
    State state_ = State::loaded;

    std::shared_ptr<MediaPlayer> player_;
    std::shared_ptr<VideoView> view_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<Timer> progressTimer_;
    bool started_ = false;
    double lastTime_ = 0;
    double lastProgress_ = 0;
};

}  // namespace platform
