// The stored-episode list: the rows the podcast folder gives, their descriptions read as the episode list reads
// them, playing a row's episode (and the episode loaded already), and deleting a row's file after the confirmation, also when the list was rebuilt meanwhile.

#include "PodcastListTesting.h"

#include <filesystem>

#include "platform/ui/AlertController.h"
#include "platform/ui/HTML.h"
#include "podcastpages/PodcastDownloadedVC.h"
#include "podcastpages/PodcastNewCell.h"
#include "ui/WebBrowserViewController.h"
#include "support/TestServices.h"
#include "support/Outlets.h"

using platform::AlertAction;
using platform::AlertController;
using platform::Dictionary;
using podcast_list_testing::entry;
using podcast_list_testing::episode;
using podcast_list_testing::episodes;
using vemora::PodcastDownloadedCell;
using vemora::PodcastDownloadedVC;
using vemora::PodcastManager;
using vemora::PodcastService;

namespace {

// Adds timing for the "fileDeleted" post to the shared list fixture, plus helpers that read rows,
// open the delete confirmation and answer it.
class PodcastDownloadedVCTest : public podcast_list_testing::PodcastListTest {
protected:
    void SetUp() override {
        PodcastListTest::SetUp();
        // Records the simulated time of the latest "fileDeleted" post, whatever its id, so tests
        // can time the list's rebuild from it.
        deletedToken_ = vemora::addNotificationObserver("fileDeleted", nullptr, nullptr, [this](const auto&) {
            deletedAt = sim.clock().monotonicNow();
        });
    }
    void TearDown() override {
        // The observer's closure captures this fixture, so it is removed before the fixture goes.
        vemora::notificationCenter().removeObserver(*deletedToken_);
        PodcastListTest::TearDown();
    }

    std::vector<std::string> titles(PodcastDownloadedVC& page) {
        layout(page);
        std::vector<std::string> shown;
        for (std::size_t row = 0; row < table(page)->numberOfRows(0); ++row) {
            auto row_cell = cell<PodcastDownloadedCell>(page, row);
            // A row whose cell is not a downloaded-episode cell shows as "?".
            shown.push_back(row_cell ? row_cell->titleLabel->text() : "?");
        }
        return shown;
    }

    // Taps the row's delete button and lets the confirmation come up.
    std::shared_ptr<AlertController> askToDelete(PodcastDownloadedVC& page, std::size_t row) {
        auto row_cell = cell<PodcastDownloadedCell>(page, row);
        if (!row_cell) return nullptr;
        row_cell->deleteButton->sendActions(platform::ControlEvent::TouchUpInside);
        // Advancing one transition lets the confirmation finish appearing. The result is null if
        // nothing, or something other than an alert, is presented.
        sim.advance(platform::ViewController::kTransitionDuration);
        return std::dynamic_pointer_cast<AlertController>(page.presentedViewController());
    }

    // Chooses the alert's action and runs the clock until its handler has run and what it posted has arrived.
    void answer(AlertController& alert, const std::string& title) {
        ASSERT_TRUE(alert.tapAction(title));
        // The advance runs the chosen action's handler, and the drain delivers what that handler
        // posted.
        sim.advance(platform::ViewController::kTransitionDuration);
        sim.drain();
    }

    std::optional<double> deletedAt;

private:
    std::optional<platform::ObserverToken> deletedToken_;
};

}  // namespace

TEST_F(PodcastDownloadedVCTest, TheRowsAreTheCataloguesEpisodesWhoseFileIsInTheFolder) {
    storeEpisodes(episodes(8001, 4));
    auto page = showPage<PodcastDownloadedVC>();
    EXPECT_TRUE(titles(*page).empty()) << "no files, no rows";

    const auto list = *PodcastManager::shared().podcastItems();
    storeFile(list[3]);
    // The files are stored as 8004 then 8002, yet the rows follow catalogue order: 8002, then
    // 8004.
    storeFile(list[1]);
    vemora::notificationCenter().post("reloadDownloadedItemsList");
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"Episode 8002", "Episode 8004"}));
    auto row = cell<PodcastDownloadedCell>(*page, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->descriptionLabel->text(), "Om episoden.");
    EXPECT_EQ(row->deleteButton->tintColor(), (platform::Color{0, 0, 0, 0.4}));

    // The second row plays the fourth episode, from its address.
    clearTimeline();
    // Row 1 is episode 8004. Selecting it logs the offline play, posts the item, and moves to page
    // 0.
    select(*page, 1);
    EXPECT_EQ(takeTimeline(),
              (std::vector<std::string>{"analytics item-selected", "analytics item-played-offline", "setPodcastItem",
                                        "preparePodcastNowPlayingViewUpdate", "showPodcastControls",
                                        entry("moveToPage", Dictionary{{"page", 0}})}));
    sim.drain();
    EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->id, 8004);
    ASSERT_TRUE(PodcastService::shared().url());
    EXPECT_EQ(PodcastService::shared().url()->absoluteString(), "https://pod.test/8004.mp3");
    EXPECT_TRUE(PodcastService::shared().isPlaying());

    // A file that arrives is shown after "fileDownloaded"; the page coming into view reads the folder again.
    storeFile(list[0]);
    // The "fileDownloaded" post carrying the id is enough for the new file to show.
    vemora::notificationCenter().post("fileDownloaded", nullptr, Dictionary{{"id", 8001}});
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"Episode 8001", "Episode 8002", "Episode 8004"}));
    // The file goes without any post, so the rows change only once `viewWillAppear` reads the
    // folder again.
    std::filesystem::remove(vemora::FileManager::shared().folderPath() + vemora::FileManager::fileName(list[1]));
    page->viewWillAppear(false);
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"Episode 8001", "Episode 8004"}));
}

TEST_F(PodcastDownloadedVCTest, TheEpisodeLoadedAlreadyIsShownNotResumed) {
    struct Case {
        const char* name;
        bool playing;
        std::vector<std::string> posts;
    };
    const std::vector<Case> cases = {
        {"playing", true, {entry("moveToPage", Dictionary{{"page", 0}})}},
        {"paused", false, {entry("moveToPage", Dictionary{{"page", 0}}), "setPodcastItem"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeEpisodes(episodes(8101, 2));
        storeFile(PodcastManager::shared().podcastItems()->at(0));
        auto page = showPage<PodcastDownloadedVC>();
        select(*page, 0);
        sim.drain();
        auto player = episodePlayer();
        ASSERT_TRUE(player);
        if (!c.playing) PodcastService::shared().pause();
        sim.drain();
        clearTimeline();
        // The play count taken here shows the second selection neither starts nor resumes the
        // player.
        const auto plays = player->playCalls;

        select(*page, 0);
        sim.drain();
        auto expected = std::vector<std::string>{"analytics item-selected", "analytics item-played-offline"};
        expected.insert(expected.end(), c.posts.begin(), c.posts.end());
        EXPECT_EQ(takeTimeline(), expected);
        EXPECT_EQ(episodePlayer(), player);
        EXPECT_EQ(player->playCalls, plays);
        EXPECT_EQ(PodcastService::shared().isPlaying(), c.playing);
        PodcastService::shared().stop();
        testing_support::freshPodcastPlayer();
        // The player and pages are reset, so the next case starts with no page listening to its
        // posts.
        dropPages();
    }
}

TEST_F(PodcastDownloadedVCTest, DeletingTheOnlyRowAsksFirstThenRemovesTheFileAndTheRowAndRebuildsTheList) {
    storeEpisodes(episodes(8201, 3));
    const auto list = *PodcastManager::shared().podcastItems();
    // Only episode 8202 has a file, so the page shows a single row.
    const auto file = storeFile(list[1]);
    auto page = showPage<PodcastDownloadedVC>();
    ASSERT_EQ(titles(*page).size(), 1u);

    auto alert = askToDelete(*page, 0);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Slett episode");
    EXPECT_EQ(alert->message(), "Er du sikker på at du vil slette denne episoden?");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title, "Avbryt");
    EXPECT_EQ(alert->actions()[0].style, AlertAction::Style::Cancel);
    EXPECT_EQ(alert->actions()[1].title, "OK");
    EXPECT_EQ(alert->actions()[1].style, AlertAction::Style::Destructive);
    // Cancelling leaves both the file and its row.
    answer(*alert, "Avbryt");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(titles(*page).size(), 1u);

    // A failed removal, or another list's deletion, leaves the row.
    vemora::notificationCenter().post("fileDeleteFailed", nullptr, Dictionary{{"id", 8202}});
    vemora::notificationCenter().post("fileDeleted", nullptr, Dictionary{{"id", 9999}});
    // Advancing one second covers any rebuild these posts might have started. The 9999 post also
    // set `deletedAt`, which is why it is cleared afterwards.
    sim.advance(1);
    EXPECT_TRUE(printed("Failed to delete podcast item with id 8202"));
    EXPECT_EQ(titles(*page).size(), 1u);
    deletedAt.reset();

    alert = askToDelete(*page, 0);
    ASSERT_TRUE(alert);
    answer(*alert, "OK");
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(deletedAt);
    // Confirming empties the items and the table at once, before the rebuild runs.
    EXPECT_TRUE(page->items().empty());
    EXPECT_EQ(table(*page)->numberOfRows(0), 0u);

    // The rebuild 0.4 s later reads the folder again: a file put there meanwhile shows.
    storeFile(list[2]);
    // Advancing to 0.01 s before the delete time plus `kRebuildDelay` shows the rebuild has not
    // run yet. For example, deleted at 10.0 with the clock at 10.0 and the 0.4 s delay, the clock
    // moves to 10.39 with no rows, and the next 0.01 s reaches 10.4, where the rebuild shows 8203.
    sim.advance(*deletedAt + PodcastDownloadedVC::kRebuildDelay - 0.01 - sim.clock().monotonicNow());
    EXPECT_EQ(table(*page)->numberOfRows(0), 0u);
    sim.advance(0.01);
    EXPECT_EQ(titles(*page), std::vector<std::string>{"Episode 8203"});
}

TEST_F(PodcastDownloadedVCTest, AReloadWhileTheQuestionIsUpStillDeletesTheEpisodeAskedAbout) {
    storeEpisodes(episodes(8302, 2));
    const auto asked = PodcastManager::shared().podcastItems()->at(1);
    storeFile(PodcastManager::shared().podcastItems()->at(0));
    const auto askedFile = storeFile(asked);
    auto page = showPage<PodcastDownloadedVC>();
    ASSERT_EQ(titles(*page), (std::vector<std::string>{"Episode 8302", "Episode 8303"}));
    // The row cell is kept so the test can show that, after the rebuild, it holds a different
    // episode.
    auto askedRow = cell<PodcastDownloadedCell>(*page, 1);
    auto alert = askToDelete(*page, 1);
    ASSERT_TRUE(alert);

    // Meanwhile an episode comes first in the list, and the rebuilt list gives the asked row to another episode.
    const auto newcomer = episode(8301);
    const auto newcomerFile = storeFile(newcomer);
    // Putting 8301 first pushes 8302 into row 1 and 8303 into row 2.
    storeEpisodes({newcomer, episode(8302), asked});
    vemora::notificationCenter().post("reloadDownloadedItemsList");
    ASSERT_EQ(titles(*page), (std::vector<std::string>{"Episode 8301", "Episode 8302", "Episode 8303"}));
    ASSERT_NE(askedRow->item->id, asked.id) << "the row now shows another episode";

    // Confirming deletes 8303, the episode that was asked about, not 8302, which row 1 now shows,
    // and not the newcomer.
    answer(*alert, "OK");
    EXPECT_FALSE(std::filesystem::exists(askedFile));
    EXPECT_TRUE(std::filesystem::exists(newcomerFile));
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"Episode 8301", "Episode 8302"}));
}

TEST_F(PodcastDownloadedVCTest, ADescriptionReadsAsInTheEpisodeListAndItsLinksOpenInTheBrowser) {
    storeEpisodes({episode(8201, "<p>Hør <b>dette</b> &amp; <a href=\"https://x.no/lytt\">lytt</a></p>"
                                 "<script>alert(1)</script><p>Mer på www.vemora.no</p>"),
                   episode(8202, std::string(platform::kMaximumHTMLBytes + 1, 'a'))});
    const auto stored = *PodcastManager::shared().podcastItems();
    for (const auto& item : stored) storeFile(item);
    auto page = showPage<PodcastDownloadedVC>();
    ASSERT_EQ(titles(*page), (std::vector<std::string>{"Episode 8201", "Episode 8202"}));
    auto row = cell<PodcastDownloadedCell>(*page, 0);
    ASSERT_TRUE(row);
    auto listRow = std::make_shared<vemora::PodcastNewCell>();
    // A list cell configured with the same episode is the reference for the description's text,
    // links and display.
    listRow->configure(PodcastManager::shared().podcastItems()->at(0), page);

    const auto& label = *row->descriptionLabel;
    // Tags and the script's text are dropped, the entity becomes "&", and the paragraphs are
    // joined by a blank line.
    EXPECT_EQ(label.text(), "Hør dette & lytt\n\nMer på www.vemora.no") << "no markup shows";
    EXPECT_EQ(label.text(), listRow->descriptionLabel->text());
    EXPECT_EQ(label.links(), listRow->descriptionLabel->links());
    EXPECT_EQ(label.displayedText(), listRow->descriptionLabel->displayedText());
    EXPECT_EQ(label.links().size(), 2u);

    // A tap on "lytt" opens it in the in-app browser, presented by the page, and chooses no episode.
    layout(*page);
    std::optional<platform::Point> over;
    // Scans the label in 1-point steps for a point over the "lytt" link.
    for (double y = 0; y < label.bounds().size.height && !over; y += 1) {
        for (double x = 0; x < label.bounds().size.width && !over; x += 1) {
            const auto link = label.linkAtPoint({x, y});
            if (link && link->address == "https://x.no/lytt") over = platform::Point{x, y};
        }
    }
    ASSERT_TRUE(over);
    clearTimeline();
    // Converting with nullptr gives window coordinates, which is what the touches are sent in.
    const auto inWindow = label.convertTo(*over, nullptr);
    window->sendTouch(platform::TouchPhase::Began, inWindow);
    window->sendTouch(platform::TouchPhase::Ended, inWindow);
    sim.drain();
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController()));
    // An empty timeline shows the tap on the link selected no episode.
    EXPECT_TRUE(takeTimeline().empty());
    page->dismiss(false);
    sim.drain();

    // A description the reader cannot take shows as none, and says why.
    auto unreadable = cell<PodcastDownloadedCell>(*page, 1);
    ASSERT_TRUE(unreadable);
    // The oversized description shows as empty text, and an error banner is printed.
    EXPECT_EQ(unreadable->descriptionLabel->text(), "");
    EXPECT_TRUE(printed("--- ERROR ---"));
}
