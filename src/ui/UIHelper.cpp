#include "ui/UIHelper.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/SelectionFeedbackGenerator.h"
#include "platform/ui/View.h"
#include "ui/HexColor.h"
#include "ui/WebBrowserViewController.h"

namespace vemora {

namespace {

// Every presenter answers the browser's closing the same way: each browser holds one of these until it closes.
class BrowserDismissal final : public WebBrowserDelegate {
public:
    explicit BrowserDismissal(ScreenServicesRef services) : services_(std::move(services)) {}
    void webBrowserDidFinish(WebBrowserViewController& browser) override {
        UIHelper::browserDidFinish(browser, services_->state());
    }

private:
    const ScreenServicesRef services_;
};

void postOpenCarmode() {
    platform::DispatchQueue::main().async([] { post<notes::OpenCarmode>(); });
}

}  // namespace

void UIHelper::openUrl(const std::string& url, const std::shared_ptr<platform::ViewController>& vc,
                       ScreenServicesRef services) {
    if (url.empty() || !vc) return;
    auto browser = WebBrowserViewController::make(services->application(), url);
    if (!browser) return;

    // A browser already on top (a message's page opened while another is read) shows the new page itself: a
    // second one could not be presented over the screens below it.
    if (auto shown = std::dynamic_pointer_cast<WebBrowserViewController>(vc->topPresentedViewController());
        shown && !shown->isBeingDismissed()) {
        shown->show(browser->url());
        return;
    }

    services->state().setIsShowingWebView(true);
    const auto mainChannel = services->channels().mainChannel();
    platform::Button::appearance().tintColor =
        mainChannel ? colorFromHex(mainChannel->mainColor) : colorFromHex(kFallbackTintHex);

    browser->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    browser->setDelegate(std::make_shared<BrowserDismissal>(services));
    vc->present(browser, true);
    if (!browser->presentingViewController()) {
        // Refused (something else is on screen): no browser shows, so nothing may say one does.
        browser->setDelegate(nullptr);
        browserDidFinish(*browser, services->state());
    }
}

void UIHelper::browserDidFinish(WebBrowserViewController&, AppState& state) {
    platform::Button::appearance().tintColor = platform::Color::black();
    state.setIsShowingWebView(false);
}

void UIHelper::showLocationServicesAlert(const std::shared_ptr<platform::ViewController>& vc,
                                         platform::Application& application) {
    auto alert = std::make_shared<platform::AlertController>(std::string(kLocationAlertTitle),
                                                             std::string(kLocationAlertMessage),
                                                             platform::AlertController::Style::Alert);
    alert->addAction({"OK", platform::AlertAction::Style::Default, [](const platform::AlertAction&) { postOpenCarmode(); }});
    std::weak_ptr<platform::ViewController> presenter = vc;
    // Car mode follows only once nothing stands over the screen any more: the hint shown where the settings
    // cannot be opened is closed first, or car mode's presentation would be refused.
    alert->addAction({"Innstillinger", platform::AlertAction::Style::Cancel, [presenter, &application](const platform::AlertAction&) {
                          openLocationSettings(presenter.lock(), application, postOpenCarmode);
                      }});
    if (vc) vc->present(alert, true);
}

namespace {

// Opens the settings page; where it cannot, an alert over what `vc` shows on top tells `message`, and its "OK"
// closes it and then runs `afterAlert`, if given. Whether the alert shows.
bool openSettingsOrTell(const std::shared_ptr<platform::ViewController>& vc, platform::Application& app,
                        const std::string& title, const std::string& message, std::function<void()> afterAlert) {
    const std::string settings = platform::Application::kOpenSettingsURLString;
    if (app.canOpenURL(settings) && app.openURL(settings)) return false;
    if (!vc) return false;
    auto alert = std::make_shared<platform::AlertController>(title, message, platform::AlertController::Style::Alert);
    alert->addAction({"OK", platform::AlertAction::Style::Default,
                      [afterAlert = std::move(afterAlert)](const platform::AlertAction&) {
                          if (afterAlert) afterAlert();
                      }});
    vc->topPresentedViewController()->present(alert, true);
    return true;
}

}  // namespace

void UIHelper::openAppSettings(const std::shared_ptr<platform::ViewController>& vc, platform::Application& application,
                               std::function<void()> afterAlert) {
    openSettingsOrTell(vc, application, kSettingsAlertTitle, kSettingsAlertMessage + platform::UserDefaults::standardFile().string() + ".",
                       std::move(afterAlert));
}

void UIHelper::openLocationSettings(const std::shared_ptr<platform::ViewController>& vc,
                                    platform::Application& application, std::function<void()> afterward) {
    if (!openSettingsOrTell(vc, application, kLocationSettingsAlertTitle, kLocationSettingsAlertMessage, afterward) &&
        afterward) {
        afterward();
    }
}

std::string UIHelper::formatTime(std::int64_t seconds) {
    const bool negative = seconds < 0;
    // The magnitude in unsigned arithmetic, so the most negative value has one too.
    const std::uint64_t t = negative ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    const std::uint64_t h = t / 3600;
    const std::uint64_t r = t % 3600;
    const std::uint64_t m = r / 60;
    const std::uint64_t s = r % 60;
    char buffer[48];
    if (t < 3600) {
        std::snprintf(buffer, sizeof buffer, "%s%llu:%02llu", negative ? "-" : "", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    } else {
        std::snprintf(buffer, sizeof buffer, "%s%llu:%02llu:%02llu", negative ? "-" : "",
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    }
    return buffer;
}

void UIHelper::addDropShadow(platform::View& view, bool rasterize) {
    auto& layer = view.layer();
    layer.setShadowColor(platform::Color::black());
    layer.setShadowOpacity(0.16);
    layer.setShadowOffset({0, 0});
    layer.setShadowRadius(3.0);
    if (rasterize) layer.setShouldRasterize(true);
}

void UIHelper::addHapticFeedback() { platform::SelectionFeedbackGenerator().selectionChanged(); }

}  // namespace vemora
