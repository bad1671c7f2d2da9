// The list pages drawn: a "News" page with a clip row and a master row with three sponsors, and a "History"
// page. With VEMORA_SNAPSHOT_DIR set, the pictures are also written there (list-news.png, list-history.png) to
// look at.

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/JSON.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "support/Pixels.h"
#include "tabs/ListTesting.h"

using list_testing::Item;
using list_testing::ListTest;
using platform::Image;
using platform::Rect;

namespace {

using testing_support::inkIn;
using testing_support::pixelAt;
using testing_support::RGB;

// Samples the picture at a view-space point. The coordinates go straight to pixelAt with no
// scaling.
RGB at(const Image& image, platform::Point p) { return pixelAt(image, p.x, p.y); }

// Near the colour of an opaque ARGB value.
bool near(RGB c, std::uint32_t argb, int tolerance = 10) {
    // Shifting by 16 and 8 and masking picks out the red and green bytes, and the low byte is
    // blue. The alpha byte is ignored.
    return testing_support::near(c, {static_cast<int>(argb >> 16 & 0xff), static_cast<int>(argb >> 8 & 0xff),
                                     static_cast<int>(argb & 0xff)},
                                 tolerance);
}

// An image filled with one colour at scale 2.0. The pixel count is multiplied in size_t so the
// product is not formed in int.
std::shared_ptr<const Image> plain(int width, int height, std::uint32_t argb) {
    return std::make_shared<Image>(width, height, 2.0,
                                   std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb));
}

// The view's bounds converted with a null target, the space in which the snapshot is sampled.
Rect onScreen(const platform::View& view) { return view.convertTo(view.bounds(), nullptr); }

class ListSnapshotTest : public ListTest {
protected:
    void SetUp() override {
        // The Pango measurer is installed before the base SetUp builds the window, so every label
        // is laid out with measured text. It is removed only after the base TearDown has released
        // the pages.
        platform::PangoTextMeasurer::installAsCurrent();
        ListTest::SetUp();
    }
    void TearDown() override {
        ListTest::TearDown();
        platform::TextMeasurer::install(nullptr);
    }

    // Lays the page out at 390×844, then renders it at scale 2 on white. The PNG is written only
    // when the directory variable is set and a picture was made. A failed write fails the test
    // with the error's message but still returns the picture.
    std::shared_ptr<const Image> draw(vemora::ListVC& page, const char* name) {
        sim.advance(1);  // the fade-in done
        layout(page);
        auto picture = platform::snapshot(page, 2, platform::Color::white());
        if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR"); dir && picture) {
            std::error_code error;
            EXPECT_TRUE(platform::writePNG(*picture, std::filesystem::path(dir) / name, error)) << error.message();
        }
        return picture;
    }
};

}  // namespace

TEST_F(ListSnapshotTest, ANewsPageWithAClipRowAndASponsoredMasterRow) {
    const std::uint32_t clipImage = 0xFF3A6EA5;
    const std::uint32_t storyImage = 0xFF8AA040;
    const std::vector<std::uint32_t> logos = {0xFFE4002B, 0xFF2E7D32, 0xFF1565C0};
    // Each picture is put in the shared cache under its address beforehand, so the rows show them
    // without any request, each in a colour that can be told apart.
    vemora::ImageCaches::shared().images.setObject(plain(184, 104, clipImage), "https://images.test/clip.png");
    vemora::ImageCaches::shared().images.setObject(plain(720, 404, storyImage), "https://images.test/story.png");
    auto story = Item{.title = "Stormen treffer kysten i kveld",
                      .subtitle = "Meteorologene varsler orkan i kastene",
                      .image = "https://images.test/story.png",
                      .sponsors = 3}
                     .json();
    // The sponsors' logo addresses are rewritten to the cached ones, so logo i can be found in the
    // picture by the colour logos[i].
    for (int i = 0; i < 3; ++i) {
        const std::string logo = "https://images.test/logo" + std::to_string(i) + ".png";
        story["sponsors"][i]["image"]["url"] = logo;
        vemora::ImageCaches::shared().images.setObject(plain(130, 60, logos[i]), logo);
    }
    story["sponsors"][0]["text"] = "Sendingen er støttet av";
    platform::Json feed = platform::Json::array();
    feed.push_back(Item{.title = "Nyheter kl. 14",
                        .subtitle = "Siste nytt fra inn- og utland",
                        .image = "https://images.test/clip.png",
                        .audio = "https://news.test/14.mp3",
                        .duration = 185}
                       .json());
    feed.push_back(story);
    server.serve("/news.json", 200, feed.dump());
    auto page = makePage(list_testing::tab("News", server.url("/news.json")));
    show();
    // The pause state is posted before drawing, so the clip row shows its pause sign in the
    // picture.
    post("toggleAudioClipPlaybackButton", platform::Dictionary{{"newButtonState", "pause"}});
    sim.drain();

    const auto picture = draw(*page, "list-news.png");
    ASSERT_TRUE(picture);
    auto clip = cell<vemora::NewsCell>(*page, 0);
    auto master = cell<vemora::ListCellMaster>(*page, 1);
    ASSERT_TRUE(clip && master);

    // The clip row: its image with the dark badge carrying the pause sign and the time.
    const auto image = onScreen(*clip->itemImageView);
    // Sampled 4 points inside the image's corner, clear of the badge.
    EXPECT_TRUE(near(at(*picture, {image.minX() + 4, image.minY() + 4}), clipImage));
    const auto badge = onScreen(*clip->audiOverlay);
    // A tolerance of 60 accepts any dark grey for the badge's top-right corner.
    EXPECT_TRUE(near(at(*picture, {badge.maxX() - 2, badge.minY() + 2}), 0xFF000000, 60)) << "the dark badge";
    EXPECT_EQ(clip->timeLabel->text(), "3:05");
    // More than 40 inked pixels shows the title was drawn, whatever its exact glyphs.
    EXPECT_GT(inkIn(*picture, onScreen(*clip->itemTitleLabel)), 40);

    // The master row: the image across the row, the texts under it, the caption and the three logos.
    const auto storyRect = onScreen(*master->itemImageView);
    // The story image is expected 360 wide and 360 × 9 / 16 = 202.5 high.
    EXPECT_NEAR(storyRect.width(), 360, 0.5);
    EXPECT_NEAR(storyRect.height(), 360 * 9.0 / 16, 0.5);
    EXPECT_TRUE(near(at(*picture, storyRect.center()), storyImage));
    EXPECT_GT(inkIn(*picture, onScreen(*master->titleLabel)), 40);
    EXPECT_GT(inkIn(*picture, onScreen(*master->subtitleLabel)), 20);
    EXPECT_GE(onScreen(*master->sponsorWrapper).minY(), onScreen(*master->subtitleLabel).maxY());
    EXPECT_GT(inkIn(*picture, onScreen(*master->sponsorTextLabel)), 20) << "the caption";
    // Laying out the collection first makes its three logo cells exist, so cellForItem can return
    // them.
    master->sponsorCollectionView->layoutIfNeeded();
    for (std::size_t i = 0; i < 3; ++i) {
        auto logo = master->sponsorCollectionView->cellForItem(platform::IndexPath::forItem(i));
        ASSERT_TRUE(logo);
        EXPECT_TRUE(near(at(*picture, onScreen(*logo).center()), logos[i])) << "logo " << i;
    }
    // The row is as high as what it shows.
    const auto row = page->itemsTableView()->rectForRow(platform::IndexPath::forRow(1));
    // The table's height for the row must match the row's own measurement at 390 wide, within half
    // a point. The sponsor block must also end inside the row.
    EXPECT_NEAR(row.height(), master->sizeThatFits({390, 0}).height, 0.5);
    EXPECT_LE(onScreen(*master->sponsorWrapper).maxY(), onScreen(*master).maxY() + 0.5);
}

TEST_F(ListSnapshotTest, AHistoryPage) {
    const std::vector<std::uint32_t> covers = {0xFFB04A8A, 0xFF4A4AB0};
    vemora::ImageCaches::shared().images.setObject(plain(100, 100, covers[0]), "https://images.test/a.png");
    vemora::ImageCaches::shared().images.setObject(plain(100, 100, covers[1]), "https://images.test/b.png");
    platform::Json feed = platform::Json::array();
    feed.push_back({{"title", "Kveldssol"}, {"subTitle", "Sigrid Aune"}, {"type", "music"}, {"startTime", "14:32"},
                    {"image", {{"url", "https://images.test/a.png"}}}});
    feed.push_back({{"title", "Nordavind"}, {"subTitle", "Hagen & Lie"}, {"type", "music"}, {"startTime", "14:28"},
                    {"image", {{"url", "https://images.test/b.png"}}}});
    // The third element has an empty subtitle and an empty image address, the layout that
    // HistoryRows expects to lower the title to 20.5 and give the image no width.
    feed.push_back({{"title", "Reklame"}, {"subTitle", ""}, {"startTime", "14:26"}, {"image", {{"url", ""}}}});
    server.serve("/history.json", 200, feed.dump());
    auto page = makePage(list_testing::tab("History", server.url("/history.json")));
    show();

    const auto picture = draw(*page, "list-history.png");
    ASSERT_TRUE(picture);
    for (std::size_t i = 0; i < 3; ++i) {
        auto row = cell<vemora::HistoryCell>(*page, i);
        ASSERT_TRUE(row);
        EXPECT_GT(inkIn(*picture, onScreen(*row->timeLabel)), 20) << "time " << i;
        EXPECT_GT(inkIn(*picture, onScreen(*row->titleLabel)), 30) << "title " << i;
        // Only the first two rows have covers. The third row's image has no width to sample.
        if (i < 2) {
            EXPECT_TRUE(near(at(*picture, onScreen(*row->elementImageView).center()), covers[i])) << i;
        }
    }
    // The row without a subtitle has its title lowered into the middle.
    auto advert = cell<vemora::HistoryCell>(*page, 2);
    EXPECT_NEAR(onScreen(*advert->titleLabel).minY() - onScreen(*advert).minY(), 20.5, 0.01);
    EXPECT_EQ(advert->elementImageWiewWidthConstraint->constant(), 0);
    EXPECT_EQ(page->lineView()->alpha(), 1);
}
