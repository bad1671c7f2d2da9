#include "shell/ContentVC.h"

#include <map>
#include <variant>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "menu/AboutVC.h"
#include "menu/SettingsVC.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"
#include "podcastpages/PodcastDownloadedVC.h"
#include "podcastpages/PodcastNewVC.h"
#include "podcastpages/PodcastNowPlayingVC.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/SplashScreenVC.h"
#include "shell/TopBarVC.h"
#include "tabs/ListVC.h"
#include "tabs/WebViewVC.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

constexpr const char* kNowPlayingType = "NowPlaying";

enum class PageKind { List, Web, NowPlaying };

// The page a channel tab's type makes, if any (compared exactly).
std::optional<PageKind> pageKindOf(const std::string& type) {
    if (type == "History" || type == "News" || type == "Recent" || type == "List" || type == "Videos") {
        return PageKind::List;
    }
    if (type == "WebView") return PageKind::Web;
    if (type == kNowPlayingType) return PageKind::NowPlaying;
    return std::nullopt;
}

// The storyboard scene of a page type: the three own scenes, and the list page for any other type.
std::string sceneForType(const std::string& type) {
    if (type == kNowPlayingType) return NowPlayingVC::kStoryboardIdentifier;
    if (type == "WebView") return WebViewVC::kStoryboardIdentifier;
    for (const char* scene : {PodcastNowPlayingVC::kStoryboardIdentifier, PodcastNewVC::kStoryboardIdentifier,
                              PodcastDownloadedVC::kStoryboardIdentifier}) {
        if (type == scene) return scene;
    }
    return ListVC::kStoryboardIdentifier;
}

// Gives a channel page its tab and the tab's position in the channel's tab list.
void setPageTab(ViewController& page, const Tab& tab, std::int64_t index) {
    if (auto* list = dynamic_cast<ListVC*>(&page)) {
        list->setTab(tab);
        list->setTabIndex(index);
    } else if (auto* web = dynamic_cast<WebViewVC*>(&page)) {
        web->setTab(tab);
        web->setTabIndex(index);
    } else if (auto* nowPlaying = dynamic_cast<NowPlayingVC*>(&page)) {
        nowPlaying->setTab(tab, index);
    }
}

std::optional<std::int64_t> pageTabIndex(const ViewController& page) {
    if (const auto* list = dynamic_cast<const ListVC*>(&page)) return list->tabIndex();
    if (const auto* web = dynamic_cast<const WebViewVC*>(&page)) return web->tabIndex();
    if (const auto* nowPlaying = dynamic_cast<const NowPlayingVC*>(&page)) return nowPlaying->tabIndex();
    return std::nullopt;
}

}  // namespace

void ContentVC::registerScenes(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<ContentVC>(services); });
    storyboard.registerScene("SplashScreenVC", [services] { return std::make_shared<SplashScreenVC>(services); });
    // The splash comes on screen at once, so its background shows from the first frame rather than sliding in over
    // the empty page.
    storyboard.registerSegue(kStoryboardIdentifier, kSplashScreenSegue, StoryboardSegue::Kind::PresentWithoutAnimation,
                             "SplashScreenVC");
    SettingsVC::registerScene(storyboard, services);
    storyboard.registerSegue(kStoryboardIdentifier, kSettingsSegue, StoryboardSegue::Kind::Present,
                             SettingsVC::kNavigationStoryboardIdentifier);
    AboutVC::registerScene(storyboard, services);
    storyboard.registerSegue(kStoryboardIdentifier, kAboutSegue, StoryboardSegue::Kind::Present,
                             AboutVC::kNavigationStoryboardIdentifier);
    PodcastNowPlayingVC::registerScene(storyboard, services);
    PodcastNewVC::registerScene(storyboard, services);
    PodcastDownloadedVC::registerScene(storyboard, services);
    TopBarVC::registerScenes(storyboard, services);
}

ContentVC::ContentVC(ScreenServicesRef services)
    : services_(std::move(services)), startup_(std::make_shared<StartupSequence>(services_)) {
    notifications_ = {
        Notification::of<notes::SetChannel>([this](const notes::SetChannel& n) { setChannel(n); }),
        Notification::of<notes::SetPodcast>(this, &ContentVC::setPodcast),
        Notification::of<notes::SetSettings>(this, &ContentVC::setSettings),
        Notification::of<notes::SetAbout>(this, &ContentVC::setAbout),
        Notification::of<notes::PlayRadio>(this, &ContentVC::playRadio),
        Notification::of<notes::UpdateAutostartRadioFlag>(this, &ContentVC::updateAutostartRadioFlag),
        Notification::of<notes::MoveToPage>(this, &ContentVC::moveToPage),
        Notification::of<notes::TogglePageMenuEnabled>(this, &ContentVC::togglePageMenuEnabled),
        Notification::of<notes::ToggleMiniPlayer>(this, &ContentVC::toggleMiniPlayer),
        Notification::of<notes::UpdateMiniPlayer>(this, &ContentVC::updateMiniPlayer),
        Notification::of<notes::HideMiniPlayer>(this, &ContentVC::hideMiniPlayer),
        Notification::of<notes::ClearMiniPlayer>(this, &ContentVC::clearMiniPlayer),
        Notification::of<notes::TogglePlaybackButtonEnabled>(this, &ContentVC::togglePlaybackButtonEnabled),
        Notification::of<notes::TogglePlaybackButton>(this, &ContentVC::togglePlaybackButton),
        Notification::of<notes::ConstrainMiniPlayerVisible>(this, &ContentVC::constrainMiniPlayerVisibleChanged),
        Notification::of<notes::SetMiniPlayerContentForAudioClip>(this, &ContentVC::setMiniPlayerContentForAudioClip),
        Notification::of<notes::Init>([this] { initialSetup(); }),
        Notification::of<notes::LoadContent>([this] { loadContent(); }),
    };
}

void ContentVC::loadView() {
    MAIN_THREAD_ONLY();
    auto root = std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds()));
    root->setBackgroundColor(Color::white());
    setView(root);
    // The top bar first, then the pages below it.
    topBar_ = std::dynamic_pointer_cast<TopBarVC>(Storyboard::main().instantiateViewController(TopBarVC::kStoryboardIdentifier));
    if (!topBar_) topBar_ = std::make_shared<TopBarVC>(services_);
    addChild(topBar_);
    auto bar = topBar_->view();
    bar->setFrame({0, 0, root->bounds().width(), TopBarVC::kBarHeight});
    root->addSubview(bar);
    topBar_->didMove(this);
    contentView_ = std::make_shared<View>(
        Rect{0, TopBarVC::kBarHeight, root->bounds().width(), root->bounds().height() - TopBarVC::kBarHeight});
    contentView_->setAccessibilityIdentifier("contentView");
    root->addSubview(contentView_);
    buildMiniPlayer(root);
}

void ContentVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    startup_->setScreen(shared_from_this());
    addTapGestureRecognizers();
    addCastMiniPlayer();
    // Before any fetch starts, so that no answer can arrive unheard.
    registerNotifications(notifications_, weak_from_this());
}

void ContentVC::viewDidAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewDidAppear(animated);
    if (firstSetupDone_) return;
    firstSetupDone_ = true;
    initialSetup();
}

void ContentVC::initialSetup() {
    MAIN_THREAD_ONLY();
    startup_->initialSetup();
    if (services_->state().isOffline()) return;
    setupMiniPlayer();
    togglePlaybackButtonByPlayState();
}

void ContentVC::prepare(StoryboardSegue& segue, const std::any&) {
    MAIN_THREAD_ONLY();
    if (segue.identifier() == kSplashScreenSegue) {
        if (auto splash = std::dynamic_pointer_cast<SplashScreenVC>(segue.destination())) splash->setForceLoader(startup_->forceLoader);
    } else if (segue.identifier() == kAboutSegue) {
        auto navigation = std::dynamic_pointer_cast<NavigationController>(segue.destination());
        auto about = navigation ? std::dynamic_pointer_cast<AboutVC>(navigation->topViewController()) : nullptr;
        if (!about) return;
        auto model = std::make_shared<AboutViewViewModel>();
        model->info = AboutViewViewModel::AppInfo(services_->settings());
        model->licenses = AboutViewViewModel::loadLicenses();
        about->setViewModel(model);
    }
}

// ----- Switching

void ContentVC::setChannel(const std::optional<notes::SetChannel>& notification) {
    MAIN_THREAD_ONLY();
    auto& channels = services_->channels();
    const auto remember = services_->settings().userSetting(UserSettingIdentifier::RememberChannel);
    bool rememberOn = false;
    if (remember) {
        const UserSettingValue value = remember->value();
        if (const bool* on = std::get_if<bool>(&value)) rememberOn = *on;
    }
    // The remembered channel as the catalogue holds it: one gone from the feed is not one to start on.
    std::optional<Channel> remembered;
    if (const auto id = remember ? remember->channelId() : std::nullopt) remembered = channels.getChannel(*id);

    if (rememberOn && !startup_->appIsReady && remembered) {
        // Until the app is ready the remembered channel wins; what the post asked for is not read.
        channels.setCurrentChannel(remembered->id);
    } else if (notification && notification->carriedUserInfo) {
        if (const auto id = notification->channelId) {
            const auto current = channels.currentChannel();
            if (!current || current->id != *id) {
                channels.setCurrentChannel(*id);
                if (remember) {
                    remember->setChannelId(*id);
                    remember->save();
                }
            }
        }
        autostartRadio_ = notification->autostart.value_or(false);
        if (const auto tab = notification->tabId) selectTabTitle_ = *tab;
    }

    services_->state().setContentType(ContentType::channel);
    services_->state().setAudioType(AudioType::stream);
    setGlobalTintColor();
    services_->state().setPodcastPlaybackStarted(false);
    configureChannelContent();
    services_->liveTV().startPolling();
    post<notes::ChannelIsSet>();
    post<notes::ShowGoogleCastButton>();
}

void ContentVC::setPodcast(const notes::SetPodcast& notification) {
    MAIN_THREAD_ONLY();
    queuePost<notes::ClearPodcastItemsList>();
    const auto id = notification.podcastId;
    if (!id) return;
    auto& podcasts = services_->podcasts();
    podcasts.setCurrentPodcast(*id);
    const auto podcast = podcasts.currentPodcast();
    if (!podcast) return;
    configurePodcastContent();
    services_->state().setContentType(ContentType::podcast);
    podcasts.loadPodcastItems();
    services_->analytics().sendEvent("podcast", "category-selected", podcast->title, podcast->id);
}

void ContentVC::setSettings() { MAIN_THREAD_ONLY(); performSegue(kSettingsSegue); }

void ContentVC::setAbout() { MAIN_THREAD_ONLY(); performSegue(kAboutSegue); }

// ----- Pages

std::vector<FanrullOption> ContentVC::menuOptions(Color brand, bool singlePage) {
    namespace o = fanrull_option;
    std::vector<FanrullOption> options{o::selectionIndicatorHeight{2.0},
                                       o::addBottomMenuHairline{false},
                                       o::scrollMenuBackgroundColor{Color::white()},
                                       o::viewBackgroundColor{Color::white()},
                                       o::selectionIndicatorColor{brand},
                                       o::selectedMenuItemLabelColor{brand},
                                       o::unselectedMenuItemLabelColor{brand},
                                       o::menuItemWidthBasedOnTitleTextWidth{true},
                                       o::menuMargin{26.0},
                                       o::menuHeight{24.0},
                                       o::centerMenuItems{true},
                                       o::selectedMenuItemFont{Font::system(15, FontWeight::Semibold)},
                                       o::unselectedMenuItemFont{Font::system(15, FontWeight::Light)},
                                       o::menuItemHasWiderUnderline{true}};
    if (singlePage) {
        options.emplace_back(o::hideTopMenuBar{true});
        options.emplace_back(o::enableHorizontalBounce{false});
    }
    return options;
}

void ContentVC::configureChannelContent() {
    MAIN_THREAD_ONLY();
    clearPageMenu();
    tabTypes_.clear();

    std::vector<std::shared_ptr<ViewController>> pages;
    std::map<std::string, std::size_t> seen;
    const auto channel = services_->channels().currentChannel();
    if (channel && channel->tabs) {
        for (std::size_t i = 0; i < channel->tabs->size(); ++i) {
            const Tab& tab = (*channel->tabs)[i];
            const auto kind = pageKindOf(tab.type);
            if (!kind) continue;
            const bool needsAddress = *kind != PageKind::NowPlaying;
            if (needsAddress && (!tab.url || tab.url->empty() || tab.title.empty())) continue;
            auto page = loadViewControllerWithType(tab.type, seen[tab.type]++);
            if (!page) continue;
            setPageTab(*page, tab, static_cast<std::int64_t>(i));
            page->setTitle(tab.title);
            pages.push_back(page);
            tabTypes_.push_back(tab.type);
        }
    }
    if (pages.empty()) {
        if (auto page = loadViewControllerWithType(kNowPlayingType)) {
            if (auto nowPlaying = std::dynamic_pointer_cast<NowPlayingVC>(page)) nowPlaying->setTab(std::nullopt, 0);
            page->setTitle(kOnAirTitle);
            pages.push_back(page);
        }
    }

    std::int64_t first = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (std::dynamic_pointer_cast<NowPlayingVC>(pages[i])) first = static_cast<std::int64_t>(i);
    }
    if (!selectTabTitle_.empty()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i]->title() == selectTabTitle_) first = static_cast<std::int64_t>(i);
        }
    }
    selectTabTitle_.clear();

    const bool singlePage = pages.size() == 1;
    addPageMenu(std::move(pages), singlePage);
    if (!singlePage) pageMenu_->moveToPage(first, true);
    didMoveToPage(shared_from_this(), first);
    playRadio();
}

void ContentVC::configurePodcastContent() {
    MAIN_THREAD_ONLY();
    if (services_->state().contentType() == ContentType::podcast) {
        if (pageMenu_) pageMenu_->moveToPage(1, true);
        didMoveToPage(shared_from_this(), 1);
    } else {
        clearPageMenu();
        std::vector<std::shared_ptr<ViewController>> pages;
        if (auto player = loadViewControllerWithType(PodcastNowPlayingVC::kStoryboardIdentifier)) {
            player->setTitle(kPodcastPlayerTitle);
            pages.push_back(player);
        }
        if (auto episodes = loadViewControllerWithType(PodcastNewVC::kStoryboardIdentifier)) {
            episodes->setTitle(kPodcastEpisodesTitle);
            pages.push_back(episodes);
        }
        if (pages.empty()) return;
        addPageMenu(std::move(pages), false);
        pageMenu_->moveToPage(1, true);
        // These are podcast pages, though the content type still says "channel" until the switch completes.
        handlePodcastMove(1);
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(kPodcastFollowUpDelay, [weak] {
        auto self = std::static_pointer_cast<ContentVC>(weak.lock());
        if (!self) return;
        self->constrainMiniPlayerVisible_ = true;
        if (self->miniPlayerBottomConstraint_) self->miniPlayerBottomConstraint_->setConstant(0);
    });
}

void ContentVC::clearPageMenu() {
    MAIN_THREAD_ONLY();
    queuePost<notes::ResetView>();
    removePageMenu();
    // The flag belongs to the pages taken down: the next build says again whether its page is a now-playing page.
    currentTabIsNowPlaying_ = false;
}

void ContentVC::removePageMenu() {
    if (!pageMenu_) return;
    // Taken down whole, so that no view of it stays under the next one and its tap timer reports nothing.
    auto old = std::move(pageMenu_);
    pageMenu_ = nullptr;
    // Its pages leave it too; the next menu adds those it shows again.
    const auto pages = old->children();
    for (const auto& page : pages) {
        page->willMove(nullptr);
        if (auto view = page->viewIfLoaded()) view->removeFromSuperview();
        page->removeFromParent();
    }
    old->removeAllPages();
    old->willMove(nullptr);
    if (auto view = old->viewIfLoaded()) view->removeFromSuperview();
    old->removeFromParent();
    if (old->tapTimer()) old->tapTimer()->invalidate();
    old->setDelegate(nullptr);
}

void ContentVC::addPageMenu(std::vector<std::shared_ptr<ViewController>> pages, bool singlePage) {
    const auto mainChannel = services_->channels().mainChannel();
    const Color brand = colorFromHex(mainChannel ? mainChannel->mainColor : globalTintColorHex);
    const Rect frame = contentView_->frame();
    pageMenu_ = Fanrull::make(services_->application(), std::move(pages), {0, 0, frame.width(), frame.height()}, menuOptions(brand, singlePage));
    pageMenu_->setDelegate(std::shared_ptr<FanrullDelegate>(shared_from_this(), static_cast<FanrullDelegate*>(this)));
    pageMenu_->view()->setAccessibilityIdentifier("pageMenu");
    pageMenu_->controllerScrollView()->setAccessibilityIdentifier("pageMenuPages");
    for (std::size_t i = 0; i < pageMenu_->menuItems().size(); ++i) {
        pageMenu_->menuItems()[i]->setAccessibilityIdentifier("pageMenuTitle" + std::to_string(i));
    }
    addChild(pageMenu_);
    contentView_->addSubview(pageMenu_->view());
    pageMenu_->didMove(this);
}

std::shared_ptr<ViewController> ContentVC::loadViewControllerWithType(const std::string& type, std::size_t occurrence) {
    MAIN_THREAD_ONLY();
    std::size_t found = 0;
    for (const auto& [knownType, controller] : controllers_) {
        if (knownType == type && found++ == occurrence) return controller;
    }
    auto controller = Storyboard::main().instantiateViewController(sceneForType(type));
    if (!controller) return nullptr;
    controllers_.emplace_back(type, controller);
    return controller;
}

std::shared_ptr<ViewController> ContentVC::currentPage() const {
    MAIN_THREAD_ONLY();
    if (!pageMenu_) return nullptr;
    const auto index = pageMenu_->currentPageIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= pageMenu_->controllerArray().size()) return nullptr;
    return pageMenu_->controllerArray()[static_cast<std::size_t>(index)];
}

// ----- Page changes

void ContentVC::didMoveToPage(const std::shared_ptr<ViewController>&, std::int64_t index) {
    MAIN_THREAD_ONLY();
    if (services_->state().contentType() == ContentType::channel) {
        handleChannelMove(index);
    } else {
        handlePodcastMove(index);
    }
}

void ContentVC::handleChannelMove(std::int64_t index) {
    MAIN_THREAD_ONLY();
    // The page at this position names its tab by its own tabIndex; a page without one stands at its position.
    std::int64_t tabIndex = index;
    if (pageMenu_ && index >= 0 && static_cast<std::size_t>(index) < pageMenu_->controllerArray().size()) {
        if (const auto own = pageTabIndex(*pageMenu_->controllerArray()[static_cast<std::size_t>(index)])) tabIndex = *own;
    }
    const auto channel = services_->channels().currentChannel();
    std::optional<Tab> tab;
    if (channel && channel->tabs && tabIndex >= 0 && static_cast<std::size_t>(tabIndex) < channel->tabs->size()) {
        tab = (*channel->tabs)[static_cast<std::size_t>(tabIndex)];
    }
    bool miniPlayer = false;
    if (tab) {
        currentTabIsNowPlaying_ = tab->type == kNowPlayingType;
        if (tab->gaEventName) services_->analytics().sendEvent("tab", "selected", tab->gaEventName, channel->id);
        miniPlayer = tab->miniPlayer;
    } else if (pageMenu_ && index >= 0 && static_cast<std::size_t>(index) < pageMenu_->controllerArray().size()) {
        // The now-playing page of a channel without tabs has no tab to say what it is.
        currentTabIsNowPlaying_ =
            std::dynamic_pointer_cast<NowPlayingVC>(pageMenu_->controllerArray()[static_cast<std::size_t>(index)]) != nullptr;
    }
    queueChannelNotices(miniPlayer, tabIndex);
}

void ContentVC::queueChannelNotices(bool miniPlayer, std::int64_t tabIndex) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, miniPlayer, tabIndex] {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->toggleMiniPlayerVisibilityWithShow(miniPlayer);
        post(notes::ToggleNowPlayingControls{.show = true});
        post(notes::AdjustViewHeight{.reduceHeight = miniPlayer});
        post(notes::UpdateView{.tabIndex = tabIndex});
    });
}

void ContentVC::handlePodcastMove(std::int64_t index) {
    MAIN_THREAD_ONLY();
    std::weak_ptr<ViewController> weak = weak_from_this();
    if (index == 0) {
        const bool playing = services_->podcastPlayer().isPlaying() || services_->state().podcastPlaybackStarted();
        DispatchQueue::main().async([weak, playing] {
            if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->toggleMiniPlayerVisibilityWithShow(!playing);
            post(notes::ToggleNowPlayingControls{.show = playing});
            post<notes::UpdatePodcastNowPlayingView>();
            post(notes::AdjustViewHeight{.reduceHeight = false});
        });
        return;
    }
    DispatchQueue::main().async([weak] {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->toggleMiniPlayerVisibilityWithShow(true);
        post(notes::ToggleNowPlayingControls{.show = false});
        post(notes::AdjustViewHeight{.reduceHeight = true});
    });
}

void ContentVC::moveToPage(const notes::MoveToPage& notification) {
    MAIN_THREAD_ONLY();
    const auto page = notification.page;
    if (!page) return;
    if (pageMenu_) pageMenu_->moveToPage(*page, false);
    if (services_->state().contentType() == ContentType::podcast) queueFollowUp(kPodcastFollowUpDelay);
}

void ContentVC::queueFollowUp(double delay) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(delay, [weak] {
        post(notes::ToggleMiniPlayer{.show = false});
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->constrainMiniPlayerVisible_ = false;
        post(notes::ToggleNowPlayingControls{.show = true});
    });
}

void ContentVC::togglePageMenuEnabled(const notes::TogglePageMenuEnabled& notification) {
    MAIN_THREAD_ONLY();
    const auto enabled = notification.enabled;
    if (!enabled) return;
    if (pageMenu_) pageMenu_->controllerScrollView()->setScrollEnabled(*enabled);
}

void ContentVC::setGlobalTintColor() {
    MAIN_THREAD_ONLY();
    const auto mainChannel = services_->channels().mainChannel();
    const std::string hex = mainChannel ? mainChannel->mainColor : globalTintColorHex;
    if (auto window = services_->application().keyWindow()) window->setTintColor(colorFromHex(hex));
}

// ----- Radio

void ContentVC::playRadio() {
    MAIN_THREAD_ONLY();
    // The channel shown decides whether the radio can play: the strip's button says so at once.
    updateMiniPlayerPlayability();
    // The channel's own stream playing is audio the listener asked for, whatever the last page change said: a
    // page built anew shows what it plays, and a new quality or connection restarts it.
    auto& radio = services_->radio();
    const auto channel = services_->channels().currentChannel();
    const auto playing = radio.isPlaying() ? radio.playingChannel() : std::nullopt;
    const bool ownStreamPlays = channel && playing && playing->id == channel->id;
    const bool unplayable = channel && !channel->hasPlayableStream();
    if (!autostartRadio_ && !ownStreamPlays) {
        if (!unplayable) services_->onair().loadOnairElement();
        post(notes::SetOverlayLabelText{.neverStarted = true});
        if (unplayable) {
            showChannelUnplayable();
        } else if (!services_->state().isShowingSplashScreen()) {
            post<notes::ShowOnairOverlay>();
        }
        return;
    }
    post(notes::SetOverlayLabelText{.neverStarted = false});
    const auto quality = services_->network().streamQuality();
    if (!quality) {
        // Offline a stream that still plays is left alone; one that does not is forgotten all the same.
        if (unplayable && !radio.isPlaying()) showChannelUnplayable();
        return;
    }
    if (!channel) {
        DispatchQueue::main().async([services = services_] { services->onair().clearNowPlaying(); });
        return;
    }
    if (unplayable) {
        showChannelUnplayable();
        return;
    }
    if (const auto url = chooseStream(*channel->streams, *quality)) startRadio(*url, *quality);
}

void ContentVC::showChannelUnplayable() {
    MAIN_THREAD_ONLY();
    // Nothing of another channel plays, or waits to be played, under this channel's name: a stream that plays
    // stops with its records, and its address is forgotten.
    services_->radio().clear();
    // What the strip and the panel name is the held player's. An episode or a clip held, playing or paused,
    // keeps its names, and one that plays its buttons. The radio held (or nothing) names nothing any more: not
    // the item another channel played or had on air, which is forgotten, so no later publication brings it back.
    // No play button shows a stop, and the radio's controls show that they cannot act (the strip's and the
    // panel's follow the button's post).
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, services = services_] {
        auto& players = services->coordinator();
        using Player = PlaybackCoordinator::Player;
        const auto held = players.heldPlayer();
        const bool episodeOrClip = held && *held != Player::radio;
        if (!episodeOrClip) services->elementsOnAir().clear();
        if (!services->elementsOnAir().current()) services->onair().clearNowPlaying();
        if (!players.isAnythingPlaying()) {
            post(notes::TogglePlaybackButton{.newButtonState = wordOf(ButtonState::play)});
        }
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->updateMiniPlayerPlayability();
        post<notes::ShowChannelUnplayable>();
    });
}

std::optional<std::string> ContentVC::selectStream(const std::vector<Stream>& streams, const std::string& quality) {
    return Stream::select(streams, quality);
}

std::optional<std::string> ContentVC::chooseStream(const std::vector<Stream>& streams, const std::string& quality) {
    return Stream::choose(streams, quality);
}

void ContentVC::startRadio(const std::string& url, const std::string& /*quality*/) {
    MAIN_THREAD_ONLY();
    auto& audio = services_->radio();
    if (audio.player() && audio.isPlaying() && audio.url() == url) {
        // Shown again on the pages just built; the channel's name stands in until the stream names its item.
        if (services_->elementsOnAir().current()) {
            services_->onair().publishCurrentElement();
        } else {
            services_->onair().setChannelElement();
        }
        return;
    }
    audio.setUrl(url);
    audio.play();
    post(notes::ToggleNowPlayingControls{.show = true});
}

void ContentVC::updateAutostartRadioFlag(const notes::UpdateAutostartRadioFlag& notification) {
    MAIN_THREAD_ONLY();
    if (!notification.truthValuesOnly) return;
    autostartRadio_ = notification.autostart.value_or(false);
}

void ContentVC::updatePodcastItemPlayBackHasBegunStatus() {
    MAIN_THREAD_ONLY();
    services_->state().setPodcastPlaybackStarted(true);
}

}  // namespace vemora
