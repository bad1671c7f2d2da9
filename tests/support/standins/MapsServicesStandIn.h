#pragma once
// A stand-in for the maps web services on 127.0.0.1, for the directions, distance-matrix and places calls:
//
//   GET /maps/api/directions/json?origin=..&destination=..&key=..&language=..
//   GET /maps/api/distancematrix/json?origins=..&destinations=..&key=..&language=..
//   GET /maps/api/place/autocomplete/json?input=..&components=country:no&language=no&sessiontoken=..&key=..
//   GET /maps/api/place/details/json?place_id=..&fields=..&language=no&sessiontoken=..&key=..
//
// Directions and distance matrix are answered with the canned JSON the test set for them (an empty object until
// then). The places calls answer from a table of Norwegian addresses (`places()`, which a test may replace):
// autocomplete lists the places whose address starts with the input, compared without regard to case ("fjø" finds
// "Fjøsveien 3, 0150 Oslo, Norge"); details give the place of the id, or "NOT_FOUND". A places call without
// "language=no" (or, for autocomplete, without "components=country:no") is an "INVALID_REQUEST", and a test may
// have both answer with another status. Any call whose key is not the stand-in's gets
// {"status": "REQUEST_DENIED", "error_message": ..}, as the services answer a wrong key. Every request is recorded
// with its path, its query as sent and its parameters decoded. Answers can be held (all for a time or until
// released, or those to one destination until released), cut off mid-body (a dropped connection), or an HTML
// error page (502). A directions call to one destination can have an answer of its own.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/location/Location.h"
#include "support/standins/RecentLog.h"
#include "support/standins/ServerThread.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testing_support {

class MapsServicesStandIn {
public:
    static constexpr const char* kDirectionsPath = "/maps/api/directions/json";
    static constexpr const char* kDistanceMatrixPath = "/maps/api/distancematrix/json";
    static constexpr const char* kAutocompletePath = "/maps/api/place/autocomplete/json";
    static constexpr const char* kDetailsPath = "/maps/api/place/details/json";

    enum class Answer {
        // The canned JSON (or the denial for a wrong key).
        canned,
        // The connection is closed after part of the body.
        dropConnection,
        // 502 with an HTML page.
        htmlErrorPage,
    };

    struct Request {
        std::string path;
        // The query as it was sent.
        std::string query;
        // The "key" parameter decoded; missing when not sent.
        std::optional<std::string> key;
        // Every parameter, name and value decoded.
        std::multimap<std::string, std::string> parameters;

        // The first value of the parameter `name`; missing when not sent.
        std::optional<std::string> parameter(const std::string& name) const;
    };

    // One address of the places calls.
    struct Place {
        std::string placeId;
        // The prediction's text and the formatted address of the details ("Fjøsveien 3, 0150 Oslo, Norge").
        std::string address;
        // Missing: the details carry no geometry.
        std::optional<platform::Coordinate> coordinate;
        // False: the details carry no formatted address.
        bool detailsGiveAddress = true;
    };
    // The table the places calls start with: a few addresses of Oslo and Bærum, each ending in ", Norge".
    static std::vector<Place> defaultPlaces();

    // Serves on a free port of 127.0.0.1, accepting `key`.
    explicit MapsServicesStandIn(std::string key);
    ~MapsServicesStandIn();
    MapsServicesStandIn(const MapsServicesStandIn&) = delete;
    MapsServicesStandIn& operator=(const MapsServicesStandIn&) = delete;

    // The value to set as the app's "MapsWebServicesHost" ("http://127.0.0.1:<port>").
    std::string host() const;
    const std::string& key() const { return key_; }

    // The JSON text the following calls of that service are answered with.
    void setDirectionsAnswer(std::string json);
    void setDistanceMatrixAnswer(std::string json);
    // The directions calls to `destination` (the "destination" parameter as decoded, "59.9127,10.749") answer
    // with `json` in place of the answer above.
    void setDirectionsAnswerTo(std::string destination, std::string json);
    // The directions calls to `destination` wait until `release()`; the others are answered as usual.
    void holdDirectionsTo(std::string destination);
    // The addresses the places calls answer from.
    void setPlaces(std::vector<Place> places);
    std::vector<Place> places() const;
    // The places calls answer with this status (and an "error_message") instead of their results; none: as usual.
    void setPlacesStatus(std::optional<std::string> status);
    // How the following calls are answered.
    void answerWith(Answer answer);
    // Each call waits `seconds` before its answer (negative: until `release()` or the stand-in stops).
    void delayAnswers(double seconds);
    // Lets every waiting answer go, and answers at once from now on.
    void release();
    // The calls whose answer has been chosen and goes out (the body is written right after).
    std::size_t answered() const;

    std::vector<Request> requests() const;

private:
    void serve(const httplib::Request& req, httplib::Response& res, const char* path);
    // The answer of a places call with an accepted key. Called with the mutex held.
    std::string placesAnswer(const Request& request) const;

    const std::string key_;
    std::unique_ptr<httplib::Server> server_;
    ServerThread serving_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    Answer answer_ = Answer::canned;
    double delay_ = 0;
    std::map<std::string, std::string, std::less<>> answers_;
    std::map<std::string, std::string, std::less<>> directionsTo_;
    std::vector<std::string> heldDestinations_;
    std::size_t answered_ = 0;
    std::vector<Place> places_ = defaultPlaces();
    std::optional<std::string> placesStatus_;
    RecentLog<Request> requests_;
};

}  // namespace testing_support
