#pragma once
// The maps web services of the demo: driving directions ("/maps/api/directions/json") and travel times
// ("/maps/api/distancematrix/json") over the streets of the demo town, in the services' JSON, with Norwegian
// texts. Only coordinates are understood as places; a place more than 2 km from every street has no route.
// The places calls ("/maps/api/place/autocomplete/json", "/maps/api/place/details/json") answer from the town's
// addresses (DemoMap::addresses): predictions for the addresses that start with the typed words, compared without
// regard to case or runs of blanks ("fjordveien 1" finds Fjordveien 1, 10, 11...), at most 20; details by place
// id. They take only "language=no", and autocomplete only "components=country:no".
// Each request needs the demo's key ("key"); each writes one line (without the key or the typed text) to the output.

#include <functional>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DemoMap.h"
#include "RoadNetwork.h"
#include "platform/foundation/JSON.h"

namespace httplib {
class Server;
}

namespace demo {

// A travel time as the services word it in Norwegian: whole minutes, at least one ("4 min"), and hours
// ("1 time 5 min", "2 timer 10 min", "1 time").
std::string norwegianDurationText(long long seconds);
// A distance as the services word it in Norwegian: "215 m", "1,6 km", "12 km".
std::string norwegianDistanceText(long long metres);

class MapsServices {
public:
    using Query = std::multimap<std::string, std::string>;
    struct Answer {
        platform::Json body;
        // The report line of the request.
        std::string line;
    };

    // `apiKey` is the one key accepted; when empty, every request is refused.
    MapsServices(const DemoMap& map, std::string apiKey, std::function<void(std::string_view line)> output);

    // Adds the two paths.
    void route(httplib::Server& server);

    // The answers to the (decoded) query parameters of a request.
    Answer directions(const Query& query) const;
    Answer distanceMatrix(const Query& query) const;
    Answer autocomplete(const Query& query) const;
    Answer placeDetails(const Query& query) const;

    // The most predictions one answer lists.
    static constexpr std::size_t kMaxPredictions = 20;

private:
    bool keyAccepted(const Query& query) const;
    std::string addressOf(const RoadNetwork::Place& place) const;

    const std::string townName_;
    const RoadNetwork network_;
    // By street name and number.
    const std::vector<DemoMap::Address> addresses_;
    const std::string apiKey_;
    const std::function<void(std::string_view line)> output_;
};

}  // namespace demo
