#pragma once
// The place search: a screen with a search field, the list of predictions for what is typed, "Avbryt", and
// under the list the attribution the places services' terms ask for. It asks its client for predictions a
// moment after the last keystroke and, when a prediction is chosen, for that place's details; what happens is
// told to a weak delegate. A new one is made for every search.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/maps/PlacesClient.h"
#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class Label;
class TableView;
class TextField;
class Timer;
class PlaceSearchViewController;

// Told on the main thread.
class PlaceSearchDelegate {
public:
    virtual ~PlaceSearchDelegate() = default;
    // A prediction was chosen and its details came.
    virtual void placeSearchDidChoosePlace(PlaceSearchViewController& search, const PlaceDetails& place) = 0;
    // Predictions or details could not be had; the search stays open.
    virtual void placeSearchDidFail(PlaceSearchViewController& search, const Error& error) = 0;
    // "Avbryt" was tapped.
    virtual void placeSearchWasCancelled(PlaceSearchViewController& search) = 0;
    // Predictions were asked for; each ask is followed by one placeSearchDidUpdatePredictions, when its answer or
    // failure comes, or when a newer ask replaces it.
    virtual void placeSearchDidRequestPredictions(PlaceSearchViewController& search) = 0;
    virtual void placeSearchDidUpdatePredictions(PlaceSearchViewController& search) = 0;
};

class PlaceSearchViewController : public ViewController {
public:
    // Seconds after the last keystroke before predictions are asked for.
    static constexpr double kTypingPause = 0.3;
    // At most this many predictions are listed.
    static constexpr std::size_t kMaxPredictions = 20;
    // The search field takes at most this many characters.
    static constexpr std::size_t kMaxQueryLength = 200;

    PlaceSearchViewController(std::shared_ptr<PlacesClient> client, AutocompleteFilter filter);
    ~PlaceSearchViewController() override;

    void setDelegate(std::weak_ptr<PlaceSearchDelegate> delegate);

    // The session token of this search, random per screen, sent with its predictions and its details call.
    const std::string& sessionToken() const { return sessionToken_; }
    // The predictions listed (at most kMaxPredictions), for the text the field shows.
    const std::vector<PlacePrediction>& predictions() const { return predictions_; }

    // The views, once the view is loaded.
    const std::shared_ptr<TextField>& searchField() const { return searchField_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<TableView>& predictionsTable() const { return table_; }
    const std::shared_ptr<Label>& attributionLabel() const { return attributionLabel_; }

    static constexpr const char* kPlaceholder = "Søk etter adresse";
    static constexpr const char* kCancelTitle = "Avbryt";
    static constexpr const char* kAttribution = "powered by Google";

    void loadView() override;
    void viewDidLayoutSubviews() override;
    // The search field takes the keys as the screen comes in.
    void viewWillAppear(bool animated) override;
    // The screen going ends the ask under way: it is told as updated, and its late answer counts for nothing.
    void viewWillDisappear(bool animated) override;

private:
    class PredictionList;
    std::shared_ptr<PlaceSearchDelegate> delegate() const { return delegate_.lock(); }
    void textChanged();
    void askForPredictions();
    void predictionsCame(std::uint64_t ask, const std::string& query, PredictionsResult result);
    // Tells the delegate that the ask under way is over, when one is.
    void endAsk();
    void choose(std::size_t row);
    void cancel();

    std::shared_ptr<PlacesClient> client_;
    AutocompleteFilter filter_;
    std::weak_ptr<PlaceSearchDelegate> delegate_;
    std::string sessionToken_;
    std::vector<PlacePrediction> predictions_;

    std::shared_ptr<TextField> searchField_;
    std::shared_ptr<Button> cancelButton_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<Label> attributionLabel_;
    std::shared_ptr<PredictionList> list_;

    // Fires kTypingPause after the last keystroke.
    std::shared_ptr<Timer> typingTimer_;
    // Asks and details calls are numbered; only the answer to the last one counts.
    std::uint64_t lastAsk_ = 0;
    bool askUnderWay_ = false;
    std::uint64_t lastChoice_ = 0;
};

}  // namespace platform
