#pragma once
// The maps web services of the demo: driving directions ("/maps/api/directions/json") and travel times
// ("/maps/api/distancematrix/json") over the streets of the demo town, in the services' JSON, with Norwegian
// texts. Only coordinates are understood as places; a place more than 2 km from every street has no route.
// Each request needs the demo's key ("key"); each writes one line (without the key) to the output.

#include <functional>
#include <map>
#include <string>
#include <string_view>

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

private:
    bool keyAccepted(const Query& query) const;
    std::string addressOf(const RoadNetwork::Place& place) const;

    const std::string townName_;
    const RoadNetwork network_;
    const std::string apiKey_;
    const std::function<void(std::string_view line)> output_;
};

}  // namespace demo
