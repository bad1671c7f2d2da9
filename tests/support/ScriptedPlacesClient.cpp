/*
 * Records each places request with its completion unanswered, and lets the test fire those
 * completions later by index, once each.
 */
#include "support/ScriptedPlacesClient.h"

#include <gtest/gtest.h>

#include <utility>

namespace testing_support {

using namespace platform;

void ScriptedPlacesClient::findAutocompletePredictions(const std::string& query, const AutocompleteFilter& filter,
                                                       const std::string& sessionToken,
                                                       std::function<void(PredictionsResult)> completion) {
    predictionCalls_.push_back({query, filter, sessionToken, std::move(completion), false});
}

void ScriptedPlacesClient::fetchPlace(const std::string& placeId, const std::string& sessionToken,
                                      std::function<void(PlaceResult)> completion) {
    placeCalls_.push_back({placeId, sessionToken, std::move(completion), false});
}

std::vector<std::string> ScriptedPlacesClient::queries() const {
    std::vector<std::string> texts;
    for (const auto& call : predictionCalls_) texts.push_back(call.query);
    return texts;
}

void ScriptedPlacesClient::answerPredictions(std::size_t index, PredictionsResult result) {
    // A failed ASSERT returns from this void function at once, so a bad or repeated index never
    // runs a completion.
    ASSERT_LT(index, predictionCalls_.size());
    ASSERT_FALSE(predictionCalls_[index].answered) << "a call is answered once";
    predictionCalls_[index].answered = true;
    // Copied before it runs: the completion may start a new call, and that push_back can move the
    // vector's elements under it.
    auto completion = predictionCalls_[index].completion;
    completion(std::move(result));
}

void ScriptedPlacesClient::answerPlace(std::size_t index, PlaceResult result) {
    ASSERT_LT(index, placeCalls_.size());
    ASSERT_FALSE(placeCalls_[index].answered) << "a call is answered once";
    placeCalls_[index].answered = true;
    auto completion = placeCalls_[index].completion;
    completion(std::move(result));
}

// For example, "oslo" with count 2 gives ids "oslo-1" and "oslo-2" and texts "oslo 1, Norge" and
// "oslo 2, Norge"; count 0 gives an empty list.
std::vector<PlacePrediction> ScriptedPlacesClient::predictionsFor(const std::string& query, std::size_t count) {
    std::vector<PlacePrediction> list;
    for (std::size_t n = 1; n <= count; ++n) {
        list.push_back({query + "-" + std::to_string(n), query + " " + std::to_string(n) + ", Norge"});
    }
    return list;
}

}  // namespace testing_support
