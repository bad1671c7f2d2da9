/*
 * Builds the request addresses for directions and distance-matrix queries and sends one GET for
 * either, handing the top-level JSON object of the answer to the completion. Both address builders
 * write coordinates through routeCoordinateText, so the two requests format numbers identically.
 * The completion gets nothing for an address that is no URL, a transport error, a missing body, or
 * a body that is no JSON object.
 */
#include "location/RouteRequests.h"

#include <string_view>
#include <utility>

#include "app/DebugLog.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLSession.h"

namespace vemora {

namespace {

constexpr double kRequestTimeout = 30.0;
constexpr double kResourceTimeout = 60.0;

// Writes one coordinate as LAT,LNG with no space, the form that both query parameters take.
std::string pair(double latitude, double longitude) {
    return routeCoordinateText(latitude) + "," + routeCoordinateText(longitude);
}

}  // namespace

std::string routeCoordinateText(double degrees) {
    std::string text = platform::formatGeneral(degrees, 15);
    // A ".0" is added only when there is neither a point nor an exponent: 60 formats as "60" and
    // becomes "60.0", while 1e+20 stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string directionsAddress(const std::string& host, const std::string& key, double originLat, double originLong,
                              double destLat, double destLong) {
    // Trailing slashes of the host are dropped so the path does not start with a doubled slash.
    return platform::withoutTrailingSlashes(host) + "/maps/api/directions/json?origin=" + pair(originLat, originLong) +
           "&destination=" + pair(destLat, destLong) + "&key=" + key + "&language=no";
}

std::string distanceMatrixAddress(const std::string& host, const std::string& key, const platform::Coordinate& origin,
                                  const platform::Coordinate& destination) {
    return platform::withoutTrailingSlashes(host) + "/maps/api/distancematrix/json?origins=" +
           pair(origin.latitude, origin.longitude) + "&destinations=" + pair(destination.latitude, destination.longitude) +
           "&key=" + key + "&language=no";
}

void sendMapsRequest(const std::string& address, MapsAnswerHandler completion) {
    const auto url = platform::URL::make(address);
    // This path calls completion synchronously, before sendMapsRequest returns, not on the
    // session's queue.
    if (!url) {
        completion(std::nullopt);
        return;
    }
    platform::URLRequest request(*url);
    request.httpMethod = "GET";
    request.timeoutInterval = kRequestTimeout;
    request.resourceTimeout = kResourceTimeout;
    auto task = platform::URLSession::shared().dataTask(
        request, [completion = std::move(completion)](std::optional<platform::Data> body,
                                                      std::optional<platform::HTTPURLResponse>,
                                                      std::optional<platform::Error> error) {
            // Only the error is logged, never the address, because the address carries the key.
            if (error) {
                Logger::error(*error);
                completion(std::nullopt);
                return;
            }
            if (!body) {
                completion(std::nullopt);
                return;
            }
            const auto json = platform::parseJson(
                std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
            if (!json || !json->is_object()) {
                completion(std::nullopt);
                return;
            }
            const auto value = platform::jsonToValue(*json);
            const auto* object = value.dictionary();
            // Each path above calls completion exactly once. A value that does not turn into a
            // dictionary also ends in nothing.
            completion(object ? std::optional<platform::Dictionary>(*object) : std::nullopt);
        });
    // The request goes out only once the task is resumed; the completion runs later.
    task->resume();
}

}  // namespace vemora
