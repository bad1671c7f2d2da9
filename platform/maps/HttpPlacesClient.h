#pragma once
// The places client over the places web services (JSON over HTTP GET):
//
//   <host>/maps/api/place/autocomplete/json?input=..&components=country:..&language=no&sessiontoken=..&key=..
//   <host>/maps/api/place/details/json?place_id=..&fields=formatted_address,geometry&language=no&sessiontoken=..&key=..
//
// Every parameter value is percent-encoded (the typed text as UTF-8); a filter without a country sends no
// "components". "OK" and "ZERO_RESULTS" succeed. Another status, a transport error, an answer that is no JSON
// object, and details without a usable location fail; the error's description names the status word or the
// transport's failure and never carries the query, the typed text or the key. Predictions without an id or a text
// are left out. The answers go through the shared URL session (its body cap of 8 MiB), and nothing is printed
// here: the caller decides what a failure is worth. Completions run once each, on the main queue.

#include <string>

#include "platform/foundation/Error.h"
#include "platform/maps/PlacesClient.h"

namespace platform {

inline constexpr const char* kPlacesErrorDomain = "PlacesErrorDomain";

enum class PlacesErrorCode : int {
    // The services answered with a status other than "OK" or "ZERO_RESULTS" (named in the description).
    Status = 1,
    // The answer is not a JSON object.
    UnreadableAnswer = 2,
    // Details without a finite location within the world's bounds.
    MissingLocation = 3,
};

class HttpPlacesClient : public PlacesClient {
public:
    static constexpr const char* kAutocompletePath = "/maps/api/place/autocomplete/json";
    static constexpr const char* kDetailsPath = "/maps/api/place/details/json";

    // `host`: the services' scheme and authority ("https://maps.example.com"; a trailing "/" is dropped).
    HttpPlacesClient(std::string host, std::string key);

    void findAutocompletePredictions(const std::string& query, const AutocompleteFilter& filter,
                                     const std::string& sessionToken,
                                     std::function<void(PredictionsResult)> completion) override;
    void fetchPlace(const std::string& placeId, const std::string& sessionToken,
                    std::function<void(PlaceResult)> completion) override;

private:
    const std::string host_;
    const std::string key_;
};

}  // namespace platform
