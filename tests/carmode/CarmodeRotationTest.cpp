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
#include "location/Place.h"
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

    // Car mode, then its channel picker over it.
    void openPicker() {
        ASSERT_NO_FATAL_FAILURE(open());
        carmode->channelsTapHandler();
        simulation.advance(1.0);
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        ASSERT_TRUE(navigation);
        picker = std::dynamic_pointer_cast<vemora::CarmodeChannelsCV>(navigation->topViewController());
        ASSERT_TRUE(picker);
    }

    std::shared_ptr<vemora::CarmodeVC> carmode;
    std::shared_ptr<vemora::CarmodeChannelsCV> picker;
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
    ASSERT_NO_FATAL_FAILURE(openPicker());
    auto picker = this->picker;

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

// Whether the cells shown cover the whole height of `list` that its content reaches, at its offset.
::testing::AssertionResult coversWhatShows(const ScrollView& list, const std::vector<Rect>& cellFrames) {
    const double top = list.contentOffset().y;
    const double foot = std::min(top + list.bounds().height(), list.contentSize().height);
    if (top < -1e-9 || top > std::max(0.0, list.contentSize().height - list.bounds().height()) + 1e-9) {
        return ::testing::AssertionFailure() << "offset " << top << " outside the content of " << list.contentSize().height
                                             << " in " << list.bounds().height();
    }
    double covered = top;
    std::vector<Rect> frames = cellFrames;
    std::sort(frames.begin(), frames.end(), [](const Rect& a, const Rect& b) { return a.minY() < b.minY(); });
    for (const auto& frame : frames) {
        if (frame.minY() > covered + 1e-9) break;
        covered = std::max(covered, frame.maxY());
    }
    if (covered + 1e-9 < foot) {
        return ::testing::AssertionFailure() << "cells cover " << top << " to " << covered << " of " << top << " to " << foot;
    }
    return ::testing::AssertionSuccess();
}

// Ten favourites, the picker scrolled to its foot upright, then turned on its side: the lines of tiles in the
// shorter list fill it from its top, and it scrolls as far as they reach; and the other way round.
TEST_F(CarmodeTurning, APickerScrolledToItsFootShowsItsTilesAfterATurnAndScrollsAgain) {
    std::vector<vemora::Favorite> favourites;
    for (std::int64_t id = 1; id <= 10; ++id) {
        favourites.push_back({id, "Kanal " + std::to_string(id), std::nullopt, vemora::FavoriteGroup::channel});
    }
    vemora::FavoriteManager::shared().setFavorites(favourites);
    ASSERT_NO_FATAL_FAILURE(openPicker());
    auto picker = this->picker;
    auto& list = *outlet<platform::CollectionView>(*picker, "channelsList");
    auto cellFrames = [&] {
        std::vector<Rect> frames;
        for (const auto& cell : list.visibleCells()) frames.push_back(cell->frame());
        return frames;
    };
    const auto settle = [&] {
        simulation.drain();
        window->layoutIfNeeded();
    };

    for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
        SCOPED_TRACE(static_cast<int>(orientation));
        // Upright (or on its side), scrolled by the wheel to the foot.
        Device::turn(orientation == DeviceOrientation::Portrait ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait);
        settle();
        const Point middle = list.convertTo(list.bounds(), nullptr).center();
        if (list.maximumContentOffset().y > 0) {
            EXPECT_TRUE(window->sendScroll(middle, {0, 2000}));
            simulation.advance(1.0);
            EXPECT_EQ(list.contentOffset().y, list.maximumContentOffset().y);
        }

        Device::turn(orientation);
        settle();
        EXPECT_TRUE(coversWhatShows(list, cellFrames()));
        if (orientation == DeviceOrientation::LandscapeLeft) {
            ASSERT_TRUE(list.cellForItem(IndexPath::forRow(9))) << "the last tile shows";
        }
        if (list.maximumContentOffset().y > 0) {
            const Point turnedMiddle = list.convertTo(list.bounds(), nullptr).center();
            // Towards whichever end it has room.
            const double turned = list.contentOffset().y;
            const double dy = turned > 0 ? -300 : 300;
            EXPECT_TRUE(window->sendScroll(turnedMiddle, {0, dy})) << "it scrolls";
            simulation.advance(1.0);
            EXPECT_NE(list.contentOffset().y, turned);
            EXPECT_TRUE(coversWhatShows(list, cellFrames()));
        } else {
            EXPECT_EQ(list.contentOffset().y, 0);
            EXPECT_TRUE(list.cellForItem(IndexPath::forRow(0))) << "every tile shows";
        }
    }
    picker->closeButtonTapped();
    simulation.advance(1.0);
    carmode->exitTapHandler();
    simulation.advance(1.0);
}

// A long history scrolled to its foot on its side, then turned upright: the taller list shows its last rows at
// its foot and the rows above them, none of it blank.
TEST_F(CarmodeTurning, AHistoryScrolledToItsFootOnItsSideShowsItsRowsWhenTurnedUpright) {
    testing_support::freshPlaceHistory();
    for (int i = 1; i <= 20; ++i) {
        vemora::PlaceHistory::shared().addPlace(
            std::make_shared<vemora::Place>("Storgata " + std::to_string(i) + ", 0150 Vemoravik", 59.9 + i * 0.001, 10.7));
    }
    testing_support::freshPlaceHistory();
    Device::turn(DeviceOrientation::LandscapeLeft);
    open();
    carmode->navigationTapHandler();
    simulation.drain();
    window->layoutIfNeeded();
    auto& history = *outlet<platform::TableView>(*carmode, "destinationHistoryList");
    ASSERT_EQ(history.numberOfRows(0), 20u);
    ASSERT_GT(history.maximumContentOffset().y, 0);
    history.setContentOffset({0, history.maximumContentOffset().y});
    simulation.drain();
    auto cellFrames = [&] {
        std::vector<Rect> frames;
        for (const auto& cell : history.visibleCells()) frames.push_back(cell->frame());
        return frames;
    };
    EXPECT_TRUE(coversWhatShows(history, cellFrames()));

    Device::turn(DeviceOrientation::Portrait);
    simulation.drain();
    window->layoutIfNeeded();
    EXPECT_TRUE(coversWhatShows(history, cellFrames()));
    ASSERT_TRUE(history.cellForRow(IndexPath::forRow(19)));
    EXPECT_NEAR(history.cellForRow(IndexPath::forRow(19))->frame().maxY(),
                std::max(history.contentSize().height, history.bounds().height() + history.contentOffset().y), 1e-6);
    carmode->exitTapHandler();
    simulation.advance(1.0);
    testing_support::freshPlaceHistory();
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
    ASSERT_NO_FATAL_FAILURE(openPicker());
    auto picker = this->picker;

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
