// The list rows: which row and height each element gets on each page, the history row's layout and image, the
// image heights by aspect ratio, the video badge, and the news row's play/pause image.

#include "tabs/ListTesting.h"
#include "support/Fixtures.h"

using list_testing::images;
using list_testing::Item;
using list_testing::ListTest;
using vemora::HistoryCell;
using vemora::ListCellMaster;
using vemora::NewsCell;

namespace {

class ListRowsTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        server.serve("/image.png", 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    }
    // ImageHeightsFollowTheAspectRatio sets the main screen to 375 and then 320 points wide.
    // Restoring 390×844 at scale 2 here means later tests, which lay pages out 390 wide, do not
    // inherit that size.
    void TearDown() override {
        platform::Screen::main().configure({390, 844}, 2);
        ListTest::TearDown();
    }
};

TEST_F(ListRowsTest, EachElementGetsItsRowAndHeight) {
    server.serve("/rows.json", 200,
                 list_testing::feed({{.title = "Clip", .audio = "https://news.test/c.mp3"}, {.title = "Plain"}}));
    // Each case gives the tab type, the row, the cell class expected and the height the page
    // reports. Nullopt means the page gives no fixed height for that row.
    enum class Row { master, news, history };
    struct Case {
        const char* type;
        std::size_t row;
        Row expected;
        std::optional<double> height;
    };
    // The feed's first element has an audio address and its second has none. So a "News" page
    // gives row 0 a news row 68 high and row 1 a master row. "History" gives each row a 60-high
    // history row. Every other type gives master rows, including lower-case "news", so the type
    // match is case-sensitive.
    const std::vector<Case> cases = {
        {"News", 0, Row::news, 68.0},       {"News", 1, Row::master, std::nullopt},
        {"History", 0, Row::history, 60.0}, {"History", 1, Row::history, 60.0},
        {"List", 0, Row::master, std::nullopt}, {"Videos", 0, Row::master, std::nullopt},
        {"Recent", 1, Row::master, std::nullopt}, {"news", 0, Row::master, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " row " + std::to_string(c.row));
        auto page = makePage(list_testing::tab(c.type, server.url("/rows.json")));
        show();
        const auto path = platform::IndexPath::forRow(c.row);
        EXPECT_EQ(page->heightForRow(*page->itemsTableView(), path), c.height);
        auto shown = page->itemsTableView()->cellForRow(path);
        ASSERT_TRUE(shown);
        EXPECT_EQ(std::dynamic_pointer_cast<NewsCell>(shown) != nullptr, c.expected == Row::news);
        EXPECT_EQ(std::dynamic_pointer_cast<HistoryCell>(shown) != nullptr, c.expected == Row::history);
        EXPECT_EQ(std::dynamic_pointer_cast<ListCellMaster>(shown) != nullptr, c.expected == Row::master);
        // The table's own row rectangle is checked only where the page fixes a height, to show
        // that the table lays the row out with that value.
        if (c.height) {
            EXPECT_EQ(page->itemsTableView()->rectForRow(path).height(), *c.height);
        }
        // makePage makes a page the window's root only while pages is empty. Clearing it drops
        // this case's page, so the next case's page becomes the root again.
        pages.clear();
    }
}

// With four sponsors the row reports exactly 4 + 116 = 120 points more than the same title and
// subtitle without them, both measured at 390 wide.
TEST_F(ListRowsTest, AMasterRowMeasuresItsOwnHeight) {
    ListCellMaster row;
    row.configure(Item{.title = "Title", .subtitle = "Subtitle"}.element(), images());
    const double plain = row.sizeThatFits({390, 0}).height;
    row.configure(Item{.title = "Title", .subtitle = "Subtitle", .sponsors = 4}.element(), images());
    EXPECT_EQ(row.sizeThatFits({390, 0}).height, plain + 4 + 116);
}

TEST_F(ListRowsTest, APrototypeOfAnotherClassGivesAPlainEmptyRow) {
    server.serve("/rows.json", 200, list_testing::feed({{.title = "Clip", .audio = "https://news.test/c.mp3"}}));
    auto page = makePage(list_testing::tab("News", server.url("/rows.json")));
    // A HistoryCell factory is registered under the news row's reuse identifier, so the clip row's
    // cell comes out as the wrong class. The expectations show the page then returns a cell of
    // neither class with an empty content view, not the registered one.
    page->itemsTableView()->registerCell(NewsCell::kReuseIdentifier, [] { return std::make_shared<HistoryCell>(); });
    show();
    auto shown = page->itemsTableView()->cellForRow(platform::IndexPath::forRow(0));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(std::dynamic_pointer_cast<HistoryCell>(shown));
    EXPECT_FALSE(std::dynamic_pointer_cast<NewsCell>(shown));
    EXPECT_TRUE(shown->contentView()->subviews().empty());
}

TEST_F(ListRowsTest, HistoryRowsImageWidthAndTops) {
    const std::string image = server.url("/image.png");
    struct Case {
        const char* name;
        std::optional<std::string> imageUrl;
        std::string aspectRatio;
        std::optional<std::string> subtitle;
        double width;
        double tops;
        std::size_t requests;
    };
    // The image width follows the aspect ratio against a height of 40: 1:1 gives 40, and 16:9
    // gives 40 × 16 / 9 = 71.11. An empty address gives 0 whatever the ratio, while a missing one
    // keeps the ratio's width. Only a real address makes a request. The title and time tops are
    // 12, but an empty (not missing) subtitle lowers both to 20.5.
    const std::vector<Case> cases = {
        {"an empty address", "", "16:9", "Artist", 0, 12, 0},
        {"no address, square", std::nullopt, "1:1", "Artist", 40.0, 12, 0},
        {"no address, wide", std::nullopt, "16:9", "Artist", 71.11111111111111, 12, 0},
        {"a square image", image, "1:1", "Artist", 40.0, 12, 1},
        {"an empty subtitle", "", "1:1", "", 0, 20.5, 0},
        {"no subtitle", "", "1:1", std::nullopt, 0, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = std::make_shared<HistoryCell>();
        vemora::Element element = Item{.title = "Song"}.element();
        element.imageUrl = c.imageUrl;
        element.aspectRatio = c.aspectRatio;
        element.subtitle = c.subtitle;
        element.startTime = "14:32";
        // The count before configure lets the wait demand exactly as many new requests as the case
        // expects, and zero for cases without an image.
        const auto before = server.requestCount();
        row->configure(element, images());
        ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() == before + c.requests; }));
        EXPECT_EQ(row->elementImageWiewWidthConstraint->constant(), c.width);
        EXPECT_EQ(row->titleLabelTopConstraint->constant(), c.tops);
        EXPECT_EQ(row->timeLabelTopConstraint->constant(), c.tops);
        EXPECT_EQ(row->timeLabel->text(), "14:32");
        if (c.requests) {
            // The single request asks for the image at the logo pixel height through its h= query.
            EXPECT_EQ(server.requests().back().query, "h=" + std::to_string(vemora::logoImagePixelSize()));
            ASSERT_TRUE(sim.waitUntil([&] { return row->elementImageView->image() != nullptr; }));
        }
        // Reuse clears the texts and the image, puts the time back to 00:00 and the title top back
        // to 12, even after the 20.5 case.
        row->prepareForReuse();
        EXPECT_EQ(row->timeLabel->text(), "00:00");
        EXPECT_EQ(row->titleLabel->text(), "");
        EXPECT_EQ(row->subtitleLabel->text(), "");
        EXPECT_FALSE(row->elementImageView->image());
        EXPECT_EQ(row->titleLabelTopConstraint->constant(), 12.0);
    }
}

TEST_F(ListRowsTest, ImageHeightsFollowTheAspectRatio) {
    // On a 375-wide screen with 16-point margins on both sides, the image is 343 wide. 1:1 gives
    // 343 and 2:3 gives 343 × 3 / 2 = 514.5. 16:9 gives 343 × 9 / 16 = 192.9375, and the table
    // expects 4:3 to give that same height.
    platform::Screen::main().configure({375, 812}, 2);
    auto row = std::make_shared<NewsCell>();
    row->itemImageViewLeadingConstraint->setConstant(16);
    row->itemImageViewTrailingConstraint->setConstant(16);
    EXPECT_FALSE(row->getHeightBasedOnAspectRatio()) << "no element";
    for (const auto& [ratio, height] : std::vector<std::pair<std::string, double>>{
             {"1:1", 343}, {"2:3", 514.5}, {"16:9", 192.9375}, {"4:3", 192.9375}}) {
        SCOPED_TRACE(ratio);
        row->item = Item{}.element();
        row->item->aspectRatio = ratio;
        EXPECT_DOUBLE_EQ(*row->getHeightBasedOnAspectRatio(), height);
    }

    // On a 320-wide screen a square image is 290 high, 30 less than the width, with 5 points under
    // it. An element without an image collapses both to 0.
    platform::Screen::main().configure({320, 568}, 2);
    auto master = std::make_shared<ListCellMaster>();
    vemora::Element square = Item{.title = "Square", .image = server.url("/image.png")}.element();
    square.aspectRatio = "1:1";
    master->configure(square, images());
    EXPECT_EQ(master->itemImageViewHeight->constant(), 290);
    EXPECT_EQ(master->itemImageViewBottomSpacing->constant(), 5);
    master->configure(Item{.title = "No image"}.element(), images());
    EXPECT_EQ(master->itemImageViewHeight->constant(), 0);
    EXPECT_EQ(master->itemImageViewBottomSpacing->constant(), 0);
}

TEST_F(ListRowsTest, TheVideoBadgeShowsOnlyOnceTheImageOfAVideoHasArrived) {
    const std::string image = server.url("/image.png");
    auto master = std::make_shared<ListCellMaster>();
    auto news = std::make_shared<NewsCell>();
    // The news row is reset before each configure, as a reused row would be. The master row is
    // configured over its previous state.
    auto configure = [&](const Item& item) {
        master->configure(item.element(), images());
        news->prepareForReuse();
        news->configure(item.element(), images());
    };

    configure({.title = "Video", .image = image, .video = "https://video.test/v.m3u8"});
    EXPECT_TRUE(master->videoOverlayView->isHidden()) << "not before the image";
    EXPECT_TRUE(news->videoOverlayView->isHidden());
    ASSERT_TRUE(sim.waitUntil([&] { return master->itemImageView->image() && news->itemImageView->image(); }));
    // Draining after both images have arrived runs the work queued behind the load, which is what
    // reveals the badge.
    sim.drain();
    EXPECT_FALSE(master->videoOverlayView->isHidden());
    EXPECT_FALSE(news->videoOverlayView->isHidden());
    // The badge's layer is expected to have a corner radius of 1.
    EXPECT_EQ(master->videoOverlayView->layer().cornerRadius(), 1.0);

    // The same image from the cache, without a video: never a badge; with one, at once.
    configure({.title = "No video", .image = image});
    EXPECT_TRUE(master->videoOverlayView->isHidden());
    EXPECT_TRUE(news->videoOverlayView->isHidden());
    // With the loaded image in the shared cache under its address, the next configure finds it at
    // once. The badge's state is then settled inside configure and checked without waiting.
    vemora::ImageCaches::shared().images.setObject(master->itemImageView->image(), image);
    configure({.title = "No video", .image = image});
    EXPECT_TRUE(master->videoOverlayView->isHidden());
    configure({.title = "Video", .image = image, .video = "https://video.test/v.m3u8"});
    EXPECT_FALSE(master->videoOverlayView->isHidden());
    EXPECT_FALSE(news->videoOverlayView->isHidden());

    // An image that cannot be loaded: no badge.
    configure({.title = "Broken", .image = server.url("/missing.png"), .video = "https://video.test/v.m3u8"});
    // The wait's result is not asserted. The extra 0.1 s lets the failed load be handled before
    // the badge is checked.
    sim.waitUntil([&] { return server.requests().back().path == "/missing.png"; });
    sim.advance(0.1);
    EXPECT_TRUE(master->videoOverlayView->isHidden());
}

// Going by the assertions, the button's asset is the state followed by "Media": "pause" gives
// pauseMedia and "play" gives playMedia, and a new row starts on playMedia.
TEST_F(ListRowsTest, TheNewsRowsPlayImageAndTime) {
    auto row = std::make_shared<NewsCell>();
    EXPECT_TRUE(shows(*row->playbackButton, "playMedia"));
    row->togglePlaybackButton("pause");
    EXPECT_TRUE(shows(*row->playbackButton, "pauseMedia"));
    row->togglePlaybackButton("play");
    EXPECT_TRUE(shows(*row->playbackButton, "playMedia"));
    row->togglePlaybackButton("");
    EXPECT_FALSE(row->playbackButton->image()) << "no asset is named \"Media\"";

    // 95 s reads 1:35, with the minutes unpadded. Monospaced digits keep the label's width steady
    // as the time changes.
    row->configure(Item{.title = "Clip", .audio = "https://news.test/c.mp3", .duration = 95}.element(), images());
    EXPECT_EQ(row->timeLabel->text(), "1:35");
    EXPECT_TRUE(row->timeLabel->font().monospacedDigits);
    row->configure(Item{.title = "No duration", .audio = "https://news.test/d.mp3"}.element(), images());
    EXPECT_EQ(row->timeLabel->text(), "1:35") << "kept without a duration";

    // Without a clip player: only the image changes, and the time reads 0.
    row->togglePlaybackButton("pause");
    // Reset takes the services' clip player, which is not playing here. It turns the button back
    // to play but leaves the label's text. Only updateTime then writes 0:00.
    row->reset(testing_support::screenServices()->clipPlayer());
    EXPECT_TRUE(shows(*row->playbackButton, "playMedia"));
    EXPECT_EQ(row->timeLabel->text(), "1:35");
    row->updateTime(testing_support::screenServices()->clipPlayer());
    EXPECT_EQ(row->timeLabel->text(), "0:00");

    // Selecting or highlighting keeps the badge's colour.
    const auto colour = row->audiOverlay->backgroundColor();
    row->setSelected(true, false);
    row->setHighlighted(true, false);
    EXPECT_EQ(row->audiOverlay->backgroundColor(), colour);
}

}  // namespace
