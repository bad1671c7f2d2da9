/*
 * Hosts one web page for a manual check. viewDidLoad picks a web tab, builds the web page from the
 * main storyboard, gives it the tab, its index and its title, and embeds it over the whole root
 * view. viewDidLayoutSubviews keeps that frame matched to the root bounds, and viewDidAppear posts
 * UpdateView with the page's tab index. When no channel has a web tab, or the scene gives another
 * type, the screen stays empty and white.
 */
#include "devscreens/WebViewVCTestScreen.h"

#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "platform/ui/Storyboard.h"
#include "tabs/WebViewVC.h"

namespace vemora {

using namespace platform;

namespace {

// The first web tab of the current channel, else of any channel; with its place among that channel's tabs.
std::optional<std::pair<Tab, std::int64_t>> firstWebTab(ChannelManager& channels) {
    // The current channel goes first so its web tab wins; it may come again in the ungrouped list,
    // which does no harm because the first match returns.
    std::vector<Channel> candidates;
    if (auto current = channels.currentChannel()) candidates.push_back(*current);
    if (auto all = channels.channelsUngrouped()) candidates.insert(candidates.end(), all->begin(), all->end());
    for (const auto& channel : candidates) {
        if (!channel.tabs) continue;
        for (std::size_t i = 0; i < channel.tabs->size(); ++i) {
            // The index counts every tab of that channel, not only web tabs: tabs [NowPlaying,
            // List, WebView] give index 2.
            if ((*channel.tabs)[i].type == "WebView") return std::pair{(*channel.tabs)[i], static_cast<std::int64_t>(i)};
        }
    }
    return std::nullopt;
}

}  // namespace

void WebViewVCTestScreen::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<WebViewVCTestScreen>(services); });
}

void WebViewVCTestScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color::white());
    const auto found = firstWebTab(services_->channels());
    if (!found) return;
    // The cast gives null when the scene builds something other than a WebViewVC, and the check
    // below then ends the setup.
    page_ = std::dynamic_pointer_cast<WebViewVC>(
        Storyboard::main().instantiateViewController(WebViewVC::kStoryboardIdentifier));
    if (!page_) return;
    page_->setTab(found->first);
    page_->setTabIndex(found->second);
    page_->setTitle(found->first.title);
    // The usual containment order: addChild, then add the view, then didMove.
    addChild(page_);
    page_->view()->setFrame(root->bounds());
    root->addSubview(page_->view());
    page_->didMove(this);
}

void WebViewVCTestScreen::viewDidLayoutSubviews() {
    // The frame follows the root bounds only while wkWebView() gives nothing; after that, layout
    // leaves it as it is.
    if (page_ && !page_->wkWebView()) page_->view()->setFrame(viewIfLoaded()->bounds());
}

void WebViewVCTestScreen::viewDidAppear(bool) {
    // page_ is set only after viewDidLoad has called setTabIndex on it.
    if (page_) post(notes::UpdateView{.tabIndex = *page_->tabIndex()});
}

}  // namespace vemora
