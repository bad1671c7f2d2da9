#pragma once
// Addresses typed by the listener, completed by the places web services: predictions for a text, and the
// details (formatted address and coordinate) of the prediction chosen. One search and the details of its choice
// share a session token, so that the services count them as one.
//
// The interface lets the place search run against the services (HttpPlacesClient) or against a client a test
// scripts. Completions run once each, on the main queue.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/location/Location.h"

namespace platform {

// What the predictions are limited to.
struct AutocompleteFilter {
    // A two-letter country code ("no"); empty: no limit.
    std::string country;
};

// One completion of the typed text.
struct PlacePrediction {
    // The services' id of the place, handed back to fetch its details.
    std::string placeId;
    // The whole text of the prediction, as the list shows it ("Storgata 1, 0155 Oslo, Norge").
    std::string text;
};

// A chosen place.
struct PlaceDetails {
    // The address the services format for the place; missing when they give none.
    std::optional<std::string> formattedAddress;
    Coordinate coordinate;
};

// A failure of either call: the error's description names the services' status word ("REQUEST_DENIED") or the
// transport's failure, never the typed text or the key.
using PredictionsResult = std::variant<std::vector<PlacePrediction>, Error>;
using PlaceResult = std::variant<PlaceDetails, Error>;

class PlacesClient {
public:
    virtual ~PlacesClient() = default;

    // Predictions for `query` within `filter`; "ZERO_RESULTS" is an empty list.
    virtual void findAutocompletePredictions(const std::string& query, const AutocompleteFilter& filter,
                                             const std::string& sessionToken,
                                             std::function<void(PredictionsResult)> completion) = 0;
    // The details of a prediction; details without a location are a failure.
    virtual void fetchPlace(const std::string& placeId, const std::string& sessionToken,
                            std::function<void(PlaceResult)> completion) = 0;
};

}  // namespace platform
