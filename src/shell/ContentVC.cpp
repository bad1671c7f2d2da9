#include "shell/ContentVC.h"

#include <variant>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "playback/MetaDataService.h"
#include "shell/SplashScreenVC.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/HexColor.h"
#include "playback/NowPlayingVC.h"

namespace vemora {

using namespace platform;

namespace {

constexpr const char* kNowPlayingType = "NowPlaying";

// The storyboard scene of each page type the container builds today.
std::optional<std::string> sceneForTabType(const std::string& type) {
    if (type == kNowPlayingType) return std::string(NowPlayingVC::kStoryboardIdentifier);
    return std::nullopt;
}

void postOnMainQueue(std::string name, Dictionary userInfo = {}) {
    DispatchQueue::main().async([name = std::move(name), userInfo = std::move(userInfo)] {
        notificationCenter().post(name, nullptr, userInfo);
    });
}

}  // namespace

void ContentVC::registerScenes(Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<ContentVC>(); });
    storyboard.registerScene("SplashScreenVC", [] { return std::make_shared<SplashScreenVC>(); });
    // The splash comes on screen at once, so its background shows from the first frame rather than sliding in over
    // the empty page.
    storyboard.registerSegue(kStoryboardIdentifier, kSplashScreenSegue, StoryboardSegue::Kind::PresentWithoutAnimation,
                             "SplashScreenVC");
}

ContentVC::ContentVC() {
    // The handlers of the pages, the mini player and the other screens join this list with their work.
    notifications_ = {
        {"setChannel", [this](const PostedNotification& n) { setChannel(n); }},
        {"playRadio", [this](const PostedNotification&) { playRadio(); }},
        {"updateAutostartRadioFlag", [this](const PostedNotification& n) { updateAutostartRadioFlag(n); }},
        {"init", [this](const PostedNotification&) { initialSetup(); }},
        {"LoadContentNotification", [this](const PostedNotification&) { loadContent(); }},
    };
}

void ContentVC::loadView() {
    auto root = std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds()));
    root->setBackgroundColor(Color::white());
    setView(root);
    contentView = std::make_shared<View>(root->bounds());
    contentView->setAccessibilityIdentifier("contentView");
    root->addSubview(contentView);
}

void ContentVC::viewDidLoad() {
    ViewController::viewDidLoad();
    startup_->setScreen(shared_from_this());
    // Before any fetch starts, so that no answer can arrive unheard.
    registerNotifications(notifications_, weak_from_this());
}

void ContentVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (firstSetupDone_) return;
    firstSetupDone_ = true;
    initialSetup();
}

void ContentVC::prepare(StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kSplashScreenSegue) return;
    if (auto splash = std::dynamic_pointer_cast<SplashScreenVC>(segue.destination())) splash->forceLoader = forceLoader;
}

// ----- Channels and pages

void ContentVC::setChannel(const std::optional<PostedNotification>& notification) {
    auto& channels = ChannelManager::shared();
    const auto remember = SettingsManager::shared().userSetting(UserSettingIdentifier::RememberChannel);
    bool rememberOn = false;
    if (remember) {
        const UserSettingValue value = remember->value();
        if (const bool* on = std::get_if<bool>(&value)) rememberOn = *on;
    }
    const auto rememberedId = remember ? remember->channelId() : std::nullopt;

    if (rememberOn && !appIsReady && rememberedId) {
        // Until the app is ready the remembered channel wins; what the post asked for is not read.
        channels.setCurrentChannel(*rememberedId);
    } else if (notification && !notification->userInfo.empty()) {
        const auto& info = notification->userInfo;
        if (const auto id = intValue(info, "channelId")) {
            const auto current = channels.currentChannel();
            if (!current || current->id != *id) {
                channels.setCurrentChannel(*id);
                if (remember) {
                    remember->setChannelId(*id);
                    remember->save();
                }
            }
        }
        autostartRadio = boolValue(info, "autostart").value_or(false);
        if (const auto tab = stringValue(info, "tabId")) selectTabTitle = *tab;
    }

    AppState::setContentType("channel");
    AppState::setAudioType("stream");
    setGlobalTintColor();
    AppState::setPodcastPlaybackStarted(false);
    configureChannelContent();
    liveTVManager().startPolling();
    notificationCenter().post(ChannelManager::kChannelIsSetNotification);
    notificationCenter().post("ShowGoogleCastButtonNotification");
}

void ContentVC::configureChannelContent() {
    clearPageMenu();
    tabTypes.clear();

    std::shared_ptr<ViewController> page;
    std::int64_t index = 0;
    const auto channel = ChannelManager::shared().currentChannel();
    if (channel && channel->tabs) {
        for (std::size_t i = 0; i < channel->tabs->size(); ++i) {
            const Tab& tab = (*channel->tabs)[i];
            if (tab.type != kNowPlayingType) continue;
            page = loadViewControllerWithType(kNowPlayingType);
            if (auto nowPlaying = std::dynamic_pointer_cast<NowPlayingVC>(page)) {
                nowPlaying->tab = tab;
                nowPlaying->tabIndex = static_cast<std::int64_t>(i);
            }
            if (page) page->setTitle(tab.title);
            tabTypes.push_back(tab.type);
            index = static_cast<std::int64_t>(i);
        }
    }
    if (!page) {
        page = loadViewControllerWithType(kNowPlayingType);
        if (auto nowPlaying = std::dynamic_pointer_cast<NowPlayingVC>(page)) nowPlaying->tabIndex = 0;
        if (page) page->setTitle(std::string(kOnAirTitle));
        index = 0;
    }
    // Only the now-playing page is built here, so a tab asked for by its title cannot be opened yet.
    selectTabTitle.clear();
    showPage(page);
    didMoveToPage(index);
    playRadio();
}

void ContentVC::clearPageMenu() { postOnMainQueue("resetView"); }

std::shared_ptr<ViewController> ContentVC::loadViewControllerWithType(const std::string& type) {
    for (const auto& [knownType, controller] : controllers) {
        if (knownType == type) return controller;
    }
    const auto scene = sceneForTabType(type);
    if (!scene) return nullptr;
    auto controller = Storyboard::main().instantiateViewController(*scene);
    if (!controller) return nullptr;
    controllers.emplace_back(type, controller);
    return controller;
}

void ContentVC::showPage(const std::shared_ptr<ViewController>& page) {
    if (page == currentPage_) return;
    if (currentPage_) {
        currentPage_->willMove(nullptr);
        if (auto old = currentPage_->viewIfLoaded()) old->removeFromSuperview();
        currentPage_->removeFromParent();
    }
    currentPage_ = page;
    if (!page) return;
    addChild(page);
    auto pageView = page->view();
    pageView->setFrame(contentView->bounds());
    contentView->addSubview(pageView);
    page->didMove(this);
}

void ContentVC::didMoveToPage(std::int64_t index) {
    const auto channel = ChannelManager::shared().currentChannel();
    std::optional<Tab> tab;
    if (channel && channel->tabs && index >= 0 && static_cast<std::size_t>(index) < channel->tabs->size()) {
        tab = (*channel->tabs)[static_cast<std::size_t>(index)];
    }
    bool miniPlayer = false;
    if (tab) {
        currentTabIsNowPlaying = tab->type == kNowPlayingType;
        if (tab->gaEventName) GoogleAnalyticsManager::shared().sendEvent("tab", "selected", tab->gaEventName, channel->id);
        miniPlayer = tab->miniPlayer;
    }
    DispatchQueue::main().async([miniPlayer, index] {
        auto& center = notificationCenter();
        center.post("toggleNowPlayingControls", nullptr, Dictionary{{"show", true}});
        center.post("adjustViewHeight", nullptr, Dictionary{{"reduceHeight", miniPlayer}});
        center.post("updateView", nullptr, Dictionary{{"tabIndex", index}});
    });
}

void ContentVC::setGlobalTintColor() {
    const auto mainChannel = ChannelManager::shared().mainChannel();
    const std::string hex = mainChannel ? mainChannel->mainColor : globalTintColorHex();
    if (auto window = Application::shared().keyWindow()) window->setTintColor(colorFromHex(hex));
}

// ----- Radio

void ContentVC::playRadio() {
    auto& center = notificationCenter();
    if (!autostartRadio) {
        MetaDataService::loadOnairElement();
        center.post("setOverlayLabelText", nullptr, Dictionary{{"neverStarted", true}});
        if (!AppState::isShowingSplashScreen()) center.post("showOnairOverlay");
        return;
    }
    center.post("setOverlayLabelText", nullptr, Dictionary{{"neverStarted", false}});
    const auto quality = NetworkManager::shared().streamQuality();
    if (!quality) return;
    const auto channel = ChannelManager::shared().currentChannel();
    if (!channel) {
        DispatchQueue::main().async([] { MetaDataService::clearNowPlaying(); });
        return;
    }
    if (!channel->streams) return;
    if (const auto url = chooseStream(*channel->streams, *quality)) startRadio(*url, *quality);
}

std::optional<std::string> ContentVC::selectStream(const std::vector<Stream>& streams, const std::string& quality) {
    for (const char* type : {"aac", "mp3"}) {
        for (const auto& stream : streams) {
            if (stream.type == type && stream.quality == quality) return stream.url;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ContentVC::chooseStream(const std::vector<Stream>& streams, const std::string& quality) {
    for (const std::string& tried : {quality, std::string("low"), std::string("medium"), std::string("high")}) {
        if (auto url = selectStream(streams, tried)) return url;
    }
    return std::nullopt;
}

void ContentVC::startRadio(const std::string& url, const std::string& /*quality*/) {
    auto& audio = AudioService::shared();
    if (audio.player() && audio.isPlaying() && audio.url() == url) {
        MetaDataService::publishCurrentElement();
        return;
    }
    audio.setUrl(url);
    audio.play();
    notificationCenter().post("toggleNowPlayingControls", nullptr, Dictionary{{"show", true}});
}

void ContentVC::updateAutostartRadioFlag(const PostedNotification& notification) {
    if (notification.userInfo.empty()) return;
    const auto values = asBoolDictionary(notification.userInfo);
    if (!values) return;
    const auto found = values->find("autostart");
    autostartRadio = found != values->end() && found->second;
}

void ContentVC::updatePodcastItemPlayBackHasBegunStatus() { AppState::setPodcastPlaybackStarted(true); }

}  // namespace vemora
