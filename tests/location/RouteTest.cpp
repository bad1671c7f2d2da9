// The location service's route over the maps services stand-in: the directions request and how its answers are
// applied, the drawing of the route and the nearest step, and the travel-time estimates.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "app/ProcessValues.h"
#include "app/Notifications.h"
#include "location/LocationService.h"
#include "location/RouteRequests.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/TimeZone.h"
#include "platform/maps/PolylineCodec.h"
#include "support/EnvironmentValue.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "location/RouteAnswers.h"
#include "support/standins/MapsServicesStandIn.h"
#include "support/TestServices.h"

using platform::Coordinate;
using platform::Json;
using platform::Location;
using testing_support::MapsServicesStandIn;
using vemora::LocationService;
using vemora::Step;
namespace notes = vemora::notes;

namespace {

using route_testing::fullAnswer;
using route_testing::kKey;
using route_testing::line;
using route_testing::point;
using route_testing::step;

platform::Dictionary dictionaryOf(const Json& json) { return *platform::jsonToValue(json).dictionary(); }

class RouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        vemora::Configuration::setInfoDictionaryForTesting(
            platform::Dictionary{{"MapsApiKey", kKey}, {"MapsWebServicesHost", maps.host()}});
        platform::TimeZone::setCurrentForTesting(platform::TimeZone::fixed(3600));
        // 2026-12-14 18:05:30 UTC.
        sim.clock().setWallTime(1'797'271'530.0 - platform::kReferenceDateUnixOffset);
        tokens.push_back(vemora::observe<notes::UpdateEstimatedTravelTime>(nullptr, nullptr,
            [this](const notes::UpdateEstimatedTravelTime& note) { events.push_back("travel " + note.value.value_or("-")); }));
        tokens.push_back(vemora::observe<notes::UpdateEstimatedArrivalTime>(nullptr, nullptr,
            [this](const notes::UpdateEstimatedArrivalTime& note) { events.push_back("arrival " + note.value.value_or("-")); }));
        tokens.push_back(vemora::observe<notes::SetPolyline>(nullptr, nullptr, [this](const notes::SetPolyline& note) {
            lines.push_back(note.polyline);
            events.push_back("setPolyline " + std::to_string(note.polyline ? note.polyline->path()->count() : 0));
        }));
        tokens.push_back(vemora::observe<notes::FitToBounds>(nullptr, nullptr, [this](const notes::FitToBounds& note) {
            bounds.push_back(note.coordinates.value_or(std::vector<double>{}));
            events.push_back("fitToBounds");
        }));
        tokens.push_back(vemora::observe<notes::SetNewPath>(nullptr, nullptr, [this](const notes::SetNewPath& note) {
            paths.push_back(note.path);
            events.push_back("setNewPath " + std::to_string(note.path ? note.path->count() : 0));
        }));
    }

    void TearDown() override {
        for (const auto& token : tokens) vemora::notificationCenter().removeObserver(token);
        platform::TimeZone::setCurrentForTesting(std::nullopt);
        testing_support::restoreBundleInformation();
    }

    LocationService& service() { return LocationService::shared(); }

    // Asks for a route answered with `answer` and runs the queues until `posts` announcements came.
    void route(const Json& answer, bool isRecalculating, std::size_t posts) {
        maps.setDirectionsAnswer(answer.dump());
        const auto asked = maps.requests().size();
        service().getRoute(59.91, 10.75, 59.95, 10.80, isRecalculating);
        ASSERT_TRUE(sim.waitUntil([&] { return maps.requests().size() > asked && events.size() >= posts; }));
        sim.drain();
    }

    // Applies `answer` as the URL session's queue would hand it over.
    void apply(const Json& answer, bool isRecalculating = false) {
        service().parseDirections(dictionaryOf(answer), isRecalculating);
        sim.drain();
    }

    std::vector<std::string> take() { return std::exchange(events, {}); }

    // Times in the C locale unless a test names another.
    testing_support::EnvironmentValue locale{"LC_ALL", "C"};
    testing_support::Simulation sim;
    MapsServicesStandIn maps{kKey};
    std::vector<platform::ObserverToken> tokens;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<platform::Polyline>> lines;
    std::vector<std::shared_ptr<platform::MutablePath>> paths;
    std::vector<std::vector<double>> bounds;
};

using Strings = std::vector<std::string>;

TEST_F(RouteTest, TheDirectionsRequestWritesItsCoordinatesKeyAndLanguage) {
    service().getRoute(59.913868812345676, 10.75, 60, 5, false);
    ASSERT_TRUE(sim.waitUntil([&] { return !maps.requests().empty(); }));
    const auto request = maps.requests().front();
    EXPECT_EQ(request.path, "/maps/api/directions/json");
    EXPECT_EQ(request.query,
              std::string("origin=59.9138688123457,10.75&destination=60.0,5.0&key=") + kKey + "&language=no");
    EXPECT_EQ(vemora::routeCoordinateText(-1e-7), "-1e-07");
}

TEST_F(RouteTest, AFullAnswerReplacesTheRouteAndPostsInOrder) {
    Json answer = fullAnswer();
    // Only the first route and its first leg count.
    Json second = answer["routes"][0];
    second["legs"][0]["duration"] = {{"text", "9 min"}, {"value", 540}};
    answer["routes"].push_back(second);
    answer["routes"][0]["legs"].push_back(second["legs"][0]);

    route(answer, false, 4);
    EXPECT_EQ(take(), (Strings{"travel 1t 5m", "arrival 20:10", "setPolyline 6", "fitToBounds"}));
    EXPECT_EQ(bounds.front(), (std::vector<double>{59.95, 10.80, 59.90, 10.70}));
    ASSERT_EQ(service().steps.size(), 3u);
    EXPECT_EQ(service().steps[0].distance, 215);
    EXPECT_EQ(service().steps[0].duration, 40);
    EXPECT_EQ(service().steps[0].points, line(4));
    EXPECT_EQ(service().estimatedTravelTimeText, "1 time 5 min");
    EXPECT_EQ(service().estimatedTravelTimeValue, 3900);
    ASSERT_TRUE(service().endLocation);
    EXPECT_EQ(service().endLocation->coordinate, (Coordinate{59.95, 10.80}));

    // A recalculation replaces the route just as well, but leaves the map's line and camera alone.
    answer["routes"][0]["legs"][0]["duration"] = {{"text", "45 min"}, {"value", 2700}};
    route(answer, true, 2);
    EXPECT_EQ(take(), (Strings{"travel 45m", "arrival 19:50"}));
    EXPECT_EQ(service().steps.size(), 3u);

    // A wrong key: the service's denial has no routes, so the route is only reset.
    vemora::Configuration::setInfoDictionaryForTesting(
        platform::Dictionary{{"MapsApiKey", "wrong"}, {"MapsWebServicesHost", maps.host()}});
    vemora::rereadMapsApiKeyForTesting();
    const auto asked = maps.requests().size();
    service().getRoute(59.91, 10.75, 59.95, 10.80, false);
    ASSERT_TRUE(sim.waitUntil([&] { return maps.requests().size() > asked && maps.answered() > asked; }));
    EXPECT_TRUE(service().steps.empty());
    EXPECT_EQ(maps.requests().back().key, "wrong");
    sim.drain();
    EXPECT_TRUE(take().empty()) << "a first route forgets the one before, and the denial brings none";
    EXPECT_EQ(service().estimatedTravelTimeText, "");
    EXPECT_FALSE(service().endLocation);
}

TEST_F(RouteTest, ForgettingTheRouteDropsEveryAnswerAndPostOfTheRouteBefore) {
    apply(fullAnswer());
    take();
    service().updateEstimates();
    ASSERT_TRUE(service().updateEstimatesTimer);

    // An answer read and a travel time set, their work still queued, when the route is forgotten.
    service().parseDirections(dictionaryOf(fullAnswer()), false);
    service().setEstimatedTravelTimeText("3 min");
    service().setEstimatedTravelTimeValue(180);
    service().parseDistanceMatrix(
        dictionaryOf(Json::parse(R"({"rows":[{"elements":[{"duration":{"text":"4 min","value":240}}]}]})")));
    service().forgetRoute();
    sim.drain();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(service().steps.empty());
    EXPECT_FALSE(service().endLocation);
    EXPECT_EQ(service().estimatedTravelTimeText, "");
    EXPECT_EQ(service().estimatedTravelTimeValue, 0);
    EXPECT_FALSE(service().updateEstimatesTimer);

    // Answers for the route as it is now are applied again.
    apply(fullAnswer());
    EXPECT_EQ(take(), (Strings{"travel 1t 5m", "arrival 20:10", "setPolyline 6", "fitToBounds"}));
    EXPECT_EQ(service().steps.size(), 3u);
}

TEST_F(RouteTest, AnAnswerWithoutRoutesResetsTheRouteAndKeepsEndAndEstimate) {
    apply(fullAnswer());
    take();
    service().updateEstimates();
    const auto timer = service().updateEstimatesTimer;
    ASSERT_TRUE(timer && timer->isValid());
    service().kmlStyles.push_back({"style", "https://example.invalid/icon.png", 0});

    for (const Json& answer : {Json{{"routes", Json::array()}, {"status", "ZERO_RESULTS"}}, Json{{"status", "OK"}},
                               Json{{"routes", Json::array({1, 2})}}, Json{{"routes", {{"legs", 1}}}}}) {
        SCOPED_TRACE(answer.dump());
        apply(fullAnswer());
        take();
        apply(answer);
        EXPECT_TRUE(service().steps.empty());
        EXPECT_TRUE(take().empty()) << "nothing posted";
        EXPECT_EQ(service().estimatedTravelTimeText, "1 time 5 min");
        EXPECT_EQ(service().estimatedTravelTimeValue, 3900);
        ASSERT_TRUE(service().endLocation);
        EXPECT_EQ(service().endLocation->coordinate, (Coordinate{59.95, 10.80}));
    }
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(service().updateEstimatesTimer);
    EXPECT_TRUE(service().kmlStyles.empty());
}

TEST_F(RouteTest, StepsAreKeptOnePerAnswerStepWhateverTheyLack) {
    Json answer = fullAnswer();
    Json& steps = answer["routes"][0]["legs"][0]["steps"];
    steps = Json::array({step(215, "abc", point(1, 2)), Json::object(), {{"polyline", Json::object()}},
                         {{"start_location", {{"lat", 59.9}}}}, {{"distance", {{"value", 12.9}}}}});
    apply(answer);
    const auto& kept = service().steps;
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[0], (Step{215, 40, "abc", Location{{1, 2}}}));
    EXPECT_EQ(kept[1], Step{});
    EXPECT_EQ(kept[2], Step{});
    EXPECT_EQ(kept[3], Step{}) << "a start without its longitude is none";
    EXPECT_EQ(kept[4].distance, 12) << "a fraction is cut";
}

TEST_F(RouteTest, PartialAnswersPostOnlyWhatTheyCarry) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        Strings posts;
    };
    const Case cases[] = {
        {"half bounds", [](Json& a) { a["routes"][0]["bounds"].erase("southwest"); },
         {"travel 1t 5m", "arrival 20:10", "setPolyline 6"}},
        {"a corner without its longitude", [](Json& a) { a["routes"][0]["bounds"]["northeast"].erase("lng"); },
         {"travel 1t 5m", "arrival 20:10", "setPolyline 6"}},
        {"an overview that does not decode", [](Json& a) { a["routes"][0]["overview_polyline"]["points"] = "_"; },
         {"travel 1t 5m", "arrival 20:10", "fitToBounds"}},
        {"no legs", [](Json& a) { a["routes"][0].erase("legs"); }, {"setPolyline 6", "fitToBounds"}},
        {"a text without its value", [](Json& a) { a["routes"][0]["legs"][0]["duration"].erase("value"); },
         {"travel 1t 5m", "setPolyline 6", "fitToBounds"}},
        {"a value beyond 64 bits", [](Json& a) { a["routes"][0]["legs"][0]["duration"]["value"] = 1e300; },
         {"travel 1t 5m", "setPolyline 6", "fitToBounds"}},
        {"a value of 2^63", [](Json& a) { a["routes"][0]["legs"][0]["duration"]["value"] = 9223372036854775808.0; },
         {"travel 1t 5m", "setPolyline 6", "fitToBounds"}},
        {"an arrival beyond the calendar",
         [](Json& a) { a["routes"][0]["legs"][0]["duration"]["value"] = std::numeric_limits<std::int64_t>::max(); },
         {"travel 1t 5m", "setPolyline 6", "fitToBounds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().estimatedTravelTimeValue = 7;
        Json answer = fullAnswer();
        c.change(answer);
        apply(answer);
        EXPECT_EQ(take(), c.posts);
    }
    EXPECT_EQ(service().estimatedTravelTimeValue, std::numeric_limits<std::int64_t>::max());
}

TEST_F(RouteTest, AFailedRequestKeepsTheRouteAndPrintsOneErrorWithoutTheKey) {
    apply(fullAnswer());
    take();
    const auto path = service().path;
    struct Case {
        MapsServicesStandIn::Answer answer;
        bool prints;
    };
    for (const auto& c : {Case{MapsServicesStandIn::Answer::dropConnection, true},
                          Case{MapsServicesStandIn::Answer::htmlErrorPage, false}}) {
        maps.answerWith(c.answer);
        testing_support::LogCapture log;
        bool done = false;
        std::optional<platform::Dictionary> got;
        // As getRoute asks: the completion gets nothing, so nothing is applied.
        service().sendRequest(vemora::directionsAddress(maps.host(), kKey, 59.91, 10.75, 60, 5),
                              [&](std::optional<platform::Dictionary> answer) {
                                  got = std::move(answer);
                                  done = true;
                              });
        ASSERT_TRUE(sim.waitUntil([&] { return done; }));
        sim.drain();
        EXPECT_FALSE(got);
        const std::string printed = log.text();
        EXPECT_EQ(printed.find(kKey), std::string::npos);
        EXPECT_EQ(printed.find("key="), std::string::npos) << printed;
        if (c.prints) {
            EXPECT_EQ(log.lines().front(), "--- ERROR ---");
            EXPECT_EQ(log.lines().back(), "---");
        } else {
            EXPECT_EQ(printed, "");
        }
    }
    EXPECT_EQ(service().steps.size(), 3u);
    EXPECT_EQ(service().path, path);
    EXPECT_TRUE(take().empty());
}

TEST_F(RouteTest, DrawingAppendsEveryStepOnceAndPublishesThePath) {
    // Before any step (no route for the destination on screen): nothing drawn, nothing posted, counters untouched.
    service().drawRoute();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(service().stepsDrawn, 0);

    apply(fullAnswer());
    take();
    service().drawRoute();
    EXPECT_EQ(take(), (Strings{"setNewPath 9", "setPolyline 9"})) << "posted before drawRoute returns";
    EXPECT_EQ(service().stepsDrawn, 3);
    EXPECT_EQ(service().index, 2);
    EXPECT_FALSE(service().routeFinished);
    const auto drawn = paths.back();
    EXPECT_EQ(drawn, service().path);

    service().drawRoute();
    EXPECT_TRUE(service().routeFinished);
    EXPECT_EQ(take(), (Strings{"setNewPath 9", "setPolyline 9"}));
    EXPECT_EQ(paths.back(), drawn);

    // Emptying the steps leaves the drawing as it was.
    service().clearSteps();
    EXPECT_EQ(service().stepsDrawn, 3);
    EXPECT_EQ(service().path->count(), 9u);

    // A new answer gives a new empty path; the map keeps the old one whole.
    apply(fullAnswer());
    EXPECT_NE(service().path, drawn);
    EXPECT_EQ(service().path->count(), 0u);
    EXPECT_EQ(drawn->count(), 9u);
    EXPECT_EQ(service().stepsDrawn, 0);
    EXPECT_FALSE(service().routeFinished);
}

TEST_F(RouteTest, TheNearestStepIsTheFirstStartingWithin30Metres) {
    const Location here{{59.91, 10.75}};
    // About 111,195 m per degree of latitude; nudged until the distance measured is no less than asked.
    const auto north = [&here](double metres) {
        double latitude = 59.91 + metres / 111'195.08;
        while (here.distance(Location{{latitude, 10.75}}) < metres) latitude = std::nextafter(latitude, 90.0);
        return point(latitude, 10.75);
    };
    Json answer = fullAnswer();
    answer["routes"][0]["legs"][0]["steps"] =
        Json::array({Json::object(), step(1, "", north(30.0)), step(2, "", north(29.9)), step(3, "", north(1))});
    apply(answer);
    const auto nearest = service().getNearestStep(here);
    ASSERT_TRUE(nearest);
    EXPECT_NEAR(nearest->distance(here), 29.9, 1e-5) << "the earlier within 30 m, not the closest";

    answer["routes"][0]["legs"][0]["steps"] = Json::array({step(1, "", north(30.0)), step(2, "", north(45))});
    apply(answer);
    EXPECT_FALSE(service().getNearestStep(here)) << "30.0 m is not less than 30 m";
    apply(Json{{"routes", Json::array()}});
    EXPECT_FALSE(service().getNearestStep(here));
}

TEST_F(RouteTest, AStepStartTheCarHasReachedOrDrivenPastIsNoNearestStep) {
    // Steps around a car at 59.91, 10.75: the first starts behind it (south), the second 20 m ahead (north).
    const double metresPerDegree = platform::kEarthRadiusMetres * std::numbers::pi / 180.0;
    const auto north = [&](double metres) { return 59.91 + metres / metresPerDegree; };
    struct Case {
        const char* name;
        double behind;  // metres south of the car where the first step starts
        double course;
        std::optional<double> expectedLatitude;  // of the start taken
    };
    const double ahead = north(20);
    for (const auto& c : {
             Case{"driving north: the start behind is passed, the one ahead taken", 20, 0, ahead},
             Case{"driving south: the start behind the car now lies ahead", 20, 180, north(-20)},
             Case{"turned 75 degrees, the start ahead is still ahead", 20, 75, ahead},
             Case{"just turned at a corner: both at right angles, level with the car", 20, 90, std::nullopt},
             Case{"80 degrees off counts as level", 20, 100, std::nullopt},
             Case{"no course known: the first start within 30 m", 20, -1, north(-20)},
             Case{"standing at the start itself", 0.5, 90, north(-0.5)},
         }) {
        SCOPED_TRACE(c.name);
        Json answer = fullAnswer();
        answer["routes"][0]["legs"][0]["steps"] =
            Json::array({step(1, "", point(north(-c.behind), 10.75)), step(2, "", point(ahead, 10.75))});
        apply(answer);
        Location here{{59.91, 10.75}};
        here.course = c.course;
        const auto nearest = service().getNearestStep(here);
        ASSERT_EQ(nearest.has_value(), c.expectedLatitude.has_value());
        if (nearest) {
            EXPECT_DOUBLE_EQ(nearest->coordinate.latitude, *c.expectedLatitude);
        }
    }
}

TEST_F(RouteTest, TheEstimateTimerIsArmedOnceAndAsksAfterAMinute) {
    service().updateEstimates();
    EXPECT_FALSE(service().updateEstimatesTimer) << "no steps, no timer";

    apply(fullAnswer());
    take();
    service().setCurrentLocation(Location{{59.913868812345676, 10.75}});
    maps.setDistanceMatrixAnswer(R"({"rows":[{"elements":[{"duration":{"text":"2 timer 10 min","value":7800}}]}]})");
    service().updateEstimates();
    const auto timer = service().updateEstimatesTimer;
    ASSERT_TRUE(timer);
    service().updateEstimates();
    EXPECT_EQ(service().updateEstimatesTimer, timer) << "one timer";

    sim.advance(59.9);
    EXPECT_TRUE(maps.requests().empty());
    sim.advance(0.1);
    EXPECT_FALSE(service().updateEstimatesTimer) << "dropped by the request";
    ASSERT_TRUE(sim.waitUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(take(), (Strings{"travel 2t 10m", "arrival 21:16"}));
    ASSERT_EQ(maps.requests().size(), 1u);
    EXPECT_EQ(maps.requests()[0].path, "/maps/api/distancematrix/json");
    EXPECT_EQ(maps.requests()[0].query, std::string("origins=59.9138688123457,10.75&destinations=59.95,10.8&key=") +
                                            kKey + "&language=no");
    EXPECT_EQ(service().estimatedTravelTimeValue, 7800);

    // A reset stops a pending timer before it fires.
    service().updateEstimates();
    const auto pending = service().updateEstimatesTimer;
    apply(fullAnswer());
    take();
    EXPECT_FALSE(pending->isValid());
    sim.advance(120);
    EXPECT_EQ(maps.requests().size(), 1u);

    // Without a location nothing is asked.
    service().setCurrentLocation(std::nullopt);
    service().requestEstimates();
    sim.drain();
    EXPECT_EQ(maps.requests().size(), 1u);
}

TEST_F(RouteTest, DistanceMatrixAnswersSetWhatTheyCarry) {
    struct Case {
        const char* answer;
        Strings posts;
    } cases[] = {
        {R"({"rows":[{"elements":[{"duration":{"text":"1 time","value":59}}]}]})", {"travel 1t", "arrival 19:05"}},
        {R"({"rows":[{"elements":[{"duration":{"value":119}}]}]})", {"arrival 19:06"}},
        {R"({"rows":[{"elements":[{"duration":{"text":"45 min","value":59.5}}]}]})", {"travel 45m"}},
        {R"({"rows":[{"elements":[{"duration":{"text":"45 min","value":1e300}}]}]})", {"travel 45m"}},
        {R"({"rows":[{"elements":[{"duration":"4 min"}]}]})", {}},
        {R"({"rows":[{"elements":[]}]})", {}},
        {R"({"rows":[], "status":"REQUEST_DENIED"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        service().parseDistanceMatrix(dictionaryOf(Json::parse(c.answer)));
        sim.drain();
        EXPECT_EQ(take(), c.posts);
    }
}

TEST_F(RouteTest, TheArrivalIsTheShortTimeOfTheDesktopsLocale) {
    testing_support::EnvironmentValue path("LOCPATH", VEMORA_TEST_LOCALES);
    testing_support::EnvironmentValue all("LC_ALL", "nb_NO.UTF-8");
    // nb_NO writes "19.05"; the point becomes a colon.
    EXPECT_EQ(LocationService::arrivalTimeText(59), "19:05");
    EXPECT_EQ(LocationService::arrivalTimeText(-61), "19:04");
    EXPECT_EQ(LocationService::arrivalTimeText(24 * 3600 + 600), "19:15");
    EXPECT_FALSE(LocationService::arrivalTimeText(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(LocationService::arrivalTimeText(std::numeric_limits<std::int64_t>::min()));
}

TEST_F(RouteTest, TravelTimesAreShortened) {
    struct Case {
        const char* text;
        const char* shortened;
    } cases[] = {
        {"1 time 5 min", "1t 5m"}, {"2 timer 10 min", "2t 10m"}, {"45 min", "45m"}, {"1 time", "1t"},
        {"3 timer", "3t"},         {"1 time 1 time", "1t 1t"},   {"", ""},         {"2 hours 3 mins", "2 hours 3ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocationService::shortenTravelTimeText(c.text), c.shortened) << c.text;
}

}  // namespace

namespace {

// Answers read on another thread, as the URL session's queue reads them, while the main queue draws and searches
// the route: the main queue only ever sees a whole route (run under the thread sanitizer as well).
TEST_F(RouteTest, AnswersReadOnAnotherThreadReachTheMainQueueWhole) {
    Json five = fullAnswer();
    auto& fiveSteps = five["routes"][0]["legs"][0]["steps"];
    fiveSteps.push_back(fiveSteps[0]);
    fiveSteps.push_back(fiveSteps[2]);
    const auto three = dictionaryOf(fullAnswer());
    const auto longer = dictionaryOf(five);
    std::atomic<bool> finished{false};
    std::jthread answers([&] {
        for (int i = 0; i < 200; ++i) service().parseDirections(i % 2 == 0 ? three : longer, i % 3 == 0);
        finished = true;
    });
    const Location here{{59.91, 10.75}};
    std::size_t applied = 0;
    while (!finished || sim.drain() > 0) {
        sim.drain();
        const auto count = service().steps.size();
        ASSERT_TRUE(count == 0 || count == 3 || count == 5) << count;
        if (count > 0) {
            ++applied;
            ASSERT_TRUE(service().getNearestStep(here));
            service().drawRoute();
            ASSERT_EQ(service().path->count(), count == 3 ? 9u : 18u);
        }
    }
    answers.join();
    sim.drain();
    EXPECT_EQ(service().steps.size(), 5u) << "the last answer wins";
    EXPECT_GT(applied, 0u);
}

}  // namespace
