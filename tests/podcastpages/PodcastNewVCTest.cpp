// The episode list: choosing an episode (analytics, the player, the posts on either side of the player's own),
// an address that is no web address, rows the catalogue no longer holds, the mini player's room after a new list, and
// the description read from the feed's HTML with its links opening in the in-app browser.

#include "PodcastListTesting.h"

#include <variant>

#include "app/AppState.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/HTML.h"
#include "platform/ui/Image.h"
#include "ui/HexColor.h"
#include "podcastpages/PodcastDownloadedVC.h"
#include "podcastpages/PodcastNewVC.h"
#include "support/LoopbackServer.h"
#include "support/Outlets.h"
#include "ui/WebBrowserViewController.h"
#include "support/TestServices.h"

using platform::Dictionary;
using platform::IndexPath;
using podcast_list_testing::entry;
using podcast_list_testing::episode;
using podcast_list_testing::episodes;
using vemora::PodcastManager;
using vemora::PodcastNewCell;
using vemora::PodcastNewVC;
using vemora::PodcastService;

namespace {

// Adds no members: every test below uses the list fixture's helpers, such as storeEpisodes,
// showPage, select, takeTimeline and dropPages, and its simulated queue sim.
class PodcastNewVCTest : public podcast_list_testing::PodcastListTest {};

// The player's posts as play() queues them.
std::vector<std::string> playingButtons() {
    // These four posts come in this order, ahead of the page's own posts, once the queue is
    // drained: the play button is enabled, then each of the three playback buttons is told to show
    // pause.
    return {entry("togglePlaybackButtonEnabled", Dictionary{{"enabled", true}}),
            entry("togglePlaybackButton", Dictionary{{"newButtonState", "pause"}}),
            entry("toggleCarmodePlaybackButton", Dictionary{{"newButtonState", "pause"}}),
            entry("toggleAudioClipPlaybackButton", Dictionary{{"newButtonState", "pause"}})};
}

}  // namespace

// Runs once without and once with a stored file. Both runs must play from the episode's address,
// and only the second analytics event differs between them.
TEST_F(PodcastNewVCTest, ChoosingAnEpisodeTellsAnalyticsPlaysItAndBringsThePlayerPageForward) {
    // name only feeds SCOPED_TRACE; played is the timeline entry expected right after
    // item-selected.
    struct Case {
        const char* name;
        bool fileStored;
        const char* played;
    };
    const Case cases[] = {
        {"no file in the podcast folder", false, "analytics item-played"},
        {"its file in the podcast folder: still played from its address", true, "analytics item-played-offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass stores a fresh list of three episodes with ids 7001 to 7003, so row 1 holds
        // 7002.
        storeEpisodes(episodes(7001, 3));
        // Copied from the manager before the page exists, so the id and address checks compare
        // against the stored episode.
        const auto chosen = PodcastManager::shared().podcastItems()->at(1);
        if (c.fileStored) storeFile(chosen);
        auto page = showPage<PodcastNewVC>();
        // Counted on each pass, so the check for exactly one new player also holds on the second
        // pass.
        const auto playersBefore = players.mediaPlayers.size();

        // select() taps row 1 by code. The four entries checked next are already in the timeline
        // when it returns, before any draining.
        select(*page, 1);
        // At once: the events, then the player page told of the episode before the player's posts arrive.
        EXPECT_EQ(takeTimeline(), (std::vector<std::string>{"analytics item-selected", c.played, "setPodcastItem",
                                                            "preparePodcastNowPlayingViewUpdate"}));
        // Draining delivers the rest in order: the player's button posts, then
        // showPodcastControls, then moveToPage 0.
        sim.drain();
        auto after = playingButtons();
        after.push_back("showPodcastControls");
        after.push_back(entry("moveToPage", Dictionary{{"page", 0}}));
        EXPECT_EQ(takeTimeline(), after);

        EXPECT_EQ(vemora::AppState::shared().audioType(), vemora::AudioType::podcast);
        EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->id, chosen.id);
        ASSERT_TRUE(PodcastService::shared().url());
        EXPECT_EQ(PodcastService::shared().url()->absoluteString(), chosen.url);
        ASSERT_EQ(players.mediaPlayers.size(), playersBefore + 1);
        EXPECT_TRUE(PodcastService::shared().isPlaying());
        EXPECT_FALSE(table(*page)->indexPathForSelectedRow()) << "selection by code stays as it was";
        // Dropping the pages ends the pass, so the second case shows a new page.
        dropPages();
    }
}

// Choosing the playing episode again replaces its player rather than ignoring the tap. The first
// player is stopped, and the second resumes at the 42 s the first had reached.
TEST_F(PodcastNewVCTest, ChoosingTheEpisodePlayingRestartsItWhereItWas) {
    storeEpisodes(episodes(7101, 2));
    auto page = showPage<PodcastNewVC>();
    select(*page, 0);
    sim.drain();
    auto first = episodePlayer();
    ASSERT_TRUE(first);
    // Gives the first player 42 s of progress. Clearing the timeline leaves only the second
    // choice's posts to read.
    first->setTime(42);
    clearTimeline();

    select(*page, 0);
    sim.drain();
    // Entry 1 follows item-selected; at() throws if the timeline is shorter than two entries.
    EXPECT_EQ(takeTimeline().at(1), "analytics item-played") << "both events are sent again";
    auto second = episodePlayer();
    ASSERT_TRUE(second);
    // A different pointer shows that a new player was made.
    EXPECT_NE(second, first);
    EXPECT_EQ(first->rate(), 0.0f) << "the first player was stopped";
    // Exactly one seek, to the 42 s the first player had reached.
    EXPECT_EQ(second->seeks, std::vector<double>{42.0});
    EXPECT_TRUE(PodcastService::shared().isPlaying());
}

// Covers two addresses that are not web addresses, a plain phrase and a file: URL. It then covers
// taps on rows the list no longer holds after an empty list is stored.
TEST_F(PodcastNewVCTest, AnAddressThatIsNoWebAddressPlaysNothingAndRowsBeyondTheListIgnoreTaps) {
    auto broken = episode(7202);
    broken.url = "ikke en adresse";
    auto local = episode(7203);
    local.url = "file:///etc/passwd";
    storeEpisodes({episode(7201), broken, local});
    auto page = showPage<PodcastNewVC>();
    for (std::size_t row : {1u, 2u}) {
        SCOPED_TRACE(row);
        // Row 0 is played first on each pass, so the checks below also show that choosing a bad
        // address stops what was playing.
        select(*page, 0);
        sim.drain();
        ASSERT_TRUE(PodcastService::shared().isPlaying());
        const auto made = players.mediaPlayers.size();

        select(*page, row);
        sim.drain();
        // The choice is still recorded: row 1 gives 7202 and row 2 gives 7203.
        EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->id, 7201 + static_cast<std::int64_t>(row));
        // The service's address is cleared rather than kept from row 0.
        EXPECT_FALSE(PodcastService::shared().url());
        EXPECT_FALSE(PodcastService::shared().isPlaying()) << "neither this episode nor the one before plays";
        EXPECT_EQ(players.mediaPlayers.size(), made);
    }

    // An empty list is stored without a reload: the table still counts three rows, which the list no longer holds.
    PodcastManager::shared().storeLoadedPodcastItems(std::vector<vemora::PodcastItem>{});
    sim.drain();
    clearTimeline();
    EXPECT_EQ(table(*page)->numberOfRows(0), 3u);
    for (std::size_t row : {0u, 1u, 2u}) {
        // Rows past the stored list still get a cell, but a plain one rather than a
        // PodcastNewCell.
        auto plain = page->cellForRow(*table(*page), IndexPath::forRow(row));
        ASSERT_TRUE(plain);
        EXPECT_FALSE(std::dynamic_pointer_cast<PodcastNewCell>(plain)) << row;
    }
    const auto playersBefore = players.mediaPlayers.size();
    // A tap on such a row posts nothing, makes no player and leaves the current episode at 7203,
    // the last one chosen in the loop.
    select(*page, 1);
    sim.drain();
    EXPECT_TRUE(takeTimeline().empty());
    EXPECT_EQ(players.mediaPlayers.size(), playersBefore);
    EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->id, 7203);
}

// Covers three states before a list of five episodes is stored. Only when no episode is loaded do
// the posts include the mini player and height changes, and only then is the 40-point room kept.
TEST_F(PodcastNewVCTest, ANewListMakesRoomForTheMiniPlayerOnlyWhileNoEpisodeIsLoaded) {
    struct Case {
        const char* name;
        std::optional<bool> playing;  // nothing: no episode loaded
        // These are the posts expected after setPodcastItem, which every case sees first.
        std::vector<std::string> posts;
    };
    const std::vector<Case> cases = {
        {"no episode loaded",
         std::nullopt,
         {entry("toggleMiniPlayer", Dictionary{{"show", true}}), entry("adjustViewHeight", Dictionary{{"reduceHeight", false}}),
          entry("adjustViewHeight", Dictionary{{"reduceHeight", true}}), "reloadDownloadedItemsList"}},
        {"an episode playing", true, {}},
        {"an episode paused", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping the service and making a fresh player undo the previous pass, so the loaded
        // state comes only from loadPodcast below.
        PodcastService::shared().stop();
        testing_support::freshPodcastPlayer();
        // An empty optional loads no episode; true loads one playing and false loads one paused.
        if (c.playing) loadPodcast(*c.playing);
        auto page = showPage<PodcastNewVC>();
        // The stored-episode list hears the same posts.
        auto stored = std::make_shared<vemora::PodcastDownloadedVC>(testing_support::screenServices());
        // Its view is loaded but never shown; its bottom constraint is still read at the end.
        stored->loadViewIfNeeded();
        sim.drain();
        clearTimeline();
        // The first case runs before any list was stored.
        if (!c.playing) {
            EXPECT_EQ(table(*page)->numberOfRows(0), 0u) << "no list yet";
        }

        // Storing the list of five is what sets off every post checked below.
        PodcastManager::shared().storeLoadedPodcastItems(episodes(7301, 5));
        sim.drain();
        std::vector<std::string> expected = {"setPodcastItem"};
        expected.insert(expected.end(), c.posts.begin(), c.posts.end());
        EXPECT_EQ(takeTimeline(), expected);
        EXPECT_EQ(table(*page)->numberOfRows(0), 5u);

        // Advancing by the page's kRaiseDelay lets the delayed height change land before the
        // constraints are read.
        sim.advance(PodcastNewVC::kRaiseDelay);
        // An engaged optional converts to true whatever its value, so the paused and playing cases
        // both expect 0 and only the no-episode case expects 40.
        const double room = c.playing ? 0 : 40;
        EXPECT_EQ(testing_support::namedConstraint(*page, "wrapperViewBottomConstraint")->constant(), room);
        EXPECT_EQ(testing_support::namedConstraint(*stored, "wrapperViewBottomConstraint")->constant(), room);
        dropPages();
    }
}

// A reduce and its undo are posted back to back. The constant holds 0 until 0.01 s before
// kRaiseDelay and becomes 40 only once the full delay has passed.
TEST_F(PodcastNewVCTest, TheRoomMadeForTheMiniPlayerWinsOverItsReturnPostedAtOnceAfter) {
    auto page = showPage<PodcastNewVC>();
    const auto& bottom = *testing_support::namedConstraint(*page, "wrapperViewBottomConstraint");
    // Sets reduceHeight only when value is engaged, so nullopt sends the post with no such key.
    auto reduce = [](std::optional<bool> value) {
        Dictionary info;
        if (value) info["reduceHeight"] = *value;
        vemora::notificationCenter().post("adjustViewHeight", nullptr, info);
    };
    reduce(true);
    reduce(false);
    sim.drain();
    EXPECT_EQ(bottom.constant(), 0);
    sim.advance(PodcastNewVC::kRaiseDelay - 0.01);
    EXPECT_EQ(bottom.constant(), 0);
    sim.advance(0.01);
    EXPECT_EQ(bottom.constant(), 40);

    // Other shapes change nothing.
    reduce(std::nullopt);
    // An int 1 rather than a bool is ignored too. Advancing a full second gives any delayed change
    // time to land before the check.
    vemora::notificationCenter().post("adjustViewHeight", nullptr, Dictionary{{"reduceHeight", 1}});
    sim.advance(1);
    EXPECT_EQ(bottom.constant(), 40);
}

// Three episodes: HTML with links, a script and a javascript: link; HTML one byte over the
// reader's limit; and tags pointing at a local server, which must never be asked.
TEST_F(PodcastNewVCTest, ADescriptionIsReadFromItsHTMLAndItsLinksOpenInTheBrowser) {
    // Counts the requests it receives, so the last check can tell whether anything in a
    // description was fetched.
    testing_support::LoopbackServer host;
    storeEpisodes({episode(7401, "<p>Hør <b>dette</b> &amp; <a href=\"https://x.no/lytt\">lytt</a></p>"
                                 "<script>alert(1)</script><p>Mer på www.vemora.no og <a href=\"javascript:x()\">her</a></p>"),
                   episode(7402, std::string(platform::kMaximumHTMLBytes + 1, 'a')),
                   episode(7403, "<img src=\"" + host.url("/bilde.png") + "\"><link rel=stylesheet href=\"" +
                                     host.url("/stil.css") + "\"><iframe src=\"" + host.url("/side") +
                                     "\"></iframe>Tekst")});
    auto page = showPage<PodcastNewVC>();
    auto row = cell<PodcastNewCell>(*page, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->titleLabel->text(), "Episode 7401");
    EXPECT_EQ(row->selectionStyle(), platform::TableViewCell::SelectionStyle::None);
    const auto& label = *row->descriptionLabel;
    // Tags are dropped, &amp; becomes &, the script's text disappears and the two paragraphs are
    // joined by a blank line.
    EXPECT_EQ(label.text(), "Hør dette & lytt\n\nMer på www.vemora.no og her");
    const auto light12 = platform::Font::system(12, platform::FontWeight::Light);
    // Every run, links included, keeps the light 12-point system font; run.location names any run
    // that fails.
    for (const auto& run : label.attributedText()->runs()) EXPECT_EQ(run.attributes.font, light12) << run.location;
    EXPECT_EQ(label.links(), (std::vector<platform::TextLink>{{13, 4, "https://x.no/lytt"}, {27, 13, "http://www.vemora.no"}}));
    // Reads the drawn attributes at byte 13, inside lytt.
    const auto shown = label.displayedText().attributes(13);
    EXPECT_EQ(shown.foregroundColor, (platform::Color{0, 0, 1, 1}));
    EXPECT_EQ(shown.underlineStyle, platform::UnderlineStyle::Single);
    EXPECT_EQ(label.activeLinkAttributes().foregroundColor, (platform::Color{0, 1, 0, 1}));
    EXPECT_TRUE(row->downloadButton->isHidden());
    EXPECT_FALSE(row->downloadButton->image(platform::ControlState::Normal));
    EXPECT_FALSE(row->downloadButton->isUserInteractionEnabled());

    // A tap on "lytt" in the window opens it in the in-app browser, presented by the page.
    std::optional<platform::Point> over;
    // Scans the label point by point, one point apart, until linkAtPoint reports lytt's address.
    // If no point matches, over stays empty and the assert stops the test.
    for (double y = 0; y < label.bounds().size.height && !over; y += 1) {
        for (double x = 0; x < label.bounds().size.width && !over; x += 1) {
            const auto link = label.linkAtPoint({x, y});
            if (link && link->address == "https://x.no/lytt") over = platform::Point{x, y};
        }
    }
    ASSERT_TRUE(over);
    // A null target converts the point to window coordinates, which sendTouch expects.
    const auto inWindow = label.convertTo(*over, nullptr);
    window->sendTouch(platform::TouchPhase::Began, inWindow);
    window->sendTouch(platform::TouchPhase::Ended, inWindow);
    sim.drain();
    // The browser is presented by the page itself.
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController()));
    EXPECT_TRUE(takeTimeline().empty()) << "a link is not a choice of the episode";
    // Dismissed without animation, so the next rows are read with nothing presented.
    page->dismiss(false);
    sim.drain();

    // A description the reader cannot take leaves the row with its title, and says why.
    auto unreadable = cell<PodcastNewCell>(*page, 1);
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->titleLabel->text(), "Episode 7402");
    // The over-limit HTML leaves an empty description rather than the raw text, and the printed
    // error marks the failure.
    EXPECT_EQ(unreadable->descriptionLabel->text(), "");
    EXPECT_TRUE(printed("--- ERROR ---"));

    // What a description points at is never fetched.
    auto pointing = cell<PodcastNewCell>(*page, 2);
    ASSERT_TRUE(pointing);
    EXPECT_EQ(pointing->descriptionLabel->text(), "Tekst");
    // waitUntil polls for up to 0.5 s and returns false if no request arrived, which is the
    // outcome wanted.
    EXPECT_FALSE(sim.waitUntil([&] { return host.requestCount() > 0; }, 0.5));
}

// Progress, completion and failure posts for id 7502 change row 1, the row showing that episode.
TEST_F(PodcastNewVCTest, DownloadPostsShowOnTheRowOfTheirEpisode) {
    storeEpisodes(episodes(7501, 3));
    auto page = showPage<PodcastNewVC>();
    auto row = cell<PodcastNewCell>(*page, 1);
    ASSERT_TRUE(row);
    auto& button = *row->downloadButton;
    auto post = [](const char* name, Dictionary info) { vemora::notificationCenter().post(name, nullptr, info); };

    // Progress arrives in percent: 40.0 shows as 0.4 on the bar.
    post("fileDownloadProgress", {{"id", 7502}, {"progress", 40.0}});
    EXPECT_DOUBLE_EQ(row->progressView->progress(), 0.4);

    // Completion turns the button into a tinted check mark that takes no touches, hides and resets
    // the progress, and enables the cover.
    post("fileDownloaded", {{"id", 7502}});
    EXPECT_EQ(button.image(platform::ControlState::Normal), platform::Image::named("checkMark"));
    EXPECT_EQ(button.tintColor(), vemora::colorFromHex("#5CAF00"));
    EXPECT_FALSE(button.isUserInteractionEnabled());
    EXPECT_TRUE(row->progressWrapperView->isHidden());
    EXPECT_EQ(row->progressView->progress(), 0);
    EXPECT_TRUE(row->downloadButtonCover->isEnabled());
    EXPECT_TRUE(printed("file with id 7502 downloaded"));

    // A 70 percent post just before failure shows that failure resets the bar to 0 and brings back
    // the arrow, which takes touches again.
    post("fileDownloadProgress", {{"id", 7502}, {"progress", 70}});
    post("fileDownloadFailed", {{"id", 7502}});
    EXPECT_EQ(button.image(platform::ControlState::Normal), platform::Image::named("downloadArrow"));
    EXPECT_EQ(button.tintColor(), (platform::Color{0, 0, 0, 0.75}));
    EXPECT_TRUE(button.isUserInteractionEnabled());
    EXPECT_EQ(row->progressView->progress(), 0);
    EXPECT_FALSE(row->downloadButtonCover->isEnabled());
    EXPECT_TRUE(printed("file with id 7502 failed to download"));

    // Another episode's post, or one without an id, leaves the row alone.
    for (const auto& info : {Dictionary{{"id", 7503}, {"progress", 50}}, Dictionary{{"progress", 50}},
                             Dictionary{{"id", "7502"}, {"progress", 50}}}) {
        post("fileDownloadProgress", info);
    }
    EXPECT_EQ(row->progressView->progress(), 0);
}

// Weak pointers hold the pages, so only the container's release can free them. Each page makes a
// row first, then both pointers must have expired.
TEST_F(PodcastNewVCTest, ThePagesGoWhenTheContainerLetsGoOfThemThoughTheirRowsPointBack) {
    storeEpisodes(episodes(7601, 3));
    // Storing item 0's file gives the stored-episode page a row to make.
    storeFile(PodcastManager::shared().podcastItems()->at(0));
    std::weak_ptr<PodcastNewVC> episodesPage = showPage<PodcastNewVC>();
    ASSERT_TRUE(cell<PodcastNewCell>(*episodesPage.lock(), 0));
    dropPages();
    std::weak_ptr<vemora::PodcastDownloadedVC> storedPage = showPage<vemora::PodcastDownloadedVC>();
    ASSERT_TRUE(cell<vemora::PodcastDownloadedCell>(*storedPage.lock(), 0));
    dropPages();
    EXPECT_TRUE(episodesPage.expired());
    EXPECT_TRUE(storedPage.expired());
}

// showAlert on a row presents the alert from the page; the settings action posts setSettings once
// the transition is over.
TEST_F(PodcastNewVCTest, TheDownloadAlertLeadsToTheSettings) {
    storeEpisodes(episodes(7701, 1));
    auto page = showPage<PodcastNewVC>();
    auto row = cell<PodcastNewCell>(*page, 0);
    ASSERT_TRUE(row);
    // The observer writes to this local by reference, so its token is removed before the test
    // returns.
    std::vector<std::string> asked;
    auto token = vemora::addNotificationObserver("setSettings", nullptr, nullptr,
                                                 [&](const auto& note) { asked.push_back(note.name); });
    row->showAlert();
    // Waits out the transition before reading the presented controller.
    sim.advance(platform::ViewController::kTransitionDuration);
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(page->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Kan ikke laste ned");
    EXPECT_EQ(alert->message(), PodcastNewCell::kAlertMessage);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, "Innstillinger");
    EXPECT_EQ(alert->actions()[1].title, "OK");
    ASSERT_TRUE(alert->tapAction("Innstillinger"));
    sim.advance(platform::ViewController::kTransitionDuration);
    // Exactly one setSettings post.
    EXPECT_EQ(asked, std::vector<std::string>{"setSettings"});
    vemora::notificationCenter().removeObserver(token);
}

// Forty episodes, each with a stored file, make both lists tall enough to sit 600 points down.
TEST_F(PodcastNewVCTest, AStatusBarTapScrollsEitherListToTheTop) {
    storeEpisodes(episodes(7801, 40));
    for (const auto& item : episodes(7801, 40)) storeFile(item);
    // Generic, so one body checks both page types. It drops the pages at the end so the second
    // page is shown alone.
    auto check = [&](auto page) {
        table(*page)->setContentOffset({0, 600});
        ASSERT_EQ(table(*page)->contentOffset().y, 600);
        vemora::notificationCenter().post("statusBarTapped");
        // Advancing a second lets the scroll finish before the offset is read.
        sim.advance(1);
        EXPECT_EQ(table(*page)->contentOffset().y, 0);
        dropPages();
    };
    check(showPage<PodcastNewVC>());
    check(showPage<vemora::PodcastDownloadedVC>());
}
