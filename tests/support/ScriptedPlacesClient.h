#pragma once
// A places client whose answers a test gives by hand: it writes down every call (the text, the filter's
// country, the session token, the place id) and keeps each completion until the test answers that call, so a
// test decides when and in what order answers come. Completions run on the test's thread, as on the main queue.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/maps/PlacesClient.h"

namespace testing_support {

class ScriptedPlacesClient : public platform::PlacesClient {
public:
    struct PredictionsCall {
        std::string query;
        platform::AutocompleteFilter filter;
        std::string sessionToken;
        std::function<void(platform::PredictionsResult)> completion;
        bool answered = false;
    };
    struct PlaceCall {
        std::string placeId;
        std::string sessionToken;
        std::function<void(platform::PlaceResult)> completion;
        bool answered = false;
    };

    void findAutocompletePredictions(const std::string& query, const platform::AutocompleteFilter& filter,
                                     const std::string& sessionToken,
                                     std::function<void(platform::PredictionsResult)> completion) override;
    void fetchPlace(const std::string& placeId, const std::string& sessionToken,
                    std::function<void(platform::PlaceResult)> completion) override;

    const std::vector<PredictionsCall>& predictionCalls() const { return predictionCalls_; }
    const std::vector<PlaceCall>& placeCalls() const { return placeCalls_; }
    // The texts asked for, in order.
    std::vector<std::string> queries() const;

    // Answers call `index` (once; a second answer fails the test).
    void answerPredictions(std::size_t index, platform::PredictionsResult result);
    void answerPlace(std::size_t index, platform::PlaceResult result);

    // Predictions "<query> <n>, Norge" with place ids "<query>-<n>", n from 1.
    static std::vector<platform::PlacePrediction> predictionsFor(const std::string& query, std::size_t count);

private:
    std::vector<PredictionsCall> predictionCalls_;
    std::vector<PlaceCall> placeCalls_;
};

}  // namespace testing_support
