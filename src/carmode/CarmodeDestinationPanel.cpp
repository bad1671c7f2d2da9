// The car-mode screen's destination panel: its views, the history table, the place search and what the panel
// shows in each state.

#include "carmode/CarmodeDestinationPanel.h"

#include <utility>

#include "app/DebugLog.h"
#include "carmode/CarmodeHistoryCell.h"
#include "carmode/CarmodeViews.h"
#include "location/MapServices.h"
#include "location/Place.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

using carmode_views::Captions;
using carmode_views::grey;
using carmode_views::kSideMargin;
using carmode_views::label;
using carmode_views::named;
using carmode_views::textButton;

// Points: the height of the destination button and of the go button.
constexpr double kSelectButtonHeight = 50;
// Fixed heights; the history's top offset and the go button's frame in build are derived from
// these.
constexpr double kGoButtonHeight = 56;
// Points between the top of the selection content and its destination button or chosen destination (room for
// "Lukk").
constexpr double kSelectionContentTop = 48;
// Points from the top of the selection content to the history, and the height of the chosen address (two lines).
constexpr double kHistoryTop = kSelectionContentTop + kSelectButtonHeight + 24;
// The chosen destination's rows are laid out from this: the address 28 points below the chosen
// content's top, the estimate captions at 28 + 56 + 12 = 96, the go button at 28 + 56 + 70 = 154
// and 56 tall.
constexpr double kAddressHeight = 56;

// The layout engine solves a constraint between a view and its superview, or between siblings, in that superview;
// one that names the superview first is solved a level higher, from frames that may be stale. So every constraint
// here names the inner view first, and content is placed from its container's edges.

}  // namespace

// Choices receives each place picked from the history or the search; the panel hands it on and
// does not act on it itself.
CarmodeDestinationPanel::CarmodeDestinationPanel(ScreenServicesRef services, Choices choices)
    : services_(std::move(services)), choices_(std::move(choices)) {}

// Trims only an address that ends with the country suffix, and then removes every occurrence of
// it, not just the last: with suffix S, "XSYS" becomes "XY", while an address holding S only in
// its middle comes back whole.
std::string CarmodeDestinationPanel::destinationAddress(const std::string& formattedAddress) {
    const std::string suffix = kCountrySuffix;
    if (!formattedAddress.ends_with(suffix)) return formattedAddress;
    std::string address;
    std::size_t from = 0;
    // Each pass copies the text between the previous match's end and this match, then skips the
    // suffix; the next search starts at from, so matches never overlap.
    for (auto at = formattedAddress.find(suffix); at != std::string::npos; at = formattedAddress.find(suffix, from)) {
        address.append(formattedAddress, from, at - from);
        from = at + suffix.size();
    }
    // Appends what follows the last match, which is empty since the address was required to end
    // with the suffix.
    address.append(formattedAddress, from);
    return address;
}

// ----- The view tree

void CarmodeDestinationPanel::build(const std::shared_ptr<View>& mainArea, double footHeight) {
    // Builds every view once; the search content and the chosen-destination content are both
    // created here and showChosen later picks which is visible.
    MAIN_THREAD_ONLY();
    navContentWrapper = named<View>("navContentWrapper", mainArea, true);
    // The room under the selection content (for the small buttons) is a spacer's height.
    auto navContentFoot = named<View>("navContentFoot", mainArea, true);
    // In spite of its name this is the spacer's height: the wrapper's bottom is tied to the
    // spacer's top, so show() moves the wrapper's bottom edge by changing this constant.
    navContentWrapperBottomConstraint =
        navContentFoot->heightAnchor().constraintEqualToConstant(footHeight);
    // Pinned to the wrapper's top-right corner, 70 by 36, inside the 48 points kept above the
    // selection content.
    closeNavigationButton =
        textButton("closeNavigationButton", Captions::closeNavigation, colorFromHex("#4A90E2"), navContentWrapper);

    // Searching: the destination button over the history.
    selectDestinationButton = named<View>("selectDestinationButton", navContentWrapper);
    // Centred in its plain-view button; the taps reach the owner through wireTaps.
    selectDestinationLabel = label("selectDestinationLabel", Captions::selectDestination,
                                   Font::system(20, FontWeight::Semibold), selectDestinationButton);
    // Starts kHistoryTop = 48 + 50 + 24 = 122 points below the wrapper's top, 24 under the
    // destination button, and runs to the wrapper's bottom.
    destinationHistoryWrapper = named<View>("destinationHistoryWrapper", navContentWrapper);
    previouslyUsedLabel = label("previouslyUsedLabel", Captions::previouslyUsed, Font::system(15, FontWeight::Semibold),
                                destinationHistoryWrapper);
    // Fills the history wrapper from 30 points down, under the 22-point caption.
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
    // Two lines, matching the 56-point kAddressHeight given to the label.
    selectedDestinationLabel->setNumberOfLines(2);
    // A tap on the address opens the search again.
    selectedDestinationLabel->setUserInteractionEnabled(true);
    estimatedTravelTimeLabel =
        label("estimatedTravelTimeLabel", Captions::travelTime, Font::system(15), selectedDestinationWrapper, grey());
    estimatedArrivalTimeLabel =
        label("estimatedArrivalTimeLabel", Captions::arrival, Font::system(15), selectedDestinationWrapper, grey());
    estimatedTravelTimeValueLabel =
        label("estimatedTravelTimeValueLabel", Captions::noEstimate, Font::monospacedDigitSystem(25, FontWeight::Bold),
              selectedDestinationWrapper);
    estimatedArrivalTimeValueLabel =
        label("estimatedArrivalTimeValueLabel", Captions::noEstimate, Font::monospacedDigitSystem(25, FontWeight::Bold),
              selectedDestinationWrapper);
    // Each estimate column's caption and value are centred over each other.
    for (const auto& column : {estimatedTravelTimeLabel, estimatedArrivalTimeLabel, estimatedTravelTimeValueLabel,
                               estimatedArrivalTimeValueLabel}) {
        column->setTextAlignment(TextAlignment::Center);
    }
    // A plain view, not a button, so wireTaps hands it to the tap callback.
    goButton = named<View>("goButton", selectedDestinationWrapper);
    auto goLabel = label("goButtonLabel", Captions::go, Font::system(22, FontWeight::Bold), goButton, Color::white());

    // Starting values: two 120-point columns, the first 30 points from the side;
    // positionEstimateLabels later recomputes both leading constants from the wrapper's width.
    estimatedTravelTimeWidthConstraint = estimatedTravelTimeLabel->widthAnchor().constraintEqualToConstant(120);
    estimatedTravelTimeLeadingConstraint =
        estimatedTravelTimeLabel->leadingAnchor().constraintEqualTo(selectedDestinationWrapper->leadingAnchor(), 30);
    estimatedArrivalTimeWidthConstraint = estimatedArrivalTimeLabel->widthAnchor().constraintEqualToConstant(120);
    // The second column follows the first at the same gap as the first lies from the panel's side.
    estimatedArrivalTimeLeadingConstraint =
        estimatedArrivalTimeLabel->leadingAnchor().constraintEqualTo(estimatedTravelTimeLabel->trailingAnchor(), 30);

    // All constraints go live in one batch, including the kept members that later code retunes.
    LayoutConstraint::activate({
        navContentWrapper->topAnchor().constraintEqualTo(mainArea->topAnchor(), kSideMargin),
        navContentWrapper->leadingAnchor().constraintEqualTo(mainArea->leadingAnchor()),
        navContentWrapper->trailingAnchor().constraintEqualTo(mainArea->trailingAnchor()),
        navContentFoot->leadingAnchor().constraintEqualTo(mainArea->leadingAnchor()),
        navContentFoot->widthAnchor().constraintEqualToConstant(0),
        navContentFoot->bottomAnchor().constraintEqualTo(mainArea->bottomAnchor()),
        navContentWrapperBottomConstraint,
        navContentWrapper->bottomAnchor().constraintEqualTo(navContentFoot->topAnchor()),
        closeNavigationButton->topAnchor().constraintEqualTo(navContentWrapper->topAnchor()),
        closeNavigationButton->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kSideMargin),
        closeNavigationButton->widthAnchor().constraintEqualToConstant(70),
        closeNavigationButton->heightAnchor().constraintEqualToConstant(36),

        selectDestinationButton->topAnchor().constraintEqualTo(navContentWrapper->topAnchor(), kSelectionContentTop),
        selectDestinationButton->leadingAnchor().constraintEqualTo(navContentWrapper->leadingAnchor(), kSideMargin),
        selectDestinationButton->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kSideMargin),
        selectDestinationButton->heightAnchor().constraintEqualToConstant(kSelectButtonHeight),
        selectDestinationLabel->centerXAnchor().constraintEqualTo(selectDestinationButton->centerXAnchor()),
        selectDestinationLabel->centerYAnchor().constraintEqualTo(selectDestinationButton->centerYAnchor()),

        destinationHistoryWrapper->topAnchor().constraintEqualTo(navContentWrapper->topAnchor(), kHistoryTop),
        destinationHistoryWrapper->leadingAnchor().constraintEqualTo(navContentWrapper->leadingAnchor(), kSideMargin),
        destinationHistoryWrapper->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kSideMargin),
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
        selectedDestinationWrapper->leadingAnchor().constraintEqualTo(navContentWrapper->leadingAnchor(), kSideMargin),
        selectedDestinationWrapper->trailingAnchor().constraintEqualTo(navContentWrapper->trailingAnchor(), -kSideMargin),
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

    // The constraints the screen's layout changes carry their names, as its views do.
    navContentWrapperBottomConstraint->setIdentifier("navContentWrapperBottomConstraint");
    estimatedTravelTimeWidthConstraint->setIdentifier("estimatedTravelTimeWidthConstraint");
    estimatedTravelTimeLeadingConstraint->setIdentifier("estimatedTravelTimeLeadingConstraint");
    estimatedArrivalTimeWidthConstraint->setIdentifier("estimatedArrivalTimeWidthConstraint");
    estimatedArrivalTimeLeadingConstraint->setIdentifier("estimatedArrivalTimeLeadingConstraint");
}

// The panel attaches no handlers: it passes each tappable piece with its Action to the caller,
// plain views to tap and real buttons to press, so the owning screen decides what each does.
void CarmodeDestinationPanel::wireTaps(const std::function<void(const std::shared_ptr<View>&, Action)>& tap,
                                       const std::function<void(const std::shared_ptr<Button>&, Action)>& press) const {
    MAIN_THREAD_ONLY();
    tap(goButton, Action::Go);
    tap(selectDestinationButton, Action::SelectDestination);
    tap(selectedDestinationLabel, Action::ChosenAddress);
    press(changeDestinationButton, Action::ChangeDestination);
    press(closeNavigationButton, Action::Close);
}

// Rows size themselves from their content, estimated at 100 points; the panel serves as data
// source and delegate through shared_from_this, so it must be owned by a shared_ptr.
void CarmodeDestinationPanel::connectHistoryTable() {
    MAIN_THREAD_ONLY();
    destinationHistoryList->setEstimatedRowHeight(100.0);
    destinationHistoryList->setRowHeight(TableView::kAutomaticDimension);
    auto self = shared_from_this();
    destinationHistoryList->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    destinationHistoryList->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    // Registered under the same identifier that cellForRow dequeues with.
    destinationHistoryList->registerCell(CarmodeHistoryCell::kReuseIdentifier,
                                         [] { return std::make_shared<CarmodeHistoryCell>(); });
}

// ----- Appearance

void CarmodeDestinationPanel::colourCaptions() {
    MAIN_THREAD_ONLY();
    selectDestinationLabel->setTextColor(colorFromHex("#505050"));
    previouslyUsedLabel->setTextColor(colorFromHex("#7f7f7f"));
    myDestinationLabel->setTextColor(colorFromHex("#969696"));
    estimatedTravelTimeLabel->setTextColor(grey());
    estimatedArrivalTimeLabel->setTextColor(grey());
}

// 23 points in either landscape and 25 otherwise, the size build starts the values at.
void CarmodeDestinationPanel::setupEstimatedLabels() {
    MAIN_THREAD_ONLY();
    const auto orientation = Device::orientation();
    const bool landscape =
        orientation == DeviceOrientation::LandscapeLeft || orientation == DeviceOrientation::LandscapeRight;
    const double size = landscape ? 23 : 25;
    estimatedTravelTimeValueLabel->setFont(Font::monospacedDigitSystem(size, FontWeight::Bold));
    estimatedArrivalTimeValueLabel->setFont(Font::monospacedDigitSystem(size, FontWeight::Bold));
}

void CarmodeDestinationPanel::setupGoButton() {
    MAIN_THREAD_ONLY();
    goButton->setBackgroundColor(colorFromHex("#80B344"));
    goButton->layer().setCornerRadius(6);
}

// Upright counts both portrait orientations; every other orientation gets the smaller radius.
void CarmodeDestinationPanel::setupSelectDestinationButton() {
    MAIN_THREAD_ONLY();
    const auto orientation = Device::orientation();
    const bool upright =
        orientation == DeviceOrientation::Portrait || orientation == DeviceOrientation::PortraitUpsideDown;
    roundSelectDestinationButton(upright);
    selectDestinationButton->layer().setBorderColor(colorFromHex("#7f7f7f"));
    selectDestinationButton->layer().setBorderWidth(1);
    selectDestinationButton->setBackgroundColor(Color::white());
}

void CarmodeDestinationPanel::roundSelectDestinationButton(bool upright) {
    MAIN_THREAD_ONLY();
    // 25 is half the 50-point button height, giving fully round ends when upright; 22 leaves the
    // ends slightly flatter.
    selectDestinationButton->layer().setCornerRadius(upright ? 25 : 22);
}

// Spreads the two columns over the wrapper's current frame width, so it must run after layout.
// With the 120-point widths and a 345-point wrapper, gap = (345 − 240) / 3 = 35: the first column
// starts 40 in, the second 35 after it, leaving 30 at the right.
void CarmodeDestinationPanel::positionEstimateLabels() {
    MAIN_THREAD_ONLY();
    const double width = selectedDestinationWrapper->frame().width();
    const double gap =
        (width - (estimatedTravelTimeWidthConstraint->constant() + estimatedArrivalTimeWidthConstraint->constant())) /
        3;
    estimatedTravelTimeLeadingConstraint->setConstant(gap + 5);
    estimatedArrivalTimeLeadingConstraint->setConstant(gap);
}

void CarmodeDestinationPanel::setupGradientLayer() {
    MAIN_THREAD_ONLY();
    // Removed first so repeated calls leave a single gradient layer.
    gradientLayer->removeFromSuperlayer();
    const Rect frame = destinationHistoryListGradient->frame();
    // Sized in the gradient view's own coordinates from its current frame, so the layer only
    // follows a new layout when this runs again.
    gradientLayer->setFrame({0, 0, frame.width(), frame.height()});
    // From transparent white at the top to opaque white at the bottom, fading the list's last 40
    // points.
    gradientLayer->setColors({Color::white().withAlpha(0), Color::white()});
    gradientLayer->setLocations({0.0, 1.0});
    // The view itself is cleared so only the layer paints.
    destinationHistoryListGradient->setBackgroundColor(Color::clear());
    destinationHistoryListGradient->layer().addSublayer(gradientLayer);
}

// ----- What it shows

void CarmodeDestinationPanel::show(double footHeight) {
    MAIN_THREAD_ONLY();
    navContentWrapper->setHidden(false);
    navContentWrapperBottomConstraint->setConstant(footHeight);
    navContentWrapper->setNeedsDisplay();
}

void CarmodeDestinationPanel::hide() { MAIN_THREAD_ONLY(); navContentWrapper->setHidden(true); }

// True shows the chosen destination and hides the button and history; false does the reverse,
// showing the history without checking whether it has places, which showHistoryWhenNotEmpty does.
void CarmodeDestinationPanel::showChosen(bool chosen) {
    MAIN_THREAD_ONLY();
    destinationHistoryWrapper->setHidden(chosen);
    selectDestinationButton->setHidden(chosen);
    selectedDestinationWrapper->setHidden(!chosen);
}

// Looks only at the history's size, not at whether a destination is chosen.
void CarmodeDestinationPanel::showHistoryWhenNotEmpty() {
    MAIN_THREAD_ONLY();
    const bool empty = services_->placeHistory().places().empty();
    destinationHistoryWrapper->setHidden(empty);
    previouslyUsedLabel->setHidden(empty);
}

// The history loads asynchronously; a failed load leaves the table as it was.
void CarmodeDestinationPanel::loadHistory() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<CarmodeDestinationPanel> weak = weak_from_this();
    services_->placeHistory().loadPlaces([weak](bool loaded) {
        if (!loaded) return;
        // The reload hops to the main queue; through the weak reference a panel that has gone
        // skips it.
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->reloadHistory();
        });
    });
}

// Called on the main queue by loadHistory once the places are in.
void CarmodeDestinationPanel::reloadHistory() { MAIN_THREAD_ONLY(); destinationHistoryList->reloadData(); }

void CarmodeDestinationPanel::showDestination(const std::string& address) {
    MAIN_THREAD_ONLY();
    // A new destination resets both estimates to the placeholder, so figures for the previous
    // destination do not linger until new ones arrive.
    selectedDestinationLabel->setText(address);
    estimatedTravelTimeValueLabel->setText(Captions::noEstimate);
    estimatedArrivalTimeValueLabel->setText(Captions::noEstimate);
}

void CarmodeDestinationPanel::showTravelTime(const std::optional<std::string>& text) {
    MAIN_THREAD_ONLY();
    // An empty optional leaves the current text, the placeholder or an earlier value.
    if (text) estimatedTravelTimeValueLabel->setText(*text);
}

void CarmodeDestinationPanel::showArrivalTime(const std::optional<std::string>& text) {
    MAIN_THREAD_ONLY();
    if (text) estimatedArrivalTimeValueLabel->setText(*text);
}

// Each call builds a new search controller with a fresh places client from the map services.
void CarmodeDestinationPanel::openSearch(ViewController& screen) {
    MAIN_THREAD_ONLY();
    // The search is restricted to kPlaceSearchCountry; its outcome comes back through the
    // placeSearch methods below.
    auto search = std::make_shared<PlaceSearchViewController>(services_->maps().makePlacesClient(),
                                                              AutocompleteFilter{kPlaceSearchCountry});
    // The search holds its delegate weakly.
    search->setDelegate(std::static_pointer_cast<PlaceSearchDelegate>(shared_from_this()));
    // Over full screen, so that car mode stays on screen below: no disappearance, so location updates, the
    // car-mode flag and the map carry on.
    search->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    screen.present(search, true);
}

// ----- The history table

std::size_t CarmodeDestinationPanel::numberOfRows(TableView&, std::size_t) {
    MAIN_THREAD_ONLY();
    // Rows are counted from the history's current places on each call.
    return services_->placeHistory().places().size();
}

std::shared_ptr<TableViewCell> CarmodeDestinationPanel::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<CarmodeHistoryCell>(
        tableView.dequeueReusableCell(CarmodeHistoryCell::kReuseIdentifier, indexPath));
    const auto& places = services_->placeHistory().places();
    // A cell of another type, or a row past the current places, yields an empty plain cell.
    if (!cell || indexPath.row() >= places.size()) return std::make_shared<TableViewCell>();
    cell->configureCell(*places[indexPath.row()]);
    return cell;
}

void CarmodeDestinationPanel::didSelectRow(TableView&, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    const auto& places = services_->placeHistory().places();
    // A row that no longer exists, because the history changed since the table loaded, is ignored.
    if (indexPath.row() >= places.size()) return;
    // The very record: choosing it does not reorder the history.
    const auto place = places[indexPath.row()];
    // The chosen place goes straight to the owner's historyRow callback.
    choices_.historyRow(place);
}

// ----- The place search

void CarmodeDestinationPanel::placeSearchDidChoosePlace(PlaceSearchViewController& search, const PlaceDetails& place) {
    MAIN_THREAD_ONLY();
    std::shared_ptr<Place> chosen;
    // Without a formatted address no place is made and searchedPlace receives a null pointer;
    // otherwise the address, trimmed of the country suffix, is paired with the chosen coordinate.
    if (place.formattedAddress) {
        chosen = std::make_shared<Place>(destinationAddress(*place.formattedAddress), place.coordinate.latitude,
                                         place.coordinate.longitude);
    }
    choices_.searchedPlace(chosen);
    // The search is dismissed only after the choice has been handed on.
    search.dismiss(true);
}

void CarmodeDestinationPanel::placeSearchDidFail(PlaceSearchViewController&, const Error& error) {
    MAIN_THREAD_ONLY();
    // A failure is only logged; the search stays on screen.
    Logger::error(error, "Could not autocomplete location");
}

void CarmodeDestinationPanel::placeSearchWasCancelled(PlaceSearchViewController& search) {
    MAIN_THREAD_ONLY();
    // Cancelling dismisses the search without telling choices_.
    search.dismiss(true);
}

void CarmodeDestinationPanel::placeSearchDidRequestPredictions(PlaceSearchViewController&) {
    MAIN_THREAD_ONLY();
    // Shown while predictions are requested and hidden again when they arrive.
    services_->application().setNetworkActivityIndicatorVisible(true);
}

void CarmodeDestinationPanel::placeSearchDidUpdatePredictions(PlaceSearchViewController&) {
    MAIN_THREAD_ONLY();
    services_->application().setNetworkActivityIndicatorVisible(false);
}

}  // namespace vemora
