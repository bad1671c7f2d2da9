#include "support/standins/MapsServicesStandIn.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <httplib.h>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"
#include "support/standins/InterstitialStandIn.h"

namespace testing_support {

namespace {

// These two paths answer from the places table, and their denial for a wrong key has its own
// shape.
bool isPlacesPath(std::string_view path) {
    return path == MapsServicesStandIn::kAutocompletePath || path == MapsServicesStandIn::kDetailsPath;
}

// An answer without results: the status, and an "error_message" when given.
platform::Json statusAnswer(std::string_view path, const std::string& status, const char* message) {
    platform::Json answer = {{"status", status}};
    // An answer without results still has the empty list its service's shape expects: predictions
    // for autocomplete, html_attributions for details.
    if (path == MapsServicesStandIn::kAutocompletePath) answer["predictions"] = platform::Json::array();
    else answer["html_attributions"] = platform::Json::array();
    // A null message leaves out "error_message", as the NOT_FOUND answer does.
    if (message) answer["error_message"] = message;
    return answer;
}

}  // namespace

std::optional<std::string> MapsServicesStandIn::Request::parameter(const std::string& name) const {
    const auto found = parameters.find(name);
    if (found == parameters.end()) return std::nullopt;
    return found->second;
}

std::vector<MapsServicesStandIn::Place> MapsServicesStandIn::defaultPlaces() {
    return {
        {"stand-in-fjosveien-3", "Fjøsveien 3, 0150 Oslo, Norge", platform::Coordinate{59.91012, 10.75021}},
        {"stand-in-fjosveien-14", "Fjøsveien 14, 0150 Oslo, Norge", platform::Coordinate{59.91101, 10.75160}},
        {"stand-in-fjordveien-12", "Fjordveien 12, 1363 Høvik, Norge", platform::Coordinate{59.89410, 10.58820}},
        {"stand-in-storgata-1", "Storgata 1, 0155 Oslo, Norge", platform::Coordinate{59.91270, 10.74900}},
        {"stand-in-ostre-aker-vei-9", "Østre Aker vei 9, 0581 Oslo, Norge", platform::Coordinate{59.93080, 10.80310}},
    };
}

MapsServicesStandIn::MapsServicesStandIn(std::string key)
    : key_(std::move(key)), server_(std::make_unique<httplib::Server>()) {
    // One request per connection, so that tearing the stand-in down never waits for an idle connection.
    server_->set_keep_alive_max_count(1);
    // Each lambda captures its path constant, so serve() knows which service was called; it
    // compares the text of the path through string_view.
    for (const char* path : {kDirectionsPath, kDistanceMatrixPath, kAutocompletePath, kDetailsPath}) {
        server_->Get(path, [this, path](const httplib::Request& req, httplib::Response& res) { serve(req, res, path); });
    }
    // Port 0 lets ServerThread pick a free port, which host() reads back.
    serving_.start(*server_, 0, "maps services stand-in");
}

MapsServicesStandIn::~MapsServicesStandIn() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex so the wait predicates in serve() see it. notify_all
        // then frees handlers held by a delay or a destination before serving_.stop() stops the
        // server and joins its thread.
        stopping_ = true;
    }
    released_.notify_all();
    serving_.stop();
}

std::string MapsServicesStandIn::host() const { return "http://127.0.0.1:" + std::to_string(serving_.port()); }

void MapsServicesStandIn::setDirectionsAnswer(std::string json) {
    std::lock_guard lock(mutex_);
    answers_[kDirectionsPath] = std::move(json);
}

void MapsServicesStandIn::setDistanceMatrixAnswer(std::string json) {
    std::lock_guard lock(mutex_);
    answers_[kDistanceMatrixPath] = std::move(json);
}

void MapsServicesStandIn::setDirectionsAnswerTo(std::string destination, std::string json) {
    std::lock_guard lock(mutex_);
    directionsTo_[std::move(destination)] = std::move(json);
}

void MapsServicesStandIn::holdDirectionsTo(std::string destination) {
    std::lock_guard lock(mutex_);
    // A destination may be pushed more than once; release() clears them all at once.
    heldDestinations_.push_back(std::move(destination));
}

std::size_t MapsServicesStandIn::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

void MapsServicesStandIn::setPlaces(std::vector<Place> places) {
    std::lock_guard lock(mutex_);
    places_ = std::move(places);
}

std::vector<MapsServicesStandIn::Place> MapsServicesStandIn::places() const {
    std::lock_guard lock(mutex_);
    return places_;
}

void MapsServicesStandIn::setPlacesStatus(std::optional<std::string> status) {
    std::lock_guard lock(mutex_);
    placesStatus_ = std::move(status);
}

void MapsServicesStandIn::answerWith(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void MapsServicesStandIn::delayAnswers(double seconds) {
    std::lock_guard lock(mutex_);
    delay_ = seconds;
}

void MapsServicesStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        delay_ = 0;
        // Both changes make the wait predicates in serve() true, for waiting calls and for later
        // ones; the notify comes after the lock is dropped.
        heldDestinations_.clear();
    }
    released_.notify_all();
}

std::vector<MapsServicesStandIn::Request> MapsServicesStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_.kept();
}

void MapsServicesStandIn::serve(const httplib::Request& req, httplib::Response& res, const char* path) {
    Request request{path, {}, std::nullopt, {}};
    // The query is everything after the first '?', kept undecoded; a target without '?' leaves it
    // empty.
    const auto question = req.target.find('?');
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    request.parameters = InterstitialStandIn::queryParameters(request.query);
    request.key = request.parameter("key");

    std::unique_lock lock(mutex_);
    // The request is recorded before any wait, so requests() already shows calls that are still
    // held.
    requests_.add(request);
    const auto letGo = [this] { return stopping_ || delay_ == 0; };
    // delay_ is read when a call arrives: negative waits until release or stop; delayAnswers(2)
    // holds a call for up to 2 s, or less if it is released.
    if (delay_ < 0) {
        released_.wait(lock, letGo);
    } else if (delay_ > 0) {
        released_.wait_for(lock, std::chrono::duration<double>(delay_), letGo);
    }
    const bool directions = std::string_view(path) == kDirectionsPath;
    const auto destination = request.parameter("destination").value_or("");
    // After the general delay, a directions call waits while its decoded destination is held. A
    // call without "destination" compares as "", so it waits only if "" was held.
    if (directions) {
        released_.wait(lock, [&] {
            return stopping_ || std::find(heldDestinations_.begin(), heldDestinations_.end(), destination) ==
                                    heldDestinations_.end();
        });
    }
    // answer_ is copied under the lock, so an answerWith() after the unlock does not change this
    // call.
    const Answer answer = answer_;
    const auto canned = answers_.find(path);
    const auto toDestination = directions ? directionsTo_.find(destination) : directionsTo_.end();
    // The body is chosen in this order: the places table, then the answer for this directions
    // destination, then the canned answer for the path, else "{}". Distance-matrix calls never use
    // directionsTo_. placesAnswer needs the mutex, so it runs here.
    const std::string body = isPlacesPath(path)                 ? placesAnswer(request)
                             : toDestination != directionsTo_.end() ? toDestination->second
                             : canned == answers_.end()          ? "{}"
                                                                 : canned->second;
    // The count is raised before the unlock, so a test that sees it grow knows the answer is
    // chosen, though not yet written.
    ++answered_;
    lock.unlock();

    // Only the canned answer checks the key; a dropped connection and the HTML page go out
    // whatever key was sent.
    switch (answer) {
        case Answer::dropConnection: {
            // A length announced and only part of it sent: the client sees the connection end mid-body.
            auto sent = std::make_shared<std::string>(body + std::string(64, ' '));
            res.set_content_provider(sent->size() * 2, "application/json",
                                     [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write(sent->data(), sent->size() / 2);
                                         return false;
                                     });
            return;
        }
        case Answer::htmlErrorPage:
            res.status = 502;
            res.set_content("<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                            "<body><h1>Bad Gateway</h1></body></html>\n",
                            "text/html; charset=UTF-8");
            return;
        case Answer::canned:
            break;
    }
    // A missing key (nullopt) also differs from key_. The places body built above is then thrown
    // away in favour of the denial.
    if (request.key != key_ && isPlacesPath(path)) {
        res.set_content(statusAnswer(path, "REQUEST_DENIED", "The provided API key is invalid.").dump(),
                        "application/json; charset=UTF-8");
        return;
    }
    // The denial of the other two services carries the empty lists of its own shape: routes for
    // directions; address lists and rows for the distance matrix.
    if (request.key != key_) {
        res.set_content(std::string("{\"error_message\":\"The provided API key is invalid.\",") +
                            (directions ? "\"routes\":[]," : "\"destination_addresses\":[],\"origin_addresses\":[],\"rows\":[],") +
                            "\"status\":\"REQUEST_DENIED\"}",
                        "application/json; charset=UTF-8");
        return;
    }
    res.set_content(body, "application/json; charset=UTF-8");
}

// The checks run in this order: a missing input or place_id, then the language and components,
// then a forced status, then the results.
std::string MapsServicesStandIn::placesAnswer(const Request& request) const {
    const std::string_view path = request.path;
    const bool autocomplete = path == kAutocompletePath;
    const auto input = request.parameter(autocomplete ? "input" : "place_id");
    if (!input) {
        return statusAnswer(path, "INVALID_REQUEST",
                            autocomplete ? "Missing the input parameter." : "Missing the place_id parameter.")
            .dump();
    }
    // An optional compared with "no" is unequal when the parameter is missing, so leaving it out
    // fails the check too. Details calls are checked for the language only.
    if (request.parameter("language") != "no" ||
        (autocomplete && request.parameter("components") != "country:no")) {
        return statusAnswer(path, "INVALID_REQUEST", "Expected components=country:no and language=no.").dump();
    }
    // The forced status applies only to well-formed calls; a malformed call still gets
    // INVALID_REQUEST.
    if (placesStatus_) return statusAnswer(path, *placesStatus_, "The stand-in was told to answer so.").dump();

    if (autocomplete) {
        // Both the input and the addresses are lowercased and compared as prefixes. Empty input
        // matches nothing, which gives ZERO_RESULTS.
        const std::string typed = platform::lowercased(*input);
        platform::Json predictions = platform::Json::array();
        for (const auto& place : places_) {
            if (typed.empty() || !platform::lowercased(place.address).starts_with(typed)) continue;
            predictions.push_back({{"description", place.address},
                                   {"place_id", place.placeId},
                                   {"types", platform::Json::array({"street_address", "geocode"})}});
        }
        const bool found = !predictions.empty();
        return platform::Json{{"predictions", std::move(predictions)}, {"status", found ? "OK" : "ZERO_RESULTS"}}
            .dump();
    }
    // The first place whose id matches wins. Its result leaves out formatted_address or geometry
    // when the place says so.
    for (const auto& place : places_) {
        if (place.placeId != *input) continue;
        platform::Json result = platform::Json::object();
        if (place.detailsGiveAddress) result["formatted_address"] = place.address;
        if (place.coordinate) {
            result["geometry"] = {
                {"location", {{"lat", place.coordinate->latitude}, {"lng", place.coordinate->longitude}}}};
        }
        return platform::Json{{"html_attributions", platform::Json::array()}, {"result", std::move(result)},
                              {"status", "OK"}}
            .dump();
    }
    // No id matched: NOT_FOUND, without an error_message.
    return statusAnswer(path, "NOT_FOUND", nullptr).dump();
}

}  // namespace testing_support
