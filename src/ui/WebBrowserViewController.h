#pragma once
// The in-app browser. It takes http and https addresses only. On the desktop it opens the page in the user's
// own browser (through the application's opener) when it first appears, and stays on screen as a small page
// with a "Ferdig" button, so the app knows the listener is away reading. The page says whether the browser
// took the address, and shows the whole address below, so a listener whose browser did not open can take it.
//
// Its delegate is told once when the browser leaves the screen: after the listener closes it, or when it is
// dismissed along with the screens below it.

#include <memory>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Button;
class Label;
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
    static std::shared_ptr<WebBrowserViewController> make(const std::string& address);

    explicit WebBrowserViewController(platform::URL url);

    const platform::URL& url() const { return url_; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<WebBrowserDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<WebBrowserDelegate> delegate() const { return delegate_.lock(); }

    // Whether the page was handed to the user's browser, and whether that browser took it.
    bool hasOpenedPage() const { return opened_; }
    bool pageOpenSucceeded() const { return openSucceeded_; }

    // The listener closes the browser ("Ferdig").
    void close();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    static constexpr const char* kDoneTitle = "Ferdig";
    static constexpr const char* kOpeningText = "Åpner siden i nettleseren din …";
    static constexpr const char* kOpenedText = "Siden er åpnet i nettleseren din:";
    static constexpr const char* kNotOpenedText = "Klarte ikke å åpne siden i nettleseren din. Adressen er:";

    // What the page says now, and the address as shown (whole, in one run).
    std::string statusText() const;
    std::shared_ptr<platform::Label> addressLabel() const { return addressLabel_; }

private:
    platform::URL url_;
    std::weak_ptr<WebBrowserDelegate> delegate_;
    bool opened_ = false;
    bool openSucceeded_ = false;
    bool finished_ = false;
    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::Label> hostLabel_;
    std::shared_ptr<platform::Label> statusLabel_;
    std::shared_ptr<platform::Label> addressLabel_;
};

}  // namespace vemora
