// Car mode's destinations and driving over the content container, opened from the top bar as in the app, with the
// maps services stand-in behind the route and the place search: the panel's states and their views, the route
// asked for only with a fix, going and stopping with the map told at the right moments, the driving layout in
// both orientations, the estimates, the re-centre button, and the place search presented over car mode.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"
#include "shell/ProgramScreensFixture.h"
#include "CarmodeTesting.h"
#include "shell/TopBarFixture.h"
#include "carmode/CarmodeMapVC.h"
#include "location/MapServices.h"
#include "carmode/CarmodeVC.h"
#include "location/Place.h"
#include "composition/AppServices.h"
#include "feeds/UserSetting.h"
#include "location/LocationService.h"
#include "location/RouteAnswers.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/maps/HttpPlacesClient.h"
#include "platform/maps/Marker.h"
#include "platform/render/PangoTextMeasurer.h"
#include "feeds/OnairElement.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "support/FakeMapView.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "support/standins/MapsServicesStandIn.h"
#include "ui/HexColor.h"

namespace {

using carmode_testing::constraint;
using carmode_testing::outlet;
using platform::Coordinate;
using platform::Device;
using platform::DeviceOrientation;
using platform::IndexPath;
using platform::Location;
using platform::PlaceDetails;
using platform::PlaceSearchViewController;
using platform::TextAlignment;
using platform::View;
using testing_support::MapsServicesStandIn;
using vemora::CarmodeVC;
using vemora::LocationService;
using vemora::Place;
namespace notes = vemora::notes;

// The one coordinate used as the car's position and as most chosen destinations; as a route origin
// it goes out as "59.91,10.75", as checked below.
constexpr Coordinate kHere{59.91, 10.75};

// The run's destination history, as car mode is handed it.
const std::vector<std::shared_ptr<Place>>& places() { return vemora::PlaceHistory::shared().places(); }

// Sets only the coordinate and a horizontal accuracy of 5, so every fix the tests deliver differs
// from the others in its coordinate alone.
Location fix(Coordinate at) {
    Location made;
    made.coordinate = at;
    made.horizontalAccuracy = 5;
    return made;
}

// The cases trace the rule: a text ending in ", Norge" loses that ending and then every other ",
// Norge" too, as in the third case. A "Norge" not at the end ("Norge 0155") or written in lower
// case leaves the text whole, and ", Norge" alone becomes empty.
TEST(CarmodeDestinationAddress, OnlyAnAddressEndingInNorgeLosesItsCountryAndThenEveryOccurrence) {
    struct Case {
        const char* formatted;
        const char* address;
    };
    for (const auto& [formatted, address] : {
             Case{"Storgata 1, 0155 Oslo, Norge", "Storgata 1, 0155 Oslo"},
             Case{"Storgata 1, 0155 Oslo", "Storgata 1, 0155 Oslo"},
             Case{"Hotell, Norge, Storgata 1, 0155 Oslo, Norge", "Hotell, Storgata 1, 0155 Oslo"},
             Case{"Storgata 1, Norge 0155 Oslo", "Storgata 1, Norge 0155 Oslo"},
             Case{", Norge", ""},
             Case{"Storgata 1, 0155 Oslo, norge", "Storgata 1, 0155 Oslo, norge"},
         }) {
        // The formatted text is streamed on failure so that the failing case is named.
        EXPECT_EQ(vemora::CarmodeDestinationPanel::destinationAddress(formatted), address) << formatted;
    }
}

class CarmodeNavigation : public shell_testing::TopBarFixture {
protected:
    void SetUp() override {
        shell_testing::TopBarFixture::SetUp();
        // The web services host points at `maps`, so every directions, distance matrix and
        // autocomplete request car mode makes lands in its request log, which requestsTo reads
        // back.
        setInfo({{"MapsApiKey", route_testing::kKey}, {"MapsWebServicesHost", maps.host()}});
        // Map surfaces are built as FakeMapView, which tests later downcast from mapSurface() to
        // read the drawn polylines.
        testing_support::freshMapServices([] { return std::make_shared<testing_support::FakeMapView>(); });
        // The key is handed over once per process; these tests search with the stand-in's.
        vemora::MapServices::shared().provideApiKey(route_testing::kKey);
        // Each test starts with an empty in-memory destination history.
        testing_support::freshPlaceHistory();
    }

    // The screens and the detached search are released first. Then hooks, location service,
    // history, activity indicator, orientation and screen shape are put back, and only then does
    // the base fixture tear down, so the next test starts upright with no route or history.
    void TearDown() override {
        search.reset();
        carmode.reset();
        vemora::AppServices::installHooks();
        carmode_testing::resetLocationService();
        testing_support::freshPlaceHistory();
        platform::Application::shared().setNetworkActivityIndicatorVisible(false);
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        platform::Screen::main().setLandscape(false);
        shell_testing::TopBarFixture::TearDown();
    }

    // Car mode as the top bar's button opens it with permission while in use; no fix has come yet.
    void open() {
        // The lambda gives the helper the controller presented over the content container, which
        // is where the top bar's button puts car mode.
        carmode = carmode_testing::open(simulation, [this] { return content->presentedViewController(); });
        ASSERT_TRUE(carmode);
        // Posts made while opening are cleared, so postCount in a test counts only what follows.
        clearPosts();
    }

    // A fix through the location service, as car mode receives them.
    void locate(Coordinate at = kHere) {
        testing_support::locationProvider().deliver(fix(at));
        // Draining runs the queued work, so car mode has taken the fix when locate returns.
        simulation.drain();
    }

    // Two destinations in the stored history, the later one first.
    void storeHistory() {
        // addPlace puts the later place first, so row 0 is Fjøsveien and row 1 Storgata; tests
        // rely on row 1 routing to 59.9127,10.749.
        vemora::PlaceHistory::shared().addPlace(std::make_shared<Place>("Storgata 1, 0155 Oslo", 59.9127, 10.749));
        vemora::PlaceHistory::shared().addPlace(std::make_shared<Place>("Fjøsveien 3, 0150 Oslo", 59.91012, 10.75021));
        testing_support::freshPlaceHistory();  // as in a new process: the history is read when the panel first shows
    }

    void tap(const View& view) {
        // The view's bounds are converted to window coordinates (a null target view) and its
        // middle is touched with a began and an ended phase, then the queue is drained, so the tap
        // goes through the window as a finger's would.
        const auto middle = view.convertTo(view.bounds(), nullptr).center();
        window->sendTouch(platform::TouchPhase::Began, middle);
        window->sendTouch(platform::TouchPhase::Ended, middle);
        simulation.drain();
    }

    // The panel shows the history; the destination of `row` is chosen by a tap on it.
    void chooseRow(std::size_t row) {
        // The panel is shown, drained and laid out first so that the list has its cells when
        // cellForRow is asked; ASSERT_TRUE stops the test if the row has no cell.
        carmode->navigationTapHandler();
        simulation.drain();
        window->layoutIfNeeded();
        auto cell = outlet<platform::TableView>(*carmode, "destinationHistoryList")->cellForRow(IndexPath::forRow(row));
        ASSERT_TRUE(cell);
        tap(*cell);
    }

    // Through the panel to driving, `place` chosen from the picker's answer.
    void driveTo(const PlaceDetails& place) {
        // Each step is drained before the next. The choice goes straight to the destination panel,
        // as the picker's delegate would tell it, without the search on screen; then Go, and a
        // final layout puts the driving views in place.
        carmode->navigationTapHandler();
        simulation.drain();
        carmode->destinationPanel().placeSearchDidChoosePlace(*detachedSearch(), place);
        simulation.drain();
        carmode->goTapHandler();
        simulation.drain();
        window->layoutIfNeeded();
    }

    // A search that is not on screen, for callbacks told straight to car mode.
    std::shared_ptr<PlaceSearchViewController> detachedSearch() {
        // One search is made per test and reused, so every callback names the same controller;
        // TearDown drops it.
        if (!search) {
            search = std::make_shared<PlaceSearchViewController>(
                std::make_shared<platform::HttpPlacesClient>(maps.host(), maps.key()),
                platform::AutocompleteFilter{"no"});
        }
        return search;
    }

    // Filters the whole request log by path on each call, so counts include requests made earlier
    // in the test.
    std::vector<MapsServicesStandIn::Request> requestsTo(const std::string& path) const {
        std::vector<MapsServicesStandIn::Request> found;
        for (const auto& request : maps.requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }

    // The order is fixed: selection-panel travel and arrival, portrait driving travel and arrival,
    // landscape driving travel and arrival. Index 2, used later, is the portrait driving travel
    // time.
    std::vector<std::string> sixEstimates() const {
        std::vector<std::string> texts;
        for (const auto& l : {outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel"), outlet<platform::Label>(*carmode, "estimatedArrivalTimeValueLabel"),
                              outlet<platform::Label>(*carmode, "drivingEstimatedPortraitTravelTimeValueLabel"),
                              outlet<platform::Label>(*carmode, "drivingEstimatedPortraitArrivalTimeValueLabel"),
                              outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeTravelTimeValueLabel"),
                              outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeArrivalTimeValueLabel")}) {
            texts.push_back(l->text());
        }
        return texts;
    }

    // The screen presented over car mode's navigation controller, if any.
    std::shared_ptr<platform::ViewController> overCarmode() const {
        // Requires car mode to be presented over the content container; returns null when nothing
        // is presented over it, which tests use to wait for a dismissal.
        return content->presentedViewController()->presentedViewController();
    }

    // Built with the key that SetUp also hands to MapServices, so search and route requests carry
    // the same key.
    MapsServicesStandIn maps{route_testing::kKey};
    std::shared_ptr<CarmodeVC> carmode;
    std::shared_ptr<PlaceSearchViewController> search;
};

// What the lower panel shows: the views that are neither hidden nor inside a hidden view, by name.
std::vector<std::string> shownParts(CarmodeVC& screen) {
    // The order of this table is the order of the names returned, and the Parts constants below
    // are compared with the result as whole vectors, so they must list names in this same order.
    const std::vector<std::pair<const char*, std::shared_ptr<View>>> parts = {
        {"menu", outlet<platform::View>(screen, "mainMenuButtonsWrapper")},
        {"nowPlaying", outlet<platform::View>(screen, "metadataWrapper")},
        {"smallButtons", outlet<platform::View>(screen, "navButtonsWrapper")},
        {"selection", outlet<platform::View>(screen, "navContentWrapper")},
        {"selectButton", outlet<platform::View>(screen, "selectDestinationButton")},
        {"history", outlet<platform::View>(screen, "destinationHistoryWrapper")},
        {"chosen", outlet<platform::View>(screen, "selectedDestinationWrapper")},
        {"topBar", outlet<platform::View>(screen, "drivingTopViewPortrait")},
        {"drivingEstimates", outlet<platform::View>(screen, "drivingEstimatesWrapper")},
        {"landscapeStrip", outlet<platform::View>(screen, "drivingEstimatesLandscape")},
    };
    std::vector<std::string> shown;
    for (const auto& [name, view] : parts) {
        bool visible = true;
        // Walks from each view up to, but not including, the screen's own view; any hidden view on
        // the way makes the part count as not shown. A null outlet gives an empty walk and counts
        // as shown.
        for (auto v = view; v && v != screen.view(); v = v->superview()) visible = visible && !v->isHidden();
        if (visible) shown.push_back(name);
    }
    return shown;
}

using Parts = std::vector<std::string>;
// Each list follows the table order of shownParts.
const Parts kMainMenu = {"menu", "nowPlaying"};
const Parts kSearching = {"smallButtons", "selection", "selectButton"};
const Parts kSearchingWithHistory = {"smallButtons", "selection", "selectButton", "history"};
const Parts kChosen = {"smallButtons", "selection", "chosen"};
const Parts kDriving = {"smallButtons", "topBar", "drivingEstimates"};

TEST_F(CarmodeNavigation, EachStepOfThePanelSetsItsFlagsAtOnceAndItsViewsOnTheNextTurn) {
    // The three state queries read together; the defaulted == lets a whole triple be compared in
    // one EXPECT_EQ.
    struct Flags {
        bool select, selected, driving;
        bool operator==(const Flags&) const = default;
    };
    struct Case {
        const char* name;
        bool history;
        // Brings the panel to where the step starts.
        std::function<void()> before;
        // The action under test. flagsAtOnce is read right after it; flagsAfter, shown and
        // panelHeight are read after one simulated second and a layout.
        std::function<void()> step;
        Flags flagsAtOnce;
        Flags flagsAfter;
        Parts shown;
        double panelHeight;
    };
    // The lambdas build on each other: chosen opens the panel and picks Storgata, and driving adds
    // Go to chosen, so a case starting from driving passes through both.
    const auto none = [] {};
    const auto searching = [this] { carmode->navigationTapHandler(); };
    const auto chosen = [this] {
        carmode->navigationTapHandler();
        carmode->destinationPanel().placeSearchDidChoosePlace(*detachedSearch(), PlaceDetails{"Storgata 1, 0155 Oslo, Norge", kHere});
    };
    const auto driving = [this, chosen] {
        chosen();
        carmode->goTapHandler();
    };
    // "go" is the one case whose flags differ between the two reads: all three are set at once,
    // and the selection flags clear only on a later turn. "close" leaves the selected flag on
    // while the main menu shows.
    const Case cases[] = {
        {"show without history", false, none, searching, {true, false, false}, {true, false, false}, kSearching, 844},
        {"show with history",
         true,
         none,
         searching,
         {true, false, false},
         {true, false, false},
         kSearchingWithHistory,
         844},
        {"row",
         true,
         searching,
         [this] { carmode->destinationPanel().didSelectRow(*outlet<platform::TableView>(*carmode, "destinationHistoryList"), IndexPath::forRow(1)); },
         {true, true, false},
         {true, true, false},
         kChosen,
         844},
        {"picked place",
         false,
         searching,
         [this] {
             carmode->destinationPanel().placeSearchDidChoosePlace(*detachedSearch(), PlaceDetails{"Storgata 1, 0155 Oslo, Norge", kHere});
         },
         {true, true, false},
         {true, true, false},
         kChosen,
         844},
        {"picked place without address",
         false,
         searching,
         [this] {
             carmode->destinationPanel().placeSearchDidChoosePlace(*detachedSearch(), PlaceDetails{std::nullopt, kHere});
         },
         {true, true, false},
         {true, true, false},
         kChosen,
         844},
        {"cancel",
         false,
         searching,
         [this] { carmode->destinationPanel().placeSearchWasCancelled(*detachedSearch()); },
         {true, false, false},
         {true, false, false},
         kSearching,
         844},
        {"hide",
         false,
         searching,
         [this] { carmode->exitNavigationSelectionButtonTapped(); },
         {false, false, false},
         {false, false, false},
         kMainMenu,
         145},
        {"go",
         false,
         chosen,
         [this] { carmode->goTapHandler(); },
         {true, true, true},
         {false, false, true},
         kDriving,
         105},
        {"stop",
         false,
         driving,
         [this] { carmode->exitDrivingModeButtonTapped(); },
         {false, false, false},
         {false, false, false},
         kMainMenu,
         145},
        {"close",
         false,
         chosen,
         [this] { carmode->exitNavigation(); },
         {false, true, false},
         {false, true, false},
         kMainMenu,
         145},
        {"change destination",
         false,
         chosen,
         [this] { carmode->exitButtonTapped(); },
         {true, false, false},
         {true, false, false},
         kSearching,
         844},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the in-memory history and the stored key are wiped before every case, since a "go"
        // or "stop" case stores its destination and would otherwise hand the next case a history.
        testing_support::freshPlaceHistory();
        platform::UserDefaults::standard().remove(Place::kStoreKey);
        if (c.history) storeHistory();
        open();
        c.before();
        // The before-steps are drained and laid out and the destination recorded, so the step is
        // measured from a settled panel.
        simulation.drain();
        window->layoutIfNeeded();
        const auto placeBefore = carmode->currentPlace();
        // Posts from the before-steps, such as entering driving for "stop", are cleared so that
        // postCount counts only the step's own.
        clearPosts();

        c.step();
        EXPECT_EQ((Flags{carmode->isShowingSelectView(), carmode->isShowingSelectedView(), carmode->isDriving()}),
                  c.flagsAtOnce);
        // One simulated second lets the queued view changes run before views and heights are read.
        simulation.advance(1.0);
        window->layoutIfNeeded();
        EXPECT_EQ((Flags{carmode->isShowingSelectView(), carmode->isShowingSelectedView(), carmode->isDriving()}),
                  c.flagsAfter);
        EXPECT_EQ(shownParts(*carmode), c.shown);
        // Only the two "show" cases check the caption and the row count: 2 rows with history, 0
        // without.
        if (std::string(c.name).starts_with("show")) {
            EXPECT_EQ(outlet<platform::Label>(*carmode, "previouslyUsedLabel")->isHidden(), !c.history) << "the caption goes with the history";
            EXPECT_EQ(outlet<platform::TableView>(*carmode, "destinationHistoryList")->numberOfRows(0), c.history ? 2u : 0u);
        }
        // Both the constraint constant and the laid-out frame are checked, so a constant changed
        // without a layout pass would fail.
        EXPECT_DOUBLE_EQ(constraint(*carmode, "mainWrapperHeightConstraint")->constant(), c.panelHeight);
        EXPECT_DOUBLE_EQ(outlet<platform::View>(*carmode, "mainWrapper")->frame().height(), c.panelHeight);
        EXPECT_EQ(postCount("exitDrivingMode"), std::string(c.name) == "stop" ? 1u : 0u)
            << "only stopping tells the map, changing the destination does not";

        // After the row-1 tap the destination is the very shared_ptr held in the history, compared
        // by pointer, and the history order is unchanged.
        if (std::string(c.name) == "row") {
            EXPECT_EQ(carmode->currentPlace(), places()[1]) << "that very record";
            EXPECT_EQ(places()[0]->address, "Fjøsveien 3, 0150 Oslo") << "not reordered by choosing";
            EXPECT_EQ(outlet<platform::Label>(*carmode, "selectedDestinationLabel")->text(), "Storgata 1, 0155 Oslo");
        }
        if (std::string(c.name) == "picked place") {
            EXPECT_EQ(carmode->currentPlace()->address, "Storgata 1, 0155 Oslo");
        }
        // A chosen place without an address leaves no current place, yet the panel still shows
        // kChosen, per the case table.
        if (std::string(c.name) == "picked place without address") {
            EXPECT_FALSE(carmode->currentPlace());
        }
        if (std::string(c.name) == "cancel" || std::string(c.name) == "stop" || std::string(c.name) == "close") {
            EXPECT_EQ(carmode->currentPlace(), placeBefore) << "the destination stays";
        }
        if (std::string(c.name) == "change destination") {
            EXPECT_TRUE(std::dynamic_pointer_cast<PlaceSearchViewController>(overCarmode()))
                << "the search opens at once";
        }

        // Car mode is exited and released and the search dropped, so the next case's open() starts
        // a new car mode and a new search.
        carmode->exitTapHandler();
        simulation.advance(2.0);
        carmode.reset();
        search.reset();
    }
}

TEST_F(CarmodeNavigation, AHistoryRowTappedStaysSelectedAndGoWithoutADestinationDoesNothing) {
    storeHistory();
    open();
    // Row 0 is Fjøsveien, the place added last.
    chooseRow(0);
    EXPECT_EQ(carmode->currentPlace(), places()[0]);
    // The tapped row stays the list's selected index path after the tap.
    EXPECT_EQ(outlet<platform::TableView>(*carmode, "destinationHistoryList")->indexPathForSelectedRow(), IndexPath::forRow(0)) << "not deselected";
    auto cell = outlet<platform::TableView>(*carmode, "destinationHistoryList")->cellForRow(IndexPath::forRow(1));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessibilityIdentifier(), "Storgata 1, 0155 Oslo") << "rows carry their address";

    // A place without address chosen first (in car mode opened anew) leaves the panel showing a choice with
    // nothing to drive to.
    carmode->exitTapHandler();
    // A second lets the exit finish before car mode is opened again.
    simulation.advance(1.0);
    open();
    // Car mode opened anew starts without the previous destination.
    ASSERT_FALSE(carmode->currentPlace());
    carmode->navigationTapHandler();
    carmode->destinationPanel().placeSearchDidChoosePlace(*detachedSearch(), PlaceDetails{std::nullopt, kHere});
    simulation.drain();
    clearPosts();
    // Go with no current place neither starts driving nor posts enterDrivingMode, and adds nothing
    // to the two stored places.
    carmode->goTapHandler();
    simulation.drain();
    EXPECT_FALSE(carmode->isDriving());
    EXPECT_EQ(postCount("enterDrivingMode"), 0u);
    EXPECT_EQ(places().size(), 2u);
}

TEST_F(CarmodeNavigation, ARouteIsAskedForOnlyWithAFixAndEachChoiceStartsFromDashes) {
    // Every directions request is answered with the full answer.
    maps.setDirectionsAnswer(route_testing::fullAnswer().dump());
    storeHistory();
    open();

    // No fix yet: six dashes and no request, also once the request could have been answered.
    chooseRow(1);
    EXPECT_EQ(sixEstimates(), std::vector<std::string>(6, "-"));
    // A second passes so that an answer would have had time to come; the log stays empty because
    // no fix gave an origin.
    simulation.advance(1.0);
    EXPECT_TRUE(requestsTo(MapsServicesStandIn::kDirectionsPath).empty());

    // A fix, and the same destination chosen again: the route from the fix to the destination.
    locate();
    // The same row is chosen again after the fix; the request that follows carries the fix as its
    // origin.
    chooseRow(1);
    ASSERT_TRUE(settle([&] { return !requestsTo(MapsServicesStandIn::kDirectionsPath).empty(); }));
    const auto request = requestsTo(MapsServicesStandIn::kDirectionsPath).front();
    // Coordinates go out as "lat,lng" in their shortest decimal text: kHere as 59.91,10.75 and
    // Storgata as 59.9127,10.749.
    EXPECT_EQ(request.parameter("origin"), "59.91,10.75");
    EXPECT_EQ(request.parameter("destination"), "59.9127,10.749");
    ASSERT_TRUE(settle([&] { return outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel")->text() != "-"; }));
    // The landscape driving arrival label is filled from the same answer even though the car is
    // not driving.
    EXPECT_NE(outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeArrivalTimeValueLabel")->text(), "-");

    // A second destination: every estimate back to "-" before its own values come.
    maps.delayAnswers(-1);
    chooseRow(0);
    EXPECT_EQ(sixEstimates(), std::vector<std::string>(6, "-"));
    // Releases the held answer so that nothing is left waiting when the test ends.
    maps.release();
}

// The route belongs to the destination on screen. After a routed destination, one the services find no route to,
// or whose request fails, shows "-" for both times; driving to it then draws no line, asks for no new route and
// shows no times, however far the car drives off the line of the destination before.
TEST_F(CarmodeNavigation, ADestinationWithoutARouteKeepsItsDashesAndDrivingToItFollowsNoOtherRoute) {
    auto& service = LocationService::shared();
    struct Case {
        const char* name;
        MapsServicesStandIn::Answer answer;
    };
    for (const auto& c : {Case{"no route", MapsServicesStandIn::Answer::canned},
                          Case{"a failed request", MapsServicesStandIn::Answer::dropConnection}}) {
        SCOPED_TRACE(c.name);
        // The answer mode is set back to canned for each case, since the "a failed request" case
        // leaves it on dropConnection.
        maps.answerWith(MapsServicesStandIn::Answer::canned);
        maps.setDirectionsAnswer(route_testing::fullAnswer().dump());
        // The stored key is removed so that storeHistory gives the same two places in each case.
        platform::UserDefaults::standard().remove(Place::kStoreKey);
        storeHistory();
        open();
        locate();
        chooseRow(1);
        // Waits until the first destination's route is in the location service and its travel time
        // shows.
        ASSERT_TRUE(settle([&] {
            return !service.steps.empty() &&
                   outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel")->text() == "1t 5m";
        }));

        // The second destination: the services find no route to it, or its request fails.
        maps.setDirectionsAnswer(R"({"routes":[],"status":"ZERO_RESULTS"})");
        maps.answerWith(c.answer);
        // The answer count is taken before the choice, so the wait below ends on this
        // destination's answer, whether the empty route or the dropped connection.
        const auto answered = maps.answered();
        chooseRow(0);
        ASSERT_TRUE(settle([&] { return maps.answered() > answered; }));
        // A further second gives any late view update time to show before the dashes are checked.
        simulation.advance(1.0);
        EXPECT_EQ(sixEstimates(), std::vector<std::string>(6, "-"));
        EXPECT_TRUE(service.steps.empty());
        EXPECT_FALSE(service.endLocation) << "no destination to guide to but the one on screen";

        // Driving, and a minute of fixes that leave the first destination's line far behind.
        const auto asked = requestsTo(MapsServicesStandIn::kDirectionsPath).size();
        carmode->goTapHandler();
        simulation.drain();
        // Seventy fixes a second apart, each 0.001 degrees further south and 0.01 degrees east of
        // kHere, so after 70 s the car is 0.07 degrees of latitude from where the first route
        // began; recalculating is checked after every fix.
        for (int second = 1; second <= 70; ++second) {
            locate(Coordinate{kHere.latitude - second * 0.001, kHere.longitude + 0.01});
            simulation.advance(1.0);
            ASSERT_FALSE(carmode->mapScreen()->recalculating()) << "a new route asked for " << second << " s in";
        }
        // mapSurface is a FakeMapView because SetUp made the map services build them.
        const auto map = std::dynamic_pointer_cast<testing_support::FakeMapView>(carmode->mapScreen()->mapSurface());
        ASSERT_TRUE(map);
        EXPECT_TRUE(map->polylines().empty()) << "no line drawn";
        EXPECT_FALSE(carmode->mapScreen()->routeLine());
        EXPECT_EQ(sixEstimates(), std::vector<std::string>(6, "-"));
        // The directions count is compared with the one taken before Go, so no new route was asked
        // for while driving, and no distance matrix request was made at all.
        EXPECT_EQ(requestsTo(MapsServicesStandIn::kDirectionsPath).size(), asked);
        EXPECT_TRUE(requestsTo(MapsServicesStandIn::kDistanceMatrixPath).empty());
        // Go stored Fjøsveien first in the history, which names the destination driven to.
        EXPECT_EQ(places().front()->address, "Fjøsveien 3, 0150 Oslo") << "the destination driven to";

        // Per-case cleanup as in TearDown, so the second case opens car mode with no route or
        // destination left from the first.
        carmode->exitTapHandler();
        simulation.advance(2.0);
        carmode.reset();
        carmode_testing::resetLocationService();
        testing_support::freshPlaceHistory();
    }
}

// An answer for the destination before, coming after the driver chose another, is dropped: the route, its times,
// the travel times asked for later and the line driven along stay the destination's on screen.
TEST_F(CarmodeNavigation, ALateAnswerForADestinationLeftNeverReplacesTheRouteOfTheOneOnScreen) {
    auto& service = LocationService::shared();
    // Destination parameters as the requests carry them, used to give each destination its own
    // answer and to hold one of them.
    const std::string toStorgata = "59.9127,10.749";
    const std::string toFjosveien = "59.91012,10.75021";
    // Fjøsveien's route: 12 minutes, one step of two points from here, ending at its door.
    auto fjosveien = route_testing::fullAnswer();
    // The changes go into the first leg of a copy, so Storgata keeps the unchanged full answer and
    // every part of the two routes differs; the 720 s duration shows as "12m".
    auto& leg = fjosveien["routes"][0]["legs"][0];
    leg["duration"] = {{"text", "12 min"}, {"value", 720}};
    leg["end_location"] = route_testing::point(59.91012, 10.75021);
    leg["steps"] = platform::Json::array(
        {route_testing::step(120, route_testing::line(2), route_testing::point(kHere.latitude, kHere.longitude))});
    fjosveien["routes"][0]["overview_polyline"]["points"] = route_testing::line(2);
    maps.setDirectionsAnswerTo(toStorgata, route_testing::fullAnswer().dump());
    maps.setDirectionsAnswerTo(toFjosveien, fjosveien.dump());
    // Storgata's answer is held until release(), so it arrives after Fjøsveien's.
    maps.holdDirectionsTo(toStorgata);
    storeHistory();
    open();
    locate();

    // Storgata chosen, its answer held; then Fjøsveien, answered at once.
    chooseRow(1);
    // Waits for Storgata's request to go out before Fjøsveien is chosen, so the held answer is for
    // a destination already left.
    ASSERT_TRUE(settle([&] { return requestsTo(MapsServicesStandIn::kDirectionsPath).size() == 1; }));
    chooseRow(0);
    ASSERT_TRUE(settle([&] {
        return outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel")->text() == "12m";
    }));
    // Fjøsveien's one step is in the location service before the late answer comes.
    ASSERT_EQ(service.steps.size(), 1u);

    // Storgata's answer goes out now. A minute later Fjøsveien's travel time is asked for again, well after it.
    const auto answered = maps.answered();
    maps.release();
    ASSERT_TRUE(settle([&] { return maps.answered() > answered; }));
    // A distance matrix answer of 540 s, "9 min", which the labels show as "9m".
    maps.setDistanceMatrixAnswer(R"({"rows":[{"elements":[{"duration":{"text":"9 min","value":540}}]}]})");
    locate();
    // A fix and a wait one second past updateEstimatesTimerDelay make the location service ask for
    // the travel time again.
    simulation.advance(LocationService::shared().updateEstimatesTimerDelay + 1);
    ASSERT_TRUE(settle([&] {
        return outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel")->text() == "9m";
    }));
    const auto matrix = requestsTo(MapsServicesStandIn::kDistanceMatrixPath);
    ASSERT_EQ(matrix.size(), 1u);
    // The one travel-time request goes to Fjøsveien, and endLocation and the steps are still
    // Fjøsveien's after Storgata's answer came.
    EXPECT_EQ(matrix[0].parameter("destinations"), toFjosveien);
    ASSERT_TRUE(service.endLocation);
    EXPECT_EQ(service.endLocation->coordinate, (Coordinate{59.91012, 10.75021}));
    EXPECT_EQ(service.steps.size(), 1u) << "Fjøsveien's one step";

    // Driving follows Fjøsveien's line.
    carmode->goTapHandler();
    // Three seconds let the map draw the route after Go.
    simulation.advance(3.0);
    const auto map = std::dynamic_pointer_cast<testing_support::FakeMapView>(carmode->mapScreen()->mapSurface());
    ASSERT_TRUE(map);
    ASSERT_EQ(map->polylines().size(), 1u);
    // Two points in the one polyline is Fjøsveien's two-point line, not Storgata's.
    EXPECT_EQ(map->polylines()[0]->path()->count(), 2u);
    // Index 2 of sixEstimates is the portrait driving travel time.
    EXPECT_EQ(sixEstimates()[2], "9m");
}

// One place of the stored history that does not read (a text for its latitude) is left out; the others show
// under "Tidligere brukt", and driving to one of them stores them all again.
TEST_F(CarmodeNavigation, AnUnreadablePlaceIsLeftOutOfTheHistoryAndGoingKeepsTheOthers) {
    // Builds an archived place with Place's archive class name and the address, lat and long keys
    // it is read from.
    const auto record = [](const std::string& address, double lat, double long_) {
        platform::KeyedRecord made(Place::kArchiveClassName);
        made.encodeString("address", address);
        made.encodeDouble("lat", lat);
        made.encodeDouble("long", long_);
        return made;
    };
    auto unreadable = record("Bryggen 5, 5003 Bergen", 0, 5.32);
    // Encoding "lat" again as a string gives the Bergen record a text where a number is read,
    // which makes it the unreadable one.
    unreadable.encodeString("lat", "60.39");
    platform::UserDefaults::standard().set(
        Place::kStoreKey,
        platform::Value(platform::archiveRecords({record("Storgata 1, 0155 Oslo", 59.9127, 10.749), unreadable,
                                                  record("Fjøsveien 3, 0150 Oslo", 59.91012, 10.75021)})));
    // The history is reset so that it is read from the stored records when the panel first shows.
    testing_support::freshPlaceHistory();
    open();

    // Capture starts before chooseRow, since the history is read, and the bad record logged, when
    // the panel first shows there.
    testing_support::LogCapture log;
    // Row 1 is Fjøsveien: the unreadable record is dropped and the others keep their stored order,
    // Storgata first.
    chooseRow(1);
    EXPECT_FALSE(outlet<platform::Label>(*carmode, "previouslyUsedLabel")->isHidden());
    const auto list = outlet<platform::TableView>(*carmode, "destinationHistoryList");
    ASSERT_EQ(list->numberOfRows(0), 2u);
    EXPECT_EQ(list->cellForRow(IndexPath::forRow(0))->accessibilityIdentifier(), "Storgata 1, 0155 Oslo");
    EXPECT_EQ(list->cellForRow(IndexPath::forRow(1))->accessibilityIdentifier(), "Fjøsveien 3, 0150 Oslo");
    EXPECT_EQ(carmode->currentPlace()->address, "Fjøsveien 3, 0150 Oslo");
    // The log holds an error block but not the dropped record's address.
    EXPECT_NE(log.text().find("--- ERROR ---"), std::string::npos) << "the record left out is named";
    EXPECT_EQ(log.text().find("Bergen"), std::string::npos) << "without its address";

    carmode->goTapHandler();
    simulation.drain();
    // Reloading from the store, as a new process would, shows Go wrote back only the two readable
    // places, the one driven to first.
    testing_support::freshPlaceHistory();
    vemora::PlaceHistory::shared().loadPlaces([](bool) {});
    ASSERT_EQ(places().size(), 2u);
    EXPECT_EQ(places()[0]->address, "Fjøsveien 3, 0150 Oslo");
    EXPECT_EQ(places()[1]->address, "Storgata 1, 0155 Oslo");
}

// Ten minutes of driving along the route with a fix every second, on the manual clock: the fix is held all along,
// the travel time is asked for once a minute (each request drops the timer, the next fix arms it again), and each
// answer reaches the driving view, so the times never freeze.
TEST_F(CarmodeNavigation, TenMinutesOfFixesAskForTheTravelTimeEveryMinuteAndNeverLoseTheFix) {
    auto& service = LocationService::shared();
    maps.setDirectionsAnswer(route_testing::fullAnswer().dump());
    open();
    locate();
    // The destination lies away from kHere, and the fixes below move only 0.00001 degrees north a
    // second, 0.006 over ten minutes, so a single directions request is expected for the whole
    // drive.
    driveTo(PlaceDetails{"Parkveien 30, 0150 Oslo, Norge", Coordinate{59.95, 10.80}});
    ASSERT_TRUE(settle([&] { return !service.steps.empty(); }));
    std::vector<int> askedAt;
    for (int second = 1; second <= 600; ++second) {
        // Each answer is one minute less than the last, so each shown value names the answer that
        // reached the label. After two requests, for example, minutes is 58, the answer is
        // {"text":"58 min","value":3480} and the label must read "58m".
        const int minutes = 60 - static_cast<int>(askedAt.size());
        maps.setDistanceMatrixAnswer(R"({"rows":[{"elements":[{"duration":{"text":")" + std::to_string(minutes) +
                                     R"( min","value":)" + std::to_string(minutes * 60) + "}}]}]}");
        // The timer is read before the second passes: armed before and gone after means a request
        // went out during it.
        const bool armed = service.updateEstimatesTimer != nullptr;
        simulation.advance(1.0);
        ASSERT_TRUE(service.currentLocation()) << "the fix lost " << second << " s into the drive";
        if (armed && !service.updateEstimatesTimer) {
            askedAt.push_back(second);
            // waitUntil checks both that this request was logged and that its answer reached the
            // portrait driving label.
            ASSERT_TRUE(simulation.waitUntil([&] {
                return requestsTo(MapsServicesStandIn::kDistanceMatrixPath).size() == askedAt.size() &&
                       outlet<platform::Label>(*carmode, "drivingEstimatedPortraitTravelTimeValueLabel")->text() == std::to_string(minutes) + "m";
            })) << "no travel time asked for or shown " << second << " s into the drive";
        }
        // The fix comes after the check, so it arms the timer again for the following seconds.
        locate(Coordinate{kHere.latitude + second * 0.00001, kHere.longitude});
    }
    // Over 600 s there must be at least nine requests, the first within 70 s and none more than 61
    // s after the one before.
    ASSERT_GE(askedAt.size(), 9u);
    EXPECT_LE(askedAt.front(), 70);
    for (std::size_t i = 1; i < askedAt.size(); ++i) {
        EXPECT_LE(askedAt[i] - askedAt[i - 1], 61) << "between requests " << i << " and " << i + 1;
    }
    EXPECT_EQ(requestsTo(MapsServicesStandIn::kDirectionsPath).size(), 1u) << "the drive kept to the route";
    EXPECT_TRUE(carmode->isDriving());
}

TEST_F(CarmodeNavigation, GoStoresTheDestinationAtOnceAndTellsTheMapOnTheNextTurnBeforeTheDrivingView) {
    open();
    std::vector<std::string> order;
    // Records, when enterDrivingMode is posted, whether the driving top view was still hidden at
    // that moment.
    auto token = vemora::observe<notes::EnterDrivingMode>(nullptr, nullptr, [&] {
        order.push_back(outlet<platform::View>(*carmode, "drivingTopViewPortrait")->isHidden() ? "enterDrivingMode, view hidden" : "view shown");
    });
    carmode->navigationTapHandler();
    carmode->destinationPanel().placeSearchDidChoosePlace(*detachedSearch(), PlaceDetails{"Parkveien 30, 0150 Oslo, Norge", kHere});
    simulation.drain();

    carmode->goTapHandler();
    EXPECT_TRUE(carmode->isDriving());
    ASSERT_EQ(places().size(), 1u);
    EXPECT_EQ(places()[0], carmode->currentPlace());
    EXPECT_EQ(outlet<platform::TableView>(*carmode, "destinationHistoryList")->numberOfRows(0), 1u) << "the list reloaded at once";
    // Right after Go, driving is set and the place stored and listed, but the observer has not
    // run: the note is posted on a later turn.
    EXPECT_TRUE(order.empty()) << "the map hears of it only on a later turn";
    simulation.drain();
    // One drain delivers exactly one note, with the driving view still hidden when it came; the
    // view shows after it.
    EXPECT_EQ(order, std::vector<std::string>{"enterDrivingMode, view hidden"});
    EXPECT_FALSE(outlet<platform::View>(*carmode, "drivingTopViewPortrait")->isHidden());

    // The history is stored: a new process reads it back with the address first.
    testing_support::freshPlaceHistory();
    // The reloaded history holds the address without ", Norge", stripped as in the first test.
    vemora::PlaceHistory::shared().loadPlaces([](bool) {});
    ASSERT_EQ(places().size(), 1u);
    EXPECT_EQ(places()[0]->address, "Parkveien 30, 0150 Oslo");
    // The observer is removed so that it does not outlive the locals its lambda captures.
    vemora::notificationCenter().removeObserver(token);
}

TEST_F(CarmodeNavigation, StoppingTellsTheMapAtOnceBeforeAnyViewChanges) {
    open();
    driveTo(PlaceDetails{"Parkveien 30, 0150 Oslo, Norge", kHere});
    ASSERT_TRUE(carmode->isDriving());
    // Both stay empty if the note is never posted, so the EXPECT_EQs below fail instead of passing
    // on a default.
    std::optional<bool> topBarShownWhenTold;
    std::optional<bool> drivingWhenTold;
    auto token = vemora::observe<notes::ExitDrivingMode>(nullptr, nullptr, [&] {
        topBarShownWhenTold = !outlet<platform::View>(*carmode, "drivingTopViewPortrait")->isHidden();
        drivingWhenTold = carmode->isDriving();
    });
    // The tap goes through the window and drains, so the note and all view changes have happened
    // by the checks.
    tap(*outlet<platform::Button>(*carmode, "drivingStopButton"));
    // When told, the top view still showed but isDriving was already false: the flag changes
    // before the note, the views after it.
    EXPECT_EQ(topBarShownWhenTold, true);
    EXPECT_EQ(drivingWhenTold, false);
    EXPECT_TRUE(outlet<platform::View>(*carmode, "drivingTopViewPortrait")->isHidden());
    EXPECT_EQ(shownParts(*carmode), kMainMenu);
    // Stopping keeps the destination.
    EXPECT_EQ(carmode->currentPlace()->address, "Parkveien 30, 0150 Oslo");
    vemora::notificationCenter().removeObserver(token);
}

TEST_F(CarmodeNavigation, EstimateColumnsSpreadEvenlyAndOneEstimateWritesItsThreeLabels) {
    open();
    // The selection wrapper is set 330 wide with two 90-wide columns, leaving 150 points;
    // positionEstimateLabels must turn that into leading constants of 55 and 50.
    auto frame = outlet<platform::View>(*carmode, "selectedDestinationWrapper")->frame();
    frame.size.width = 330;
    outlet<platform::View>(*carmode, "selectedDestinationWrapper")->setFrame(frame);
    constraint(*carmode, "estimatedTravelTimeWidthConstraint")->setConstant(90);
    constraint(*carmode, "estimatedArrivalTimeWidthConstraint")->setConstant(90);
    carmode->positionEstimateLabels();
    EXPECT_DOUBLE_EQ(constraint(*carmode, "estimatedTravelTimeLeadingConstraint")->constant(), 55);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "estimatedArrivalTimeLeadingConstraint")->constant(), 50);

    const auto travel = [&] {
        return std::vector<std::string>{outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel")->text(),
                                        outlet<platform::Label>(*carmode, "drivingEstimatedPortraitTravelTimeValueLabel")->text(),
                                        outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeTravelTimeValueLabel")->text()};
    };
    const auto arrival = [&] {
        return std::vector<std::string>{outlet<platform::Label>(*carmode, "estimatedArrivalTimeValueLabel")->text(),
                                        outlet<platform::Label>(*carmode, "drivingEstimatedPortraitArrivalTimeValueLabel")->text(),
                                        outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeArrivalTimeValueLabel")->text()};
    };
    const auto before = arrival();
    // One travel-time post with a string value fills the selection, portrait and landscape travel
    // labels; the arrival labels keep their text.
    vemora::notificationCenter().post("updateEstimatedTravelTime", nullptr, platform::Dictionary{{"value", "1t 5m"}});
    EXPECT_EQ(travel(), std::vector<std::string>(3, "1t 5m"));
    EXPECT_EQ(arrival(), before);
    vemora::notificationCenter().post("updateEstimatedArrivalTime", nullptr, platform::Dictionary{{"value", "18:40"}});
    EXPECT_EQ(arrival(), std::vector<std::string>(3, "18:40"));

    // A value of another kind, or none, changes nothing.
    vemora::notificationCenter().post("updateEstimatedTravelTime", nullptr, platform::Dictionary{{"value", 12}});
    vemora::notificationCenter().post("updateEstimatedArrivalTime", nullptr, platform::Dictionary{});
    EXPECT_EQ(travel(), std::vector<std::string>(3, "1t 5m"));
    EXPECT_EQ(arrival(), std::vector<std::string>(3, "18:40"));

    // The driving estimates' look.
    EXPECT_EQ(outlet<platform::Label>(*carmode, "drivingEstimatedPortraitArrivalTimeLabel")->textColor(), vemora::colorFromHex("#626262"));
    EXPECT_EQ(outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeArrivalTimeValueLabel")->textColor(), vemora::colorFromHex("#626262"));
    EXPECT_EQ(outlet<platform::Label>(*carmode, "drivingEstimatedLandscapeTravelTimeValueLabel")->font(),
              platform::Font::monospacedDigitSystem(25, platform::FontWeight::Bold));
    EXPECT_EQ(outlet<platform::Label>(*carmode, "drivingEstimatedPortraitArrivalTimeValueLabel")->font(),
              platform::Font::monospacedDigitSystem(17, platform::FontWeight::Bold));
}

TEST_F(CarmodeNavigation, TheReCentreButtonFadesInASecondAfterTheMapIsMovedAndOutWhenTappedAndAFixHidesTheReplacer) {
    open();
    const auto button = outlet<platform::View>(*carmode, "reCenterMapView");
    const auto now = [&] { return simulation.clock().monotonicNow(); };
    // At rest the button is not hidden but fully transparent.
    EXPECT_DOUBLE_EQ(button->alpha(), 0);
    EXPECT_FALSE(button->isHidden());

    // Another dictionary, or none, is ignored.
    vemora::notificationCenter().post("toggleReCenterMapView", nullptr, platform::Dictionary{});
    simulation.drain();
    EXPECT_DOUBLE_EQ(button->alpha(), 0);

    vemora::notificationCenter().post("toggleReCenterMapView", nullptr,
                                      platform::Dictionary{{"userIsInteracting", true}});
    // The post is handled on a later turn, so alpha stays 0 until the drain.
    EXPECT_DOUBLE_EQ(button->alpha(), 0) << "queued";
    simulation.drain();
    // The model alpha is 0.87 at once, while the presented alpha stays 0 until about a second in
    // and reaches 0.87 by 1.4 s.
    EXPECT_DOUBLE_EQ(button->alpha(), 0.87);
    EXPECT_DOUBLE_EQ(button->presentationAlpha(now() + 0.95), 0) << "the fade starts after a second";
    EXPECT_DOUBLE_EQ(button->presentationAlpha(now() + 1.4), 0.87);
    // Waits out the fade-in so the tap below meets a fully shown button.
    simulation.advance(1.5);

    clearPosts();
    // The tap posts reCenterMapView once and fades the button out within 0.4 s without hiding it.
    tap(*button);
    EXPECT_EQ(postCount("reCenterMapView"), 1u);
    EXPECT_DOUBLE_EQ(button->alpha(), 0);
    EXPECT_GT(button->presentationAlpha(now() + 0.2), 0);
    EXPECT_DOUBLE_EQ(button->presentationAlpha(now() + 0.4), 0);
    EXPECT_FALSE(button->isHidden()) << "only faded";

    // A fix hides the replacer; its button asks for location services.
    outlet<platform::View>(*carmode, "mapReplacer")->setHidden(false);
    locate();
    EXPECT_TRUE(outlet<platform::View>(*carmode, "mapReplacer")->isHidden());
    EXPECT_EQ(carmode->currentLocation()->coordinate, kHere);
    // The replacer's handler presents an alert over car mode within a second, read through
    // overCarmode.
    carmode->mapReplacerTapHandler();
    simulation.advance(1.0);
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(overCarmode());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Ingen stedstjenester");
}

// Car mode over the screens as the program builds them, so that the window turns with the device.
class CarmodeDrivingTurns : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        setInfo({{"MapsApiKey", route_testing::kKey}, {"MapsWebServicesHost", maps.host()}});
        testing_support::freshMapServices([] { return std::make_shared<testing_support::FakeMapView>(); });
        // A settings list is installed for the program's screens; TearDown clears it.
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        testing_support::freshPlaceHistory();
        // The program's screens are started and marked ready before any test opens car mode over
        // them.
        start(false);
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        search.reset();
        carmode.reset();
        closeScreens();
        vemora::AppServices::installHooks();
        LocationService::shared().resetRoute();
        testing_support::freshPlaceHistory();
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        platform::Screen::main().setLandscape(false);
        platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
        vemora::SettingsManager::shared().setUserSettings({});
        ProgramScreensFixture::TearDown();
    }

    void open() {
        // Car mode is found through topPresented(), since here it sits over the program's own
        // screens.
        carmode = carmode_testing::open(simulation, [this] { return topPresented(); });
        ASSERT_TRUE(carmode);
    }

    MapsServicesStandIn maps{route_testing::kKey};
    std::shared_ptr<CarmodeVC> carmode;
    // Built in its initializer from `maps`, which works only because `maps` is declared above it:
    // members are initialized in declaration order.
    std::shared_ptr<PlaceSearchViewController> search = std::make_shared<PlaceSearchViewController>(
        std::make_shared<platform::HttpPlacesClient>(maps.host(), maps.key()), platform::AutocompleteFilter{"no"});
};

TEST_F(CarmodeDrivingTurns, TheDrivingViewTakesItsSizesAndAlignmentsInBothOrientationsAndGivesThemBack) {
    open();
    carmode->navigationTapHandler();
    simulation.drain();
    carmode->destinationPanel().placeSearchDidChoosePlace(*search, PlaceDetails{"Parkveien 30, 0150 Oslo, Norge", kHere});
    carmode->goTapHandler();
    simulation.drain();
    window->layoutIfNeeded();

    // Portrait: the bar at the top, the arrival time over the small buttons.
    EXPECT_DOUBLE_EQ(constraint(*carmode, "drivingTopViewPortraitHeightConstraint")->constant(), 38);
    EXPECT_DOUBLE_EQ(
        constraint(*carmode, "mainWrapperHeightConstraint")->constant(),
        outlet<platform::View>(*carmode, "navButtonsWrapper")->frame().height() + outlet<platform::View>(*carmode, "drivingEstimatesWrapper")->frame().height() - 4);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "mapPlaceholderBottomConstraint")->constant(), 0);
    // The bar spans the whole 390-point width at the window's top.
    EXPECT_EQ(outlet<platform::View>(*carmode, "drivingTopViewPortrait")->frame(), (platform::Rect{0, 0, 390, 38}));
    EXPECT_TRUE(outlet<platform::View>(*carmode, "metadataWrapper")->isHidden());
    EXPECT_FALSE(outlet<platform::View>(*carmode, "shadow")->isHidden());
    EXPECT_FALSE(outlet<platform::View>(*carmode, "drivingTopViewPortraitShadow")->isHidden());

    // Landscape: the strip under the map, the now-playing card over it, titles centred, the logo beside them gone.
    Device::turn(DeviceOrientation::LandscapeLeft);
    simulation.drain();
    window->layoutIfNeeded();
    ASSERT_FALSE(carmode->isPortrait());
    EXPECT_TRUE(outlet<platform::View>(*carmode, "drivingTopViewPortrait")->isHidden());
    EXPECT_TRUE(outlet<platform::View>(*carmode, "drivingEstimatesWrapper")->isHidden());
    EXPECT_FALSE(outlet<platform::View>(*carmode, "drivingEstimatesLandscape")->isHidden());
    EXPECT_FALSE(outlet<platform::View>(*carmode, "drivingLandscapeShadow")->isHidden());
    EXPECT_FALSE(outlet<platform::Button>(*carmode, "drivingExitLandscapeButton")->isHidden());
    EXPECT_DOUBLE_EQ(constraint(*carmode, "mainWrapperHeightConstraint")->constant(), outlet<platform::View>(*carmode, "navButtonsWrapper")->frame().height());
    // On its side the map stops 35 above the panel, the card hangs 57 from the top and the logo
    // beside the titles collapses to width 0 with a leading of -8.
    EXPECT_DOUBLE_EQ(constraint(*carmode, "mapPlaceholderBottomConstraint")->constant(), 35);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "metadataWrapperTopConstraint")->constant(), 57);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "metadataLogoWidthConstraint")->constant(), 0);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "metadataLogoLeadingConstraint")->constant(), -8);
    for (const auto& title : {outlet<platform::Label>(*carmode, "titleLabel"), outlet<platform::Label>(*carmode, "subtitleLabel"), outlet<platform::Label>(*carmode, "largeTitleLabel")}) {
        EXPECT_EQ(title->textAlignment(), TextAlignment::Center);
    }
    // Frames in window coordinates, so the card, strip and map can be compared across different
    // superviews.
    const auto card = outlet<platform::View>(*carmode, "metadataWrapper")->convertTo(outlet<platform::View>(*carmode, "metadataWrapper")->bounds(), nullptr);
    const auto strip =
        outlet<platform::View>(*carmode, "drivingEstimatesLandscape")->convertTo(outlet<platform::View>(*carmode, "drivingEstimatesLandscape")->bounds(), nullptr);
    const auto map = outlet<platform::View>(*carmode, "mapPlaceholder")->convertTo(outlet<platform::View>(*carmode, "mapPlaceholder")->bounds(), nullptr);
    EXPECT_FALSE(outlet<platform::View>(*carmode, "metadataWrapper")->isHidden());
    EXPECT_DOUBLE_EQ(card.minY(), 57) << "the card hangs from the screen's top";
    EXPECT_DOUBLE_EQ(card.maxX(), 834);
    // The strip begins where the map ends and ends 49 above the bottom of the 390-high window on
    // its side.
    EXPECT_DOUBLE_EQ(strip.minY(), map.maxY()) << "the map ends where the strip begins";
    EXPECT_DOUBLE_EQ(strip.maxY(), 390 - 49);

    // Leaving the driving view: logo, alignment and the now-playing place come back.
    carmode->exitDrivingModeButtonTapped();
    simulation.advance(1.0);
    window->layoutIfNeeded();
    // Each landscape-driving constant goes back: card top 8, logo width 40, logo leading 0, bar
    // height 0, map bottom 0; the titles are left aligned again.
    EXPECT_DOUBLE_EQ(constraint(*carmode, "metadataWrapperTopConstraint")->constant(), 8);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "metadataLogoWidthConstraint")->constant(), 40);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "metadataLogoLeadingConstraint")->constant(), 0);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "drivingTopViewPortraitHeightConstraint")->constant(), 0);
    EXPECT_DOUBLE_EQ(constraint(*carmode, "mapPlaceholderBottomConstraint")->constant(), 0);
    for (const auto& title : {outlet<platform::Label>(*carmode, "titleLabel"), outlet<platform::Label>(*carmode, "subtitleLabel"), outlet<platform::Label>(*carmode, "largeTitleLabel")}) {
        EXPECT_EQ(title->textAlignment(), TextAlignment::Left);
    }
    EXPECT_TRUE(outlet<platform::View>(*carmode, "drivingEstimatesLandscape")->isHidden());
    EXPECT_TRUE(outlet<platform::Button>(*carmode, "drivingExitLandscapeButton")->isHidden());
    const auto panel = outlet<platform::View>(*carmode, "mainWrapper")->convertTo(outlet<platform::View>(*carmode, "mainWrapper")->bounds(), nullptr);
    const auto nowPlaying = outlet<platform::View>(*carmode, "metadataWrapper")->convertTo(outlet<platform::View>(*carmode, "metadataWrapper")->bounds(), nullptr);
    // The now-playing card sits 8 below the top of the 145-high panel again, 844 wide.
    EXPECT_DOUBLE_EQ(panel.height(), 145);
    EXPECT_DOUBLE_EQ(nowPlaying.minY(), panel.minY() + 8) << "back in the lower panel";
    EXPECT_DOUBLE_EQ(nowPlaying.width(), 844);
}

// The driving view as a driver reads it: the travel time and the now-playing card never under a marker's banner,
// and the now-playing lines whole.
class CarmodeDrivingReading : public CarmodeDrivingTurns {
protected:
    void SetUp() override {
        // The Pango measurer is installed before the base SetUp builds the screens, so labels are
        // measured with it from the start; TearDown removes it only after the screens are gone.
        platform::PangoTextMeasurer::installAsCurrent();
        CarmodeDrivingTurns::SetUp();
    }
    void TearDown() override {
        CarmodeDrivingTurns::TearDown();
        platform::TextMeasurer::install(nullptr);
    }

    void drive() {
        open();
        carmode->navigationTapHandler();
        simulation.drain();
        carmode->destinationPanel().placeSearchDidChoosePlace(*search, PlaceDetails{"Parkveien 30, 0150 Oslo, Norge", kHere});
        carmode->goTapHandler();
        simulation.drain();
        window->layoutIfNeeded();
    }

    void turn(DeviceOrientation orientation) {
        Device::turn(orientation);
        simulation.drain();
        window->layoutIfNeeded();
    }

    static platform::Rect inWindow(const View& view) { return view.convertTo(view.bounds(), nullptr); }

    // The views under `top` that show (not hidden, not transparent, with some area), `top` among them.
    static std::vector<std::shared_ptr<View>> shown(const std::shared_ptr<View>& top) {
        std::vector<std::shared_ptr<View>> found;
        // A hidden or fully transparent view ends the walk for its whole subtree; a zero-area view
        // is left out, but its subviews are still visited.
        if (top->isHidden() || top->alpha() <= 0) return found;
        if (top->bounds().width() > 0 && top->bounds().height() > 0) found.push_back(top);
        for (const auto& child : top->subviews()) {
            for (const auto& view : shown(child)) found.push_back(view);
        }
        return found;
    }

    // The width of the text `label` shows, on one line.
    static double textWidth(const platform::Label& label) {
        // Measures on one line with no width or height limit and with clipping, so the result is
        // the text's whole single-line width.
        return platform::TextMeasurer::current()
            .measure(platform::AttributedText(label.text()), label.font(),
                     {platform::kUnlimitedTextExtent, platform::kUnlimitedTextExtent}, 1, platform::LineBreakMode::Clipping)
            .width;
    }
};

TEST_F(CarmodeDrivingReading, AMarkersBannerLeavesTheTravelTimeAndTheNowPlayingCardUncoveredInBothOrientations) {
    drive();
    struct Case {
        DeviceOrientation orientation;
        std::function<std::shared_ptr<View>(CarmodeVC&)> covered;
        double placeWithoutBanner;
    };
    const std::vector<Case> cases{
        {DeviceOrientation::Portrait, [](CarmodeVC& c) { return outlet<platform::View>(c, "drivingTopViewPortrait"); }, 0},
        {DeviceOrientation::LandscapeLeft, [](CarmodeVC& c) { return outlet<platform::View>(c, "metadataWrapper"); }, 57},
        {DeviceOrientation::PortraitUpsideDown, [](CarmodeVC& c) { return outlet<platform::View>(c, "drivingTopViewPortrait"); }, 0},
        {DeviceOrientation::LandscapeRight, [](CarmodeVC& c) { return outlet<platform::View>(c, "metadataWrapper"); }, 57},
    };
    // One marker with a long snippet, reused in every orientation.
    auto pin = std::make_shared<platform::Marker>();
    pin->snippet = "Sommerkonsert i parken i kveld klokka sju";
    for (const auto& c : cases) {
        // The orientation's enum value names the case in failure output.
        SCOPED_TRACE(static_cast<int>(c.orientation));
        turn(c.orientation);
        const auto area = c.covered(*carmode);
        ASSERT_FALSE(area->isHidden());
        // Before the banner the covered area sits at its usual top: 0 for the upright bar, 57 for
        // the card on its side.
        EXPECT_DOUBLE_EQ(inWindow(*area).minY(), c.placeWithoutBanner);

        // The banner is shown and its slide waited out plus 0.1 s, so it is fully in place when
        // measured.
        vemora::post(notes::ShowMarkerInfo{.marker = pin});
        simulation.advance(vemora::CarmodeMarkerBanner::kMarkerBannerSlide + 0.1);
        window->layoutIfNeeded();
        const auto banner = inWindow(*outlet<platform::View>(*carmode, "markerNotificationView"));
        ASSERT_FALSE(outlet<platform::View>(*carmode, "markerNotificationView")->isHidden());
        ASSERT_GE(banner.minY(), 0) << "the banner is on screen";
        // Every shown view inside the area, the area among them, must lie clear of the banner, and
        // so must every shown view of the landscape strip.
        for (const auto& view : shown(area)) {
            EXPECT_FALSE(inWindow(*view).intersects(banner))
                << view->accessibilityIdentifier() << " lies under the banner";
        }
        for (const auto& view : shown(outlet<platform::View>(*carmode, "drivingEstimatesLandscape"))) {
            EXPECT_FALSE(inWindow(*view).intersects(banner)) << view->accessibilityIdentifier();
        }
        EXPECT_LE(inWindow(*area).maxY(), inWindow(*outlet<platform::View>(*carmode, "mapPlaceholder")).maxY()) << "still over the map";

        // Gone after its 10 s: the view goes back up, and nothing of the banner is left on screen.
        simulation.advance(vemora::CarmodeMarkerBanner::timeToDismissNotification + vemora::CarmodeMarkerBanner::kMarkerBannerSlide + 0.1);
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(inWindow(*area).minY(), c.placeWithoutBanner);
        // The banner must be hidden or lie wholly above the window's top.
        EXPECT_TRUE(outlet<platform::View>(*carmode, "markerNotificationView")->isHidden() ||
                    inWindow(*outlet<platform::View>(*carmode, "markerNotificationView")).maxY() <= 0);
        EXPECT_TRUE(outlet<platform::View>(*carmode, "markerNotificationView")->isHidden()) << "its shadow leaves no line at the top";
    }
}

TEST_F(CarmodeDrivingReading, DrivingUprightTheMapReplacersPictureLiesBelowTheDrivingBar) {
    drive();
    // The replacer is shown by hand while driving upright.
    outlet<platform::View>(*carmode, "mapReplacer")->setHidden(false);
    window->layoutIfNeeded();
    const auto bar = inWindow(*outlet<platform::View>(*carmode, "drivingTopViewPortrait"));
    const auto picture = inWindow(*outlet<platform::ImageView>(*carmode, "mapReplacerImageView"));
    EXPECT_GE(picture.minY(), bar.maxY()) << "the arrow is not under the bar";
    carmode->exitDrivingModeButtonTapped();
    simulation.advance(1.0);
    window->layoutIfNeeded();
    // After stopping, the picture sits kMapReplacerTop below the replacer's top.
    EXPECT_DOUBLE_EQ(inWindow(*outlet<platform::ImageView>(*carmode, "mapReplacerImageView")).minY(),
                     inWindow(*outlet<platform::View>(*carmode, "mapReplacer")).minY() + CarmodeVC::kMapReplacerTop);
}

TEST_F(CarmodeDrivingReading, TheNowPlayingLinesShowWholeUprightAndInTheLandscapeCardWithoutTheLogoBesideThem) {
    open();
    struct Element {
        std::string title;
        std::string subtitle;
    };
    // Titles of several lengths, some with letters outside ASCII, and one empty subtitle, which
    // the check skips.
    const std::vector<Element> demo{{"Kveldssol", "Sigrid Aune"},
                                    {"Ettermiddag med Kari", "Direkte fra studio i Bergen"},
                                    {"Nyheter kl. 14", "Siste nytt fra inn- og utland"},
                                    {"Et sted å høre hjemme", ""}};
    const auto check = [&](const std::string& where) {
        for (const auto& line : {outlet<platform::Label>(*carmode, "titleLabel"), outlet<platform::Label>(*carmode, "subtitleLabel"), outlet<platform::Label>(*carmode, "largeTitleLabel")}) {
            // Hidden or empty lines are skipped.
            if (line->isHidden() || line->text().empty()) continue;
            SCOPED_TRACE(where + ": " + line->text());
            const auto frame = inWindow(*line);
            const auto card = inWindow(*outlet<platform::View>(*carmode, "metadataWrapper"));
            EXPECT_GE(frame.minX(), card.minX());
            EXPECT_LE(frame.maxX(), card.maxX());
            // A one-line label must fit its text's whole width within half a point; a label
            // allowed more lines must wrap at its width within that many line heights.
            if (line->numberOfLines() == 1) {
                EXPECT_LE(textWidth(*line), frame.width() + 0.5) << "cut";
            } else {
                const auto wrapped = platform::TextMeasurer::current().measure(
                    platform::AttributedText(line->text()), line->font(), {frame.width(), platform::kUnlimitedTextExtent},
                    0, platform::LineBreakMode::WordWrapping);
                EXPECT_LE(wrapped.height,
                          line->numberOfLines() * platform::TextMeasurer::current().lineHeight(line->font()) + 0.5);
            }
            // No line may be shrunk below 13 points.
            EXPECT_GE(line->font().pointSize, 13);
        }
    };
    // Each of the demo's on-air elements in turn, checked once it shows.
    const auto showEach = [&](const std::function<void()>& checkShown) {
        for (const auto& e : demo) {
            SCOPED_TRACE(e.title);
            vemora::OnairElement element;
            element.title = e.title;
            element.subtitle = e.subtitle;
            // The element is made current and UpdateNowPlaying posted, then a second passes before
            // the check.
            element.setAsCurrent();
            vemora::post<notes::UpdateNowPlaying>();
            simulation.advance(1);
            checkShown();
        }
    };
    // Upright, each element is checked after a turn to portrait.
    showEach([&] {
        turn(DeviceOrientation::Portrait);
        check("upright");
    });

    // Driving on its side: the card over the map, the logo beside the titles collapsed so that they take its room.
    carmode->navigationTapHandler();
    simulation.drain();
    carmode->destinationPanel().placeSearchDidChoosePlace(*search, PlaceDetails{"Parkveien 30, 0150 Oslo, Norge", kHere});
    carmode->goTapHandler();
    simulation.drain();
    turn(DeviceOrientation::LandscapeLeft);
    // On its side while driving the logo is hidden and zero wide.
    EXPECT_TRUE(outlet<platform::ImageView>(*carmode, "logo")->isHidden());
    EXPECT_DOUBLE_EQ(outlet<platform::ImageView>(*carmode, "logo")->frame().width(), 0);
    showEach([&] {
        window->layoutIfNeeded();
        check("driving on its side");
        // Each title then has at least 200 points of width.
        EXPECT_GE(outlet<platform::Label>(*carmode, "titleLabel")->frame().width(), 200) << "the titles have the logo's room";
    });

    // Stopping gives the logo back.
    carmode->exitDrivingModeButtonTapped();
    simulation.advance(1.0);
    window->layoutIfNeeded();
    EXPECT_FALSE(outlet<platform::ImageView>(*carmode, "logo")->isHidden());
    // After stopping, the logo's width constraint is back to logoWidth(), which the dereference
    // requires to hold a value.
    EXPECT_DOUBLE_EQ(constraint(*carmode, "logoWidthConstraint")->constant(), *carmode->logoWidth());
}

class CarmodePlaceSearch : public CarmodeNavigation {
protected:
    // The search car mode presents when the destination button is tapped.
    void openSearch(bool withFix = false) {
        // Opens car mode, with a fix if asked, shows the panel, taps the select button through the
        // window and waits a second; the test stops unless a PlaceSearchViewController is then
        // presented over car mode.
        open();
        if (withFix) locate();
        carmode->navigationTapHandler();
        simulation.drain();
        window->layoutIfNeeded();
        tap(*outlet<platform::View>(*carmode, "selectDestinationButton"));
        simulation.advance(1.0);
        search = std::dynamic_pointer_cast<PlaceSearchViewController>(overCarmode());
        ASSERT_TRUE(search);
        window->layoutIfNeeded();
    }

    void type(const std::string& text) {
        // Sends one key press per character, not per byte: bytes whose top two bits are 10 are
        // UTF-8 continuation bytes and join the character before them. For "ø" the bytes C3 B8
        // give a length of 2 and one key press.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = 1;
            while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
                ++length;
            window->sendKeyPress(platform::KeyPress{.key = {}, .text = text.substr(at, length)});
            at += length;
        }
    }

    // Counts the autocomplete requests in the whole log.
    std::size_t asked() const { return requestsTo(MapsServicesStandIn::kAutocompletePath).size(); }

    // Types `text`, waits out the pause and for the answer.
    void typeAndWait(const std::string& text) {
        // The count before typing, so the wait ends on this text's own request and its answer.
        const auto before = asked();
        type(text);
        // After one typing pause the search sends its request.
        simulation.advance(PlaceSearchViewController::kTypingPause);
        ASSERT_TRUE(settle(
            [&] { return asked() > before && !platform::Application::shared().isNetworkActivityIndicatorVisible(); }));
        window->layoutIfNeeded();
    }
};

TEST_F(CarmodePlaceSearch, ThePresentedSearchAsksPerPauseAndAChosenPlaceBecomesTheDestination) {
    openSearch(true);
    // The search is presented over the full screen, and car mode stays active under it.
    EXPECT_EQ(search->modalPresentationStyle(), platform::ModalPresentationStyle::OverFullScreen);
    EXPECT_TRUE(vemora::AppState::shared().carmodeIsActive()) << "car mode stays on screen under the search";

    // Two pauses, two asks, each with the filter, the language and the typed text; the activity indicator shows
    // while an ask waits for its answer.
    maps.delayAnswers(-1);
    type("F");
    simulation.advance(PlaceSearchViewController::kTypingPause);
    ASSERT_TRUE(settle([&] { return asked() == 1; }));
    EXPECT_TRUE(platform::Application::shared().isNetworkActivityIndicatorVisible());
    maps.release();
    ASSERT_TRUE(settle([&] { return !platform::Application::shared().isNetworkActivityIndicatorVisible(); }));
    // Each letter after a pause makes its own request, each with the whole field text: F, Fj, Fjø.
    typeAndWait("j");
    typeAndWait("ø");
    const auto asks = requestsTo(MapsServicesStandIn::kAutocompletePath);
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_EQ(asks[0].parameter("input"), "F");
    EXPECT_EQ(asks[1].parameter("input"), "Fj");
    EXPECT_EQ(asks[2].parameter("input"), "Fjø");
    // The query carries "ø" percent-encoded as its UTF-8 bytes.
    EXPECT_NE(asks[2].query.find("input=Fj%C3%B8"), std::string::npos) << asks[2].query;
    EXPECT_EQ(asks[2].parameter("components"), "country:no");
    EXPECT_EQ(asks[2].parameter("language"), "no");
    // The key the request carries is the one SetUp handed to MapServices.
    EXPECT_EQ(asks[2].key, route_testing::kKey) << "the key handed over when car mode first opened";
    EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());

    const auto row = search->predictionsTable()->cellForRow(IndexPath::forRow(0));
    ASSERT_TRUE(row);
    // Tapping the first prediction dismisses the search once the place's details have come,
    // leaving nothing over car mode.
    tap(*row);
    ASSERT_TRUE(settle([&] { return !overCarmode(); })) << "dismissed once the place came";
    EXPECT_EQ(carmode->currentPlace()->address, "Fjøsveien 3, 0150 Oslo");
    EXPECT_DOUBLE_EQ(carmode->currentPlace()->lat, 59.91012);
    EXPECT_DOUBLE_EQ(carmode->currentPlace()->long_, 10.75021);
    EXPECT_EQ(outlet<platform::Label>(*carmode, "selectedDestinationLabel")->text(), "Fjøsveien 3, 0150 Oslo");
    EXPECT_TRUE(carmode->isShowingSelectedView());
    EXPECT_EQ(shownParts(*carmode), kChosen);
    // Choosing stores nothing in the history.
    EXPECT_TRUE(places().empty()) << "stored only when driving starts";
    // Choosing also asks for a route to the place, with the fix taken in openSearch(true) as
    // origin.
    ASSERT_TRUE(settle([&] { return !requestsTo(MapsServicesStandIn::kDirectionsPath).empty(); }));
    EXPECT_EQ(requestsTo(MapsServicesStandIn::kDirectionsPath)[0].parameter("destination"), "59.91012,10.75021");
}

TEST_F(CarmodePlaceSearch, ARefusalIsPrintedAndTheSearchStaysOpenAndCancellingKeepsThePanelSearching) {
    openSearch();
    // Autocomplete answers now carry the status REQUEST_DENIED.
    maps.setPlacesStatus("REQUEST_DENIED");
    {
        // Capture lasts only for this block.
        testing_support::LogCapture log;
        typeAndWait("Stor");
        ASSERT_TRUE(settle([&] { return log.text().find("--- ERROR ---") != std::string::npos; }));
        EXPECT_NE(log.text().find("REQUEST_DENIED"), std::string::npos) << log.text();
        // The logged error names the status but neither the key nor the typed text.
        EXPECT_EQ(log.text().find(route_testing::kKey), std::string::npos) << "never the key";
        EXPECT_EQ(log.text().find("Stor"), std::string::npos) << "never the typed text";

        // The error block names the message where the error has no description of its own.
        log.clear();
        // An error with an empty description logs the panel's own message instead.
        carmode->destinationPanel().placeSearchDidFail(*search, platform::Error{"Places", 0, ""});
        EXPECT_NE(log.text().find("Could not autocomplete location"), std::string::npos) << log.text();
    }
    simulation.advance(1.0);
    // The refusal leaves the search on screen and the activity indicator off.
    EXPECT_EQ(overCarmode(), search) << "the search stays open";
    EXPECT_FALSE(platform::Application::shared().isNetworkActivityIndicatorVisible());

    // Cancel dismisses the search and leaves the panel selecting with no destination, as it was
    // before the search opened.
    tap(*search->cancelButton());
    ASSERT_TRUE(settle([&] { return !overCarmode(); }));
    EXPECT_TRUE(carmode->isShowingSelectView());
    EXPECT_FALSE(carmode->isShowingSelectedView());
    EXPECT_FALSE(carmode->currentPlace());
    EXPECT_EQ(shownParts(*carmode), kSearching);
}

}  // namespace
