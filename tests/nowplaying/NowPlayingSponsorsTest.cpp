// The radio page's sponsors strip (rows and heights, caption, the paths without sponsors, taps on a logo)
// and its favourite button (toggle, image, hit margin).

#include <fstream>
#include <iterator>

#include "NowPlayingTesting.h"
#include "app/ProcessValues.h"
#include "platform/ui/SelectionFeedbackGenerator.h"
#include "support/LoopbackServer.h"
#include "support/Outlets.h"
#include "support/Fixtures.h"
#include "SourcePaths.h"

using now_playing_testing::artwork;
using now_playing_testing::element;
using now_playing_testing::NowPlayingTest;
using now_playing_testing::sameImage;
using platform::Image;
using platform::Point;
using testing_support::LoopbackServer;
using vemora::NowPlayingVC;
using vemora::SponsorCell;

namespace {

// A sponsor feed of `count` sponsors; sponsor i links to /sponsors/i and has logo /logos/i.png. Texts by index.
std::string sponsorFeed(int count, const std::vector<std::optional<std::string>>& texts = {}) {
    // Sponsors are numbered from 1 while the loop index starts at 0. So i = 0 gives "Sponsor 1",
    // the link /sponsors/1 and the logo /logos/1.png. A "text" field is added only where `texts`
    // has an entry at that index holding a value; a missing entry or nullopt leaves it out.
    std::string feed = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) feed += ",";
        const auto n = std::to_string(i + 1);
        feed += R"({"name": "Sponsor )" + n + R"(", "url": "https://vemora.no/sponsors/)" + n +
                R"(", "image": {"url": "http://127.0.0.1:1/logos/)" + n + R"(.png"})";
        if (static_cast<std::size_t>(i) < texts.size() && texts[i]) feed += R"(, "text": ")" + *texts[i] + "\"";
        feed += "}";
    }
    return feed + "]";
}

class NowPlayingSponsorsTest : public NowPlayingTest {
protected:
    void SetUp() override {
        NowPlayingTest::SetUp();
        // Puts the playback button in its stop state so nothing overlays the content.
        post("togglePlaybackButton", {{"newButtonState", "stop"}});  // no overlay over the content
    }

    // Announces an element with artwork and a sponsor feed of that body; waits until the content shows.
    void announceWithSponsors(const std::string& title, const std::string& feedBody) {
        // Each feed gets a new path (/sponsors/1.json, /sponsors/2.json, …). A later announce
        // therefore never reads an earlier body at the same address.
        const std::string path = "/sponsors/" + std::to_string(++feeds_) + ".json";
        server.serve(path, 200, feedBody);
        announceWithSponsorUrl(title, server.url(path));
    }
    void announceWithSponsorUrl(const std::string& title, const std::string& url) {
        auto made = element(title, "Sigrid Aune");
        made.setImage(artwork(300, 300));
        made.sponsorUrl = url;
        made.metadataUrl = "https://vemora.no/musikk/" + title;
        announce(made);
        // Asserted for every feed, good or broken, because the fade-in must not depend on the
        // sponsors.
        ASSERT_TRUE(sim.waitUntil([this] { return outlet<platform::View>("contentWrapper")->alpha() == 1; }))
            << "the content fades in whatever the feed gave";
    }

    // The strip's cell of logo `item`, or null.
    std::shared_ptr<platform::CollectionViewCell> logoCell(std::size_t item) const {
        // Item `item` of section 0, the strip's only section.
        return outlet<platform::CollectionView>("sponsorCollectionView")->cellForItem({0, item});
    }

    LoopbackServer server;

private:
    // Counts the feeds served so far, to number their paths.
    int feeds_ = 0;
};

// A phone 375 points wide, where the strip and its collection are 300 points wide.
class NowPlayingNarrowSponsorsTest : public NowPlayingSponsorsTest {
protected:
    platform::Rect windowFrame() const override { return {0, 0, 375, 812}; }
    void SetUp() override {
        // The screen is set to 375 × 812 before the page is built. TearDown puts back the 390 ×
        // 844 that the other tests measure against.
        platform::Screen::main().configure({375, 812}, 2);
        NowPlayingSponsorsTest::SetUp();
    }
    void TearDown() override {
        NowPlayingSponsorsTest::TearDown();
        platform::Screen::main().configure({390, 844}, 2);
    }
};

}  // namespace

// The cases fit a 45-point estimate per logo against the 300-point width. 6 × 45 = 270 fits one
// row (17 high). 7 × 45 = 315 and 13 × 45 = 585 need two rows (27). 14 × 45 = 630 needs three
// (37). Each row after the first adds 10 points.
TEST_F(NowPlayingNarrowSponsorsTest, SponsorRowsAreEstimatedAt45PointsALogo) {
    struct Case {
        int sponsors;
        double collectionHeight;
    };
    for (const auto& c : std::vector<Case>{{1, 17}, {3, 17}, {6, 17}, {7, 27}, {13, 27}, {14, 37}}) {
        SCOPED_TRACE(c.sponsors);
        announceWithSponsors("Sang " + std::to_string(c.sponsors), sponsorFeed(c.sponsors));
        EXPECT_FALSE(outlet<platform::View>("sponsorWrapperView")->isHidden());
        EXPECT_EQ(page->sponsorsStrip().sponsors().size(), static_cast<std::size_t>(c.sponsors));
        const auto collection = outlet<platform::CollectionView>("sponsorCollectionView");
        EXPECT_EQ(collection->numberOfItems(0), static_cast<std::size_t>(c.sponsors));
        EXPECT_EQ(collection->frame().width(), 300);
        EXPECT_EQ(constraint("sponsorWrapperWidth")->constant(), 300);
        EXPECT_EQ(constraint("sponsorCollectionViewWidth")->constant(), 300);
        EXPECT_EQ(constraint("sponsorCollectionViewHeight")->constant(), c.collectionHeight);
        // The wrapper's height is the collection's height plus the caption label's height.
        EXPECT_EQ(constraint("sponsorWrapperHeight")->constant(),
                  c.collectionHeight + outlet<platform::Label>("sponsorTextLabel")->frame().height());
        // Artwork 375, the two lines with their spacing 70, the strip.
        EXPECT_EQ(constraint("contentWrapperHeight")->constant(),
                  375 + 70 + constraint("sponsorWrapperHeight")->constant());
        EXPECT_EQ(outlet<platform::View>("sponsorWrapperView")->frame().maxY(),
                  outlet<platform::View>("contentWrapper")->bounds().maxY())
            << "the strip closes the content";
    }
}

// With its frame zeroed, the collection has no width. Recomputing its layout then gives one row's
// height (17) for seven sponsors, while the width constraint stays at 300.
TEST_F(NowPlayingNarrowSponsorsTest, ACollectionWithoutWidthCountsAsOneRow) {
    announceWithSponsors("Sju sponsorer", sponsorFeed(7));
    ASSERT_EQ(page->sponsorsStrip().sponsors().size(), 7u);
    outlet<platform::CollectionView>("sponsorCollectionView")->setFrame({0, 0, 0, 0});
    page->sponsorsStrip().setupSponsorsCollectionView();
    EXPECT_EQ(constraint("sponsorCollectionViewHeight")->constant(), 17);
    EXPECT_EQ(constraint("sponsorCollectionViewWidth")->constant(), 300);
}

// The caption comes from the first sponsor only. When that has no text, the label is empty even if
// the second sponsor has one.
TEST_F(NowPlayingSponsorsTest, TheCaptionIsTheFirstSponsorsText) {
    struct Case {
        std::vector<std::optional<std::string>> texts;
        std::string caption;
    };
    const std::vector<Case> cases = {
        {{"Sendingen er støttet av", std::nullopt}, "Sendingen er støttet av"},
        {{std::nullopt, "I samarbeid med"}, ""},
        {{"I samarbeid med", "Sendingen er støttet av"}, "I samarbeid med"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        announceWithSponsors("Sang " + std::to_string(++n), sponsorFeed(2, c.texts));
        EXPECT_EQ(outlet<platform::Label>("sponsorTextLabel")->text(), c.caption);
    }
}

// Each case first shows a three-sponsor strip, so the checks prove that a broken or empty feed
// removes it. The "empty list" and "object" cases serve a body, so their address entries are
// unused.
TEST_F(NowPlayingSponsorsTest, WithoutASponsorListTheContentStillFadesInWithoutAStrip) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a 404 page", server.url("/missing.json")},
        {"an empty list", ""},
        {"an object", ""},
        {"no URL", "ikke en adresse"},
        {"a refused connection", LoopbackServer::refusedUrl("/sponsors.json")},
        {"a relative address", "sponsors.json"},
    };
    int n = 0;
    for (const auto& [what, address] : cases) {
        SCOPED_TRACE(what);
        // A strip from the element before goes.
        announceWithSponsors("Med sponsorer " + std::to_string(++n), sponsorFeed(3));
        ASSERT_FALSE(outlet<platform::View>("sponsorWrapperView")->isHidden());
        const std::string title = "Uten sponsorer " + std::to_string(n);
        if (what == "an empty list") {
            announceWithSponsors(title, "[]");
        } else if (what == "an object") {
            announceWithSponsors(title, R"({"name": "Sponsor"})");
        } else {
            announceWithSponsorUrl(title, address);
        }
        EXPECT_TRUE(outlet<platform::View>("sponsorWrapperView")->isHidden());
        EXPECT_EQ(constraint("sponsorWrapperHeight")->constant(), 0);
        EXPECT_TRUE(page->sponsorsStrip().sponsors().empty());
        // At the default width: 390 for the artwork plus 70 for the two lines, with no strip.
        EXPECT_EQ(constraint("contentWrapperHeight")->constant(), 390 + 70);
    }

    // An element without a sponsor address, or with an empty one, shows at once without a strip.
    for (const std::optional<std::string>& address : {std::optional<std::string>(), std::optional<std::string>("")}) {
        announceWithSponsors("Med sponsorer igjen " + std::to_string(++n), sponsorFeed(3));
        auto made = element("Uten adresse " + std::to_string(n), "Sigrid Aune");
        made.sponsorUrl = address;
        announce(made);
        EXPECT_EQ(outlet<platform::View>("contentWrapper")->alpha(), 1);
        EXPECT_TRUE(outlet<platform::View>("sponsorWrapperView")->isHidden());
    }
}

TEST_F(NowPlayingSponsorsTest, TappingALogoOpensThatSponsorsLinkOnly) {
    announceWithSponsors("Kveldssol", sponsorFeed(3));
    // Laying out first makes the collection create its cells, so logoCell(1) is not null.
    page->view()->layoutIfNeeded();
    auto second = std::dynamic_pointer_cast<SponsorCell>(logoCell(1));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->sponsor);
    EXPECT_EQ(second->sponsor->url, "https://vemora.no/sponsors/2");

    tap(*second);
    sim.advance(1);
    ASSERT_TRUE(browser());
    EXPECT_EQ(browser()->url().absoluteString(), "https://vemora.no/sponsors/2")
        << "neither the first sponsor's link nor the element's page";
    EXPECT_TRUE(vemora::AppState::shared().isShowingWebView());
    // One logged "already presenting" would mean the tap tried to open a second page.
    EXPECT_EQ(quiet.text().find("already presenting"), std::string::npos) << "one tap, one page to open";
    browser()->close();
    sim.advance(1);
    EXPECT_FALSE(vemora::AppState::shared().isShowingWebView());

    // A tap beside the strip is a tap on the content: the element's page.
    tap(*outlet<platform::View>("contentWrapper"), Point{20, 20});
    sim.advance(1);
    ASSERT_TRUE(browser());
    EXPECT_EQ(browser()->url().absoluteString(), "https://vemora.no/musikk/Kveldssol");
}

TEST_F(NowPlayingSponsorsTest, LogosLoadAtTheLogoHeight) {
    server.serve("/logos/1.png", 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    server.serve("/logos/2.png", 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    std::string feed = sponsorFeed(2);
    for (std::size_t at; (at = feed.find("http://127.0.0.1:1")) != std::string::npos;) {
        feed.replace(at, 18, server.url(""));
    }
    announceWithSponsors("Kveldssol", feed);
    page->view()->layoutIfNeeded();
    // Logos load asynchronously; this waits until both cells hold an image.
    ASSERT_TRUE(sim.waitUntil([this] {
        for (std::size_t i = 0; i < 2; ++i) {
            auto cell = std::dynamic_pointer_cast<SponsorCell>(logoCell(i));
            if (!cell || !cell->sponsorLogo->image()) return false;
        }
        return true;
    }));
    for (const auto& request : server.requests()) {
        if (request.path.starts_with("/logos/")) {
            // Each logo request asks for the logo height in pixels through the "h" query.
            EXPECT_EQ(request.query, "h=" + std::to_string(vemora::logoImagePixelSize())) << request.path;
        }
    }
    auto cell = std::dynamic_pointer_cast<SponsorCell>(logoCell(0));
    // The first cell is 35 × 17 points.
    EXPECT_EQ(cell->frame().size, (platform::Size{35, 17}));
    EXPECT_EQ(cell->sponsorLogo->contentMode(), platform::ContentMode::AspectFit);
}

TEST_F(NowPlayingSponsorsTest, TheFavouriteButtonTogglesTheCurrentChannel) {
    // Channel 42 starts as a favourite. The "setNowPlayingFavorite" post then gives the selected
    // image.
    favouriteCurrentChannel();
    sim.drain();
    auto image = [this] {
        return outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")->image(platform::ControlState::Normal);
    };

    post("setNowPlayingFavorite");
    EXPECT_TRUE(sameImage(image(), Image::named("favoriteSelected")));

    const auto feedback = platform::SelectionFeedbackGenerator::selectionChangeCount();
    tap(*outlet<vemora::NowPlayingFavoriteButton>("favoriteButton"));
    EXPECT_FALSE(vemora::FavoriteManager::shared().isFavorite(42, vemora::FavoriteGroup::channel));
    EXPECT_TRUE(sameImage(image(), Image::named("favorite"))) << "after the store's \"setNowPlayingFavorite\"";
    // Each tap on the button counts one selection tick, whether or not it changes a favourite.
    EXPECT_EQ(platform::SelectionFeedbackGenerator::selectionChangeCount(), feedback + 1);

    tap(*outlet<vemora::NowPlayingFavoriteButton>("favoriteButton"));
    EXPECT_TRUE(vemora::FavoriteManager::shared().isFavorite(42, vemora::FavoriteGroup::channel));
    EXPECT_TRUE(sameImage(image(), Image::named("favoriteSelected")));

    // Showing the page's tab refreshes the image; another page's tab does not.
    page->setTab(std::nullopt, 1);
    outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")->setImage(nullptr);
    post("updateView", {{"tabIndex", 0}});
    EXPECT_FALSE(image());
    post("updateView", {{"tabIndex", 1}});
    EXPECT_TRUE(sameImage(image(), Image::named("favoriteSelected")));

    // Without a current channel a tap changes no favourite: the plain image, the tick.
    vemora::ChannelManager::shared().setCurrentChannel(-1);
    sim.drain();
    tap(*outlet<vemora::NowPlayingFavoriteButton>("favoriteButton"));
    EXPECT_TRUE(sameImage(image(), Image::named("favorite")));
    EXPECT_TRUE(vemora::FavoriteManager::shared().isFavorite(42, vemora::FavoriteGroup::channel));
    EXPECT_EQ(platform::SelectionFeedbackGenerator::selectionChangeCount(), feedback + 3);
}

TEST_F(NowPlayingSponsorsTest, TheFavouriteButtonTakesTouchesTwentyPointsAroundIt) {
    const auto& button = *outlet<vemora::NowPlayingFavoriteButton>("favoriteButton");
    const double w = button.bounds().width(), h = button.bounds().height();
    struct Case {
        Point at;  // in the button's coordinates
        bool hits;
    };
    // The cases put the touch margin at 20 points: −15, h + 19.9 and the corner (−20, −20) hit,
    // while −25, h + 25, w + 20.5 and (−21, −21) miss.
    const std::vector<Case> cases = {
        {{w / 2, h / 2}, true},   {{-15, h / 2}, true},   {{w + 15, h / 2}, true}, {{w / 2, -15}, true},
        {{w / 2, h + 19.9}, true}, {{-20, -20}, true},     {{-25, h / 2}, false},   {{w / 2, h + 25}, false},
        {{w + 20.5, h / 2}, false}, {{-21, -21}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
        EXPECT_EQ(button.pointInside(c.at), c.hits);
        // The window finds the button there too (the left and the top side, away from its neighbours).
        if (c.at.x <= w && c.at.y >= -20) {
            const auto hit = window->hitTest(button.convertTo(c.at, nullptr));
            EXPECT_EQ(hit && (hit.get() == &button || hit->isDescendantOf(button)), c.hits);
        }
    }
}
