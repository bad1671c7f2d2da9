// The settings screen and its option list, opened as the program opens them ("setSettings" over the root
// screen's content container), driven by touches.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/ProgramScreensFixture.h"
#include "cloud/FirebaseManager.h"
#include "feeds/UserSetting.h"
#include "menu/SettingCells.h"
#include "menu/SettingsListVC.h"
#include "menu/SettingsVC.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/Clock.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "playback/AudioService.h"
#include "podcasts/FileManager.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "support/standins/CloudStandIn.h"
#include "ui/HexColor.h"

using namespace platform;
using vemora::SettingsVC;
using vemora::UserSettingIdentifier;

namespace {

// Starts the program with news-break notifications enabled in its info, a fresh radio, and the
// settings list built from stored values. The screen is opened through the same notification the
// menu posts.
class SettingsScreen : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        // This info value is why the news-break toggle defaults to on, as the first test expects.
        setInfo({{"EnableNewsBreakNotification", true}});
        // freshRadio runs in both SetUp and TearDown, so radio state never passes between tests.
        testing_support::freshRadio();
        // The settings manager is filled before start, so the screen reads these settings when it
        // builds its rows.
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        start(false);
        // Marks startup as finished without waiting for it.
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        // Audio is stopped and the idle timer re-enabled before the base teardown, because tests
        // start the radio and flip the screen-lock switch. The settings manager is emptied last.
        vemora::AudioService::shared().stop();
        Application::shared().setIdleTimerDisabled(false);
        ProgramScreensFixture::TearDown();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }

    // Opens the screen as the side menu's row does and lets it come on screen.
    void open() {
        vemora::notificationCenter().post("setSettings");
        simulation.advance(1.0);
        navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        ASSERT_TRUE(navigation) << "the settings come inside a navigation controller of their own";
        screen = std::dynamic_pointer_cast<SettingsVC>(navigation->topViewController());
        ASSERT_TRUE(screen);
        window->layoutIfNeeded();
    }

    // Converts the rect to window coordinates and sends a touch that begins and ends at its
    // centre. The tap goes through hit-testing like a finger, unlike sendActions.
    void tapAt(const View& view, Rect rect) {
        const Point middle = view.convertTo(rect, nullptr).center();
        window->sendTouch(TouchPhase::Began, middle);
        window->sendTouch(TouchPhase::Ended, middle);
    }
    // Advances one second after the tap so pushes and reloads finish, then lays out again so cells
    // reflect them.
    void tapRow(TableView& table, IndexPath path) {
        tapAt(table, table.rectForRow(path));
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }
    // Gives null when the cell at that place is not a toggle; the tests assert on this.
    std::shared_ptr<vemora::SettingToggle> toggle(std::size_t section, std::size_t row) {
        return std::dynamic_pointer_cast<vemora::SettingToggle>(screen->settingsTable()->cellForRow({section, row}));
    }
    // Looks only in section 0, where the quality list rows are.
    std::shared_ptr<vemora::SettingList> list(std::size_t row) {
        return std::dynamic_pointer_cast<vemora::SettingList>(screen->settingsTable()->cellForRow({0, row}));
    }
    // Taps the switch itself. Tapping the row changes nothing, as the first test shows.
    void flip(const std::shared_ptr<vemora::SettingToggle>& cell) {
        tapAt(*cell->settingSwitch, cell->settingSwitch->bounds());
        simulation.advance(1.0);
    }
    // Gives null unless a list row has pushed its options.
    std::shared_ptr<vemora::SettingsListVC> optionList() {
        return std::dynamic_pointer_cast<vemora::SettingsListVC>(navigation->topViewController());
    }
    // Reads the raw stored value; nullopt means nothing was ever stored under the key.
    static std::optional<Value> stored(const char* key) { return vemora::UserSetting::storedValue(key); }

    // Channel 1, the main channel, with a stream of each quality; the radio playing its low stream.
    void playRadio(testing_support::FakePlayers& players) {
        vemora::Channel one;
        one.id = 1;
        one.name = "En";
        one.mainColor = "d7263d";
        // The quality names "low", "medium" and "high" are the same strings stored for the quality
        // settings.
        one.streams = std::vector<vemora::Stream>{{"aac", "low", server.url("/low")},
                                                  {"aac", "medium", server.url("/medium")},
                                                  {"aac", "high", server.url("/high")}};
        vemora::ChannelManager::shared().setChannels({one});
        // autostart asks the radio to begin playing the channel at once.
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}, {"autostart", true}});
        simulation.advance(1.0);
        ASSERT_TRUE(players.lastStreamPlayer());
        // The fake stream player does not play on its own. Moving it to playing and draining lets
        // the audio service report playing.
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.drain();
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
    }

    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<SettingsVC> screen;
};

}  // namespace

TEST_F(SettingsScreen, ThreeSectionsWithTheirHeadersShowTheStoredOrDefaultValues) {
    open();
    auto& table = *screen->settingsTable();
    ASSERT_EQ(table.numberOfSections(), 3u);
    // Row counts per section: four general, one podcast, three notifications.
    const std::vector<std::size_t> rows{4, 1, 3};
    const std::vector<std::string> titles{"GENERELT", "PODCAST", "VARSLER"};
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(table.numberOfRows(s), rows[s]);
        EXPECT_EQ(screen->titleForHeader(table, s), titles[s]);
        EXPECT_EQ(table.rectForHeader(s).height(), 40);
        auto header = table.headerView(s);
        ASSERT_TRUE(header) << s;
        EXPECT_EQ(header->backgroundColor(), Color::white());
        ASSERT_EQ(header->subviews().size(), 1u);
        auto label = std::dynamic_pointer_cast<Label>(header->subviews()[0]);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), titles[s]);
        // The label is inset 10 points on each side and sits in the lower 20 points of the
        // 40-point header.
        EXPECT_EQ(label->frame(), (Rect{10, 20, table.bounds().width() - 20, 20}));
        EXPECT_EQ(label->font().pointSize, 13);
        EXPECT_EQ(label->font().weight, FontWeight::Regular);
        EXPECT_EQ(label->textColor(), vemora::colorFromHex("#6d6d72"));
        for (std::size_t r = 0; r < rows[s]; ++r) EXPECT_EQ(table.rectForRow({s, r}).height(), 40);
    }

    // Nothing stored: the defaults, the news break from the bundle.
    ASSERT_TRUE(list(1) && list(2));
    // The mobile-network default is "Lav"; the Wi-Fi default, on the next row, is "Medium".
    EXPECT_EQ(list(1)->settingLabel->text(), "Velg lydkvalitet over mobilnett");
    EXPECT_EQ(list(1)->valueLabel->text(), "Lav");
    EXPECT_EQ(list(2)->valueLabel->text(), "Medium");
    // Each toggle is listed with its default state. The cell's accessibility id is its title, and
    // the switch's id is "switch " followed by the title.
    const struct {
        std::size_t section, row;
        const char* title;
        bool on;
    } toggles[] = {
        {0, 0, "Husk forrige spilte kanal", false},
        {0, 3, "Hindre automatisk låsing av skjerm", false},
        {1, 0, "Husk avspillingsplassering", true},
        {2, 0, "Motta varsel ved ny episode for abonnert podcast", true},
        {2, 1, "Motta varsel ved nyhetsbrudd", true},
        {2, 2, "Motta varsel ved direkte TV-sending", false},
    };
    for (const auto& t : toggles) {
        auto cell = toggle(t.section, t.row);
        ASSERT_TRUE(cell) << t.title;
        EXPECT_EQ(cell->settingLabel->text(), t.title);
        EXPECT_EQ(cell->settingSwitch->isOn(), t.on) << t.title;
        EXPECT_EQ(cell->accessibilityIdentifier(), t.title);
        EXPECT_EQ(cell->settingSwitch->accessibilityIdentifier(), std::string("switch ") + t.title);
        EXPECT_EQ(cell->backgroundColor(), vemora::colorFromHex("#F4F4F4"));
    }

    // A toggle whose value is no Bool shows off; a tap on a toggle row itself changes nothing.
    vemora::SettingsManager::shared().userSetting(UserSettingIdentifier::RememberPlaybackPosition)->setValue(std::int64_t{1});
    // The reload makes the screen pick up the changed value before the layout.
    vemora::post<vemora::notes::ReloadSettingsTable>();
    window->layoutIfNeeded();
    EXPECT_FALSE(toggle(1, 0)->settingSwitch->isOn());
    // Tapping the "remember channel" row, not its switch, leaves the switch, the stored value and
    // the navigation unchanged.
    tapRow(table, {0, 0});
    EXPECT_FALSE(toggle(0, 0)->settingSwitch->isOn());
    EXPECT_EQ(vemora::SettingsManager::shared().userSetting(UserSettingIdentifier::RememberChannel)->value(),
              vemora::UserSettingValue(false));
    EXPECT_EQ(navigation->topViewController(), screen) << "a toggle row opens nothing";
}

TEST_F(SettingsScreen, EachSwitchStoresItsValueForTheNextStartAndCarriesItOut) {
    testing_support::TempFolder cloudFolder;
    testing_support::CloudStandIn standIn;
    CloudApp::configure(standIn.options(cloudFolder.path()));
    auto messaging = CloudApp::defaultApp()->messaging();
    ASSERT_TRUE(messaging);
    // The empty item between the commas gives no topic: only podcast_3 and podcast_7 are expected.
    platform::UserDefaults::standard().set("subscriptions-podcasts", std::string("3,,7"));
    testing_support::LogCapture log;
    open();

    // Keeps only subscription lines and idle-timer lines, then clears the capture. Each call
    // therefore returns just the lines since the previous call. "Topic:)" matches both
    // "subscribe(toTopic:)" and "unsubscribe(fromTopic:)".
    const auto lines = [&log] {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.find("Topic:)") != std::string::npos || line.starts_with("Idle timer")) found.push_back(line);
        }
        log.clear();
        return found;
    };
    // Each case gives the row, the storage key, the log lines expected when switching on and off,
    // and the topics that must be subscribed only while the switch is on.
    const struct {
        std::size_t section, row;
        UserSettingIdentifier id;
        const char* key;
        std::vector<std::string> onLines, offLines;
        std::vector<std::string> topicsOn;
    } cases[] = {
        {0, 0, UserSettingIdentifier::RememberChannel, "channel", {}, {}, {}},
        {0, 3, UserSettingIdentifier::PreventScreenLock, "preventScreenLock",
         {"Idle timer disabled: the screen saver is kept away while the app runs"},
         {"Idle timer enabled: the screen saver may start again"}, {}},
        {1, 0, UserSettingIdentifier::RememberPlaybackPosition, "rememberPlaybackPosition", {}, {}, {}},
        {2, 0, UserSettingIdentifier::NotifyPodcast, "notifyPodcast",
         {"subscribe(toTopic:) podcast_3", "subscribe(toTopic:) podcast_7"},
         {"unsubscribe(fromTopic:) podcast_3", "unsubscribe(fromTopic:) podcast_7"}, {"podcast_3", "podcast_7"}},
        {2, 1, UserSettingIdentifier::NotifyNewsBreak, "notifyNewsBreak", {"subscribe(toTopic:) newsbreak"},
         {"unsubscribe(fromTopic:) newsbreak"}, {"newsbreak"}},
        {2, 2, UserSettingIdentifier::NotifyLiveTV, "notifyLiveTV", {"subscribe(toTopic:) livetv"},
         {"unsubscribe(fromTopic:) livetv"}, {"livetv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto cell = toggle(c.section, c.row);
        ASSERT_TRUE(cell);
        // Off first where the default is on, so that each case switches on, then off.
        if (cell->settingSwitch->isOn()) flip(cell);
        // Discards whatever the preparatory flip logged.
        lines();
        flip(cell);
        EXPECT_EQ(lines(), c.onLines);
        EXPECT_EQ(stored(c.key), Value(true));
        // A freshly built list reads stored values as the next start would. Indexing it by the
        // identifier assumes the list follows the identifier order.
        EXPECT_EQ(vemora::UserSetting::buildSettingsList()[static_cast<std::size_t>(c.id)]->value(),
                  vemora::UserSettingValue(true))
            << "read back as at the next start";
        // Only the screen-lock setting touches the application's idle timer.
        if (c.id == UserSettingIdentifier::PreventScreenLock) {
            EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
        }
        auto topics = messaging->subscribedTopics();
        for (const auto& topic : c.topicsOn) {
            EXPECT_NE(std::find(topics.begin(), topics.end(), topic), topics.end()) << topic;
        }
        flip(cell);
        EXPECT_EQ(lines(), c.offLines);
        EXPECT_EQ(stored(c.key), Value(false));
        if (c.id == UserSettingIdentifier::PreventScreenLock) {
            EXPECT_FALSE(Application::shared().isIdleTimerDisabled());
        }
        // After switching off, none of the case's topics may remain subscribed.
        topics = messaging->subscribedTopics();
        for (const auto& topic : c.topicsOn) {
            EXPECT_EQ(std::find(topics.begin(), topics.end(), topic), topics.end()) << topic;
        }
    }

    // An empty podcast list subscribes nothing; switching the news break off unsubscribes whatever it was.
    platform::UserDefaults::standard().set("subscriptions-podcasts", std::string(""));
    flip(toggle(2, 0));
    EXPECT_EQ(lines(), std::vector<std::string>{});
    // News break on and then off again gives exactly one subscribe line and one unsubscribe line.
    flip(toggle(2, 1));
    flip(toggle(2, 1));
    EXPECT_EQ(lines(), (std::vector<std::string>{"subscribe(toTopic:) newsbreak", "unsubscribe(fromTopic:) newsbreak"}));
}

TEST_F(SettingsScreen, AChosenQualityIsStoredRestartsAPlayingRadioAndShowsOnReturn) {
    testing_support::FakePlayers players;
    // The radio must be playing before the screen opens, so that choosing a quality restarts it.
    playRadio(players);
    open();
    // The navigation bar stays hidden; the settings screen draws its own bar with the title and
    // close button.
    EXPECT_EQ(navigation->navigationBar()->isHidden(), true) << "the screen shows its own bar";

    // Row 2 of section 0 is the Wi-Fi quality list.
    tapRow(*screen->settingsTable(), {0, 2});
    auto options = optionList();
    ASSERT_TRUE(options) << "a list row opens its options";
    EXPECT_EQ(options->setting(), vemora::SettingsManager::shared().userSetting(UserSettingIdentifier::StreamWifi));
    EXPECT_EQ(options->selectedSection(), 0u);
    // The options are ordered Høy, Medium, Lav. Row 1 is therefore Medium, the Wi-Fi default.
    EXPECT_EQ(options->selectedRow(), 1);
    EXPECT_EQ(options->title(), "Velg lydkvalitet over Wi-Fi");
    EXPECT_EQ(options->titleLabel()->text(), "Velg lydkvalitet over Wi-Fi");
    EXPECT_EQ(options->backButton()->currentTitle(), "Innstillinger");
    auto& table = *options->settingsList();
    ASSERT_EQ(table.numberOfRows(0), 3u);
    // Lists the options whose check arrow is visible; exactly one is expected each time.
    const auto checked = [&] {
        std::vector<std::string> shown;
        for (std::size_t r = 0; r < 3; ++r) {
            auto cell = std::dynamic_pointer_cast<vemora::SettingOption>(table.cellForRow({0, r}));
            if (cell && !cell->arrowButton->isHidden()) shown.push_back(cell->optionLabel->text());
        }
        return shown;
    };
    EXPECT_EQ(checked(), std::vector<std::string>{"Medium"});
    auto high = std::dynamic_pointer_cast<vemora::SettingOption>(table.cellForRow({0, 0}));
    ASSERT_TRUE(high);
    EXPECT_EQ(high->optionLabel->text(), "Høy");
    // The arrow takes the colour of the main channel set up in playRadio.
    EXPECT_EQ(high->arrowButton->tintColor(), vemora::colorFromHex("#d7263d")) << "the main channel's colour";
    ASSERT_TRUE(high->arrowButton->currentImage());
    // Template rendering lets the tint colour the arrow image.
    EXPECT_EQ(high->arrowButton->currentImage()->renderingMode(), Image::RenderingMode::AlwaysTemplate);

    // "Høy" while the radio plays: stored, the radio starts again on the high stream, then the screen reloads.
    const auto playersBefore = players.streamPlayers.size();
    clearPosts();
    tapRow(table, {0, 0});
    // postedNames filters to these two names. The restart is posted before the reload.
    EXPECT_EQ(postedNames({"playRadio", "reloadSettingsTable"}), (std::vector<std::string>{"playRadio", "reloadSettingsTable"}));
    EXPECT_EQ(checked(), std::vector<std::string>{"Høy"});
    EXPECT_EQ(stored("streamWifi"), Value("high"));
    ASSERT_GT(players.streamPlayers.size(), playersBefore);
    // The new player is given only the high stream's address.
    EXPECT_EQ(players.lastStreamPlayer()->playedUrls, std::vector<std::string>{server.url("/high")});
    EXPECT_EQ(optionList(), options) << "the list stays open";

    // The checked option again stores and posts again; with the radio stopped only the reload is posted.
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    simulation.drain();
    clearPosts();
    tapRow(table, {0, 0});
    EXPECT_EQ(postedNames({"playRadio", "reloadSettingsTable"}), (std::vector<std::string>{"playRadio", "reloadSettingsTable"}));
    vemora::AudioService::shared().stop();
    simulation.drain();
    clearPosts();
    // With the radio stopped, choosing Lav (row 2) stores "low" and posts only the reload.
    tapRow(table, {0, 2});
    EXPECT_EQ(postedNames({"playRadio", "reloadSettingsTable"}), std::vector<std::string>{"reloadSettingsTable"});
    EXPECT_EQ(stored("streamWifi"), Value("low"));

    // Back: the row shows the new choice, and the screen did not fade in again.
    tapAt(*options->backButton(), options->backButton()->bounds());
    simulation.advance(1.0);
    window->layoutIfNeeded();
    ASSERT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(list(2)->valueLabel->text(), "Lav");
    // With no pending animations and full alpha, the return does not run the fade-in again.
    const double now = Clock::current().monotonicNow();
    EXPECT_TRUE(screen->settingsWrapper()->animations(now).empty());
    EXPECT_EQ(screen->settingsWrapper()->alpha(), 1.0);
}

TEST_F(SettingsScreen, TheFirstAppearanceFadesInAndClosingTellsTheMiniPlayerAfterTheDismissal) {
    vemora::notificationCenter().post("setSettings");
    // The presentation has begun; the screen appears once it ends.
    simulation.drain();
    navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
    ASSERT_TRUE(navigation);
    screen = std::dynamic_pointer_cast<SettingsVC>(navigation->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isFirstRun());
    // After one transition duration the screen has appeared, its first-run flag is cleared, and a
    // single alpha fade from 0 to 1 runs on the wrapper.
    simulation.advance(ViewController::kTransitionDuration);
    ASSERT_FALSE(screen->isFirstRun());
    const auto fades = screen->settingsWrapper()->animations(Clock::current().monotonicNow());
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].property, PropertyAnimation::Property::Alpha);
    EXPECT_EQ(fades[0].from, PropertyAnimation::Value(0.0));
    EXPECT_EQ(fades[0].to, PropertyAnimation::Value(1.0));
    EXPECT_DOUBLE_EQ(fades[0].duration, SettingsVC::kFadeInDuration);
    // Lets the fade finish before closing.
    simulation.advance(1.0);

    clearPosts();
    screen->closeButton()->sendActions(ControlEvent::TouchUpInside);
    // Halfway through the dismissal nothing has been posted yet. The mini-player notice comes only
    // after the transition ends, with constrainVisible true.
    simulation.advance(ViewController::kTransitionDuration / 2);
    EXPECT_EQ(postCount("constrainMiniPlayerVisible"), 0u) << "not while the dismissal runs";
    simulation.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(topPresented(), main);
    ASSERT_EQ(postCount("constrainMiniPlayerVisible"), 1u);
    EXPECT_EQ(lastPost("constrainMiniPlayerVisible")->notification.userInfo, (Dictionary{{"constrainVisible", true}}));
}

TEST_F(SettingsScreen, TheDeleteButtonAsksFirstAndEmptiesThePodcastFolderOnOk) {
    open();
    // A file placed in the podcast folder shows whether OK empties it.
    const std::filesystem::path folder = vemora::FileManager::shared().folderPath();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "podcast-item-1.mp3") << "x";
    // A button outside any table has no screen to present from, so tapping it shows nothing.
    auto button = std::make_shared<vemora::SettingButton>();
    button->deleteButtonTapped();
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), navigation) << "without a screen to present on, nothing shows";

    // Once configured with the screen and the podcast folder, the tap presents a confirmation
    // whose second action is "Avbryt".
    button->configureCell(screen, testing_support::screenServices()->podcastFolder());
    button->deleteButtonTapped();
    simulation.advance(1.0);
    auto alert = std::dynamic_pointer_cast<AlertController>(topPresented());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Er du sikker på at du vil slette alle episoder?");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1].title, "Avbryt");
    clearPosts();
    // OK deletes the folder's files and posts reloadDownloadedItemsList exactly once.
    alert->tapAction("OK");
    simulation.advance(1.0);
    EXPECT_FALSE(std::filesystem::exists(folder / "podcast-item-1.mp3"));
    EXPECT_EQ(postCount("reloadDownloadedItemsList"), 1u);
}

TEST_F(SettingsScreen, WithoutAMainChannelTheCheckMarkTakesTheAppsTint) {
    open();
    // No channel was set in this test, so there is no main channel and the arrow falls back to
    // black.
    ASSERT_FALSE(vemora::ChannelManager::shared().mainChannel());
    tapRow(*screen->settingsTable(), {0, 1});
    auto options = optionList();
    ASSERT_TRUE(options);
    auto low = std::dynamic_pointer_cast<vemora::SettingOption>(options->settingsList()->cellForRow({0, 2}));
    ASSERT_TRUE(low);
    EXPECT_FALSE(low->arrowButton->isHidden()) << "the mobile network's default: Lav";
    EXPECT_EQ(low->arrowButton->tintColor(), Color::black());
}

TEST_F(SettingsScreen, EachOptionListShowsItsWholeTitleBesideAShortenedBackButton) {
    // Installs real text measurement so the widths reflect the actual texts. It is uninstalled at
    // the end so later tests do not measure with it.
    PangoTextMeasurer::installAsCurrent();
    open();
    for (const std::size_t row : {std::size_t{1}, std::size_t{2}}) {
        tapRow(*screen->settingsTable(), {0, row});
        auto options = optionList();
        ASSERT_TRUE(options);
        const auto& title = *options->titleLabel();
        const auto& back = *options->backButton();
        SCOPED_TRACE(title.text());
        EXPECT_EQ(title.text(), options->title());
        const Rect shown = title.frame();
        // The 0.5 allows for rounding. The title frame must be at least as wide as its fitted
        // text, so the title is not cut.
        EXPECT_GE(shown.width() + 0.5, title.sizeThatFits({}).width) << "cut";
        EXPECT_GE(shown.minX(), 0);
        EXPECT_LE(shown.maxX(), options->view()->bounds().width());
        EXPECT_FALSE(back.isHidden());
        // The back button ends at or before the point where the title begins, so the two do not
        // overlap.
        EXPECT_LE(back.frame().maxX(), shown.minX()) << "side by side";
        EXPECT_GE(back.frame().width(), NavigationBar::kMinimumBackWidth - 0.5) << "the way back stays readable";
        // Going back lets the next list row be tapped from the settings screen.
        options->backButton()->sendActions(ControlEvent::TouchUpInside);
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }
    TextMeasurer::install(nullptr);
}
