#pragma once
// Small screen helpers that several screens share: opening a web address in the in-app browser, the alert
// shown when location services are not allowed, the text form of a playing time, the standard drop shadow
// and selection feedback. They keep no state from one call to the next; call them on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Application;
class View;
class ViewController;
}  // namespace platform

namespace vemora {

class WebBrowserViewController;

class UIHelper {
public:
    UIHelper() = delete;

    // Opens an http or https address in the in-app browser, presented full screen with animation by `vc`.
    // While the browser shows, the app state's isShowingWebView is true and buttons made meanwhile take the main
    // channel's colour (or "#007AFF" without a main channel). Text that is empty, no URL, or of another scheme
    // opens nothing and changes nothing; so does a browser that `vc` could not present. The browser opens pages
    // in the user's browser through the application of `services`, which also give the state and the channels.
    static void openUrl(const std::string& url, const std::shared_ptr<platform::ViewController>& vc,
                        ScreenServicesRef services);

    // The browser's closing, the same whoever presented it: buttons made afterwards are black again and the
    // isShowingWebView of `state` becomes false.
    static void browserDidFinish(WebBrowserViewController& browser, AppState& state);

    // The alert "Ingen stedstjenester" with "OK" and "Innstillinger"; either answer posts
    // "OpenCarmodeNotification" on the main queue once the alert has gone, and "Innstillinger" first opens the
    // location settings (openLocationSettings), posting once its hint, if one shows, has closed too.
    static void showLocationServicesAlert(const std::shared_ptr<platform::ViewController>& vc,
                                          platform::Application& application);

    // Opens the app's page in the system settings (on the desktop: its location settings, where the desktop
    // names them). Where it cannot be opened, an alert over `vc` (or over what `vc` presents) says where the
    // app keeps its settings instead; its "OK" closes it and then runs `afterAlert`, if given.
    // `application` opens the page.
    static void openAppSettings(const std::shared_ptr<platform::ViewController>& vc, platform::Application& application,
                                std::function<void()> afterAlert = {});
    // The same page, for the location permission: where it cannot be opened, the alert says where the desktop
    // gives an app the location. `afterward`, if given, runs once that is over: at once when the page opened (or
    // there was no `vc` to tell it over), else once the alert's "OK" has closed it.
    static void openLocationSettings(const std::shared_ptr<platform::ViewController>& vc,
                                     platform::Application& application, std::function<void()> afterward = {});

    // m:ss below an hour, h:mm:ss from an hour on ("1:05", "1:01:01"); a negative time is the same with a
    // leading "-".
    static std::string formatTime(std::int64_t seconds);

    // A soft black shadow all round (opacity 0.16, radius 3, no offset); with `rasterize` the layer is also
    // drawn once and reused.
    static void addDropShadow(platform::View& view, bool rasterize);

    // The selection tick (the side menu and the favourite button).
    static void addHapticFeedback();

    static constexpr const char* kLocationAlertTitle = "Ingen stedstjenester";
    static constexpr const char* kLocationAlertMessage =
        "Tilgang til stedstjenester må være tillatt for å bruke karttjenestene.";
    static constexpr const char* kFallbackTintHex = "#007AFF";
    static constexpr const char* kSettingsAlertTitle = "Innstillinger";
    static constexpr const char* kSettingsAlertMessage =
        "Innstillingene kunne ikke åpnes her. Appens innstillinger ligger i filen ";
    static constexpr const char* kLocationSettingsAlertTitle = "Tilgang til posisjonen";
    static constexpr const char* kLocationSettingsAlertMessage =
        "Innstillingene kunne ikke åpnes her. Posisjonen gis appen i skrivebordets personverninnstillinger for "
        "stedstjenester, eller i oppsettet til stedstjenesten GeoClue (/etc/geoclue/geoclue.conf).";
};

// A navigation bar that takes no height (car mode puts one in place of a navigation controller's bar).
class HiddenNavbar : public platform::NavigationBar {
public:
    platform::Size sizeThatFits(platform::Size size) const override { return {size.width, 0}; }
};

}  // namespace vemora
