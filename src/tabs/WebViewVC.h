#pragma once
// The page a web tab of a channel becomes: the tab's address in a web view, made on the first load and reused
// for every reload. The content container makes one page per web tab from the storyboard, gives it the tab,
// its position and the tab's title, and tells it by notification when it is shown ("updateView"), when the
// pages are rebuilt ("resetView") and whether the mini player is under it ("adjustViewHeight").
//
// - Showing the page loads the address when it was never loaded, after a reset, or when more than the tab's
//   time-out has passed since the last load request; the time is stored before anything else is tried, also
//   when the tab has no address or one that is not an http or https address (nothing is loaded then).
// - A page whose tab was never set loads nothing.
// - While a navigation runs (from its start or commit to its end, finished or failed), the spinner turns and
//   the status bar's network activity indicator shows.
// - The web view keeps the frame it was made with (the page's size at its first load).
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class WebViewVC : public platform::ViewController, public platform::WebViewNavigationDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "WebViewVC";
    // Registers the page in `storyboard` under kStoryboardIdentifier.
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    // Seconds after "adjustViewHeight" with true before the page makes room for the mini player.
    static constexpr double kRaiseDelay = 0.5;

    explicit WebViewVC(ScreenServicesRef services);

    // ----- What the content container sets before the page is shown

    const std::optional<Tab>& tab() const { return tab_; }
    void setTab(std::optional<Tab> tab) { tab_ = std::move(tab); }
    std::optional<std::int64_t> tabIndex() const { return tabIndex_; }
    void setTabIndex(std::optional<std::int64_t> index) { tabIndex_ = index; }

    // ----- What the page shows

    const std::shared_ptr<platform::ActivityIndicator>& spinner() const { return spinner_; }
    const std::shared_ptr<platform::WebView>& wkWebView() const { return wkWebView_; }
    // Its bottom constant is 0, or miniPlayerHeight while the mini player shows.
    const std::shared_ptr<platform::LayoutConstraint>& wrapperViewBottomConstraint() const {
        return wrapperViewBottomConstraint_;
    }
    // The time of the last load request, in seconds since the reference date; nothing: never loaded (or reset).
    std::optional<double> timeoutInterval() const { return timeoutInterval_; }

    // ----- Operations

    void loadView() override;
    void viewDidLoad() override;
    void updateView(const notes::UpdateView& notification);
    void adjustViewHeight(const notes::AdjustViewHeight& notification);
    void resetView();
    // Whether a load is due now.
    bool checkTimeToLoadData() const;
    void loadData();

    // ----- Navigation

    void webViewDidStartProvisionalNavigation(platform::WebView&, const platform::WebNavigation&) override;
    void webViewDidCommitNavigation(platform::WebView&, const platform::WebNavigation&) override;
    void webViewDidFinishNavigation(platform::WebView&, const platform::WebNavigation&) override;
    void webViewDidFailProvisionalNavigation(platform::WebView&, const platform::WebNavigation&,
                                             const platform::Error&) override;
    void webViewDidFailNavigation(platform::WebView&, const platform::WebNavigation&,
                                  const platform::Error&) override;

private:
    void showActivity(bool active);

    const ScreenServicesRef services_;

    std::shared_ptr<platform::ActivityIndicator> spinner_;
    std::shared_ptr<platform::View> webViewContainer_;
    // The view that holds the page.
    std::shared_ptr<platform::View> wrapperView_;
    std::shared_ptr<platform::LayoutConstraint> wrapperViewBottomConstraint_;

    std::optional<Tab> tab_;
    std::optional<std::int64_t> tabIndex_;
    std::optional<double> timeoutInterval_;
    std::shared_ptr<platform::WebView> wkWebView_;
    std::vector<Notification> notifications_;
};

}  // namespace vemora
