// Car mode turning with the device over the screens as the program builds them: the window turns to landscape
// under car mode and its picker, car mode lays itself out for the new size, the upright root screens stay
// upright, and the exit brings everything back upright.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/ProgramScreensFixture.h"
#include "carmode/CarmodeChannelsCV.h"
#include "carmode/CarmodeVC.h"
#include "cloud/FavoriteManager.h"
#include "feeds/UserSetting.h"
#include "location/LocationService.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "support/TestServices.h"
#include "CarmodeTesting.h"

using namespace platform;
using carmode_testing::constraint;
using carmode_testing::outlet;

namespace {

class CarmodeTurning : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        start(false);
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        carmode.reset();
        closeScreens();
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        Screen::main().setLandscape(false);
        Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
        vemora::FavoriteManager::shared().setFavorites(std::nullopt);
        vemora::SettingsManager::shared().setUserSettings({});
        ProgramScreensFixture::TearDown();
    }

    // Car mode from the top bar, as its button opens it with permission while in use.
    void open() {
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
        vemora::notificationCenter().post("OpenCarmodeNotification");
        simulation.advance(1.0);
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        ASSERT_TRUE(navigation);
        carmode = std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController());
        ASSERT_TRUE(carmode);
    }

    std::shared_ptr<vemora::CarmodeVC> carmode;
};

TEST_F(CarmodeTurning, TheWindowTurnsUnderCarModeAndTheRootScreensStayUpright) {
    // The root screens stand only upright: turning the device leaves them so.
    Device::turn(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(main->view()->frame().size, (Size{390, 844}));

    // Car mode opens in the device's orientation, at the turned size.
    open();
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_FALSE(carmode->isPortrait());
    EXPECT_EQ(carmode->view()->frame().size, (Size{844, 390}));
    Device::turn(DeviceOrientation::Portrait);
    ASSERT_TRUE(carmode->isPortrait());

    // By the time car mode hears of the turn, it has the new size and is laid out at it.
    std::optional<bool> portraitWhenTold;
    std::optional<double> wrapperWidthWhenTold;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        deviceOrientationDidChangeNotification, nullptr, nullptr, [&](const auto&) {
            portraitWhenTold = carmode->isPortrait();
            wrapperWidthWhenTold = outlet<platform::View>(*carmode, "mainMenuButtonsWrapper")->frame().width();
        });
    Device::turn(DeviceOrientation::LandscapeRight);
    NotificationCenter::defaultCenter().removeObserver(token);
    simulation.drain();
    EXPECT_EQ(portraitWhenTold, std::optional(false));
    EXPECT_EQ(wrapperWidthWhenTold, std::optional(844.0));
    EXPECT_EQ(Screen::main().bounds(), (Size{844, 390}));
    EXPECT_EQ(outlet<platform::View>(*carmode, "mainWrapper")->frame().height(), 145);
    EXPECT_EQ(outlet<platform::View>(*carmode, "mainWrapper")->frame().maxY(), 390);
    const double w = outlet<platform::View>(*carmode, "channelsButton")->frame().width();
    EXPECT_EQ(constraint(*carmode, "channelsButtonLeadingConstraint")->constant(), (844 - 4 * w) / 2 + 2);
    EXPECT_EQ(outlet<platform::View>(*carmode, "exitButton")->frame().maxX(), (844 + 4 * w) / 2 + 2) << "the row is centred in landscape";
    EXPECT_FALSE(outlet<platform::View>(*carmode, "shadow")->isHidden());

    // Upside down is allowed here; flat keeps the interface.
    Device::turn(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_TRUE(carmode->isPortrait());
    Device::turn(DeviceOrientation::LandscapeLeft);
    Device::turn(DeviceOrientation::FaceUp);
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(main->view()->frame().size, (Size{390, 844})) << "the covered root screen was never turned";

    // The exit turns the device upright before car mode goes; the root screen comes back upright.
    carmode->exitTapHandler();
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(Device::orientation(), DeviceOrientation::Portrait);
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), main);
    EXPECT_EQ(main->view()->frame().size, (Size{390, 844}));
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
}

TEST_F(CarmodeTurning, ThePickerTurnsToLandscapeButNotUpsideDown) {
    vemora::Favorite one;
    one.id = 1;
    one.name = "En";
    one.group = vemora::FavoriteGroup::channel;
    vemora::FavoriteManager::shared().setFavorites(std::vector<vemora::Favorite>{one, one, one});
    open();
    carmode->channelsTapHandler();
    simulation.advance(1.0);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
    ASSERT_TRUE(navigation);
    auto picker = std::dynamic_pointer_cast<vemora::CarmodeChannelsCV>(navigation->topViewController());
    ASSERT_TRUE(picker);

    Device::turn(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(window->bounds().size, (Size{844, 390}));
    EXPECT_EQ(picker->view()->frame().size, (Size{844, 390}));
    EXPECT_EQ(carmode->view()->frame().size, (Size{844, 390})) << "car mode below turns with it";
    EXPECT_EQ(constraint(*picker, "navbarTopConstraint")->constant(), 10);
    // Landscape tiles: half the list's height square, laid out in the turned list.
    simulation.drain();
    const double half = 0.5 * outlet<platform::CollectionView>(*picker, "channelsList")->frame().height();
    EXPECT_EQ(outlet<platform::CollectionView>(*picker, "channelsList")->frame().width(), 844);
    EXPECT_EQ(outlet<platform::CollectionView>(*picker, "channelsList")->frameForItem(IndexPath::forRow(0)).size, (Size{half, half}));

    Device::turn(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(window->bounds().size, (Size{844, 390})) << "the picker does not stand upside down";
    EXPECT_EQ(constraint(*picker, "navbarTopConstraint")->constant(), 10);

    picker->closeButtonTapped();
    simulation.advance(1.0);
    EXPECT_EQ(window->bounds().size, (Size{390, 844})) << "car mode alone follows the device upside down";
    carmode->exitTapHandler();
    simulation.advance(1.0);
    EXPECT_EQ(window->bounds().size, (Size{390, 844}));
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
}

}  // namespace

namespace {

// The width `text` takes on one line in `font`.
double lineWidth(const std::string& text, const Font& font) {
    return TextMeasurer::current()
        .measure(AttributedText(text), font, {kUnlimitedTextExtent, kUnlimitedTextExtent}, 1, LineBreakMode::Clipping)
        .width;
}

TEST_F(CarmodeTurning, ThePickerShowsEveryDemoChannelNameWholeOnCentredTilesInBothOrientations) {
    PangoTextMeasurer::installAsCurrent();
    const auto feed = parseJson(demoFeed("channels.json"));
    ASSERT_TRUE(feed);
    std::vector<vemora::Favorite> favourites;
    std::function<void(const std::vector<vemora::Channel>&)> add = [&](const std::vector<vemora::Channel>& list) {
        for (const auto& channel : list) {
            if (!channel.isGroup) favourites.push_back({channel.id, channel.name, std::nullopt, vemora::FavoriteGroup::channel});
            if (channel.channels) add(*channel.channels);
        }
    };
    add(vemora::Channel::list(*feed));
    ASSERT_GE(favourites.size(), 8u) << "enough to narrow the tiles";
    vemora::FavoriteManager::shared().setFavorites(favourites);
    open();
    carmode->channelsTapHandler();
    simulation.advance(1.0);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
    ASSERT_TRUE(navigation);
    auto picker = std::dynamic_pointer_cast<vemora::CarmodeChannelsCV>(navigation->topViewController());
    ASSERT_TRUE(picker);

    for (const auto orientation : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        SCOPED_TRACE(static_cast<int>(orientation));
        Device::turn(orientation);
        simulation.drain();
        window->layoutIfNeeded();
        auto& list = *outlet<platform::CollectionView>(*picker, "channelsList");
        // The lines of tiles stand in the middle: as much room left of the first as right of the last.
        double left = list.bounds().width();
        double right = 0;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < list.numberOfItems(0); ++i) {
            const auto frame = list.frameForItem(IndexPath::forRow(i));
            left = std::min(left, frame.minX());
            right = std::max(right, frame.maxX());
            // Scrolled to, as a driver would.
            const double lowest = std::max(0.0, list.contentSize().height - list.bounds().height());
            list.setContentOffset({0, std::clamp(frame.minY(), 0.0, lowest)});
            list.layoutIfNeeded();
            auto cell = std::dynamic_pointer_cast<vemora::CarmodeChannelCell>(list.cellForItem(IndexPath::forRow(i)));
            ASSERT_TRUE(cell) << i;
            cell->layoutIfNeeded();
            const auto& name = *cell->channelNameLabel;
            SCOPED_TRACE(name.text());
            EXPECT_LE(lineWidth(name.text(), name.font()), name.bounds().width() + 0.5) << "cut";
            const auto inTile = name.convertTo(name.bounds(), cell.get());
            EXPECT_GE(inTile.minX(), 0);
            EXPECT_LE(inTile.maxX(), cell->bounds().width());
            EXPECT_LE(inTile.maxY() + 4, cell->bounds().height()) << "clear of the tile's foot";
            ++seen;
        }
        EXPECT_EQ(seen, favourites.size());
        EXPECT_NEAR(left, list.bounds().width() - right, 1.0);
    }
    Device::turn(DeviceOrientation::Portrait);
    TextMeasurer::install(nullptr);
}

}  // namespace
