// The sponsor logo cell: its logo from the cache, and its taps reported once to its delegate with the sponsor of
// the latest configuration.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "ui/ImageLoader.h"
#include "ui/SponsorCell.h"
#include "support/TestServices.h"

using vemora::Sponsor;
using vemora::SponsorCell;

namespace {

// Records every report together with the cell that sent it, so tests can check both the sender and
// the link.
struct Taps : vemora::SponsorCellTappedDelegate {
    void SponsorCellTapped(SponsorCell& cell, const std::string& url) override { reports.push_back({&cell, url}); }
    std::vector<std::pair<SponsorCell*, std::string>> reports;
};

// The logo address is built from the name, so the logo test can store a cache entry under exactly
// the address that configureCell looks up.
Sponsor sponsor(const std::string& name) {
    return {name, "https://vemora.no/sponsors/" + name, "http://127.0.0.1:1/logos/" + name + ".png", std::nullopt};
}

class SponsorCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logo is read from the shared cache, so the cache is emptied before and after each
        // test.
        vemora::ImageCaches::shared().images.removeAllObjects();
        // The cell is 35 x 17, and the logo test expects the logo's frame to fill exactly these
        // bounds.
        cell->setFrame({40, 40, 35, 17});
        window->addSubview(cell);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override { vemora::ImageCaches::shared().images.removeAllObjects(); }

    // The cell's center is converted into window coordinates (nullptr as the target), and a touch
    // down and up is sent there. Draining then runs whatever the tap queued.
    void tap() {
        const auto at = cell->convertTo(cell->bounds().center(), nullptr);
        window->sendTouch(platform::TouchPhase::Began, at);
        window->sendTouch(platform::TouchPhase::Ended, at);
        sim.drain();
    }

    testing_support::Simulation sim;
    testing_support::LogCapture quiet;
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
    std::shared_ptr<SponsorCell> cell = std::make_shared<SponsorCell>();
    std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

}  // namespace

// The reused-cell half checks that configureCell replaces the sponsor the tap reports rather than
// adding a second handler.
TEST_F(SponsorCellTest, ATapReportsTheLatestSponsorOnceAlsoOnAReusedCell) {
    cell->delegate = taps;
    cell->configureCell(sponsor("fjordkraft"), vemora::screenImageLoader(testing_support::screenServices()));
    tap();
    ASSERT_EQ(taps->reports.size(), 1u);
    EXPECT_EQ(taps->reports[0].first, cell.get());
    EXPECT_EQ(taps->reports[0].second, "https://vemora.no/sponsors/fjordkraft");

    // Reused for another sponsor: one report, with the new sponsor's link.
    taps->reports.clear();
    cell->configureCell(sponsor("bakeriet"), vemora::screenImageLoader(testing_support::screenServices()));
    // Configuring the cell again leaves a single recognizer, so one tap gives one report.
    EXPECT_EQ(cell->sponsorLogoWrapperView->gestureRecognizers().size(), 1u);
    tap();
    ASSERT_EQ(taps->reports.size(), 1u);
    EXPECT_EQ(taps->reports[0].second, "https://vemora.no/sponsors/bakeriet");
}

TEST_F(SponsorCellTest, WithoutADelegateOrASponsorATapDoesNothing) {
    cell->configureCell(sponsor("fjordkraft"), vemora::screenImageLoader(testing_support::screenServices()));
    tap();  // no delegate: nothing to hear it, nothing breaks

    {
        // This delegate's only owner leaves scope at the closing brace, and the tap after it must
        // report nothing and not fail.
        auto gone = std::make_shared<Taps>();
        cell->delegate = gone;
    }
    tap();

    // A cell that was never configured has no sponsor, so calling its handler directly with a
    // delegate set must report nothing.
    auto fresh = std::make_shared<SponsorCell>();
    fresh->delegate = taps;
    fresh->tapHandler();
    EXPECT_TRUE(taps->reports.empty());
}

// The logo is put in the cache under the sponsor's logo address before configuring, so it can be
// shown without any request.
TEST_F(SponsorCellTest, TheLogoComesFromTheCacheByItsAddressAndIsClearedForTheNext) {
    const auto logo = std::make_shared<platform::Image>(4, 2, 1.0, std::vector<std::uint32_t>(8, 0xFF112233));
    vemora::ImageCaches::shared().images.setObject(logo, "http://127.0.0.1:1/logos/fjordkraft.png");
    // The content mode is set to something else first, so the AspectFit check below shows that
    // configureCell sets it.
    cell->sponsorLogo->setContentMode(platform::ContentMode::ScaleToFill);

    cell->configureCell(sponsor("fjordkraft"), vemora::screenImageLoader(testing_support::screenServices()));
    EXPECT_EQ(cell->sponsorLogo->image(), logo) << "at once, without a request";
    EXPECT_EQ(cell->sponsorLogo->contentMode(), platform::ContentMode::AspectFit);
    EXPECT_EQ(cell->sponsorLogo->frame(), (platform::Rect{0, 0, 35, 17}));

    // The next sponsor's logo is not in the cache: the old logo is gone while the new one loads.
    cell->configureCell(sponsor("bakeriet"), vemora::screenImageLoader(testing_support::screenServices()));
    // The next address is not in the cache, so the view is emptied instead of keeping the previous
    // sponsor's logo.
    EXPECT_FALSE(cell->sponsorLogo->image());
}
