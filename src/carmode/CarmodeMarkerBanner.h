#pragma once
// The car-mode screen's map-marker banner: a banner at the top of the map shows a marker's text and icon for 10 s
// and slides up out of sight. The map announces the markers that came into view ("showInfoForVisibleMarkers"):
// while location use is allowed in use, they are shown one after another, each marker flagged "isDisplayed" in its
// user data once its banner has slid out; a marker that gives no banner (flagged already when the run starts, or
// without text) is flagged and passed over. A tapped marker ("showMarkerInfo") shows at once and takes the place of
// the run's current banner. The banner is laid out by width and horizontal place only: its vertical place is its
// own, so a layout pass never brings it back on screen.
//
// The screen makes it while its view tree is built, hands it the map's notifications and is told, inside each
// slide, whether the banner shows, so that it moves what the banner would cover. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/Notifications.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform {
class Image;
struct Marker;
class Timer;
}  // namespace platform

namespace vemora {

class LocationService;

class CarmodeMarkerBanner : public std::enable_shared_from_this<CarmodeMarkerBanner> {
public:
    // Seconds: the banner's slide, how long it shows, and the pause before each slide-in while a run goes on.
    static constexpr double kMarkerBannerSlide = 0.3;
    static constexpr double timeToDismissNotification = 10.0;
    static constexpr double kMarkerBannerSequencePause = 0.5;
    static constexpr double kMarkerBannerHeight = 76;
    // The key of a marker's user data (a map of text to bool) that flags it as shown by a run.
    static constexpr const char* kMarkerDisplayedKey = "isDisplayed";
    // Whether a run has flagged `marker`.
    static bool isMarkerDisplayed(const platform::Marker& marker);

    // `location` gives the visible markers and whether location use is allowed; `makeRoom` is called inside each
    // slide with whether the banner shows.
    CarmodeMarkerBanner(LocationService& location, std::function<void(bool bannerShown)> makeRoom);

    // The banner's views, out of sight above `root`'s top, added to `root`.
    void build(const std::shared_ptr<platform::View>& root);
    // The banner's view: the screen keeps its driving view below it and gives it its shadow.
    const std::shared_ptr<platform::View>& view() const { return markerNotificationView; }

    // ----- The map's notifications
    // "setupMarkerNotificationView": empty and taken away at once.
    void setupMarkerNotificationView();
    // "showMarkerInfo": the tapped marker's banner.
    void showMarkerInfo(const notes::ShowMarkerInfo& notification);
    // "showInfoForVisibleMarkers": a run over the visible markers, unless one goes on or a tapped banner shows.
    void showInfoForVisibleMarkers();

    // Slides the banner out (`animate`) or takes it away at once, which ends a run.
    void hideMarkerInfoNotification(bool animate);

    bool isShowingNotification() const { return isShowingNotification_; }
    bool isRunningSequence() const { return isRunningSequence_; }
    int markerIndex() const { return markerIndex_; }
    bool userTappedOnMarker() const { return userTappedOnMarker_; }

private:
    void showMarkerInfoForCurrentMarker(const std::shared_ptr<platform::Marker>& marker);
    void runMarkerNotificationSequence();
    void showMarkerInfoNotification(const std::string& text, const std::shared_ptr<const platform::Image>& image);
    void restartOrExitMarkerNotificationSequence();
    void resetNotificationTimer();
    void startNotificationDismissTimer();
    void hideNotificationFromTimer();
    // Shows the run's banner from `markerIndex_` on, flagging and passing over each marker that gives none (at the
    // start also one flagged already); the run ends when none is left.
    void showSequenceBannerFromCurrentMarker(bool passOverDisplayed);
    // The run idle again: `markerIndex_` 0, not running.
    void endMarkerNotificationSequence();

    LocationService& location_;
    std::function<void(bool)> makeRoom_;
    // The view the banner lies in (the screen's).
    std::weak_ptr<platform::View> root_;
    std::shared_ptr<platform::View> markerNotificationView;
    std::shared_ptr<platform::Label> markerNotificationLabel;
    std::shared_ptr<platform::ImageView> markerNotificationImage;
    std::shared_ptr<platform::Timer> notificationDismissTimer;
    bool isRunningSequence_ = false;
    int markerIndex_ = 0;
    bool isShowingNotification_ = false;
    bool userTappedOnMarker_ = false;
};

}  // namespace vemora
