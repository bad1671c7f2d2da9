// The car-mode screen's destinations and driving: the lower panel's states with the destination panel (the history
// and the place search), the chosen destination with its route and estimates, the driving view in both
// orientations, the re-centre button, the location fixes and the buttons that leave or change the destination.

#include <string>
#include <utility>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "carmode/CarmodeVC.h"
#include "location/Place.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Application.h"
#include "podcasts/PodcastService.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

// Points: the width of the now-playing card over the map.
constexpr double kNowPlayingCardWidth = 340;

// The layout engine solves a constraint between a view and its superview, or between siblings, in that superview;
// one that names the superview first is solved a level higher, from frames that may be stale. So every constraint
// here names the inner view first, and content is placed from its container's edges.

}  // namespace

// ----- The view tree

void CarmodeVC::buildRouteViews() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<CarmodeVC>(weak.lock()); };
    destinationPanel_ = std::make_shared<CarmodeDestinationPanel>(
        services_, CarmodeDestinationPanel::Choices{
                       .historyRow =
                           [screen](const std::shared_ptr<Place>& place) {
                               if (auto self = screen()) self->choseHistoryRow(place);
                           },
                       .searchedPlace =
                           [screen](const std::shared_ptr<Place>& place) {
                               if (auto self = screen()) self->choseSearchedPlace(place);
                           },
                   });
    destinationPanel_->build(mainWrapper, buttonRow_.drivingRowHeight() + 10);
    buildDrivingViews();
}

void CarmodeVC::buildDrivingViews() {
    auto root = view();
    drivingPanel_.build(root, mainWrapper, markerBanner_->view(), drivingTopViewPortraitHeight);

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
    MAIN_THREAD_ONLY();
    isShowingSelectView_ = true;
    isShowingSelectedView_ = false;
    isDriving_ = false;
    destinationPanel_->loadHistory();
    queue([](CarmodeVC& self) {
        self.markerBanner_->hideMarkerInfoNotification(false);
        self.drivingPanel_.hideBarAndStrip();
        self.shadow->setHidden(self.isPortrait_);
        self.buttonRow_.mainRow()->setHidden(true);
        self.buttonRow_.drivingRow()->setHidden(false);
        self.metadataWrapper->setHidden(true);
        self.mainWrapperHeightConstraint->setConstant(self.view()->frame().height());
        self.mainWrapper->setNeedsDisplay();
        self.destinationPanel_->show(self.buttonRow_.drivingRowHeight() + 10);
        self.toggleSelectedDestinationVisible();
        self.toggleDestinationHistoryWrapperVisible();
    });
}

void CarmodeVC::hideSelectView() {
    MAIN_THREAD_ONLY();
    isShowingSelectView_ = false;
    queue([](CarmodeVC& self) { self.layoutMainMenu(); });
}

void CarmodeVC::layoutMainMenu() {
    shadow->setHidden(false);
    buttonRow_.mainRow()->setHidden(false);
    buttonRow_.drivingRow()->setHidden(true);
    metadataWrapper->setHidden(false);
    destinationPanel_->hide();
    mainWrapperHeightConstraint->setConstant(mainWrapperHeight);
    mainWrapper->setNeedsDisplay();
}

void CarmodeVC::updateSelectView() {
    MAIN_THREAD_ONLY();
    queue([](CarmodeVC& self) {
        self.shadow->setHidden(self.isPortrait_);
        self.mainWrapperHeightConstraint->setConstant(self.view()->frame().height());
        self.mainWrapper->setNeedsDisplay();
    });
}

void CarmodeVC::toggleDestinationHistoryWrapperVisible() {
    MAIN_THREAD_ONLY();
    destinationPanel_->showHistoryWhenNotEmpty();
}

void CarmodeVC::toggleSelectedDestinationVisible() {
    MAIN_THREAD_ONLY();
    destinationPanel_->showChosen(isShowingSelectedView_);
}

void CarmodeVC::choseHistoryRow(const std::shared_ptr<Place>& place) {
    currentPlace_ = place;
    prepareForNavigation();
}

// ----- The place search

void CarmodeVC::selectDestinationTapHandler() { MAIN_THREAD_ONLY(); destinationPanel_->openSearch(*this); }

void CarmodeVC::choseSearchedPlace(const std::shared_ptr<Place>& place) {
    if (place) {
        currentPlace_ = place;
        prepareForNavigation();
    }
    isShowingSelectedView_ = true;
    destinationPanel_->showChosen(true);
}

// ----- The route and driving

void CarmodeVC::prepareForNavigation() {
    MAIN_THREAD_ONLY();
    isShowingSelectedView_ = true;
    destinationPanel_->showChosen(true);
    destinationPanel_->showDestination(currentPlace_ ? currentPlace_->address : "");
    drivingPanel_.clearEstimates();
    // The route, its estimates and its re-routes are the shown destination's: a new first route forgets the one
    // before, and without a request it is forgotten all the same, so that nothing guides to a destination left.
    auto& service = services_->location();
    if (currentLocation_ && currentPlace_) {
        service.getRoute(currentLocation_->coordinate.latitude, currentLocation_->coordinate.longitude,
                         currentPlace_->lat, currentPlace_->long_, false);
    } else {
        service.forgetRoute();
    }
}

void CarmodeVC::goTapHandler() {
    MAIN_THREAD_ONLY();
    // Without a destination (a place without address chosen first) there is nothing to drive to.
    if (!currentPlace_) return;
    services_->placeHistory().addPlace(currentPlace_);
    destinationPanel_->reloadHistory();
    startDriving();
}

void CarmodeVC::startDriving() {
    MAIN_THREAD_ONLY();
    isDriving_ = true;
    queue([](CarmodeVC& self) {
        post<notes::EnterDrivingMode>();
        self.showDrivingView();
    });
}

void CarmodeVC::stopDriving() {
    MAIN_THREAD_ONLY();
    isDriving_ = false;
    post<notes::ExitDrivingMode>();
    queue([](CarmodeVC& self) {
        self.hideDrivingView();
        self.hideSelectView();
    });
}

void CarmodeVC::showDrivingView() {
    MAIN_THREAD_ONLY();
    isShowingSelectedView_ = false;
    isShowingSelectView_ = false;
    isDriving_ = true;
    destinationPanel_->hide();
    drivingPanel_.setBarHeight(drivingTopViewPortraitHeight);
    layoutDrivingViewForOrientation();
}

void CarmodeVC::updateDrivingView() {
    MAIN_THREAD_ONLY();
    destinationPanel_->hide();
    drivingPanel_.setBarHeight(drivingTopViewPortraitHeight);
    layoutDrivingViewForOrientation();
}

void CarmodeVC::layoutDrivingViewForOrientation() {
    if (isPortrait_) {
        shadow->setHidden(false);
        drivingPanel_.showUpright();
        mainWrapperHeightConstraint->setConstant(buttonRow_.drivingRow()->frame().height() +
                                                 drivingPanel_.estimatesAreaHeight() - 4);
        mainWrapper->setNeedsDisplay();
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
    drivingPanel_.showOnItsSide();
    mainWrapperHeightConstraint->setConstant(buttonRow_.drivingRow()->frame().height());
    mainWrapper->setNeedsDisplay();
    metadataWrapper->setHidden(false);
    mapReplacerImageTopConstraint->setConstant(kMapReplacerTop);
    mapPlaceholderBottomConstraint->setConstant(CarmodeDrivingPanel::kStripHeight);
    mapPlaceholder->setNeedsDisplay();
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
    const bool podcast = services_->state().contentType() == ContentType::podcast;
    if (!isPortrait_ && podcast && services_->podcastPlayer().player()) return;
    if (logoWidth_) logoWidthConstraint->setConstant(*logoWidth_);
    logo->setHidden(false);
}

void CarmodeVC::keepDrivingViewClearOfBanner(bool bannerShown) {
    // Where the banner ends, with a little room under it; nothing while no banner shows.
    const double below = bannerShown && markerBanner_->view() ? markerBanner_->view()->frame().maxY() + 6 : 0;
    drivingPanel_.setBarTop(isPortrait_ ? std::max(0.0, below) : 0);
    if (isDriving_ && !isPortrait_) {
        metadataWrapperTopConstraint->setConstant(std::max(1.5 * drivingTopViewPortraitHeight, below));
    }
}

void CarmodeVC::hideDrivingView() {
    MAIN_THREAD_ONLY();
    drivingPanel_.hide();
    mainWrapperHeightConstraint->setConstant(buttonRow_.drivingRow()->frame().height());
    mainWrapper->setNeedsDisplay();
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

void CarmodeVC::setuDrivingEstimatedLabels() { MAIN_THREAD_ONLY(); drivingPanel_.setupEstimatedLabels(); }

void CarmodeVC::positionEstimateLabels() { MAIN_THREAD_ONLY(); destinationPanel_->positionEstimateLabels(); }

void CarmodeVC::updateEstimatedTravelTime(const notes::UpdateEstimatedTravelTime& notification) {
    MAIN_THREAD_ONLY();
    destinationPanel_->showTravelTime(notification.value);
    drivingPanel_.showTravelTime(notification.value);
}

void CarmodeVC::updateEstimatedArrivalTime(const notes::UpdateEstimatedArrivalTime& notification) {
    MAIN_THREAD_ONLY();
    destinationPanel_->showArrivalTime(notification.value);
    drivingPanel_.showArrivalTime(notification.value);
}

// ----- The re-centre button, the location and the map replacer

void CarmodeVC::toggleReCenterMapView(const notes::ToggleReCenterMapView& notification) {
    MAIN_THREAD_ONLY();
    if (!notification.userIsInteracting) return;
    queue([](CarmodeVC& self) {
        auto button = self.reCenterMapView;
        View::animate(kReCenterFade, kReCenterShowDelay, [button] { button->setAlpha(kReCenterShownAlpha); });
    });
}

void CarmodeVC::reCenterMapTapHandler() {
    MAIN_THREAD_ONLY();
    queue([](CarmodeVC& self) {
        post<notes::ReCenterMapView>();
        auto button = self.reCenterMapView;
        View::animate(kReCenterFade, [button] { button->setAlpha(0); });
    });
}

void CarmodeVC::locationDidUpdate(const notes::LocationDidChange& notification) {
    MAIN_THREAD_ONLY();
    if (!notification.location) return;
    currentLocation_ = notification.location;
    if (!mapReplacer->isHidden()) mapReplacer->setHidden(true);
}

void CarmodeVC::mapReplacerTapHandler() {
    MAIN_THREAD_ONLY();
    UIHelper::showLocationServicesAlert(shared_from_this(), services_->application());
}

// ----- Leaving or changing the destination

void CarmodeVC::navigationTapHandler() { MAIN_THREAD_ONLY(); showSelectView(); }

void CarmodeVC::exitNavigationTapHandler() {
    MAIN_THREAD_ONLY();
    showSelectView();
    selectDestinationTapHandler();
}

void CarmodeVC::exitButtonTapped() {
    MAIN_THREAD_ONLY();
    showSelectView();
    selectDestinationTapHandler();
}

void CarmodeVC::exitNavigationSelectionButtonTapped() { MAIN_THREAD_ONLY(); hideSelectView(); }

void CarmodeVC::exitNavigation() { MAIN_THREAD_ONLY(); hideSelectView(); }

void CarmodeVC::exitDrivingModeButtonTapped() { MAIN_THREAD_ONLY(); stopDriving(); }

}  // namespace vemora
