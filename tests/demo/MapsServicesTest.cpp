// The demo's maps web services: directions and travel times over the demo town's streets in the services' JSON,
// the places calls over the town's addresses, with the demo's key, and one report line per request that never
// shows the key or the typed text.

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DemoMap.h"
#include "DemoServer.h"
#include "MapsServices.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "platform/maps/Geodesy.h"
#include "platform/maps/HttpPlacesClient.h"
#include "platform/maps/PolylineCodec.h"
#include "support/Simulation.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "SourcePaths.h"

namespace {

using platform::Coordinate;
using platform::Json;

// The tests vary this by one character, shorter or longer, to show that the key must match
// exactly.
constexpr const char* kKey = "demo-maps-key-0123456789";

// On Storgata (west side) and on Fjordveien (east side) of the demo town.
constexpr const char* kStorgata = "59.902,10.7001";
constexpr const char* kFjordveien = "59.906,10.7159";
// Bergen, far off the town.
constexpr const char* kBergen = "60.3913,5.3221";

// Each call reads the map folder again. The addresses test depends on this to compare place ids
// between two separate reads.
demo::DemoMap town() { return demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map"); }

// The demo broadcaster's options on free ports, with the demo town and the key kKey; its report lines go to
// `usageOutput` when one is given.
demo::DemoOptions townOptions(std::function<void(std::string_view line)> usageOutput = {}) {
    demo::DemoOptions options;
    // Port 0 for every service lets the server choose free ports. The tests then reach it through
    // server.feedPort().
    options.feedPort = options.cloudPort = options.deliveryStreamPort = options.analyticsPort =
        options.functionPort = 0;
    options.feedsFolder = VEMORA_DEMO_FEEDS;
    options.mapFolder = std::string(VEMORA_DEMO_FOLDER) + "/map";
    options.mapsApiKey = kKey;
    options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
    // Without a callback, usageOutput keeps the default that DemoOptions gives it.
    if (usageOutput) options.usageOutput = std::move(usageOutput);
    return options;
}

// Reads a {"lat","lng"} object. at() throws when either field is missing, which ends the test with
// an error.
Coordinate coordinateOf(const Json& location) {
    return {location.at("lat").get<double>(), location.at("lng").get<double>()};
}

std::vector<Coordinate> decoded(const Json& polyline) {
    const auto line = platform::decodePolyline(polyline.at("points").get<std::string>());
    // Throws rather than returning an empty line, so a bad polyline cannot pass checks that loop
    // over its points.
    if (!line) throw std::runtime_error("the line does not decode");
    return *line;
}

// The distance in metres from `point` to the nearest street of the town whose name is in `names`.
double distanceToStreets(const demo::DemoMap& map, const Coordinate& point, const std::vector<std::string>& names) {
    // Stays INFINITY when no street has one of the names, or when those streets have fewer than
    // two points.
    double nearest = INFINITY;
    for (const auto& street : map.streets) {
        if (std::find(names.begin(), names.end(), street.name) == names.end()) continue;
        for (std::size_t i = 1; i < street.line.size(); ++i) {
            // Every street of the town runs north-south or east-west.
            const auto& a = street.line[i - 1];
            const auto& b = street.line[i];
            // Clamping each axis to the segment's box finds the nearest point only because the
            // segment is axis-aligned. For example, the point 59.903,10.705 against 59.900,10.700
            // to 59.908,10.700 gives the foot 59.903,10.700.
            const Coordinate foot{
                std::clamp(point.latitude, std::min(a.latitude, b.latitude), std::max(a.latitude, b.latitude)),
                std::clamp(point.longitude, std::min(a.longitude, b.longitude), std::max(a.longitude, b.longitude))};
            nearest = std::min(nearest, platform::distanceBetween(point, foot));
        }
    }
    return nearest;
}

class MapsServicesTest : public ::testing::Test {
protected:
    // Each test gets a fresh services_ built on the town and kKey.
    demo::MapsServices services_{town(), kKey, nullptr};
};

}  // namespace

// Rounds to the nearest minute with at least one: 89 s is 1.48 min, so "1 min", and 90 s gives "2
// min". 3570 s rounds to 60 min and becomes "1 time". From two hours it says "timer". 90061 s is
// 25 h 1 min 1 s. A negative time also reads "1 min".
TEST(MapsServicesTexts, TravelTimesAreWordedInNorwegianInWholeMinutes) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {
        {0, "1 min"},           {29, "1 min"},      {89, "1 min"},          {90, "2 min"},
        {240, "4 min"},         {3569, "59 min"},   {3570, "1 time"},       {3600, "1 time"},
        {3900, "1 time 5 min"}, {7200, "2 timer"},  {7800, "2 timer 10 min"}, {90061, "25 timer 1 min"},
        {-5, "1 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::norwegianDurationText(c.seconds), c.text) << c.seconds;
}

// Whole metres below 1000. From there, kilometres to one decimal with a comma, and a ",0" is
// dropped: 1049 gives "1 km", 1050 gives "1,1 km". Once rounding reaches 10 km (9950 m), only
// whole kilometres: 12400 gives "12 km".
TEST(MapsServicesTexts, DistancesAreWordedInMetresThenKilometresWithADecimalComma) {
    const struct {
        long long metres;
        const char* text;
    } cases[] = {
        {0, "0 m"},      {215, "215 m"},   {999, "999 m"},   {1000, "1 km"},   {1049, "1 km"},
        {1050, "1,1 km"}, {1776, "1,8 km"}, {9949, "9,9 km"}, {9950, "10 km"}, {12400, "12 km"},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::norwegianDistanceText(c.metres), c.text) << c.metres;
}

// The route from the west side to the east side runs along three streets: Storgata, Havnegata and
// Fjordveien.
TEST_F(MapsServicesTest, ARouteAcrossTownHasAStepPerStreetWithTheLegsTimesEndAndBounds) {
    const auto answer = services_.directions(
        {{"origin", kStorgata}, {"destination", kFjordveien}, {"key", kKey}, {"language", "no"}});
    const Json& body = answer.body;
    EXPECT_EQ(body["status"], "OK");
    ASSERT_EQ(body["routes"].size(), 1u);
    const Json& route = body["routes"][0];
    ASSERT_EQ(route["legs"].size(), 1u);
    const Json& leg = route["legs"][0];

    EXPECT_EQ(leg["duration"]["text"], "2 min");
    // About 140 s, which is 2.33 minutes and is worded "2 min".
    EXPECT_NEAR(leg["duration"]["value"].get<long long>(), 140, 5);
    EXPECT_EQ(leg["distance"]["text"], "1,8 km");
    // The leg's ends lie within 10 m of the asked coordinates.
    EXPECT_LT(platform::distanceBetween(coordinateOf(leg["start_location"]), {59.902, 10.7001}), 10);
    EXPECT_LT(platform::distanceBetween(coordinateOf(leg["end_location"]), {59.906, 10.7159}), 10);
    EXPECT_EQ(leg["start_address"], "Storgata, Vemoravik");
    EXPECT_EQ(leg["end_address"], "Fjordveien, Vemoravik");

    ASSERT_EQ(leg["steps"].size(), 3u);
    long long seconds = 0;
    for (const auto& step : leg["steps"]) {
        ASSERT_TRUE(step["duration"]["value"].is_number_integer());
        ASSERT_TRUE(step["distance"]["value"].is_number_integer());
        EXPECT_TRUE(step["duration"]["text"].is_string());
        EXPECT_TRUE(step["distance"]["text"].is_string());
        seconds += step["duration"]["value"].get<long long>();
    }
    // Each step's time is a whole number of seconds, so their sum may differ from the leg's by
    // rounding.
    EXPECT_NEAR(seconds, leg["duration"]["value"].get<long long>(), 2);
    EXPECT_EQ(coordinateOf(leg["steps"][0]["start_location"]), coordinateOf(leg["start_location"]));
    // Havnegata starts at the corner of Storgata, Fjordveien at the corner of Havnegata.
    EXPECT_EQ(coordinateOf(leg["steps"][1]["start_location"]), (Coordinate{59.9, 10.7}));
    EXPECT_EQ(coordinateOf(leg["steps"][2]["start_location"]), (Coordinate{59.9, 10.716}));

    // The southwest corner is the corner of Storgata and Havnegata. The northeast takes its
    // latitude from the destination and its longitude from Fjordveien's line.
    EXPECT_EQ(coordinateOf(route["bounds"]["southwest"]), (Coordinate{59.9, 10.7}));
    EXPECT_NEAR(coordinateOf(route["bounds"]["northeast"]).latitude, 59.906, 1e-9);
    EXPECT_NEAR(coordinateOf(route["bounds"]["northeast"]).longitude, 10.716, 1e-9);

    // The report line writes each coordinate with five decimals and gives the step count, distance
    // and time.
    EXPECT_EQ(answer.line, "directions: 59.90200,10.70010 to 59.90600,10.71590: 3 steps, 1,8 km, 2 min");
}

TEST_F(MapsServicesTest, TheRoutesLinesDecodeToAPathAlongTheStreetsOfItsStepsFromTheAskedPlaceToTheOther) {
    const auto map = town();
    const auto answer =
        services_.directions({{"origin", kStorgata}, {"destination", kFjordveien}, {"key", kKey}, {"language", "no"}});
    const Json& route = answer.body["routes"][0];
    const Json& steps = route["legs"][0]["steps"];
    ASSERT_EQ(steps.size(), 3u);
    // streets[i] is the street that step i must follow.
    const std::vector<std::vector<std::string>> streets = {{"Storgata"}, {"Havnegata"}, {"Fjordveien"}};
    std::vector<Coordinate> joined;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto line = decoded(steps[i]["polyline"]);
        ASSERT_GE(line.size(), 2u) << i;
        // The codec rounds to 1e-5 degrees: about a metre.
        EXPECT_LT(platform::distanceBetween(line.front(), coordinateOf(steps[i]["start_location"])), 1.0) << i;
        EXPECT_LT(platform::distanceBetween(line.back(), coordinateOf(steps[i]["end_location"])), 1.0) << i;
        // Every decoded point lies within a metre of that step's own street.
        for (const auto& point : line) EXPECT_LT(distanceToStreets(map, point, streets[i]), 1.0) << i;
        // The decoded path's length agrees with the step's distance value to within 3 m.
        EXPECT_NEAR(platform::pathLength(platform::Path(line)), steps[i]["distance"]["value"].get<double>(), 3) << i;
        if (!joined.empty()) {
            EXPECT_EQ(joined.back(), line.front()) << "step " << i << " starts where the one before ends";
        }
        // Each later step's first point repeats the previous step's last point, so it is skipped.
        // The overview polyline must equal this joined line.
        joined.insert(joined.end(), line.begin() + (joined.empty() ? 0 : 1), line.end());
    }

    const auto overview = decoded(route["overview_polyline"]);
    EXPECT_EQ(overview, joined);
    EXPECT_LT(platform::distanceBetween(overview.front(), {59.902, 10.7001}), 10);
    EXPECT_LT(platform::distanceBetween(overview.back(), {59.906, 10.7159}), 10);
    const auto northeast = coordinateOf(route["bounds"]["northeast"]);
    const auto southwest = coordinateOf(route["bounds"]["southwest"]);
    for (const auto& point : overview) {
        // The 1e-5 degree allowance covers the codec's rounding.
        EXPECT_LE(point.latitude, northeast.latitude + 1e-5);
        EXPECT_LE(point.longitude, northeast.longitude + 1e-5);
        EXPECT_GE(point.latitude, southwest.latitude - 1e-5);
        EXPECT_GE(point.longitude, southwest.longitude - 1e-5);
    }
}

TEST_F(MapsServicesTest, APlaceFarOffTheStreetsOrNoCoordinateHasNoRoute) {
    const struct {
        const char* origin;
        const char* destination;
        const char* status;
        const char* line;
    } cases[] = {
        {kBergen, kFjordveien, "ZERO_RESULTS", "directions: 60.39130,5.32210 to 59.90600,10.71590: ZERO_RESULTS"},
        {kStorgata, kBergen, "ZERO_RESULTS", "directions: 59.90200,10.70010 to 60.39130,5.32210: ZERO_RESULTS"},
        {"Storgata 1", kFjordveien, "NOT_FOUND", "directions: (not a coordinate) to 59.90600,10.71590: NOT_FOUND"},
        {"91,10", kFjordveien, "NOT_FOUND", "directions: (not a coordinate) to 59.90600,10.71590: NOT_FOUND"},
        {nullptr, kFjordveien, "INVALID_REQUEST", "directions: (none) to 59.90600,10.71590: INVALID_REQUEST"},
    };
    for (const auto& c : cases) {
        demo::MapsServices::Query query{{"destination", c.destination}, {"key", kKey}, {"language", "no"}};
        // A null origin means the parameter is left out altogether.
        if (c.origin) query.emplace("origin", c.origin);
        const auto answer = services_.directions(query);
        EXPECT_EQ(answer.body["status"], c.status) << c.line;
        // Failed answers still carry "routes", as an empty array.
        EXPECT_EQ(answer.body["routes"], Json::array()) << c.line;
        EXPECT_EQ(answer.line, c.line);
    }
}

TEST_F(MapsServicesTest, AWrongOrMissingKeyIsRefusedAndNeverReported) {
    // Built with an empty key of its own.
    const demo::MapsServices keyless(town(), "", nullptr);
    const struct {
        const demo::MapsServices* services;
        const char* key;
        const char* refusal;
    } cases[] = {
        {&services_, "demo-maps-key-012345678", "with a wrong key"},
        {&services_, "demo-maps-key-01234567890", "with a wrong key"},
        {&services_, "", "with a wrong key"},
        {&services_, nullptr, "without a key"},
        // A demo without a key of its own refuses every key, an empty one too.
        {&keyless, "", "with a wrong key"},
        {&keyless, kKey, "with a wrong key"},
    };
    for (const auto& c : cases) {
        demo::MapsServices::Query query{{"origin", kStorgata}, {"destination", kFjordveien}, {"language", "no"}};
        if (c.key) query.emplace("key", c.key);
        const auto directions = c.services->directions(query);
        EXPECT_EQ(directions.body["status"], "REQUEST_DENIED");
        EXPECT_EQ(directions.body["routes"], Json::array());
        // The line says only why the request was refused, never the key it carried.
        EXPECT_EQ(directions.line, std::string("directions: refused a request ") + c.refusal);

        // The matrix call uses the plural parameter names, origins and destinations.
        demo::MapsServices::Query matrix{{"origins", kStorgata}, {"destinations", kFjordveien}, {"language", "no"}};
        if (c.key) matrix.emplace("key", c.key);
        const auto estimate = c.services->distanceMatrix(matrix);
        EXPECT_EQ(estimate.body["status"], "REQUEST_DENIED");
        EXPECT_EQ(estimate.body["rows"], Json::array());
        EXPECT_EQ(estimate.line, std::string("distance matrix: refused a request ") + c.refusal);
    }
}

TEST_F(MapsServicesTest, TheDistanceMatrixGivesTheRoutesTravelTimeAndDistance) {
    const auto directions = services_.directions({{"origin", kStorgata}, {"destination", kFjordveien}, {"key", kKey}});
    const auto answer = services_.distanceMatrix(
        {{"origins", kStorgata}, {"destinations", kFjordveien}, {"key", kKey}, {"language", "no"}});
    EXPECT_EQ(answer.body["status"], "OK");
    ASSERT_EQ(answer.body["rows"].size(), 1u);
    ASSERT_EQ(answer.body["rows"][0]["elements"].size(), 1u);
    const Json& element = answer.body["rows"][0]["elements"][0];
    EXPECT_EQ(element["status"], "OK");
    const Json& leg = directions.body["routes"][0]["legs"][0];
    // The element's duration and distance objects, text and value alike, equal the directions
    // leg's.
    EXPECT_EQ(element["duration"], leg["duration"]);
    EXPECT_EQ(element["distance"], leg["distance"]);
    EXPECT_EQ(answer.body["origin_addresses"], Json::array({"Storgata, Vemoravik"}));
    EXPECT_EQ(answer.body["destination_addresses"], Json::array({"Fjordveien, Vemoravik"}));
    EXPECT_EQ(answer.line, "distance matrix: 59.90200,10.70010 to 59.90600,10.71590: 1,8 km, 2 min");

    const auto far = services_.distanceMatrix({{"origins", kStorgata}, {"destinations", kBergen}, {"key", kKey}});
    EXPECT_EQ(far.body["status"], "OK");
    // The whole answer is OK, but the element holds only a ZERO_RESULTS status, and the far
    // destination's address is an empty string.
    EXPECT_EQ(far.body["rows"][0]["elements"][0], Json({{"status", "ZERO_RESULTS"}}));
    EXPECT_EQ(far.body["destination_addresses"], Json::array({""}));
    EXPECT_EQ(far.line, "distance matrix: 59.90200,10.70010 to 60.39130,5.32210: ZERO_RESULTS");
}

// The broadcaster answers both paths as the app asks them, and reports each request without its key.
TEST(MapsServicesOnTheBroadcaster, AnswersTheAppsRequestsAndReportsEachWithoutTheKey) {
    // The report callback fills lines, and mutex guards it.
    std::mutex mutex;
    std::vector<std::string> lines;
    demo::DemoServer server(townOptions([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }));
    // The maps paths are served on the feed port.
    httplib::Client client("127.0.0.1", server.feedPort());
    client.set_read_timeout(10, 0);

    const std::string query = std::string("origin=") + kStorgata + "&destination=" + kFjordveien + "&key=" + kKey;
    const auto directions = client.Get("/maps/api/directions/json?" + query + "&language=no");
    ASSERT_TRUE(directions);
    EXPECT_EQ(directions->status, 200);
    const auto route = platform::parseJson(directions->body);
    ASSERT_TRUE(route);
    EXPECT_EQ((*route)["status"], "OK");
    EXPECT_EQ((*route)["routes"][0]["legs"][0]["steps"].size(), 3u);

    const auto estimate = client.Get(std::string("/maps/api/distancematrix/json?origins=") + kStorgata +
                                     "&destinations=" + kFjordveien + "&key=" + kKey + "&language=no");
    ASSERT_TRUE(estimate);
    const auto matrix = platform::parseJson(estimate->body);
    ASSERT_TRUE(matrix);
    EXPECT_EQ((*matrix)["rows"][0]["elements"][0]["status"], "OK");

    // "nope" is a wrong key. The check below shows it never reaches a report line.
    const auto refused = client.Get("/maps/api/directions/json?origin=59.9,10.7&destination=59.9,10.7&key=nope");
    ASSERT_TRUE(refused);
    // value_or(Json()) turns a body that is not JSON into a null status, which fails the check
    // instead of dereferencing an empty optional.
    EXPECT_EQ(platform::parseJson(refused->body).value_or(Json())["status"], "REQUEST_DENIED");

    // The server is stopped before lines is read, so no new line can be added during the checks.
    server.stop();
    std::lock_guard lock(mutex);
    std::vector<std::string> maps;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find("nope"), std::string::npos) << line;
        // Report lines of other kinds are kept out of the comparison, but they were still checked
        // above for the key.
        if (line.starts_with("directions: ") || line.starts_with("distance matrix: ")) maps.push_back(line);
    }
    EXPECT_EQ(maps, (std::vector<std::string>{
                        "directions: 59.90200,10.70010 to 59.90600,10.71590: 3 steps, 1,8 km, 2 min",
                        "distance matrix: 59.90200,10.70010 to 59.90600,10.71590: 1,8 km, 2 min",
                        "directions: refused a request with a wrong key",
                    }));
}

namespace {

using Address = demo::DemoMap::Address;

std::vector<std::string> descriptionsOf(const Json& answer) {
    std::vector<std::string> texts;
    for (const auto& prediction : answer.at("predictions")) texts.push_back(prediction.at("description"));
    return texts;
}

demo::MapsServices::Query placesQuery(const std::string& input) {
    // Every parameter a places call needs. The requirements test drops or changes them one at a
    // time.
    return {{"input", input}, {"components", "country:no"}, {"language", "no"}, {"sessiontoken", "t"}, {"key", kKey}};
}

// The signed distance of `point` to the left of the line from `a` to `b` (east-west or north-south, as the town's
// streets run), in degrees.
double leftOf(const Coordinate& a, const Coordinate& b, const Coordinate& point) {
    // A 2D cross product, positive when the point is to the left of a→b. Going north from
    // 59.9,10.7 to 59.908,10.7 gives -0.008 × (lng - 10.7), which is positive for points west of
    // the line.
    return (b.longitude - a.longitude) * (point.latitude - a.latitude) -
           (b.latitude - a.latitude) * (point.longitude - a.longitude);
}

}  // namespace

TEST(DemoAddresses, NumbersRunAlongEachStreetOddOnTheLeftEvenOnTheRightEveryFiftyMetres) {
    const auto map = town();
    const auto addresses = map.addresses();
    std::set<std::string> ids, postcodes;
    for (const auto& street : map.streets) {
        SCOPED_TRACE(street.name);
        // This street's addresses, in the order addresses() returns them.
        std::vector<Address> own;
        std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(own),
                     [&](const Address& a) { return a.street == street.name; });
        ASSERT_GE(own.size(), 6u) << "a few hundred metres of street hold a dozen numbers or so";
        // insert fails if an earlier street already used this postcode.
        EXPECT_TRUE(postcodes.insert(own.front().postcode).second) << "one postcode per street";
        for (std::size_t i = 0; i < own.size(); ++i) {
            const auto& address = own[i];
            EXPECT_EQ(address.number, static_cast<int>(i) + 1) << "numbered 1, 2, 3... without gaps, in order";
            EXPECT_EQ(address.postcode, own.front().postcode);
            EXPECT_EQ(address.text, street.name + " " + std::to_string(address.number) + ", " + address.postcode +
                                        " Vemoravik, Norge");
            EXPECT_TRUE(ids.insert(address.placeId).second) << address.placeId;
            // Each address stands 8 m, give or take half a metre, from its own street.
            EXPECT_NEAR(distanceToStreets(map, address.point, {street.name}), 8.0, 0.5) << address.text;
            const auto& a = street.line.front();
            const auto& b = street.line.back();
            // Sides are taken against the straight line from the street's first point to its last,
            // with odd numbers on the left.
            EXPECT_EQ(leftOf(a, b, address.point) > 0, address.number % 2 == 1) << address.text;
            // Addresses two apart are neighbours on the same side, so they should be about fifty
            // metres apart.
            if (i >= 2) {
                const double gap = platform::distanceBetween(own[i - 2].point, address.point);
                EXPECT_GE(gap, 40.0) << address.text;
                EXPECT_LE(gap, 60.0) << address.text;
            }
        }
    }
    EXPECT_EQ(ids.size(), addresses.size());
    EXPECT_EQ(town().addresses().front().placeId, addresses.front().placeId) << "the same ids on every read";
    EXPECT_EQ(addresses.front().text, "Fjordveien 1, 0152 Vemoravik, Norge");
}

TEST_F(MapsServicesTest, AutocompleteFindsTheAddressesThatStartWithTheTypedWords) {
    const struct {
        const char* input;
        std::size_t count;
        const char* first;
        const char* line;
    } cases[] = {
        {"Fjordveien 1", 11, "Fjordveien 1, 0152 Vemoravik, Norge", "places: autocomplete 11 predictions"},
        {"  FJORDVEIEN   12 ", 1, "Fjordveien 12, 0152 Vemoravik, Norge", "places: autocomplete 1 prediction"},
        {"fjordveien 12, 0152 vemoravik, norge", 1, "Fjordveien 12, 0152 Vemoravik, Norge",
         "places: autocomplete 1 prediction"},
        {"s", 20, "Skolegata 1, 0156 Vemoravik, Norge", "places: autocomplete 20 predictions"},
        {"Storg", 20, "Storgata 1, 0150 Vemoravik, Norge", "places: autocomplete 20 predictions"},
        {"Vemoravik", 0, nullptr, "places: autocomplete ZERO_RESULTS"},
        {"veien", 0, nullptr, "places: autocomplete ZERO_RESULTS"},
        {"Fjordveien 1000", 0, nullptr, "places: autocomplete ZERO_RESULTS"},
        {"   ", 0, nullptr, "places: autocomplete ZERO_RESULTS"},
        {"Fjø", 0, nullptr, "places: autocomplete ZERO_RESULTS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto answer = services_.autocomplete(placesQuery(c.input));
        const auto texts = descriptionsOf(answer.body);
        EXPECT_EQ(answer.body["status"], c.count ? "OK" : "ZERO_RESULTS");
        ASSERT_EQ(texts.size(), c.count);
        if (c.first) {
            EXPECT_EQ(texts.front(), c.first);
        }
        // The line gives only the count, or ZERO_RESULTS, and says "prediction" when there is one.
        EXPECT_EQ(answer.line, c.line);
        for (const auto& prediction : answer.body["predictions"]) {
            EXPECT_TRUE(prediction["place_id"].is_string());
            // The description is main_text and secondary_text joined with ", ".
            EXPECT_EQ(prediction["structured_formatting"]["main_text"].get<std::string>() + ", " +
                          prediction["structured_formatting"]["secondary_text"].get<std::string>(),
                      prediction["description"]);
        }
    }
    // "Fjordveien 1" lists 1 and 10 to 19 in order.
    const auto ones = descriptionsOf(services_.autocomplete(placesQuery("Fjordveien 1")).body);
    EXPECT_EQ(ones[1], "Fjordveien 10, 0152 Vemoravik, Norge");
    EXPECT_EQ(ones.back(), "Fjordveien 19, 0152 Vemoravik, Norge");
}

TEST_F(MapsServicesTest, PlacesRequestsNeedTheKeyNorwayAndNorwegian) {
    // Removes one parameter and adds a place_id, so the same query serves both autocomplete and
    // placeDetails.
    const auto without = [](std::string name) {
        auto query = placesQuery("Fjordveien 1");
        query.erase(name);
        query.emplace("place_id", "demo-parkveien-5");
        return query;
    };
    const auto changed = [&](const std::string& name, const std::string& value) {
        auto query = without(name);
        query.emplace(name, value);
        return query;
    };
    const struct {
        const char* name;
        demo::MapsServices::Query query;
        const char* status;
        const char* detailsStatus;
        const char* refusal;
    } cases[] = {
        {"a wrong key", changed("key", "demo-maps-key-01234567"), "REQUEST_DENIED", "REQUEST_DENIED",
         "refused a request with a wrong key"},
        {"no key", without("key"), "REQUEST_DENIED", "REQUEST_DENIED", "refused a request without a key"},
        {"no filter", without("components"), "INVALID_REQUEST", "OK", nullptr},
        {"another country", changed("components", "country:se"), "INVALID_REQUEST", "OK", nullptr},
        {"no language", without("language"), "INVALID_REQUEST", "INVALID_REQUEST", nullptr},
        {"English", changed("language", "en"), "INVALID_REQUEST", "INVALID_REQUEST", nullptr},
        {"no input", without("input"), "INVALID_REQUEST", "OK", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto predictions = services_.autocomplete(c.query);
        EXPECT_EQ(predictions.body["status"], c.status);
        EXPECT_EQ(predictions.body["predictions"], Json::array());
        EXPECT_EQ(predictions.line, std::string("places: autocomplete ") + (c.refusal ? c.refusal : c.status));
        const auto details = services_.placeDetails(c.query);
        EXPECT_EQ(details.body["status"], c.detailsStatus);
        // Only refusals have a known details line to compare.
        if (c.refusal) {
            EXPECT_EQ(details.line, std::string("places: details ") + c.refusal);
        }
        for (const auto* line : {&predictions.line, &details.line}) {
            EXPECT_EQ(line->find("demo-maps-key"), std::string::npos);
            // Every query here types "Fjordveien 1", and neither report line may contain it.
            EXPECT_EQ(line->find("Fjordveien 1"), std::string::npos) << "never the typed text";
        }
    }
}

TEST_F(MapsServicesTest, DetailsGiveAPredictionsAddressAndPointAndARouteThereFollowsTheDrive) {
    const auto map = town();
    const auto predictions = services_.autocomplete(placesQuery("Parkveien 10"));
    ASSERT_EQ(predictions.body["predictions"].size(), 1u);
    const std::string placeId = predictions.body["predictions"][0]["place_id"];
    // A details query is the places query without input and with the chosen place_id.
    auto query = placesQuery("");
    query.erase("input");
    query.emplace("place_id", placeId);
    const auto details = services_.placeDetails(query);
    EXPECT_EQ(details.body["status"], "OK");
    const Json& result = details.body["result"];
    EXPECT_EQ(result["formatted_address"], "Parkveien 10, 0151 Vemoravik, Norge");
    const auto point = coordinateOf(result["geometry"]["location"]);
    const auto addresses = map.addresses();
    const auto address =
        std::find_if(addresses.begin(), addresses.end(), [&](const Address& a) { return a.placeId == placeId; });
    ASSERT_NE(address, addresses.end());
    // The point must equal the address's own point exactly.
    EXPECT_EQ(point, address->point);
    EXPECT_EQ(details.line, "places: details Parkveien 10, 0151 Vemoravik, Norge");

    query.find("place_id")->second = "demo-parkveien-99";
    const auto unknown = services_.placeDetails(query);
    // An unknown id gives NOT_FOUND and no "result" member.
    EXPECT_EQ(unknown.body["status"], "NOT_FOUND");
    EXPECT_FALSE(unknown.body.contains("result"));
    EXPECT_EQ(unknown.line, "places: details NOT_FOUND");

    // The drive passes every address of the four streets it goes round, so those are ahead of it at some time;
    // from its first fix, the way to Parkveien 10 starts along it: north on Storgata.
    std::vector<Coordinate> track;
    for (const auto& fix : map.drive.points) track.push_back(fix.coordinate);
    for (const auto& house : addresses) {
        if (house.street == "Storgata" || house.street == "Parkveien" || house.street == "Fjordveien" ||
            house.street == "Havnegata") {
            // Every address on the four streets of the drive is within 10 m of its track.
            EXPECT_LT(platform::distanceToPath(platform::Path(track), house.point), 10.0) << house.text;
        }
    }
    // std::to_string writes six decimals, which the directions service reads as a coordinate.
    const auto text = [](const Coordinate& c) { return std::to_string(c.latitude) + "," + std::to_string(c.longitude); };
    const auto route = services_.directions(
        {{"origin", text(track.front())}, {"destination", text(point)}, {"key", kKey}, {"language", "no"}});
    ASSERT_EQ(route.body["status"], "OK");
    const Json& steps = route.body["routes"][0]["legs"][0]["steps"];
    // Two steps: north on Storgata to its end at 59.908, then along Parkveien.
    ASSERT_EQ(steps.size(), 2u);
    const auto first = decoded(steps[0]["polyline"]);
    EXPECT_LT(distanceToStreets(map, first.back(), {"Storgata"}), 1.0);
    EXPECT_NEAR(first.back().latitude, 59.908, 1e-5) << "up Storgata to its northern end";
    EXPECT_LT(distanceToStreets(map, decoded(steps[1]["polyline"]).back(), {"Parkveien"}), 1.0);
}

// The broadcaster answers the places calls as the app sends them, escapes and all, and reports neither the key
// nor the typed text.
TEST(MapsServicesOnTheBroadcaster, AnswersThePlacesCallsAndReportsEachWithoutKeyOrTypedText) {
    std::mutex mutex;
    std::vector<std::string> lines;
    demo::DemoServer server(townOptions([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }));
    httplib::Client client("127.0.0.1", server.feedPort());
    client.set_read_timeout(10, 0);

    // The session token, like the input and components below, is percent-encoded as the app sends
    // it.
    const std::string tail = std::string("&language=no&sessiontoken=s%201&key=") + kKey;
    const auto typed =
        client.Get("/maps/api/place/autocomplete/json?input=PARKVEIEN%203&components=country%3Ano" + tail);
    ASSERT_TRUE(typed);
    const auto predictions = platform::parseJson(typed->body);
    ASSERT_TRUE(predictions);
    EXPECT_EQ((*predictions)["status"], "OK");
    const auto texts = descriptionsOf(*predictions);
    // "Parkveien 3" is a prefix of 3 and 30 to 35, so Parkveien's numbers stop at 35.
    ASSERT_EQ(texts.size(), 7u) << "3 and 30 to 35";
    EXPECT_EQ(texts[0], "Parkveien 3, 0151 Vemoravik, Norge");
    EXPECT_EQ(texts[1], "Parkveien 30, 0151 Vemoravik, Norge");
    const std::string placeId = (*predictions)["predictions"][1]["place_id"];

    // The place id is percent-encoded, and the fields list carries an escaped comma.
    const auto chosen = client.Get("/maps/api/place/details/json?place_id=" + platform::percentEncoded(placeId) +
                                   "&fields=formatted_address%2Cgeometry" + tail);
    ASSERT_TRUE(chosen);
    const auto details = platform::parseJson(chosen->body);
    ASSERT_TRUE(details);
    EXPECT_EQ((*details)["result"]["formatted_address"], "Parkveien 30, 0151 Vemoravik, Norge");

    const auto refused = client.Get("/maps/api/place/autocomplete/json?input=Parkveien&components=country:no&"
                                    "language=no&key=nope");
    ASSERT_TRUE(refused);
    EXPECT_EQ(platform::parseJson(refused->body).value_or(Json())["status"], "REQUEST_DENIED");

    server.stop();
    std::lock_guard lock(mutex);
    std::vector<std::string> places;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find("nope"), std::string::npos) << line;
        // The upper-case typed text never reaches a report line.
        EXPECT_EQ(line.find("PARKVEIEN"), std::string::npos) << line;
        if (line.starts_with("places: ")) places.push_back(line);
    }
    EXPECT_EQ(places, (std::vector<std::string>{
                          "places: autocomplete 7 predictions",
                          "places: details Parkveien 30, 0151 Vemoravik, Norge",
                          "places: autocomplete refused a request with a wrong key",
                      }));
}

// The app's places client against the broadcaster: the typed start of a demo address, the chosen prediction's place.
TEST(MapsServicesOnTheBroadcaster, ThePlacesClientFindsADemoAddressAndItsPlace) {
    // The callbacks below are awaited through sim.waitUntil.
    testing_support::Simulation sim;
    demo::DemoServer server(townOptions());
    platform::HttpPlacesClient client("http://127.0.0.1:" + std::to_string(server.feedPort()), kKey);

    std::optional<platform::PredictionsResult> found;
    client.findAutocompletePredictions("fjordveien 1", platform::AutocompleteFilter{"no"}, "session-1",
                                       [&](platform::PredictionsResult result) { found = std::move(result); });
    ASSERT_TRUE(sim.waitUntil([&] { return found.has_value(); }));
    // PredictionsResult is a variant, and get_if gives null when it holds something other than the
    // predictions.
    const auto* predictions = std::get_if<std::vector<platform::PlacePrediction>>(&*found);
    ASSERT_TRUE(predictions);
    ASSERT_EQ(predictions->size(), 11u);
    // Predictions run 1, 10, 11, 12…, so index 3 is number 12.
    EXPECT_EQ((*predictions)[3].text, "Fjordveien 12, 0152 Vemoravik, Norge");

    std::optional<platform::PlaceResult> chosen;
    client.fetchPlace((*predictions)[3].placeId, "session-1",
                      [&](platform::PlaceResult result) { chosen = std::move(result); });
    ASSERT_TRUE(sim.waitUntil([&] { return chosen.has_value(); }));
    const auto* place = std::get_if<platform::PlaceDetails>(&*chosen);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->formattedAddress, "Fjordveien 12, 0152 Vemoravik, Norge");
    // The address stands about 8 m from Fjordveien, hence the 9 m bound.
    EXPECT_LT(distanceToStreets(town(), place->coordinate, {"Fjordveien"}), 9.0);
    server.stop();
}
