// The car-mode screen's destinations and driving: the selection panel with the destination history and the place
// search, the chosen destination with its route and estimates, the driving view in both orientations, the
// re-centre button, the location fixes and the buttons that leave or change the destination.

#include <string>
#include <utility>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "carmode/CarmodeHistoryCell.h"
#include "carmode/CarmodeVC.h"
#include "carmode/CarmodeViews.h"
#include "carmode/Place.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/maps/HttpPlacesClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "podcasts/PodcastService.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

using carmode_views::label;
using carmode_views::named;

const Color kGrey = colorFromHex("#626262");

// Points: the panel's side margins, the height of the destination button and of the go button, the height of the
// portrait estimates area and of the landscape strip, and the width of the now-playing card over the map.
constexpr double kMargin = 16;
constexpr double kSelectButtonHeight = 50;
constexpr double kGoButtonHeight = 56;
constexpr double kDrivingEstimatesHeight = 60;
constexpr double kLandscapeStripHeight = 35;
constexpr double kNowPlayingCardWidth = 340;
// Points between the top of the selection content and its destination button or chosen destination (room for
// "Lukk").
constexpr double kSelectionContentTop = 48;
// Points from the top of the selection content to the history, and the height of the chosen address (two lines).
constexpr double kHistoryTop = kSelectionContentTop + kSelectButtonHeight + 24;
constexpr double kAddressHeight = 56;

// The layout engine solves a constraint between a view and its superview, or between siblings, in that superview;
// one that names the superview first is solved a level higher, from frames that may be stale. So every constraint
// here names the inner view first, and content is placed from its container's edges.

std::shared_ptr<Button> textButton(const char* name, const char* title, Color color,
                                   const std::shared_ptr<View>& parent) {
    auto button = named<Button>(name, parent);
    button->setTitle(std::string(title));
    button->setTitleColor(color);
    button->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
    return button;
}

}  // namespace

// ----- The view tree

void CarmodeVC::buildRouteViews() {
    buildSelectionPanel();
    buildDrivingViews();
}

void CarmodeVC::buildSelectionPanel() {
    navContentWrapper = named<View>("navContentWrapper", mainWrapper, true);
    // The room under the selection content (for the small buttons) is a spacer's height.
    auto navContentFoot = named<View>("navContentFoot", mainWrapper, true);
    navContentWrapperBottomConstraint =
        navContentFoot->heightAnchor().constraintEqualToConstant(buttonRow_.drivingRowHeight() + 10);
    closeNavigationButton =
        textButton("closeNavigationButton", Captions::closeNavigation, colorFromHex("#4A90E2"), navContentWrapper);

    // Searching: the destination button over the history.
    selectDestinationButton = named<View>("selectDestinationButton", navContentWrapper);
    selectDestinationLabel = label("selectDestinationLabel", Captions::selectDestination,
                                   Font::system(20, FontWeight::Semibold), selectDestinationButton);
    destinationHistoryWrapper = named<View>("destinationHistoryWrapper", navContentWrapper);
    previouslyUsedLabel = label("previouslyUsedLabel", Captions::previouslyUsed, Font::system(15, FontWeight::Semibold),
                                destinationHistoryWrapper);
    destinationHistoryList = named<TableView>("destinationHistoryList", destinationHistoryWrapper);
    // The fade lies over the list's foot and lets touches through to its rows.
    destinationHistoryListGradient = named<View>("destinationHistoryListGradient", destinationHistoryWrapper);
    destinationHistoryListGradient->setUserInteractionEnabled(false);

    // A destination chosen: its address, the two estimate columns, "Kjør", and "Endre" to choose again.
    selectedDestinationWrapper = named<View>("selectedDestinationWrapper", navContentWrapper, true);
    myDestinationLabel = label("myDestinationLabel", Captions::myDestination, Font::system(15, FontWeight::Semibold),
                               selectedDestinationWrapper);
    changeDestinationButton = textButton("changeDestinationButton", Captions::changeDestination,
                                         colorFromHex("#4A90E2"), selectedDestinationWrapper);
    selectedDestinationLabel =
        label("selectedDestinationLabel", "", Font::system(22, FontWeight::Bold), selectedDestinationWrapper);
    selectedDestinationLabel->setNumberOfLines(2);
    // A tap on the address opens the search again.
    selectedDestinationLabel->setUserInteractionEnabled(true);
    estimatedTravelTimeLabel =
        label("estimatedTravelTimeLabel", Captions::travelTime, Font::system(15), selectedDestinationWrapper, kGrey);
    estimatedArrivalTimeLabel =
        label("estimatedArrivalTimeLabel", Captions::arrival, Font::system(15), selectedDestinationWrapper, kGrey);
    estimatedTravelTimeValueLabel =
        label("estimatedTravelTimeValueLabel", Captions::noEstimate, Font::monospacedDigitSystem(25, FontWeight::Bold),
              selectedDestinationWrapper);
    estimatedArrivalTimeValueLabel =
        label("estimatedArrivalTimeValueLabel", Captions::noEstimate, Font::monospacedDigitSystem(25, FontWeight::Bold),
              selectedDestinationWrapper);
    for (const auto& column : {estimatedTravelTimeLabel, estimatedArrivalTimeLabel, estimatedTravelTimeValueLabel,
                               estimatedArrivalTimeValueLabel}) {
        column->setTextAlignment(TextAlignment::Center);
    }
    goButton = named<View>("goButton", selectedDestinationWrapper);
    auto goLabel = label("goButtonLabel", Captions::go, Font::system(22, FontWeight::Bold), goButton, Color::white());

    estimatedTravelTimeWidthConstraint = estimatedTravelTimeLabel->widthAnchor().constraintEqualToConstant(120);
    estimatedTravelTimeLeadingConstraint =
        estimatedTravelTimeLabel->leadingAnchor().constraintEqualTo(selectedDestinationWrapper->leadingAnchor(), 30);
    estimatedArrivalTimeWidthConstraint = estimatedArrivalTimeLabel->widthAnchor().constraintEqualToConstant(120);
    // The second column follows the first at the same gap as the first lies from the panel's side.
    estimatedArrivalTimeLeadingConstraint =
        estimatedArrivalTimeLabel->leadingAnchor().constraintEqualTo(estimatedTravelTimeLabel->trailingAnchor(), 30);

    LayoutConstraint::activate({
        navContentWrapper->topAnchor().constraintEqualTo(mainWrapper->topAnchor(), kMargin),
        navContentWrapper->leadingAnchor().constraintEqualTo(mainWrapper->leadingAnchor()),
        navContentWrapper->trailingAnchor().constraintEqualTo(mainWrapper->trailingAnchor()),
        navContentFoot->leadingAnchor().constraintEqualTo(mainWrapper->leadingAnchor()),
        navContentFoot->widthAnchor().constraintEqualToConstant(0),
        navContentFoot->bottomAnchor().constraintEqualTo(mainWrapper->bottomAnchor()),
        navContentWrapperBottomConstraint,
        navContentWrapper->bottomAnchor().constraintEqualTo(navContentFoot->topAnchor()),
        closeNavigationButton->topAnchor().constraintEqualTo(navContentWrapper->topAnchor()),
        closeNavigationButton->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kMargin),
        closeNavigationButton->widthAnchor().constraintEqualToConstant(70),
        closeNavigationButton->heightAnchor().constraintEqualToConstant(36),

        selectDestinationButton->topAnchor().constraintEqualTo(navContentWrapper->topAnchor(), kSelectionContentTop),
        selectDestinationButton->leadingAnchor().constraintEqualTo(navContentWrapper->leadingAnchor(), kMargin),
        selectDestinationButton->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kMargin),
        selectDestinationButton->heightAnchor().constraintEqualToConstant(kSelectButtonHeight),
        selectDestinationLabel->centerXAnchor().constraintEqualTo(selectDestinationButton->centerXAnchor()),
        selectDestinationLabel->centerYAnchor().constraintEqualTo(selectDestinationButton->centerYAnchor()),

        destinationHistoryWrapper->topAnchor().constraintEqualTo(navContentWrapper->topAnchor(), kHistoryTop),
        destinationHistoryWrapper->leadingAnchor().constraintEqualTo(navContentWrapper->leadingAnchor(), kMargin),
        destinationHistoryWrapper->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kMargin),
        destinationHistoryWrapper->bottomAnchor().constraintEqualTo(navContentWrapper->bottomAnchor()),
        previouslyUsedLabel->topAnchor().constraintEqualTo(destinationHistoryWrapper->topAnchor()),
        previouslyUsedLabel->leadingAnchor().constraintEqualTo(destinationHistoryWrapper->leadingAnchor()),
        previouslyUsedLabel->trailingAnchor().constraintEqualTo(destinationHistoryWrapper->trailingAnchor()),
        previouslyUsedLabel->heightAnchor().constraintEqualToConstant(22),
        destinationHistoryList->topAnchor().constraintEqualTo(destinationHistoryWrapper->topAnchor(), 30),
        destinationHistoryList->leadingAnchor().constraintEqualTo(destinationHistoryWrapper->leadingAnchor()),
        destinationHistoryList->trailingAnchor().constraintEqualTo(destinationHistoryWrapper->trailingAnchor()),
        destinationHistoryList->bottomAnchor().constraintEqualTo(destinationHistoryWrapper->bottomAnchor()),
        destinationHistoryListGradient->leadingAnchor().constraintEqualTo(destinationHistoryWrapper->leadingAnchor()),
        destinationHistoryListGradient->trailingAnchor().constraintEqualTo(destinationHistoryWrapper->trailingAnchor()),
        destinationHistoryListGradient->bottomAnchor().constraintEqualTo(destinationHistoryWrapper->bottomAnchor()),
        destinationHistoryListGradient->heightAnchor().constraintEqualToConstant(40),

        selectedDestinationWrapper->topAnchor().constraintEqualTo(navContentWrapper->topAnchor(), kSelectionContentTop),
        selectedDestinationWrapper->leadingAnchor().constraintEqualTo(navContentWrapper->leadingAnchor(), kMargin),
        selectedDestinationWrapper->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kMargin),
        selectedDestinationWrapper->bottomAnchor().constraintEqualTo(navContentWrapper->bottomAnchor()),
        myDestinationLabel->topAnchor().constraintEqualTo(selectedDestinationWrapper->topAnchor()),
        myDestinationLabel->leadingAnchor().constraintEqualTo(selectedDestinationWrapper->leadingAnchor()),
        myDestinationLabel->heightAnchor().constraintEqualToConstant(22),
        changeDestinationButton->trailingAnchor().constraintEqualTo(selectedDestinationWrapper->trailingAnchor()),
        changeDestinationButton->centerYAnchor().constraintEqualTo(myDestinationLabel->centerYAnchor()),
        changeDestinationButton->widthAnchor().constraintEqualToConstant(70),
        changeDestinationButton->heightAnchor().constraintEqualToConstant(32),
        selectedDestinationLabel->topAnchor().constraintEqualTo(selectedDestinationWrapper->topAnchor(), 28),
        selectedDestinationLabel->heightAnchor().constraintEqualToConstant(kAddressHeight),
        selectedDestinationLabel->leadingAnchor().constraintEqualTo(selectedDestinationWrapper->leadingAnchor()),
        selectedDestinationLabel->trailingAnchor().constraintEqualTo(selectedDestinationWrapper->trailingAnchor()),
        estimatedTravelTimeLabel->topAnchor().constraintEqualTo(selectedDestinationWrapper->topAnchor(),
                                                                28 + kAddressHeight + 12),
        estimatedTravelTimeLeadingConstraint,
        estimatedTravelTimeWidthConstraint,
        estimatedArrivalTimeLabel->topAnchor().constraintEqualTo(selectedDestinationWrapper->topAnchor(),
                                                                 28 + kAddressHeight + 12),
        estimatedArrivalTimeLeadingConstraint,
        estimatedArrivalTimeWidthConstraint,
        estimatedTravelTimeValueLabel->topAnchor().constraintEqualTo(estimatedTravelTimeLabel->bottomAnchor(), 2),
        estimatedTravelTimeValueLabel->leadingAnchor().constraintEqualTo(estimatedTravelTimeLabel->leadingAnchor()),
        estimatedTravelTimeValueLabel->widthAnchor().constraintEqualTo(estimatedTravelTimeLabel->widthAnchor()),
        estimatedArrivalTimeValueLabel->topAnchor().constraintEqualTo(estimatedArrivalTimeLabel->bottomAnchor(), 2),
        estimatedArrivalTimeValueLabel->leadingAnchor().constraintEqualTo(estimatedArrivalTimeLabel->leadingAnchor()),
        estimatedArrivalTimeValueLabel->widthAnchor().constraintEqualTo(estimatedArrivalTimeLabel->widthAnchor()),
        goButton->topAnchor().constraintEqualTo(selectedDestinationWrapper->topAnchor(), 28 + kAddressHeight + 70),
        goButton->leadingAnchor().constraintEqualTo(selectedDestinationWrapper->leadingAnchor()),
        goButton->trailingAnchor().constraintEqualTo(selectedDestinationWrapper->trailingAnchor()),
        goButton->heightAnchor().constraintEqualToConstant(kGoButtonHeight),
        goLabel->centerXAnchor().constraintEqualTo(goButton->centerXAnchor()),
        goLabel->centerYAnchor().constraintEqualTo(goButton->centerYAnchor()),
    });
}

void CarmodeVC::buildDrivingViews() {
    auto root = view();
    // Portrait: the travel time in a bar at the top of the screen, over a shadow of the same size.
    drivingTopViewPortraitShadow = named<View>("drivingTopViewPortraitShadow", root, true);
    drivingTopViewPortraitShadow->setBackgroundColor(Color::white());
    drivingTopViewPortrait = named<View>("drivingTopViewPortrait", root, true);
    // Under the map-marker banner, which slides in over the bar for its few seconds.
    root->insertSubviewBelow(drivingTopViewPortraitShadow, *markerBanner_->view());
    root->insertSubviewBelow(drivingTopViewPortrait, *markerBanner_->view());
    drivingTopViewPortrait->setBackgroundColor(Color::white());
    drivingTopViewPortrait->setClipsToBounds(true);
    auto portraitTravelCaption =
        label("drivingPortraitTravelTimeLabel", Captions::travelTime, Font::system(15), drivingTopViewPortrait, kGrey);
    drivingEstimatedPortraitTravelTimeValueLabel =
        label("drivingEstimatedPortraitTravelTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(25, FontWeight::Bold), drivingTopViewPortrait);
    drivingTopViewPortraitHeightConstraint =
        drivingTopViewPortrait->heightAnchor().constraintEqualToConstant(drivingTopViewPortraitHeight);

    // Portrait: the arrival time and the stop button above the small buttons.
    drivingEstimatesWrapper = named<View>("drivingEstimatesWrapper", mainWrapper, true);
    drivingEstimatedPortraitArrivalTimeLabel =
        label("drivingEstimatedPortraitArrivalTimeLabel", Captions::arrival, Font::system(15), drivingEstimatesWrapper);
    drivingEstimatedPortraitArrivalTimeValueLabel =
        label("drivingEstimatedPortraitArrivalTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(17, FontWeight::Bold), drivingEstimatesWrapper);
    drivingStopButton =
        textButton("drivingStopButton", Captions::stopDriving, colorFromHex("#F11E17"), drivingEstimatesWrapper);

    // Landscape: both estimates and the stop button in a strip under the map, over a shadow of the same size.
    drivingLandscapeShadow = named<View>("drivingLandscapeShadow", root, true);
    drivingEstimatesLandscape = named<View>("drivingEstimatesLandscape", root, true);
    auto landscapeTravelCaption = label("drivingLandscapeTravelTimeLabel", Captions::travelTime, Font::system(15),
                                        drivingEstimatesLandscape, kGrey);
    drivingEstimatedLandscapeTravelTimeValueLabel =
        label("drivingEstimatedLandscapeTravelTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(25, FontWeight::Bold), drivingEstimatesLandscape);
    drivingEstimatedLandscapeArrivalTimeLabel = label("drivingEstimatedLandscapeArrivalTimeLabel", Captions::arrival,
                                                      Font::system(15), drivingEstimatesLandscape);
    drivingEstimatedLandscapeArrivalTimeValueLabel =
        label("drivingEstimatedLandscapeArrivalTimeValueLabel", Captions::noEstimate,
              Font::monospacedDigitSystem(17, FontWeight::Bold), drivingEstimatesLandscape);
    drivingExitLandscapeButton = textButton("drivingExitLandscapeButton", Captions::stopDriving,
                                            colorFromHex("#F11E17"), drivingEstimatesLandscape);
    drivingExitLandscapeButton->setHidden(true);

    drivingTopViewPortraitTopConstraint = drivingTopViewPortrait->topAnchor().constraintEqualTo(root->topAnchor());
    LayoutConstraint::activate({
        drivingTopViewPortraitTopConstraint,
        drivingTopViewPortrait->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        drivingTopViewPortrait->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        drivingTopViewPortraitHeightConstraint,
        drivingTopViewPortraitShadow->topAnchor().constraintEqualTo(drivingTopViewPortrait->topAnchor()),
        drivingTopViewPortraitShadow->leadingAnchor().constraintEqualTo(drivingTopViewPortrait->leadingAnchor()),
        drivingTopViewPortraitShadow->trailingAnchor().constraintEqualTo(drivingTopViewPortrait->trailingAnchor()),
        drivingTopViewPortraitShadow->heightAnchor().constraintEqualTo(drivingTopViewPortrait->heightAnchor()),
        portraitTravelCaption->leadingAnchor().constraintEqualTo(drivingTopViewPortrait->leadingAnchor(), kMargin),
        portraitTravelCaption->centerYAnchor().constraintEqualTo(drivingTopViewPortrait->topAnchor(),
                                                                 drivingTopViewPortraitHeight / 2),
        drivingEstimatedPortraitTravelTimeValueLabel->centerXAnchor().constraintEqualTo(
            drivingTopViewPortrait->centerXAnchor()),
        drivingEstimatedPortraitTravelTimeValueLabel->centerYAnchor().constraintEqualTo(
            drivingTopViewPortrait->topAnchor(), drivingTopViewPortraitHeight / 2),

        drivingEstimatesWrapper->topAnchor().constraintEqualTo(mainWrapper->topAnchor()),
        drivingEstimatesWrapper->leadingAnchor().constraintEqualTo(mainWrapper->leadingAnchor()),
        drivingEstimatesWrapper->trailingAnchor().constraintEqualTo(mainWrapper->trailingAnchor()),
        drivingEstimatesWrapper->heightAnchor().constraintEqualToConstant(kDrivingEstimatesHeight),
        drivingEstimatedPortraitArrivalTimeLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatesWrapper->leadingAnchor(), kMargin),
        drivingEstimatedPortraitArrivalTimeLabel->topAnchor().constraintEqualTo(drivingEstimatesWrapper->topAnchor(),
                                                                                8),
        drivingEstimatedPortraitArrivalTimeValueLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatesWrapper->leadingAnchor(), kMargin),
        drivingEstimatedPortraitArrivalTimeValueLabel->topAnchor().constraintEqualTo(
            drivingEstimatedPortraitArrivalTimeLabel->bottomAnchor(), 2),
        drivingStopButton->trailingAnchor().constraintEqualTo(drivingEstimatesWrapper->trailingAnchor(), -kMargin),
        drivingStopButton->topAnchor().constraintEqualTo(drivingEstimatesWrapper->topAnchor(), 8),
        drivingStopButton->widthAnchor().constraintEqualToConstant(90),
        drivingStopButton->heightAnchor().constraintEqualToConstant(36),

        drivingEstimatesLandscape->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        drivingEstimatesLandscape->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        drivingEstimatesLandscape->bottomAnchor().constraintEqualTo(mainWrapper->topAnchor()),
        drivingEstimatesLandscape->heightAnchor().constraintEqualToConstant(kLandscapeStripHeight),
        drivingLandscapeShadow->leadingAnchor().constraintEqualTo(drivingEstimatesLandscape->leadingAnchor()),
        drivingLandscapeShadow->trailingAnchor().constraintEqualTo(drivingEstimatesLandscape->trailingAnchor()),
        drivingLandscapeShadow->topAnchor().constraintEqualTo(drivingEstimatesLandscape->topAnchor()),
        drivingLandscapeShadow->heightAnchor().constraintEqualTo(drivingEstimatesLandscape->heightAnchor()),
        landscapeTravelCaption->leadingAnchor().constraintEqualTo(drivingEstimatesLandscape->leadingAnchor(), kMargin),
        landscapeTravelCaption->centerYAnchor().constraintEqualTo(drivingEstimatesLandscape->centerYAnchor()),
        drivingEstimatedLandscapeTravelTimeValueLabel->leadingAnchor().constraintEqualTo(
            landscapeTravelCaption->trailingAnchor(), 8),
        drivingEstimatedLandscapeTravelTimeValueLabel->centerYAnchor().constraintEqualTo(
            drivingEstimatesLandscape->centerYAnchor()),
        drivingEstimatedLandscapeArrivalTimeLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatedLandscapeTravelTimeValueLabel->trailingAnchor(), 32),
        drivingEstimatedLandscapeArrivalTimeLabel->centerYAnchor().constraintEqualTo(
            drivingEstimatesLandscape->centerYAnchor()),
        drivingEstimatedLandscapeArrivalTimeValueLabel->leadingAnchor().constraintEqualTo(
            drivingEstimatedLandscapeArrivalTimeLabel->trailingAnchor(), 8),
        drivingEstimatedLandscapeArrivalTimeValueLabel->centerYAnchor().constraintEqualTo(
            drivingEstimatesLandscape->centerYAnchor()),
        drivingExitLandscapeButton->trailingAnchor().constraintEqualTo(drivingEstimatesLandscape->trailingAnchor(),
                                                                       -kMargin),
        drivingExitLandscapeButton->centerYAnchor().constraintEqualTo(drivingEstimatesLandscape->centerYAnchor()),
        drivingExitLandscapeButton->widthAnchor().constraintEqualToConstant(90),
        drivingExitLandscapeButton->heightAnchor().constraintEqualToConstant(31),
    });

    // The now-playing area hangs from a guide: the lower panel's top, or the screen's top while it is a card
    // over the map; `metadataWrapperTopConstraint` is its distance below the guide.
    metadataInPanel.push_back(metadataTopGuide->topAnchor().constraintEqualTo(mainWrapper->topAnchor()));
    metadataOverMap = {
        metadataTopGuide->topAnchor().constraintEqualTo(root->topAnchor()),
        metadataWrapper->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -10),
        // Named against the screen, so that the card's place and width are solved together.
        LayoutConstraint::make(metadataWrapper, LayoutAttribute::Width, root, LayoutAttribute::Width, 0.0,
                               kNowPlayingCardWidth),
    };
    LayoutConstraint::activate(metadataInPanel);
}

void CarmodeVC::placeNowPlayingOverMap(bool overMap) {
    if (overMap == metadataOverMap.front()->isActive()) return;
    LayoutConstraint::deactivate(overMap ? metadataInPanel : metadataOverMap);
    LayoutConstraint::activate(overMap ? metadataOverMap : metadataInPanel);
    metadataWrapper->layer().setCornerRadius(overMap ? 6 : 0);
}

void CarmodeVC::queue(std::function<void(CarmodeVC&)> step) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, step = std::move(step)] {
        if (auto self = std::static_pointer_cast<CarmodeVC>(weak.lock())) step(*self);
    });
}

// ----- The selection panel

void CarmodeVC::showSelectView() {
    isShowingSelectView_ = true;
    isShowingSelectedView_ = false;
    isDriving_ = false;
    Place::loadPlaces([this](bool loaded) {
        if (loaded) queue([](CarmodeVC& self) { self.destinationHistoryList->reloadData(); });
    });
    queue([](CarmodeVC& self) {
        self.markerBanner_->hideMarkerInfoNotification(false);
        self.drivingTopViewPortrait->setHidden(true);
        self.drivingEstimatesLandscape->setHidden(true);
        self.shadow->setHidden(self.isPortrait_);
        self.buttonRow_.mainRow()->setHidden(true);
        self.buttonRow_.drivingRow()->setHidden(false);
        self.metadataWrapper->setHidden(true);
        self.navContentWrapper->setHidden(false);
        self.mainWrapperHeightConstraint->setConstant(self.view()->frame().height());
        self.mainWrapper->setNeedsDisplay();
        self.navContentWrapperBottomConstraint->setConstant(self.buttonRow_.drivingRowHeight() + 10);
        self.navContentWrapper->setNeedsDisplay();
        self.toggleSelectedDestinationVisible();
        self.toggleDestinationHistoryWrapperVisible();
    });
}

void CarmodeVC::hideSelectView() {
    isShowingSelectView_ = false;
    queue([](CarmodeVC& self) { self.layoutMainMenu(); });
}

void CarmodeVC::layoutMainMenu() {
    shadow->setHidden(false);
    buttonRow_.mainRow()->setHidden(false);
    buttonRow_.drivingRow()->setHidden(true);
    metadataWrapper->setHidden(false);
    navContentWrapper->setHidden(true);
    mainWrapperHeightConstraint->setConstant(mainWrapperHeight);
    mainWrapper->setNeedsDisplay();
}

void CarmodeVC::updateSelectView() {
    queue([](CarmodeVC& self) {
        self.shadow->setHidden(self.isPortrait_);
        self.mainWrapperHeightConstraint->setConstant(self.view()->frame().height());
        self.mainWrapper->setNeedsDisplay();
    });
}

void CarmodeVC::toggleDestinationHistoryWrapperVisible() {
    const bool empty = Place::places.empty();
    destinationHistoryWrapper->setHidden(empty);
    previouslyUsedLabel->setHidden(empty);
}

void CarmodeVC::toggleSelectedDestinationVisible() {
    destinationHistoryWrapper->setHidden(isShowingSelectedView_);
    selectDestinationButton->setHidden(isShowingSelectedView_);
    selectedDestinationWrapper->setHidden(!isShowingSelectedView_);
}

std::size_t CarmodeVC::numberOfRows(TableView&, std::size_t) { return Place::places.size(); }

std::shared_ptr<TableViewCell> CarmodeVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<CarmodeHistoryCell>(
        tableView.dequeueReusableCell(CarmodeHistoryCell::kReuseIdentifier, indexPath));
    if (!cell || indexPath.row() >= Place::places.size()) return std::make_shared<TableViewCell>();
    cell->configureCell(*Place::places[indexPath.row()]);
    return cell;
}

void CarmodeVC::didSelectRow(TableView&, IndexPath indexPath) {
    if (indexPath.row() >= Place::places.size()) return;
    currentPlace_ = Place::places[indexPath.row()];
    prepareForNavigation();
}

// ----- The place search

std::string CarmodeVC::destinationAddress(const std::string& formattedAddress) {
    const std::string suffix = kCountrySuffix;
    if (!formattedAddress.ends_with(suffix)) return formattedAddress;
    std::string address;
    std::size_t from = 0;
    for (auto at = formattedAddress.find(suffix); at != std::string::npos; at = formattedAddress.find(suffix, from)) {
        address.append(formattedAddress, from, at - from);
        from = at + suffix.size();
    }
    address.append(formattedAddress, from);
    return address;
}

void CarmodeVC::selectDestinationTapHandler() {
    auto search = std::make_shared<PlaceSearchViewController>(
        std::make_shared<HttpPlacesClient>(Configuration::mapsWebServicesHost(), mapsApiKey()),
        AutocompleteFilter{kPlaceSearchCountry});
    // The search holds its delegate weakly: a pointer that shares the screen's ownership.
    auto self = std::static_pointer_cast<CarmodeVC>(shared_from_this());
    search->setDelegate(std::shared_ptr<PlaceSearchDelegate>(self, static_cast<PlaceSearchDelegate*>(this)));
    // Over full screen, so that car mode stays on screen below: no disappearance, so location updates, the
    // car-mode flag and the map carry on.
    search->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    present(search, true);
}

void CarmodeVC::placeSearchDidChoosePlace(PlaceSearchViewController& search, const PlaceDetails& place) {
    if (place.formattedAddress) {
        currentPlace_ = std::make_shared<Place>(destinationAddress(*place.formattedAddress), place.coordinate.latitude,
                                               place.coordinate.longitude);
        prepareForNavigation();
    }
    isShowingSelectedView_ = true;
    destinationHistoryWrapper->setHidden(true);
    selectDestinationButton->setHidden(true);
    selectedDestinationWrapper->setHidden(false);
    search.dismiss(true);
}

void CarmodeVC::placeSearchDidFail(PlaceSearchViewController&, const Error& error) {
    Logger::error(error, "Could not autocomplete location");
}

void CarmodeVC::placeSearchWasCancelled(PlaceSearchViewController& search) { search.dismiss(true); }

void CarmodeVC::placeSearchDidRequestPredictions(PlaceSearchViewController&) {
    services_->application().setNetworkActivityIndicatorVisible(true);
}

void CarmodeVC::placeSearchDidUpdatePredictions(PlaceSearchViewController&) {
    services_->application().setNetworkActivityIndicatorVisible(false);
}

// ----- The route and driving

void CarmodeVC::prepareForNavigation() {
    isShowingSelectedView_ = true;
    destinationHistoryWrapper->setHidden(true);
    selectDestinationButton->setHidden(true);
    selectedDestinationWrapper->setHidden(false);
    selectedDestinationLabel->setText(currentPlace_ ? currentPlace_->address : "");
    for (const auto& value :
         {estimatedTravelTimeValueLabel, estimatedArrivalTimeValueLabel, drivingEstimatedPortraitTravelTimeValueLabel,
          drivingEstimatedPortraitArrivalTimeValueLabel, drivingEstimatedLandscapeTravelTimeValueLabel,
          drivingEstimatedLandscapeArrivalTimeValueLabel}) {
        value->setText(Captions::noEstimate);
    }
    if (currentLocation_ && currentPlace_) {
        services_->location().getRoute(currentLocation_->coordinate.latitude, currentLocation_->coordinate.longitude,
                                           currentPlace_->lat, currentPlace_->long_, false);
    }
}

void CarmodeVC::goTapHandler() {
    // Without a destination (a place without address chosen first) there is nothing to drive to.
    if (!currentPlace_) return;
    Place::addPlace(currentPlace_);
    destinationHistoryList->reloadData();
    startDriving();
}

void CarmodeVC::startDriving() {
    isDriving_ = true;
    queue([](CarmodeVC& self) {
        post<notes::EnterDrivingMode>();
        self.showDrivingView();
    });
}

void CarmodeVC::stopDriving() {
    isDriving_ = false;
    post<notes::ExitDrivingMode>();
    queue([](CarmodeVC& self) {
        self.hideDrivingView();
        self.hideSelectView();
    });
}

void CarmodeVC::showDrivingView() {
    isShowingSelectedView_ = false;
    isShowingSelectView_ = false;
    isDriving_ = true;
    navContentWrapper->setHidden(true);
    drivingTopViewPortraitShadow->setHidden(true);
    drivingTopViewPortrait->setHidden(false);
    drivingTopViewPortraitHeightConstraint->setConstant(drivingTopViewPortraitHeight);
    layoutDrivingViewForOrientation();
    drivingTopViewPortrait->setNeedsDisplay();
}

void CarmodeVC::updateDrivingView() {
    navContentWrapper->setHidden(true);
    drivingTopViewPortraitHeightConstraint->setConstant(drivingTopViewPortraitHeight);
    layoutDrivingViewForOrientation();
    drivingTopViewPortrait->setNeedsDisplay();
}

void CarmodeVC::layoutDrivingViewForOrientation() {
    if (isPortrait_) {
        for (const auto& v : {shadow, drivingTopViewPortraitShadow, drivingTopViewPortrait, drivingEstimatesWrapper}) {
            v->setHidden(false);
        }
        mainWrapperHeightConstraint->setConstant(buttonRow_.drivingRow()->frame().height() +
                                                 drivingEstimatesWrapper->frame().height() - 4);
        mainWrapper->setNeedsDisplay();
        drivingLandscapeShadow->setHidden(true);
        drivingEstimatesLandscape->setHidden(true);
        drivingExitLandscapeButton->setHidden(true);
        metadataWrapper->setHidden(true);
        mapPlaceholderBottomConstraint->setConstant(0);
        mapPlaceholder->setNeedsDisplay();
        // The bar lies over the map area's top: the replacer's picture goes below it.
        mapReplacerImageTopConstraint->setConstant(kMapReplacerTop + drivingTopViewPortraitHeight);
        keepDrivingViewClearOfBanner(markerBanner_->isShowingNotification());
        restoreLogo();
        placeNowPlayingOverMap(false);
        return;
    }
    for (const auto& v : {drivingTopViewPortrait, drivingTopViewPortraitShadow, drivingEstimatesWrapper})
        v->setHidden(true);
    mainWrapperHeightConstraint->setConstant(buttonRow_.drivingRow()->frame().height());
    mainWrapper->setNeedsDisplay();
    drivingLandscapeShadow->setHidden(false);
    drivingEstimatesLandscape->setHidden(false);
    metadataWrapper->setHidden(false);
    mapReplacerImageTopConstraint->setConstant(kMapReplacerTop);
    mapPlaceholderBottomConstraint->setConstant(kLandscapeStripHeight);
    mapPlaceholder->setNeedsDisplay();
    drivingExitLandscapeButton->setHidden(false);
    metadataWrapperTopConstraint->setConstant(1.5 * drivingTopViewPortraitHeight);
    keepDrivingViewClearOfBanner(markerBanner_->isShowingNotification());
    metadataWrapper->setNeedsDisplay();
    metadataLogoWidthConstraint->setConstant(0);
    metadataLogoLeadingConstraint->setConstant(-8);
    metadataLogo->setNeedsDisplay();
    // The card is narrow: the logo beside the titles collapses, so that the titles take its room.
    logoWidthConstraint->setConstant(0);
    logo->setHidden(true);
    for (const auto& title : {titleLabel, subtitleLabel, largeTitleLabel})
        title->setTextAlignment(TextAlignment::Center);
    placeNowPlayingOverMap(true);
}

void CarmodeVC::restoreLogo() {
    // A podcast's image stays collapsed on its side while an episode player is there (as turning leaves it).
    if (!isPortrait_ && AppState::contentType() == ContentType::podcast && services_->podcastPlayer().player()) return;
    if (logoWidth_) logoWidthConstraint->setConstant(*logoWidth_);
    logo->setHidden(false);
}

void CarmodeVC::keepDrivingViewClearOfBanner(bool bannerShown) {
    // Where the banner ends, with a little room under it; nothing while no banner shows.
    const double below = bannerShown && markerBanner_->view() ? markerBanner_->view()->frame().maxY() + 6 : 0;
    drivingTopViewPortraitTopConstraint->setConstant(isPortrait_ ? std::max(0.0, below) : 0);
    if (isDriving_ && !isPortrait_) {
        metadataWrapperTopConstraint->setConstant(std::max(1.5 * drivingTopViewPortraitHeight, below));
    }
}

void CarmodeVC::hideDrivingView() {
    drivingTopViewPortrait->setHidden(true);
    drivingTopViewPortraitShadow->setHidden(true);
    drivingTopViewPortraitHeightConstraint->setConstant(0);
    drivingTopViewPortrait->setNeedsDisplay();
    drivingEstimatesWrapper->setHidden(true);
    drivingLandscapeShadow->setHidden(true);
    drivingEstimatesLandscape->setHidden(true);
    mainWrapperHeightConstraint->setConstant(buttonRow_.drivingRow()->frame().height());
    mainWrapper->setNeedsDisplay();
    drivingExitLandscapeButton->setHidden(true);
    metadataWrapperTopConstraint->setConstant(8);
    metadataWrapper->setNeedsDisplay();
    metadataLogoWidthConstraint->setConstant(metadataLogoWidth);
    metadataLogoLeadingConstraint->setConstant(0);
    metadataLogo->setNeedsDisplay();
    mapPlaceholderBottomConstraint->setConstant(0);
    mapPlaceholder->setNeedsDisplay();
    mapReplacerImageTopConstraint->setConstant(kMapReplacerTop);
    for (const auto& title : {titleLabel, subtitleLabel, largeTitleLabel}) title->setTextAlignment(TextAlignment::Left);
    restoreLogo();
    placeNowPlayingOverMap(false);
}

// ----- The estimates

void CarmodeVC::setuDrivingEstimatedLabels() {
    const Color grey = colorFromHex("#626262");
    for (const auto& l : {drivingEstimatedPortraitArrivalTimeLabel, drivingEstimatedPortraitArrivalTimeValueLabel,
                          drivingEstimatedLandscapeArrivalTimeLabel, drivingEstimatedLandscapeArrivalTimeValueLabel}) {
        l->setTextColor(grey);
    }
    drivingEstimatedPortraitTravelTimeValueLabel->setFont(Font::monospacedDigitSystem(25, FontWeight::Bold));
    drivingEstimatedLandscapeTravelTimeValueLabel->setFont(Font::monospacedDigitSystem(25, FontWeight::Bold));
    drivingEstimatedPortraitArrivalTimeValueLabel->setFont(Font::monospacedDigitSystem(17, FontWeight::Bold));
    drivingEstimatedLandscapeArrivalTimeValueLabel->setFont(Font::monospacedDigitSystem(17, FontWeight::Bold));
}

void CarmodeVC::positionEstimateLabels() {
    const double width = selectedDestinationWrapper->frame().width();
    const double gap =
        (width - (estimatedTravelTimeWidthConstraint->constant() + estimatedArrivalTimeWidthConstraint->constant())) /
        3;
    estimatedTravelTimeLeadingConstraint->setConstant(gap + 5);
    estimatedArrivalTimeLeadingConstraint->setConstant(gap);
}

void CarmodeVC::showEstimate(const std::optional<std::string>& text, const std::shared_ptr<Label>& panel,
                             const std::shared_ptr<Label>& portrait, const std::shared_ptr<Label>& landscape) {
    if (!text) return;
    for (const auto& l : {panel, portrait, landscape}) l->setText(*text);
}

void CarmodeVC::updateEstimatedTravelTime(const notes::UpdateEstimatedTravelTime& notification) {
    showEstimate(notification.value, estimatedTravelTimeValueLabel, drivingEstimatedPortraitTravelTimeValueLabel,
                 drivingEstimatedLandscapeTravelTimeValueLabel);
}

void CarmodeVC::updateEstimatedArrivalTime(const notes::UpdateEstimatedArrivalTime& notification) {
    showEstimate(notification.value, estimatedArrivalTimeValueLabel, drivingEstimatedPortraitArrivalTimeValueLabel,
                 drivingEstimatedLandscapeArrivalTimeValueLabel);
}

// ----- The re-centre button, the location and the map replacer

void CarmodeVC::toggleReCenterMapView(const notes::ToggleReCenterMapView& notification) {
    if (!notification.userIsInteracting) return;
    queue([](CarmodeVC& self) {
        auto button = self.reCenterMapView;
        View::animate(kReCenterFade, kReCenterShowDelay, [button] { button->setAlpha(kReCenterShownAlpha); });
    });
}

void CarmodeVC::reCenterMapTapHandler() {
    queue([](CarmodeVC& self) {
        post<notes::ReCenterMapView>();
        auto button = self.reCenterMapView;
        View::animate(kReCenterFade, [button] { button->setAlpha(0); });
    });
}

void CarmodeVC::locationDidUpdate(const notes::LocationDidChange& notification) {
    if (!notification.location) return;
    currentLocation_ = notification.location;
    if (!mapReplacer->isHidden()) mapReplacer->setHidden(true);
}

void CarmodeVC::mapReplacerTapHandler() { UIHelper::showLocationServicesAlert(shared_from_this(), services_->application()); }

// ----- Leaving or changing the destination

void CarmodeVC::navigationTapHandler() { showSelectView(); }

void CarmodeVC::exitNavigationTapHandler() {
    showSelectView();
    selectDestinationTapHandler();
}

void CarmodeVC::exitButtonTapped() {
    showSelectView();
    selectDestinationTapHandler();
}

void CarmodeVC::exitNavigationSelectionButtonTapped() { hideSelectView(); }

void CarmodeVC::exitNavigation() { hideSelectView(); }

void CarmodeVC::exitDrivingModeButtonTapped() { stopDriving(); }

}  // namespace vemora
