// The logos of the side menu's lists and of its favourites grid in the screens as the program builds them, from
// a slow image server: a logo that comes after its row or item was given to another channel or podcast never
// shows there.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcessValues.h"
#include "cloud/FavoriteManager.h"
#include "images/ImageCache.h"
#include "menu/FavoriteCell.h"
#include "menu/SidebarContentCell.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "shell/ProgramScreensFixture.h"
#include "support/FakePlayers.h"
#include "support/ProcessAnalytics.h"
#include "support/Fixtures.h"
#include "ui/ImageLoader.h"

[[maybe_unused]] static auto* const menuLogoAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

using vemora::FavoriteCell;
using vemora::FavoriteGroup;
using vemora::SidebarContentCell;

namespace {

// The late logo is 16 pixels wide, every other logo 32.
constexpr int kLateLogoWidth = 16;

// Every view of type T under `view`, depth first.
template <class T>
void collect(const std::shared_ptr<platform::View>& view, std::vector<std::shared_ptr<T>>& found) {
    if (auto typed = std::dynamic_pointer_cast<T>(view)) found.push_back(typed);
    for (const auto& subview : view->subviews()) collect(subview, found);
}

class MenuLogoScreens : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, true);
        platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerVersionKey, 7.0);
        serveDemoFeeds();
        const auto other = testing_support::fixtureBytes("images/quadrants.jpg");
        for (const char* podcast : {"100", "101", "102", "103", "200", "201", "202"}) {
            server.serve(std::string("/images/podcasts/") + podcast + ".jpg", 200, other, "image/jpeg");
        }
        for (const char* channel : {"vemora", "vemora-pop", "vemora-klassisk", "vemora-lokal", "vemora-nyheter"}) {
            server.serve(std::string("/images/channels/") + channel + "-secondary.png", 200, other, "image/jpeg");
        }
    }

    void TearDown() override {
        ListenerStartFixture::TearDown();
        testing_support::ProcessAnalytics::shared().deliver(simulation);
    }

    void startApp() {
        start();
        ASSERT_TRUE(settle([&] { return content->appIsReady() && !splash(); }));
        simulation.advance(1.0);
    }

    // The logo of `path` comes only when the test lets it: the slow server.
    void holdLogo(const std::string& path) { server.hold(path, 200, testing_support::fixtureBytes("images/halves.png"), "image/png"); }

    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
        return count;
    }
    // Once the logo of `path` arrived on the main queue (the loader keeps it before it shows it).
    bool logoArrived(const std::string& path) const {
        const auto address = vemora::imageRequestURL(server.url(path), std::nullopt, vemora::logoImagePixelSize());
        return testing_support::screenServices()->imageCaches().images.object(address) != nullptr;
    }

    template <class Cell>
    std::vector<std::shared_ptr<Cell>> cellsOnScreen() {
        window->layoutIfNeeded();
        std::vector<std::shared_ptr<Cell>> found;
        collect(main->view(), found);
        return found;
    }

    static bool showsLateLogo(const platform::Button& logo) {
        const auto image = logo.currentImage();
        return image && image->pixelWidth() == kLateLogoWidth;
    }

    testing_support::FakePlayers players;
};

}  // namespace

TEST_F(MenuLogoScreens, ALateLogoInThePodcastListShowsOnlyOnItsOwnRow) {
    const std::string late = "/images/podcasts/202.jpg";  // "Sport i helga", the list's last row
    holdLogo(late);
    startApp();
    ASSERT_EQ(automate("tap menuButton"), "ok");
    ASSERT_EQ(automate("tap Alle podcaster"), "ok");
    ASSERT_TRUE(settle([&] { return requestsFor(late) == 1; }));

    // A star tapped: the list is shown again, its rows taken for other podcasts, and asks for the late logo again.
    ASSERT_EQ(automate("tap star Morgenpraten"), "ok");
    ASSERT_TRUE(settle([&] { return requestsFor(late) == 2; }));

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto rows = cellsOnScreen<SidebarContentCell>();
        ASSERT_EQ(rows.size(), 4u);
        for (const auto& row : rows) {
            const bool own = row->podcast && row->podcast->title == "Sport i helga";
            EXPECT_FALSE(!own && showsLateLogo(*row->imageButton))
                << "\"" << row->nameLabel->text() << "\" shows the logo of \"Sport i helga\"";
        }
    };
    // The answer to the first request, for the row as it was.
    server.answerHeldOne(late);
    ASSERT_TRUE(settle([&] { return logoArrived(late); }));
    simulation.advance(1.0);
    check("the first answer");

    // The answer to the second: on its own row.
    server.answerHeld(late);
    const auto ownRow = [&] {
        for (const auto& row : cellsOnScreen<SidebarContentCell>()) {
            if (row->podcast && row->podcast->title == "Sport i helga") return row;
        }
        return std::shared_ptr<SidebarContentCell>();
    };
    ASSERT_TRUE(settle([&] { return ownRow() && showsLateLogo(*ownRow()->imageButton); }));
    check("the second answer");
}

TEST_F(MenuLogoScreens, ALateLogoOfAFavouriteRemovedMeanwhileShowsOnNoOtherItemOfTheGrid) {
    const std::string late = "/images/podcasts/201.jpg";  // "Musikkquiz"
    holdLogo(late);
    startApp();
    auto& favourites = testing_support::screenServices()->favorites();
    // Three favourite podcasts, the grid's newest first: "Musikkquiz" in the middle. The grid, laid out beside
    // the closed menu, asks for their logos at once...
    for (const std::int64_t podcast : {200, 201, 202}) favourites.add(podcast, FavoriteGroup::podcast);
    ASSERT_TRUE(settle([&] { return requestsFor(late) == 1; }));

    // ...and again when the menu opens, which reloads it: two requests for the late logo, both held.
    ASSERT_EQ(automate("tap menuButton"), "ok");
    ASSERT_TRUE(settle([&] { return requestsFor(late) == 2; }));
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& item : cellsOnScreen<FavoriteCell>()) shown.push_back(item->favoriteNameLabel->text());
        return shown;
    };
    ASSERT_EQ(names(), (std::vector<std::string>{"Sport i helga", "Musikkquiz", "Morgenpraten"}));

    // "Musikkquiz" leaves the favourites before its logo comes: the grid shows the two others, one of them in
    // the item that showed "Musikkquiz".
    favourites.remove(201, FavoriteGroup::podcast);
    simulation.advance(1.0);
    ASSERT_EQ(names(), (std::vector<std::string>{"Sport i helga", "Morgenpraten"}));

    // Each answer in turn, the logo taken out of the cache in between so that the second one's arrival shows.
    const auto address = vemora::imageRequestURL(server.url(late), std::nullopt, vemora::logoImagePixelSize());
    for (const char* answer : {"the first answer", "the second answer"}) {
        SCOPED_TRACE(answer);
        testing_support::screenServices()->imageCaches().images.removeObject(address);
        server.answerHeldOne(late);
        ASSERT_TRUE(settle([&] { return logoArrived(late); }));
        simulation.advance(1.0);
        for (const auto& item : cellsOnScreen<FavoriteCell>()) {
            EXPECT_FALSE(showsLateLogo(*item->logoButton))
                << "\"" << item->favoriteNameLabel->text() << "\" shows the logo of \"Musikkquiz\"";
        }
    }
    EXPECT_EQ(requestsFor(late), 2u);
}
