#pragma once
// The car-mode screen's destination panel: what the lower panel shows while it fills the screen. Searching: the
// destination button "Velg destinasjon" over the history "Tidligere brukt" (one row per destination of the run's
// history, most recent first, read anew each time the panel opens) and "Lukk"; a destination chosen: its address,
// the travel and arrival times ("-" until the route's values come), "Kjør" and "Endre".
//
// It is the history table's data source and delegate and the place search's delegate: the search
// (PlaceSearchViewController over a new places client per search, limited to Norway) is presented over full screen,
// so that car mode stays on screen under it; ", Norge" is dropped from an address that ends with it. A row or a
// place chosen is told to the screen, which makes it the destination.
//
// The screen builds it into its lower panel, wires its taps and tells it what to show. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/maps/PlaceSearchViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class Place;

class CarmodeDestinationPanel : public std::enable_shared_from_this<CarmodeDestinationPanel>,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public platform::PlaceSearchDelegate {
public:
    // The country the place search is limited to, and the ending its addresses lose.
    static constexpr const char* kPlaceSearchCountry = "no";
    static constexpr const char* kCountrySuffix = ", Norge";

    // What a tap does: on the destination button, "Kjør", the chosen address, "Endre" and "Lukk".
    enum class Action { SelectDestination, Go, ChosenAddress, ChangeDestination, Close };

    // What the panel tells the screen: a history row chosen (that very record), and a place chosen in the search
    // (a new record; none when the place came without an address), before the search is dismissed.
    struct Choices {
        std::function<void(const std::shared_ptr<Place>&)> historyRow;
        std::function<void(const std::shared_ptr<Place>&)> searchedPlace;
    };

    CarmodeDestinationPanel(ScreenServicesRef services, Choices choices);

    // A chosen place's address for the destination: when it ends with ", Norge", every ", Norge" goes.
    static std::string destinationAddress(const std::string& formattedAddress);

    // The panel's views into `mainArea` (hidden), with room under them for the small buttons, `footHeight` points.
    void build(const std::shared_ptr<platform::View>& mainArea, double footHeight);
    // Calls `tap` with each view that takes a tap recogniser and `press` with each button, with what they do.
    void wireTaps(const std::function<void(const std::shared_ptr<platform::View>&, Action)>& tap,
                  const std::function<void(const std::shared_ptr<platform::Button>&, Action)>& press) const;
    // The history table's rows, sizes, data source and delegate; once the panel is held by a shared pointer.
    void connectHistoryTable();

    // ----- Appearance
    // The captions' colours.
    void colourCaptions();
    // The estimates' fonts: a little smaller while the device lies on its side.
    void setupEstimatedLabels();
    void setupGoButton();
    void setupSelectDestinationButton();
    // The destination button's corners for the orientation.
    void roundSelectDestinationButton(bool upright);
    // Spreads the two estimate columns evenly over the panel's width, the first one 5 points further in.
    void positionEstimateLabels();
    // The fade at the foot of the history, one layer for the panel's life.
    void setupGradientLayer();

    // ----- What it shows
    // The panel shown, with room for the small buttons under it, or hidden.
    void show(double footHeight);
    void hide();
    // The chosen destination (`chosen`) or the destination button and the history.
    void showChosen(bool chosen);
    // The history with its caption only when it has entries.
    void showHistoryWhenNotEmpty();
    // Reads the stored history; when it was read, the table shows it on a later turn of the main queue.
    void loadHistory();
    void reloadHistory();
    // The chosen destination's address, with "-" for both estimates.
    void showDestination(const std::string& address);
    // An estimate's text (none: unchanged).
    void showTravelTime(const std::optional<std::string>& text);
    void showArrivalTime(const std::optional<std::string>& text);
    // Presents a new place search over `screen`.
    void openSearch(platform::ViewController& screen);

    // ----- The history table
    std::size_t numberOfRows(platform::TableView& tableView, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView,
                                                        platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;

    // ----- The place search
    void placeSearchDidChoosePlace(platform::PlaceSearchViewController& search,
                                   const platform::PlaceDetails& place) override;
    void placeSearchDidFail(platform::PlaceSearchViewController& search, const platform::Error& error) override;
    void placeSearchWasCancelled(platform::PlaceSearchViewController& search) override;
    void placeSearchDidRequestPredictions(platform::PlaceSearchViewController& search) override;
    void placeSearchDidUpdatePredictions(platform::PlaceSearchViewController& search) override;

private:
    ScreenServicesRef services_;
    Choices choices_;

    std::shared_ptr<platform::View> navContentWrapper;
    std::shared_ptr<platform::LayoutConstraint> navContentWrapperBottomConstraint;
    std::shared_ptr<platform::Button> closeNavigationButton;
    std::shared_ptr<platform::View> selectDestinationButton;
    std::shared_ptr<platform::Label> selectDestinationLabel;
    std::shared_ptr<platform::View> destinationHistoryWrapper;
    std::shared_ptr<platform::Label> previouslyUsedLabel;
    std::shared_ptr<platform::TableView> destinationHistoryList;
    std::shared_ptr<platform::View> destinationHistoryListGradient;
    std::shared_ptr<platform::View> selectedDestinationWrapper;
    std::shared_ptr<platform::Label> myDestinationLabel;
    std::shared_ptr<platform::Button> changeDestinationButton;
    std::shared_ptr<platform::Label> selectedDestinationLabel;
    std::shared_ptr<platform::Label> estimatedTravelTimeLabel;
    std::shared_ptr<platform::Label> estimatedTravelTimeValueLabel;
    std::shared_ptr<platform::Label> estimatedArrivalTimeLabel;
    std::shared_ptr<platform::Label> estimatedArrivalTimeValueLabel;
    std::shared_ptr<platform::View> goButton;
    std::shared_ptr<platform::LayoutConstraint> estimatedTravelTimeWidthConstraint;
    std::shared_ptr<platform::LayoutConstraint> estimatedTravelTimeLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> estimatedArrivalTimeWidthConstraint;
    std::shared_ptr<platform::LayoutConstraint> estimatedArrivalTimeLeadingConstraint;
    std::shared_ptr<platform::GradientLayer> gradientLayer = std::make_shared<platform::GradientLayer>();
};

}  // namespace vemora
