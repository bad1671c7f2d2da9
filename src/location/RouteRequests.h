#pragma once
// The requests of the maps web services for routes and travel times: their addresses, built from the settings
// "MapsWebServicesHost" and "MapsApiKey", and the one GET they go out as.
//
// The addresses carry the key: they are never printed, and a failed request prints its error, which names no
// address with its query (platform/net/URLSession.h).

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/location/Location.h"

namespace vemora {

// A coordinate number as the requests write it: "%.15g" in the C locale, with ".0" appended when that has neither
// a point nor an exponent (59.913868812345676 -> "59.9138688123457", 10.75 -> "10.75", 60 -> "60.0").
std::string routeCoordinateText(double degrees);

// host + "/maps/api/directions/json?origin=LAT,LNG&destination=LAT,LNG&key=KEY&language=no", nothing
// percent-encoded (a trailing "/" of the host is dropped).
std::string directionsAddress(const std::string& host, const std::string& key, double originLat, double originLong,
                              double destLat, double destLong);
// host + "/maps/api/distancematrix/json?origins=LAT,LNG&destinations=LAT,LNG&key=KEY&language=no".
std::string distanceMatrixAddress(const std::string& host, const std::string& key, const platform::Coordinate& origin,
                                  const platform::Coordinate& destination);

using MapsAnswerHandler = std::function<void(std::optional<platform::Dictionary> answer)>;

// One GET of `address` on the shared URL session (30 s for data, 60 s for the whole transfer); `completion` runs
// once, on the session's callback queue, with the answer's top-level JSON object, or with nothing: after a
// transport error (printed through Logger::error, without the address), or when the body is no JSON object (printed
// nothing). The status code is not looked at. An address that is no URL gives nothing at once.
void sendMapsRequest(const std::string& address, MapsAnswerHandler completion);

}  // namespace vemora
