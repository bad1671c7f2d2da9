// The favourite-channel picker of car mode, presented from car mode's channels button over the content: the tiles,
// their sizes by orientation, and what a choice asks of the content.

#include <gtest/gtest.h>

#include "carmode/CarmodeChannelsCV.h"
#include "carmode/CarmodeVC.h"
#include "cloud/FavoriteManager.h"
#include "location/LocationService.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "support/TestServices.h"
#include "ui/ImageLoader.h"
#include "shell/TopBarFixture.h"
#include "CarmodeTesting.h"

namespace {

using carmode_testing::constraint;
using carmode_testing::outlet;
using platform::Device;
using platform::DeviceOrientation;
using platform::NavigationController;
using vemora::CarmodeChannelsCV;
using vemora::CarmodeVC;
using vemora::Favorite;
using vemora::FavoriteGroup;

// Opens car mode and then its channel picker over the top bar fixture's content. TearDown drops
// the picker, restores orientation and clears the shared favourites, so no case sees another's
// list.
class CarmodeChannels : public shell_testing::TopBarFixture {
protected:
    void TearDown() override {
        picker.reset();
        Device::setOrientationForTesting(std::nullopt);
        vemora::FavoriteManager::shared().setFavorites(std::nullopt);
        shell_testing::TopBarFixture::TearDown();
    }

    // Builds a favourite of the given group; the tests expect only the channel group to become a
    // tile.
    static Favorite favorite(std::int64_t id, std::string name, FavoriteGroup group = FavoriteGroup::channel) {
        Favorite made;
        made.id = id;
        made.name = std::move(name);
        made.group = group;
        return made;
    }

    // Car mode open, then the picker from its channels button.
    void openPicker(std::vector<Favorite> favorites) {
        // The favourites are stored before car mode opens, so the picker builds its list from
        // them.
        vemora::FavoriteManager::shared().setFavorites(std::move(favorites));
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedWhenInUse);
        vemora::notificationCenter().post("OpenCarmodeNotification");
        simulation.advance(1.0);
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topScreen());
        ASSERT_TRUE(navigation);
        carmode = std::dynamic_pointer_cast<CarmodeVC>(navigation->topViewController());
        ASSERT_TRUE(carmode);
        // The channels button's handler presents the picker, and one second lets it come on screen
        // before topScreen() is read.
        carmode->channelsTapHandler();
        simulation.advance(1.0);
        auto pickerNavigation = std::dynamic_pointer_cast<NavigationController>(topScreen());
        ASSERT_TRUE(pickerNavigation) << "the picker comes in a navigation controller";
        picker = std::dynamic_pointer_cast<CarmodeChannelsCV>(pickerNavigation->topViewController());
        ASSERT_TRUE(picker);
        // Posts made while opening are dropped, so later setChannel checks see only what the
        // choice posted.
        clearPosts();
    }

    // Reads each cell of section 0 in order; "?" marks a row whose cell is not a
    // CarmodeChannelCell, so the comparison fails visibly.
    std::vector<std::string> tileNames() {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < outlet<platform::CollectionView>(*picker, "channelsList")->numberOfItems(0); ++i) {
            auto cell = std::dynamic_pointer_cast<vemora::CarmodeChannelCell>(
                outlet<platform::CollectionView>(*picker, "channelsList")->cellForItem(platform::IndexPath::forRow(i)));
            names.push_back(cell ? cell->channelNameLabel->text() : "?");
        }
        return names;
    }

    // Follows presentedViewController from content down to the last presented screen: car mode's
    // navigation controller, or the picker's above it.
    std::shared_ptr<platform::ViewController> topScreen() const {
        std::shared_ptr<platform::ViewController> top = content;
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }

    // Set in openPicker; read by tests to leave car mode between cases.
    std::shared_ptr<CarmodeVC> carmode;
    std::shared_ptr<CarmodeChannelsCV> picker;
};

// The podcast favourite is left out while both channel favourites are listed. 25 is the bar offset
// in portrait, and the navigation bar has no height.
TEST_F(CarmodeChannels, ListsTheChannelFavouritesOnlyOverCarMode) {
    openPicker({favorite(1, "En"), favorite(12, "Podkast", FavoriteGroup::podcast), favorite(99, "Ukjent")});
    EXPECT_EQ(tileNames(), (std::vector<std::string>{"En", "Ukjent"}));
    EXPECT_TRUE(vemora::AppState::shared().carmodeIsActive()) << "car mode stays on screen below";
    EXPECT_EQ(outlet<platform::Label>(*picker, "favoritesLabel")->text(), "Favorittkanaler");
    EXPECT_EQ(constraint(*picker, "navbarTopConstraint")->constant(), 25);
    EXPECT_EQ(picker->navigationController()->navigationBar()->frame().height(), 0);

    // Close takes the picker away and leaves car mode on top without asking the content to switch
    // channel.
    outlet<platform::Button>(*picker, "closeButton")->sendActions(platform::ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    EXPECT_EQ(std::dynamic_pointer_cast<NavigationController>(topScreen())->topViewController(), carmode);
    EXPECT_TRUE(postedNames({"setChannel"}).empty());
}

TEST_F(CarmodeChannels, TilesAreHalfTheWidthAndNarrowerWithTheShadowWhenTheyReachBeyondTheList) {
    // Tiles are half the screen's width square; once n of them in two columns reach beyond the list, they are
    // 0.9 of that wide and the shadow shows at the list's foot.
    const double half = 0.5 * platform::Screen::main().bounds().width;
    // With 0 tiles only the hidden shadow is checked; with 2, 5 and 12, whether the tiles reach
    // beyond the list depends on the list's height on this screen.
    for (const std::size_t count : {std::size_t{0}, std::size_t{2}, std::size_t{5}, std::size_t{12}}) {
        SCOPED_TRACE(count);
        std::vector<Favorite> favorites;
        for (std::size_t i = 0; i < count; ++i) favorites.push_back(favorite(static_cast<std::int64_t>(i + 1), "K" + std::to_string(i)));
        openPicker(favorites);
        const double list = outlet<platform::CollectionView>(*picker, "channelsList")->frame().height();
        // The rule the picker keeps: tiles reach beyond the list when count times tile height over
        // list height exceeds 2. With half 187.5 and a list 600 high, 12 tiles give 3.75 and
        // narrow to 168.75, while 2 give 0.625 and stay 187.5 wide.
        const bool reaches = half * static_cast<double>(count) / list > 2.0;
        if (count == 0) {
            EXPECT_TRUE(outlet<platform::View>(*picker, "dropShadow")->isHidden());
        } else {
            const auto size = picker->sizeForItem(*outlet<platform::CollectionView>(*picker, "channelsList"),
                                                  *std::dynamic_pointer_cast<platform::CollectionViewFlowLayout>(
                                                      outlet<platform::CollectionView>(*picker, "channelsList")->collectionViewLayout()),
                                                  platform::IndexPath::forRow(0));
            EXPECT_EQ(size.width, reaches ? 0.9 * half : half);
            EXPECT_EQ(size.height, half);
            EXPECT_EQ(outlet<platform::View>(*picker, "dropShadow")->isHidden(), !reaches);
            // The layout places the first item at the size the delegate gives, so the two never
            // disagree.
            EXPECT_EQ(outlet<platform::CollectionView>(*picker, "channelsList")->frameForItem(platform::IndexPath::forRow(0)).size, size);
        }
        // The picker is closed and car mode left, so the next count opens both afresh.
        picker->closeButtonTapped();
        carmode->exitTapHandler();
        simulation.advance(1.0);
    }
}

// Channel 1 is stored with a single stream. The cases set whether it plays and which favourite is
// chosen, and only re-choosing the channel that plays asks for no switch.
TEST_F(CarmodeChannels, AChoiceSwitchesTheChannelUnlessItAlreadyPlays) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    struct Case {
        const char* name;
        bool playing;
        std::int64_t chosen;
        bool switches;
    };
    for (const auto& c : {Case{"the current channel playing", true, 1, false},
                          Case{"the current channel stopped", false, 1, true},
                          Case{"another channel", true, 2, true},
                          Case{"one the catalogue lacks", false, 99, true}}) {
        SCOPED_TRACE(c.name);
        // playChannelOne leaves channel 1 playing; otherwise the test switches to it and stops the
        // audio, so it is current but not playing.
        if (c.playing) {
            playChannelOne();
        } else {
            switchTo(1);
            vemora::AudioService::shared().stop();
            simulation.drain();
        }
        openPicker({favorite(1, "En"), favorite(2, "To"), favorite(99, "Ukjent")});
        // Rows follow the favourites' order: ids 1, 2 and 99 sit at rows 0, 1 and 2.
        const std::size_t row = c.chosen == 1 ? 0 : c.chosen == 2 ? 1 : 2;
        picker->didSelectItem(*outlet<platform::CollectionView>(*picker, "channelsList"), platform::IndexPath::forRow(row));
        simulation.advance(1.0);
        EXPECT_EQ(std::dynamic_pointer_cast<NavigationController>(topScreen())->topViewController(), carmode)
            << "the picker is gone";
        const auto post = lastPost("setChannel");
        // A switch is one setChannel post carrying the chosen id and autostart true, even for an
        // id the catalogue lacks.
        EXPECT_EQ(post.has_value(), c.switches);
        if (post) {
            EXPECT_EQ(post->notification.userInfo, (platform::Dictionary{{"channelId", c.chosen}, {"autostart", true}}));
        }
        // Car mode is left so the next case can open it again.
        carmode->exitTapHandler();
        simulation.advance(1.0);
    }
}

// 99 is a sentinel: any orientation that rewrote the constraint would show here. Flat, upside down
// and unknown leave it alone, landscape left sets 10 and portrait sets 25.
TEST_F(CarmodeChannels, TurningFlatOrUpsideDownChangesNothingAndLandscapeMovesTheBar) {
    openPicker({favorite(1, "En")});
    constraint(*picker, "navbarTopConstraint")->setConstant(99);
    for (const auto orientation : {DeviceOrientation::FaceUp, DeviceOrientation::FaceDown,
                                   DeviceOrientation::PortraitUpsideDown, DeviceOrientation::Unknown}) {
        Device::turn(orientation);
        EXPECT_EQ(constraint(*picker, "navbarTopConstraint")->constant(), 99);
    }
    Device::turn(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(constraint(*picker, "navbarTopConstraint")->constant(), 10);
    Device::turn(DeviceOrientation::Portrait);
    EXPECT_EQ(constraint(*picker, "navbarTopConstraint")->constant(), 25);
}

TEST_F(CarmodeChannels, OnANarrowScreenFiveTilesFitInTwoColumnsAndSixReachBeyondTheList) {
    // Portrait, a screen 320 wide and a list 400 high: tiles of 160; six of them (ratio 2.4) are 144 wide and
    // the shadow shows, five (ratio 2.0) still fit.
    const auto screen = platform::Screen::main().bounds();
    const auto scale = platform::Screen::main().scale();
    struct Case {
        std::size_t count;
        platform::Size size;
        bool shadow;
    };
    // With 160 tiles over 400, five give 2.0, not above 2, so they keep the full width; six give
    // 2.4 and narrow to 0.9 x 160 = 144, with the height staying 160.
    for (const auto& c : {Case{5, {160, 160}, false}, Case{6, {144, 160}, true}}) {
        SCOPED_TRACE(c.count);
        std::vector<Favorite> favorites;
        for (std::size_t i = 0; i < c.count; ++i) favorites.push_back(favorite(static_cast<std::int64_t>(i + 1), "K"));
        openPicker(favorites);
        // The screen and list are reshaped after the picker has opened; sizeForItem is called
        // afterwards and answers by the new sizes.
        platform::Screen::main().configure({320, 568}, scale);
        outlet<platform::CollectionView>(*picker, "channelsList")->setFrame({0, 85, 320, 400});
        auto& layout = *std::dynamic_pointer_cast<platform::CollectionViewFlowLayout>(outlet<platform::CollectionView>(*picker, "channelsList")->collectionViewLayout());
        EXPECT_EQ(picker->sizeForItem(*outlet<platform::CollectionView>(*picker, "channelsList"), layout, platform::IndexPath::forRow(0)), c.size);
        EXPECT_EQ(outlet<platform::View>(*picker, "dropShadow")->isHidden(), !c.shadow);
        // The real screen is put back before the next case opens.
        platform::Screen::main().configure(screen, scale);
        picker->closeButtonTapped();
        carmode->exitTapHandler();
        simulation.advance(1.0);
    }
}

// The loader looks in the cache under the address with ?w= and the pixel width, which is scale
// times the 160 point tile; a scale of 2 gives ?w=320.
TEST_F(CarmodeChannels, ATilesLogoIsAskedAtThePixelWidthOfTheTile) {
    const std::string url = "http://127.0.0.1:1/logo-7.png";
    const int pixels = static_cast<int>(platform::Screen::main().scale() * 160);
    auto sized = std::make_shared<platform::Image>(2, 2, 1.0, std::vector<std::uint32_t>(4, 0xFF112233));
    vemora::ImageCaches::shared().images.setObject(sized, url + "?w=" + std::to_string(pixels));
    vemora::CarmodeChannelCell cell;
    cell.configure("Sju", url, 160, vemora::screenImageLoader(testing_support::screenServices()));
    EXPECT_EQ(cell.logo->image(), sized) << "the loader found the image under the address with the tile's width";
    EXPECT_EQ(cell.channelNameLabel->text(), "Sju");
    EXPECT_EQ(cell.logoWrapper->layer().cornerRadius(), 8);

    // An image under exactly the address wins; no address clears the logo.
    auto exact = std::make_shared<platform::Image>(2, 2, 1.0, std::vector<std::uint32_t>(4, 0xFF445566));
    // With both keys cached, configuring again uses the image stored under the exact address.
    vemora::ImageCaches::shared().images.setObject(exact, url);
    cell.configure("Sju", url, 160, vemora::screenImageLoader(testing_support::screenServices()));
    EXPECT_EQ(cell.logo->image(), exact);
    // nullopt leaves the logo with no image, whatever the cache holds.
    cell.configure("Sju", std::nullopt, 160, vemora::screenImageLoader(testing_support::screenServices()));
    EXPECT_FALSE(cell.logo->image());
}

}  // namespace
