#pragma once
// The place search: a screen with a search field, the list of predictions for what is typed, "Avbryt", and
// under the list the attribution the places services' terms ask for. It asks its client for predictions a
// moment after the last keystroke and, when a prediction is chosen, for that place's details; what happens is
// told to a weak delegate. A new one is made for every search.

#include <memory>

#include "platform/maps/PlacesClient.h"
#include "platform/ui/ViewController.h"

namespace platform {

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
    const AutocompleteFilter& filter() const;
};

}  // namespace platform
