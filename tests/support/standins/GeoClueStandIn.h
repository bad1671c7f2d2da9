#pragma once
// A stand-in for the desktop's location service: owns org.freedesktop.GeoClue2 on a bus (a test's SessionBus, or
// the demo's private bus), makes clients on CreateClient, records what each client is told (its properties set
// and its starts and stops, in order), and sends fixes to the running clients: each a new location object
// announced with LocationUpdated. It can refuse Start as a desktop that denies the app does, or leave the bus
// mid-drive. Its bus work runs on a thread of its own.
//
// The fixes come from a drive along a GPX track (read with pugixml), at the track's own times or at a given speed:
// sent one by one by the test, or replayed on the stand-in's own timer (the demo), where the car's place follows
// the time since a given start and the drive loops.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/location/Location.h"

namespace testing_support {

// The points of a GPX file's tracks (<trkpt lat lon> with <ele> and <time>), in order.
struct GpxTrack {
    struct Point {
        platform::Coordinate coordinate;
        double elevation = 0;
        // Seconds since the epoch, when the point has a time.
        std::optional<double> time;
    };
    std::vector<Point> points;

    // The track of a GPX text or file; nothing, with the reason in `problem`, when it is no GPX document or a
    // point's latitude or longitude is missing or unusable.
    static std::optional<GpxTrack> parse(std::string_view text, std::string* problem = nullptr);
    static std::optional<GpxTrack> read(const std::filesystem::path& file, std::string* problem = nullptr);
};

// A drive along a track: where the car is a number of seconds into it.
class Drive {
public:
    // At the track's own times: every point needs one, none earlier than the one before. Nothing otherwise.
    static std::optional<Drive> atTrackTimes(const GpxTrack& track);
    // At `metresPerSecond` along the track (above 0).
    static Drive atSpeed(const GpxTrack& track, double metresPerSecond);

    // Seconds from the first point to the last.
    double duration() const { return offsets_.empty() ? 0 : offsets_.back(); }
    // The fix `seconds` into the drive (taken modulo the duration when `loop`, else held at the ends): the place
    // between the two points around it, with the course and speed of that stretch, an accuracy of 5 m, and
    // `timestamp` as its time.
    platform::Location at(double seconds, bool loop, std::chrono::system_clock::time_point timestamp) const;

private:
    std::vector<GpxTrack::Point> points_;
    // Seconds from the first point to each.
    std::vector<double> offsets_;
};

class GeoClueStandIn {
public:
    enum class Answer { Accept, Refuse };

    // One client the service made, with the calls it received in order: "DesktopId=vemora",
    // "RequestedAccuracyLevel=8", "DistanceThreshold=0", "TimeThreshold=0", "Start", "Stop".
    struct Client {
        std::string path;
        std::vector<std::string> calls;
        bool active = false;
    };

    // What a location object carries. A property named in `asText` is sent as text in place of its number.
    struct Fix {
        double latitude = 0;
        double longitude = 0;
        double accuracy = 5;
        double altitude = 0;
        double speed = -1;
        double heading = -1;
        std::uint64_t seconds = 0;
        std::uint64_t microseconds = 0;
        std::vector<std::string> asText;

        static Fix of(const platform::Location& location);
    };

    // Connects to the bus at `address` and owns the service's name. ready() is false when that failed.
    explicit GeoClueStandIn(const std::string& address, Answer answer = Answer::Accept);
    ~GeoClueStandIn();
    GeoClueStandIn(const GeoClueStandIn&) = delete;
    GeoClueStandIn& operator=(const GeoClueStandIn&) = delete;

    bool ready() const;

    // Sends `fix` to every running client. Callable from any thread.
    void send(const Fix& fix);
    // Replays `drive` on the stand-in's timer: every `intervalSeconds` of real time, every running client gets
    // the place the drive has reached since `origin`, looping; a client that starts gets that place at once.
    void replay(Drive drive, std::chrono::steady_clock::time_point origin, double intervalSeconds = 1.0);
    // Leaves the bus: the name is released and the connection closed, as when the service stops.
    void vanish();

    std::vector<Client> clients() const;
    // Waits (real time, at most `seconds`) until `done` holds for the clients.
    bool waitForClients(const std::function<bool(const std::vector<Client>&)>& done, double seconds = 10) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
