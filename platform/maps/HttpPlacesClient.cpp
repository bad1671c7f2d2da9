/*
 * Runs the autocomplete and place-details requests as plain HTTP GETs against a configured host.
 * Each public call builds a query string with the key last, and fetch sends it through the shared
 * URL session. answerOf turns the finished transfer into a JSON object or an Error, and a reader
 * (predictionsOf or placeOf) turns that object into the result. Every completion, whether success
 * or failure, runs on the main queue.
 */
#include "platform/maps/HttpPlacesClient.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"

namespace platform {

namespace {

// Seconds; both are set on every request that fetch builds.
constexpr double kRequestTimeout = 30.0;
constexpr double kResourceTimeout = 60.0;

using Parameters = std::vector<std::pair<const char*, std::string>>;

std::string addressOf(const std::string& host, const char* path, const Parameters& parameters) {
    // Names go in as they stand and only values are percent-encoded; {{"input","x"},{"key","k"}}
    // appends "?input=x&key=k" to host and path.
    std::string address = host + path;
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        address += separator;
        address += name;
        address += '=';
        address += percentEncoded(value);
        separator = '&';
    }
    return address;
}

Error placesError(PlacesErrorCode code, std::string description) {
    return Error{kPlacesErrorDomain, static_cast<int>(code), std::move(description)};
}

// The answer's status as it may be shown: a status word of capitals and "_" as it stands; anything else (which
// might echo what was asked) only as unrecognised.
std::string statusWordOf(const Json& answer) {
    const auto status = jsonString(answer, "status");
    if (!status) return "no status";
    // At most 64 characters, so REQUEST_DENIED is shown as it stands, while a status with lower
    // case, digits or spaces is not.
    const bool word = !status->empty() && status->size() <= 64 &&
                      status->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
    return word ? *status : "an unrecognised status";
}

// The JSON object of a finished transfer, or the failure to report.
std::variant<Json, Error> answerOf(const std::optional<Data>& body, const std::optional<HTTPURLResponse>& response,
                                   const std::optional<Error>& error) {
    // A transport error wins over any body. Only after that is the body read, and a missing,
    // unparsable or non-object body becomes UnreadableAnswer with the HTTP status, or 0 when there
    // was no response.
    if (error) return *error;
    std::optional<Json> json;
    if (body) json = parseJson(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!json || !json->is_object()) {
        return placesError(PlacesErrorCode::UnreadableAnswer,
                           "The places services' answer is no JSON object (HTTP " +
                               std::to_string(response ? response->statusCode : 0) + ").");
    }
    const auto status = jsonString(*json, "status");
    // A missing status compares unequal too, so it fails as Status with "no status"; ZERO_RESULTS
    // passes, and the readers then find nothing.
    if (status != "OK" && status != "ZERO_RESULTS") {
        return placesError(PlacesErrorCode::Status, "The places services answered " + statusWordOf(*json) + ".");
    }
    return std::move(*json);
}

PredictionsResult predictionsOf(const Json& answer) {
    std::vector<PlacePrediction> predictions;
    const auto found = answer.find("predictions");
    // An answer without a predictions array yields an empty list rather than a failure.
    if (found == answer.end() || !found->is_array()) return predictions;
    for (const auto& item : *found) {
        auto placeId = jsonString(item, "place_id");
        auto text = jsonString(item, "description");
        // Items without both a non-empty id and a non-empty text are skipped; the rest keep the
        // answer's order.
        if (!placeId || placeId->empty() || !text || text->empty()) continue;
        predictions.push_back({std::move(*placeId), std::move(*text)});
    }
    return predictions;
}

PlaceResult placeOf(const Json& answer) {
    const auto noLocation = [] {
        return placesError(PlacesErrorCode::MissingLocation, "The place's details carry no location.");
    };
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_object()) return noLocation();
    const auto geometry = result->find("geometry");
    if (geometry == result->end() || !geometry->is_object()) return noLocation();
    const auto location = geometry->find("location");
    if (location == geometry->end()) return noLocation();
    const auto latitude = jsonNumber(*location, "lat");
    const auto longitude = jsonNumber(*location, "lng");
    // Every gap on the path result.geometry.location, and a coordinate out of range such as
    // latitude 91, ends as the same MissingLocation error; the formatted address, by contrast, may
    // be absent.
    if (!latitude || !longitude) return noLocation();
    const Coordinate coordinate{*latitude, *longitude};
    if (!isValidCoordinate(coordinate)) return noLocation();
    return PlaceDetails{jsonString(*result, "formatted_address"), coordinate};
}

// GETs `address` and hands the outcome, read by `read`, to `completion` on the main queue.
template <class Result>
void fetch(const std::string& address, Result (*read)(const Json&), std::function<void(Result)> completion) {
    // Even the synchronous bad-URL failure goes through the main queue, so a completion is posted
    // rather than called from inside the request.
    auto finish = [completion = std::move(completion)](Result result) mutable {
        DispatchQueue::main().async([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    };
    const auto url = URL::make(address);
    if (!url) return finish(makeURLError(URLErrorCode::BadURL));
    URLRequest request(*url);
    request.httpMethod = "GET";
    request.timeoutInterval = kRequestTimeout;
    request.resourceTimeout = kResourceTimeout;
    request.kind = URLRequestKind::data;
    auto task = URLSession::shared().dataTask(
        request, [read, finish = std::move(finish)](std::optional<Data> body, std::optional<HTTPURLResponse> response,
                                                    std::optional<Error> error) mutable {
            auto answer = answerOf(body, response, error);
            // Failures skip the reader, so a reader only ever sees an object whose status is OK or
            // ZERO_RESULTS.
            if (auto* failure = std::get_if<Error>(&answer)) return finish(std::move(*failure));
            finish(read(std::get<Json>(answer)));
        });
    task->resume();
}

}  // namespace

// The host is kept without trailing slashes; every address is this host followed directly by a
// path constant.
HttpPlacesClient::HttpPlacesClient(std::string host, std::string key)
    : host_(withoutTrailingSlashes(host)), key_(std::move(key)) {}

void HttpPlacesClient::findAutocompletePredictions(const std::string& query, const AutocompleteFilter& filter,
                                                   const std::string& sessionToken,
                                                   std::function<void(PredictionsResult)> completion) {
    Parameters parameters{{"input", query}};
    // The country restriction is sent only when the filter names one, and the language is always
    // "no".
    if (!filter.country.empty()) parameters.emplace_back("components", "country:" + filter.country);
    parameters.emplace_back("language", "no");
    // The caller's session token is passed through unchanged, here and in fetchPlace.
    parameters.emplace_back("sessiontoken", sessionToken);
    parameters.emplace_back("key", key_);
    fetch(addressOf(host_, kAutocompletePath, parameters), &predictionsOf, std::move(completion));
}

void HttpPlacesClient::fetchPlace(const std::string& placeId, const std::string& sessionToken,
                                  std::function<void(PlaceResult)> completion) {
    // Only the two fields that placeOf reads are asked for, and the key goes last as in the
    // predictions request.
    const Parameters parameters{{"place_id", placeId},
                                {"fields", "formatted_address,geometry"},
                                {"language", "no"},
                                {"sessiontoken", sessionToken},
                                {"key", key_}};
    fetch(addressOf(host_, kDetailsPath, parameters), &placeOf, std::move(completion));
}

}  // namespace platform
