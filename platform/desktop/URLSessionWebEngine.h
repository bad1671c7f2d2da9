#pragma once
// The web engine of a desktop without a display (headless runs, CI) or whose browser engine cannot start: the
// navigation runs through the URL session and the page shows a card drawn by us.
//
// - A navigation is a GET of the address with the session's time-outs, following at most kMaximumRedirects
//   redirects within http and https. It starts when the request is sent, commits when the final response
//   begins, and finishes when its body ends; a transport error fails it (provisionally before the commit). An
//   HTTP error page finishes, as in a browser. The body is read and dropped: nothing of it is kept.
// - Addresses other than http and https are refused: the navigation fails provisionally without a start.
// - The card fills the web view: the title of the screen the web view is on, the host of the final address,
//   and a button "Åpne i nettleseren" that hands that address to the user's browser (Application::openURL).

#include <memory>
#include <optional>

#include "platform/net/URLSession.h"
#include "platform/ui/WebView.h"

namespace platform {

class Button;
class Label;

class URLSessionWebEngine final : public WebEngine {
public:
    // `session`: where the navigations run; nothing: the shared session (30 s and 60 s time-outs).
    explicit URLSessionWebEngine(WebView& view, std::shared_ptr<URLSession> session = nullptr);
    ~URLSessionWebEngine() override;

    static constexpr long kMaximumRedirects = 10;
    static constexpr const char* kOpenInBrowserTitle = "Åpne i nettleseren";

    void load(const URLRequest& request, const WebNavigation& navigation) override;
    void stopLoading() override;
    void resize(Size size) override;

    // The card and its parts (identifiers "webPageCard", "webPageTitle", "webPageHost", "webPageOpenButton").
    std::shared_ptr<View> card() const { return card_; }
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<Label> hostLabel() const { return hostLabel_; }
    std::shared_ptr<Button> openButton() const { return openButton_; }

    // What the button does: the web view's address to the user's browser. False when nothing was handed over.
    bool openInBrowser();

private:
    void showAddress();
    void layoutCard();

    std::weak_ptr<WebView> view_;
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<DataTask> task_;
    std::shared_ptr<View> card_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> hostLabel_;
    std::shared_ptr<Button> openButton_;
};

}  // namespace platform
