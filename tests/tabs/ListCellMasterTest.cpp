// The master row's sponsor strip (its height, caption and logos, served by the list page through the strip's
// tag) and a row that is reused while its earlier image is still on the way.

#include "tabs/ListTesting.h"
#include "ui/WebBrowserViewController.h"
#include "support/Fixtures.h"

using list_testing::images;
using list_testing::Item;
using list_testing::ListTest;
using vemora::ListCellMaster;

namespace {

class ListCellMasterTest : public ListTest {};

TEST_F(ListCellMasterTest, TheSponsorStripsHeightAndCaption) {
    auto row = std::make_shared<ListCellMaster>();
    for (const auto& [count, height] :
         std::vector<std::pair<int, double>>{{1, 76}, {3, 76}, {4, 116}, {7, 116}, {8, 156}}) {
        SCOPED_TRACE(count);
        row->configure(Item{.title = "Sponsored", .sponsors = count}.element(), images());
        EXPECT_FALSE(row->sponsorWrapper->isHidden());
        EXPECT_EQ(row->sponsorWrapperHeight->constant(), height);
        EXPECT_EQ(row->sponsorTextLabel->text(), "Text 0");
    }
    // An empty list shows no strip, as no list does.
    for (const auto& item : {Item{.title = "Empty", .sponsors = 0}, Item{.title = "None"}}) {
        row->configure(item.element(), images());
        EXPECT_TRUE(row->sponsorWrapper->isHidden());
        EXPECT_EQ(row->sponsorWrapperHeight->constant(), 0);
    }
    // The caption comes from the first sponsor only.
    auto element = Item{.title = "Two", .sponsors = 2}.element();
    (*element.sponsors)[0].text.reset();
    row->configure(element, images());
    EXPECT_EQ(row->sponsorTextLabel->text(), "");
}

TEST_F(ListCellMasterTest, ThePageServesEachStripByItsTag) {
    server.serve("/list.json", 200,
                 list_testing::feed({{.title = "Three", .sponsors = 3}, {.title = "None"}, {.title = "One", .sponsors = 1}}));
    auto page = makePage(list_testing::tab("List", server.url("/list.json")));
    show();
    auto first = cell<ListCellMaster>(*page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sponsorCollectionView->tag(), 0);
    EXPECT_EQ(first->sponsorCollectionView->dataSource().get(), static_cast<platform::CollectionViewDataSource*>(page.get()));
    auto layout = std::dynamic_pointer_cast<platform::CenteredFlowLayout>(first->sponsorCollectionView->collectionViewLayout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->itemSize.width, 65);
    EXPECT_EQ(layout->itemSize.height, 30);
    EXPECT_EQ(layout->minimumInteritemSpacing, 10);
    EXPECT_EQ(layout->minimumLineSpacing, 10);

    platform::CollectionView strip;
    for (const auto& [tag, count] : std::vector<std::pair<int, std::size_t>>{{0, 3}, {1, 0}, {2, 1}, {3, 0}, {-1, 0}}) {
        SCOPED_TRACE(tag);
        strip.setTag(tag);
        EXPECT_EQ(page->numberOfItems(strip, 0), count);
    }

    // The logos in the strip are sponsor cells that report to the page; a tap opens the sponsor's link.
    first->sponsorCollectionView->layoutIfNeeded();
    auto logo = std::dynamic_pointer_cast<vemora::SponsorCell>(
        first->sponsorCollectionView->cellForItem(platform::IndexPath::forItem(2)));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->sponsor->url, "https://sponsor.test/2");
    logo->tapHandler();
    sim.drain();
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController()));

    // A strip whose row has no sponsors, or a cell of another class, gives a plain cell.
    strip.registerCell(vemora::SponsorCell::kReuseIdentifier, [] { return std::make_shared<vemora::SponsorCell>(); });
    strip.setTag(1);
    EXPECT_FALSE(std::dynamic_pointer_cast<vemora::SponsorCell>(page->cellForItem(strip, platform::IndexPath::forItem(0))));
}

TEST_F(ListCellMasterTest, ALateImageNeverLandsOnAReusedRow) {
    // The first element's image answers late; meanwhile the row shows another element.
    server.delayHeaders("/slow.png", 0.3, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    server.serve("/fast.png", 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    const std::string slow = server.url("/slow.png");
    const std::string slowFinal = vemora::imageRequestURL(slow, vemora::screenPixelWidth(), std::nullopt);
    auto cached = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF00FF00));

    struct Case {
        const char* name;
        std::optional<std::string> nextImage;
    };
    for (const auto& c : std::vector<Case>{{"a cached image", "https://images.test/cached.png"}, {"no image", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        vemora::ImageCaches::shared().images.removeAllObjects();
        vemora::ImageCaches::shared().images.setObject(cached, "https://images.test/cached.png");
        auto row = std::make_shared<ListCellMaster>();
        row->configure(Item{.title = "First", .image = slow, .video = "https://video.test/v.m3u8"}.element(), images());
        row->prepareForReuse();
        row->configure(Item{.title = "Second", .image = c.nextImage}.element(), images());
        ASSERT_TRUE(sim.waitUntil([&] { return vemora::ImageCaches::shared().images.object(slowFinal) != nullptr; }));
        sim.drain();
        EXPECT_EQ(row->itemImageView->image(), c.nextImage ? std::shared_ptr<const platform::Image>(cached) : nullptr);
        EXPECT_TRUE(row->videoOverlayView->isHidden());
    }
}

}  // namespace
