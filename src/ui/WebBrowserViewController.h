#pragma once
// The in-app browser. It takes http and https addresses only.
//
// Where the program's web engine shows pages (a display with the browser engine), the page shows in the app:
// a bar with "Ferdig", the page's host and "Åpne i nettleseren" (the page shown handed to the user's own
// browser), over a web view that loads the address when the browser first appears. The web view's policy is
// the web tabs': only http and https pages open in it, and a page asking for a new window has that address
// opened in the user's browser.
//
// Otherwise (headless, or no engine that shows pages) it opens the page in the user's own browser (through the
// application's opener) when it first appears, and stays on screen as a small card with a "Ferdig" button, so
// the app knows the listener is away reading. The card says whether the browser took the address, and shows
// the whole address below, so a listener whose browser did not open can take it.
//
// Its delegate is told once when the browser leaves the screen: after the listener closes it, or when it is
// dismissed along with the screens below it. The application given opens pages in the user's browser.

#include <memory>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Application;
class Button;
class Label;
class WebView;
}  // namespace platform

namespace vemora {

class WebBrowserViewController;

class WebBrowserDelegate {
public:
    virtual ~WebBrowserDelegate() = default;
    virtual void webBrowserDidFinish(WebBrowserViewController& browser) = 0;
};

class WebBrowserViewController : public platform::ViewController {
public:
    // A browser for the address, or nothing when the text is no URL or its scheme is not http or https.
    static std::shared_ptr<WebBrowserViewController> make(platform::Application& application,
                                                          const std::string& address);

    WebBrowserViewController(platform::Application& application, platform::URL url);

    const platform::URL& url() const { return url_; }

    // Held until it has been told (it must not hold the browser).
    void setDelegate(std::shared_ptr<WebBrowserDelegate> delegate) { delegate_ = std::move(delegate); }

    // Whether the page was handed to the user's browser and that browser took it.
    bool pageOpenSucceeded() const { return openSucceeded_; }

    // Another address (http or https) for the browser on screen: it shows that page in place of the one it
    // showed, as it would have shown it first (loaded in the app, or handed to the user's browser once the
    // browser has appeared). The delegate stays.
    void show(platform::URL url);

    // The listener closes the browser ("Ferdig").
    void close();

    // Whether the page shows in the app (decided when the view loads), and its web view there.
    bool showsPageInApp() const { return webView_ != nullptr; }
    std::shared_ptr<platform::WebView> webView() const { return webView_; }
    std::shared_ptr<platform::Button> openButton() const { return openButton_; }
    // "Åpne i nettleseren": the address shown (or asked for) to the user's browser. False when it did not open.
    bool openInBrowser();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    static constexpr const char* kDoneTitle = "Ferdig";
    static constexpr const char* kOpenInBrowserTitle = "Åpne i nettleseren";
    static constexpr const char* kOpeningText = "Åpner siden i nettleseren din …";
    static constexpr const char* kOpenedText = "Siden er åpnet i nettleseren din:";
    static constexpr const char* kNotOpenedText = "Klarte ikke å åpne siden i nettleseren din. Adressen er:";

    // What the page says now, and the address as shown (whole, in one run).
    std::string statusText() const;
    std::shared_ptr<platform::Label> addressLabel() const { return addressLabel_; }

private:
    // Shows url_: loads it in the web view, or hands it to the user's browser and says how that went.
    void openPage();

    platform::Application& application_;
    platform::URL url_;
    std::shared_ptr<WebBrowserDelegate> delegate_;
    bool opened_ = false;
    bool openSucceeded_ = false;
    bool finished_ = false;
    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::Label> hostLabel_;
    std::shared_ptr<platform::Label> statusLabel_;
    std::shared_ptr<platform::Label> addressLabel_;
    std::shared_ptr<platform::Button> openButton_;
    std::shared_ptr<platform::WebView> webView_;
};

}  // namespace vemora
