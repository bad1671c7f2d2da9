/*
 * Builds a test screen that turns the current channel's tabs into pages: a coloured title bar
 * across the top and a clipped page area beneath it, with one child controller per supported tab.
 * Pages are built as soon as a channel is known, either in viewDidLoad or on a ChannelIsSet
 * notification after it; a notification is ignored once pages exist. Each page gets a title button
 * in the bar. A tap on a title goes through titleTapped to showPage, which reveals one page, dims
 * the other titles and posts the notes the tab views react to.
 */
#include "devscreens/TabPagesTestScreen.h"

#include <algorithm>

#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Storyboard.h"
#include "tabs/ListLayout.h"
#include "tabs/ListVC.h"
#include "tabs/WebViewVC.h"

namespace vemora {

using namespace platform;
using namespace list_layout;

namespace {

// The scene a tab type becomes, or nothing for a type that makes no page here.
const char* sceneOf(const std::string& type) {
    // Five list-like tab types share the ListVC scene; any other type gets no page.
    if (type == "News" || type == "History" || type == "Recent" || type == "List" || type == "Videos") return "ListVC";
    if (type == "WebView") return "WebViewVC";
    return nullptr;
}

}  // namespace

void TabPagesTestScreen::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<TabPagesTestScreen>(services); });
}

void TabPagesTestScreen::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color::white());
    bar_ = std::make_shared<View>();
    bar_->setBackgroundColor(colorFromHex(kAccentHex));
    pageArea_ = std::make_shared<View>();
    // Clipping keeps page content inside the area below the bar.
    pageArea_->setClipsToBounds(true);
    root->addSubview(bar_);
    root->addSubview(pageArea_);
    // The bar is pinned to the top at kBarHeight; the page area fills everything beneath it.
    LayoutConstraint::activate({
        bar_->topAnchor().constraintEqualTo(root->topAnchor()),
        bar_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        bar_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        bar_->heightAnchor().constraintEqualToConstant(kBarHeight),
        pageArea_->topAnchor().constraintEqualTo(bar_->bottomAnchor()),
        pageArea_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        pageArea_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        pageArea_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
    });
}

void TabPagesTestScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    // When a channel is already set, no notification is registered; otherwise the first
    // ChannelIsSet that finds a channel builds the pages.
    if (const auto channel = services_->channels().currentChannel()) {
        buildPages(*channel);
        return;
    }
    notifications_ = {Notification::of<notes::ChannelIsSet>([this] {
        // This guard stops pages from being added twice.
        if (!pages_.empty()) return;
        if (const auto channel = services_->channels().currentChannel()) buildPages(*channel);
    })};
    registerNotifications(notifications_, weak_from_this());
}

void TabPagesTestScreen::buildPages(const Channel& channel) {
    auto& storyboard = Storyboard::main();
    auto screen = std::static_pointer_cast<TabPagesTestScreen>(shared_from_this());
    // index counts only the tabs that became pages, so it can differ from the tab's position. With
    // tabs News, Radio and WebView, the WebView page gets index 1.
    std::int64_t index = 0;
    for (const auto& tab : channel.tabs.value_or(std::vector<Tab>{})) {
        const char* scene = sceneOf(tab.type);
        // A tab is skipped when its type has no scene or the storyboard lacks that scene, and
        // below when instantiation returns nothing.
        if (!scene || !storyboard.hasScene(scene)) continue;
        auto controller = storyboard.instantiateViewController(scene);
        if (!controller) continue;
        if (auto list = std::dynamic_pointer_cast<ListVC>(controller)) {
            list->setTab(tab);
            list->setTabIndex(index);
        } else if (auto web = std::dynamic_pointer_cast<WebViewVC>(controller)) {
            web->setTab(tab);
            web->setTabIndex(index);
        }
        controller->setTitle(tab.title);
        addChild(controller);
        auto pageView = controller->view();
        // The frame is set to the area's current bounds before the constraints below take over.
        pageView->setFrame(pageArea_->bounds());
        // Every page starts hidden; showPage reveals one.
        pageView->setHidden(true);
        pageArea_->addSubview(pageView);
        LayoutConstraint::activate({
            pageView->topAnchor().constraintEqualTo(pageArea_->topAnchor()),
            pageView->bottomAnchor().constraintEqualTo(pageArea_->bottomAnchor()),
            pageView->leadingAnchor().constraintEqualTo(pageArea_->leadingAnchor()),
            pageView->trailingAnchor().constraintEqualTo(pageArea_->trailingAnchor()),
        });
        controller->didMove(this);

        auto button = std::make_shared<Button>();
        button->setTitle(tab.title);
        button->setTitleColor(Color::white());
        button->setAccessibilityIdentifier("tabPage" + std::to_string(index));
        // The button targets the screen's titleTapped, which finds the page by comparing button
        // identity.
        button->addTarget(screen, &TabPagesTestScreen::titleTapped, ControlEvent::TouchUpInside);
        bar_->addSubview(button);
        pages_.push_back({tab, controller, button});
        ++index;
    }
    // Equal shares of the bar, one title each.
    const double share = 1.0 / static_cast<double>(std::max<std::size_t>(pages_.size(), 1));
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const auto& button = pages_[i].button;
        LayoutConstraint::activate({
            button->topAnchor().constraintEqualTo(bar_->topAnchor()),
            button->bottomAnchor().constraintEqualTo(bar_->bottomAnchor()),
            button->widthAnchor().constraintEqualTo(bar_->widthAnchor(), share, 0),
            i == 0 ? button->leadingAnchor().constraintEqualTo(bar_->leadingAnchor())
                   : button->leadingAnchor().constraintEqualTo(pages_[i - 1].button->trailingAnchor()),
        });
    }
    if (pages_.empty()) return;
    std::weak_ptr<TabPagesTestScreen> weak = screen;
    // This is deferred to the main queue, so ResetView is posted and page 0 shown after buildPages
    // returns. ResetView is posted even if the screen is gone by then; showing the page is
    // skipped.
    DispatchQueue::main().async([weak] {
        post<notes::ResetView>();
        if (auto self = weak.lock()) self->showPage(0);
    });
}

void TabPagesTestScreen::showPage(std::size_t index) {
    // An out-of-range index changes nothing and posts nothing.
    if (index >= pages_.size()) return;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i].controller->view()->setHidden(i != index);
        // The shown page's title is fully opaque; the others are at 0.6.
        pages_[i].button->setAlpha(i == index ? 1.0 : 0.6);
    }
    const bool miniPlayer = pages_[index].tab.miniPlayer;
    // The tab's miniPlayer flag is passed as reduceHeight, then UpdateView carries the page's
    // index.
    post(notes::AdjustViewHeight{.reduceHeight = miniPlayer});
    post(notes::UpdateView{.tabIndex = static_cast<std::int64_t>(index)});
}

void TabPagesTestScreen::titleTapped(Button& button) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        // A button not found in pages_ matches nothing and shows no page.
        if (pages_[i].button.get() == &button) showPage(i);
    }
}

}  // namespace vemora
