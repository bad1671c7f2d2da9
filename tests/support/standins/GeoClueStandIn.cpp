/*
 * Feeds position updates to clients over D-Bus, acting as the GeoClue2 service. GpxTrack::parse
 * reads track points from GPX. Drive gives those points time offsets, taken either from the
 * track's own times or from a steady speed, and interpolates a Location for any moment.
 * GeoClueStandIn runs the bus side on its own GLib thread: the manager hands out client objects,
 * Start and Stop switch them on and off, and each sent Fix becomes a new location object for every
 * running client, announced by LocationUpdated. Bus-side state lives only on that thread, while
 * the client list the tests read is shared under a mutex with a condition variable.
 */
#include "support/standins/GeoClueStandIn.h"

#include <gio/gio.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/GLibThread.h"

namespace testing_support {

// ----- The track

namespace {

// Seconds since the epoch of an ISO 8601 time in UTC ("2026-01-01T12:00:05Z", fractions allowed).
std::optional<double> parseTime(const char* text) {
    // At least year through seconds must be read. A zone letter is optional but may only be 'Z',
    // so an offset such as "+01:00" is refused. timegm reads the fields as UTC, and the seconds,
    // fractions included, are added afterwards: a time ending "12:00:05.25Z" comes out 5.25
    // seconds past the minute.
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    char zone = 0;
    if (std::sscanf(text, "%d-%d-%dT%d:%d:%lf%c", &year, &month, &day, &hour, &minute, &second, &zone) < 6) {
        return std::nullopt;
    }
    if (zone != 0 && zone != 'Z') return std::nullopt;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    const time_t whole = ::timegm(&parts);
    return static_cast<double>(whole) + second;
}

}  // namespace

// Collects points from every trk and trkseg in document order. The first point without a usable
// position ends the parse, and the reason is written to `problem` only when it is non-null.
std::optional<GpxTrack> GpxTrack::parse(std::string_view text, std::string* problem) {
    const auto fail = [problem](std::string why) -> std::optional<GpxTrack> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    pugi::xml_document document;
    const auto loaded = document.load_buffer(text.data(), text.size());
    if (!loaded) return fail(std::string("no XML: ") + loaded.description());
    const auto gpx = document.child("gpx");
    if (!gpx) return fail("no <gpx> element");
    GpxTrack track;
    for (const auto trk : gpx.children("trk")) {
        for (const auto segment : trk.children("trkseg")) {
            for (const auto point : segment.children("trkpt")) {
                const auto lat = point.attribute("lat");
                const auto lon = point.attribute("lon");
                Point read;
                // A missing or unreadable lat or lon becomes NaN, which isValidCoordinate rejects;
                // the failure names the point, counting from 1.
                read.coordinate = {lat ? lat.as_double(NAN) : NAN, lon ? lon.as_double(NAN) : NAN};
                if (!platform::isValidCoordinate(read.coordinate)) {
                    return fail("point " + std::to_string(track.points.size() + 1) + " has no usable lat and lon");
                }
                // A missing ele keeps the Point's default elevation, and an unreadable one becomes
                // 0. An unreadable time leaves the point without one.
                if (const auto ele = point.child("ele")) read.elevation = ele.text().as_double(0);
                if (const auto time = point.child("time")) read.time = parseTime(time.text().as_string());
                track.points.push_back(read);
            }
        }
    }
    if (track.points.empty()) return fail("no track points");
    return track;
}

std::optional<GpxTrack> GpxTrack::read(const std::filesystem::path& file, std::string* problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (problem) *problem = "cannot read " + file.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str(), problem);
}

// Offsets count from the first point's time. Any point without a time, or with a time earlier than
// the point before it, makes the whole track unusable. Equal times are allowed and give a stretch
// of zero length.
std::optional<Drive> Drive::atTrackTimes(const GpxTrack& track) {
    Drive drive;
    for (const auto& point : track.points) {
        if (!point.time) return std::nullopt;
        const double offset = *point.time - *track.points.front().time;
        if (!drive.offsets_.empty() && offset < drive.offsets_.back()) return std::nullopt;
        drive.points_.push_back(point);
        drive.offsets_.push_back(offset);
    }
    return drive;
}

// Each offset adds the stretch's length divided by the speed: points 100 m and then 50 m apart at
// 10 m/s get offsets of 0, 10 and 15 seconds.
Drive Drive::atSpeed(const GpxTrack& track, double metresPerSecond) {
    Drive drive;
    double offset = 0;
    for (const auto& point : track.points) {
        if (!drive.points_.empty()) {
            offset += platform::distanceBetween(drive.points_.back().coordinate, point.coordinate) / metresPerSecond;
        }
        drive.points_.push_back(point);
        drive.offsets_.push_back(offset);
    }
    return drive;
}

// Accuracy is fixed at 5. With no points, only the timestamp and that accuracy are set.
platform::Location Drive::at(double seconds, bool loop, std::chrono::system_clock::time_point timestamp) const {
    platform::Location fix;
    fix.timestamp = timestamp;
    fix.horizontalAccuracy = 5;
    if (points_.empty()) return fix;
    const double total = duration();
    double t = seconds;
    // Looping wraps the time into the drive's length, negative times included: with a 30-second
    // drive, 75 becomes 15 and -5 becomes 25. Without looping, or with a drive of no length, the
    // time is only clamped.
    if (loop && total > 0) {
        t = std::fmod(seconds, total);
        if (t < 0) t += total;
    }
    t = std::clamp(t, 0.0, total);
    // The stretch [i, i + 1] holding t.
    const auto next = std::upper_bound(offsets_.begin(), offsets_.end(), t);
    // i is the last offset not after t. With offsets 0, 10 and 30 and t = 15, upper_bound points
    // at 30, so i = 1. At t = 30 it points past the end, and i is pulled back to the last stretch
    // so that the end point is reached with part equal to 1.
    std::size_t i = next == offsets_.begin() ? 0 : static_cast<std::size_t>(next - offsets_.begin()) - 1;
    if (i + 1 >= points_.size()) i = points_.size() >= 2 ? points_.size() - 2 : 0;
    const auto& a = points_[i];
    const auto& b = points_[std::min(i + 1, points_.size() - 1)];
    const double span = offsets_[std::min(i + 1, offsets_.size() - 1)] - offsets_[i];
    // A stretch of zero length, or a one-point drive, takes point a as it is.
    const double part = span > 0 ? std::clamp((t - offsets_[i]) / span, 0.0, 1.0) : 0.0;
    fix.coordinate = {a.coordinate.latitude + (b.coordinate.latitude - a.coordinate.latitude) * part,
                      a.coordinate.longitude + (b.coordinate.longitude - a.coordinate.longitude) * part};
    fix.altitude = a.elevation + (b.elevation - a.elevation) * part;
    const double length = platform::distanceBetween(a.coordinate, b.coordinate);
    // Speed and course come from the whole stretch, not from the moment: a length of 100 over a
    // 20-second stretch gives a speed of 5. Without movement the speed is 0 and the course is not
    // set here.
    if (length > 0 && span > 0) {
        fix.speed = length / span;
        fix.course = platform::bearingBetween(a.coordinate, b.coordinate);
    } else {
        fix.speed = 0;
    }
    return fix;
}

GeoClueStandIn::Fix GeoClueStandIn::Fix::of(const platform::Location& location) {
    Fix fix;
    fix.latitude = location.coordinate.latitude;
    fix.longitude = location.coordinate.longitude;
    fix.accuracy = location.horizontalAccuracy;
    fix.altitude = location.altitude;
    fix.speed = location.speed;
    fix.heading = location.course;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(location.timestamp.time_since_epoch());
    // The microsecond count splits into whole seconds and the remainder: 2,500,000 microseconds
    // give 2 and 500000.
    fix.seconds = static_cast<std::uint64_t>(since.count() / 1'000'000);
    fix.microseconds = static_cast<std::uint64_t>(since.count() % 1'000'000);
    return fix;
}

// ----- The service

namespace {

constexpr const char* kName = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg type="o" direction="out"/></method>
    <method name="CreateClient"><arg type="o" direction="out"/></method>
    <method name="DeleteClient"><arg type="o" direction="in"/></method>
    <method name="AddAgent"><arg type="s" direction="in"/></method>
    <property name="InUse" type="b" access="read"/>
    <property name="AvailableAccuracyLevel" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="Location" type="o" access="read"/>
    <property name="DistanceThreshold" type="u" access="readwrite"/>
    <property name="TimeThreshold" type="u" access="readwrite"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <property name="Active" type="b" access="read"/>
    <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/>
    <property name="Altitude" type="d" access="read"/>
    <property name="Speed" type="d" access="read"/>
    <property name="Heading" type="d" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Timestamp" type="(tt)" access="read"/>
  </interface>
</node>)xml";

}  // namespace

// Holds the service's bus state. connection, the registrations, states, locations, fixes, timer
// and drive are touched on the GLib thread. clients is the only part the tests read; it is always
// accessed under mutex, and changed is notified after each change.
struct GeoClueStandIn::Impl {
    Answer answer = Answer::Accept;
    platform::GLibThread glib;
    // Parsed once. interfaces[0] is the manager and interfaces[1] the client, in the order they
    // appear in kIntrospection.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusConnection* connection = nullptr;
    guint managerRegistration = 0;
    bool owned = false;

    // On the stand-in's thread: each client's registration and properties.
    struct ClientState {
        guint registration = 0;
        std::string desktopId;
        guint32 distanceThreshold = 0, timeThreshold = 0, accuracyLevel = 0;
        // The path of the client's newest location object, or "/" until the first one is sent.
        std::string location = "/";
    };
    std::map<std::string, ClientState> states;
    std::uint64_t lastClient = 0;
    std::uint64_t lastLocation = 0;
    // The location objects still registered, newest last.
    static constexpr std::size_t kKeptLocations = 64;
    // Paths with their registration IDs, oldest first, so trimming drops from the front.
    std::deque<std::pair<std::string, guint>> locations;
    // Properties of the location objects, by path.
    std::map<std::string, Fix> fixes;
    GSource* timer = nullptr;

    std::optional<Drive> drive;
    std::chrono::steady_clock::time_point origin;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Client> clients;

    // Stops the GLib thread first, then tears down from the destroying thread.
    ~Impl() {
        glib.stop();
        leave();
        if (node) g_dbus_node_info_unref(node);
    }

    // Calling it again does nothing more, since timer and connection are reset to null; vanish()
    // and the destructor may both run it.
    void leave() {
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
        if (!connection) return;
        for (auto& [path, state] : states) g_dbus_connection_unregister_object(connection, state.registration);
        for (auto& [path, registration] : locations) g_dbus_connection_unregister_object(connection, registration);
        states.clear();
        locations.clear();
        if (managerRegistration) g_dbus_connection_unregister_object(connection, managerRegistration);
        managerRegistration = 0;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
    }

    // Appends the call's text to the client at `path` and, when `active` is given, switches that
    // client on or off. Waiters are notified after the lock is released.
    void record(const std::string& path, std::string call, std::optional<bool> active = std::nullopt) {
        {
            std::lock_guard lock(mutex);
            for (auto& client : clients) {
                if (client.path != path) continue;
                client.calls.push_back(std::move(call));
                if (active) client.active = *active;
            }
        }
        changed.notify_all();
    }

    // --- The manager

    static void managerCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const std::string_view name(method);
        // GetClient is answered like CreateClient: each call registers a new client numbered from
        // 1, so two GetClient calls give two different paths. The new client starts inactive in
        // the tests' list.
        if (name == "CreateClient" || name == "GetClient") {
            const std::string path = "/org/freedesktop/GeoClue2/Client/" + std::to_string(++self.lastClient);
            static const GDBusInterfaceVTable vtable = {&Impl::clientCall, &Impl::clientGet, &Impl::clientSet, {}};
            ClientState state;
            state.registration = g_dbus_connection_register_object(self.connection, path.c_str(),
                                                                   self.node->interfaces[1], &vtable, &self, nullptr,
                                                                   nullptr);
            self.states[path] = state;
            {
                std::lock_guard lock(self.mutex);
                self.clients.push_back(Client{path, {}, false});
            }
            self.changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    static GVariant* managerGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                GError**, gpointer) {
        // Every property other than InUse gets the same fixed unsigned value.
        if (std::string_view(property) == "InUse") return g_variant_new_boolean(FALSE);
        return g_variant_new_uint32(8);
    }

    // --- A client

    static void clientCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const std::string_view name(method);
        if (name == "Start") {
            // A refused Start is recorded but leaves the client inactive, and it is answered with
            // an AccessDenied error.
            if (self.answer == Answer::Refuse) {
                self.record(path, "Start");
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                           "'vemora' disallowed by the desktop");
                return;
            }
            // The replay step is posted rather than run here, so the first position is sent only
            // after the Start reply has gone out.
            self.record(path, "Start", true);
            // As the service does when it knows where it is: the place at once, after the answer.
            if (self.drive) self.glib.post([&self] { self.replayTick(); });
        } else {
            // Every method other than Start is taken as Stop.
            self.record(path, "Stop", false);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* clientGet(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                               GError**, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const auto& state = self.states[path];
        const std::string_view name(property);
        if (name == "Location") return g_variant_new_object_path(state.location.c_str());
        if (name == "DistanceThreshold") return g_variant_new_uint32(state.distanceThreshold);
        if (name == "TimeThreshold") return g_variant_new_uint32(state.timeThreshold);
        if (name == "DesktopId") return g_variant_new_string(state.desktopId.c_str());
        if (name == "RequestedAccuracyLevel") return g_variant_new_uint32(state.accuracyLevel);
        // Any property not named above is answered as Active.
        return g_variant_new_boolean(self.isActive(path));
    }

    static gboolean clientSet(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                              GVariant* value, GError**, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        auto& state = self.states[path];
        const std::string name(property);
        std::string shown;
        // Any string value goes into desktopId, whatever the property's name. Other values are
        // read as 32-bit unsigned and logged in the form "TimeThreshold=30".
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            state.desktopId = g_variant_get_string(value, nullptr);
            shown = state.desktopId;
        } else {
            const guint32 number = g_variant_get_uint32(value);
            if (name == "DistanceThreshold") state.distanceThreshold = number;
            if (name == "TimeThreshold") state.timeThreshold = number;
            if (name == "RequestedAccuracyLevel") state.accuracyLevel = number;
            shown = std::to_string(number);
        }
        self.record(path, name + "=" + shown);
        return TRUE;
    }

    bool isActive(const std::string& path) const {
        std::lock_guard lock(mutex);
        for (const auto& client : clients) {
            if (client.path == path) return client.active;
        }
        return false;
    }

    // --- The fixes

    static GVariant* locationGet(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                 const gchar* property, GError**, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        // A null result means no value: GetAll leaves the property out, and Get answers
        // InvalidArgs.
        const auto found = self.fixes.find(path);
        if (found == self.fixes.end()) return nullptr;
        const Fix& fix = found->second;
        const std::string name(property);
        // Properties that the Fix lists in asText are answered with the string "12.5" instead of a
        // double, so a test can send a location whose fields have the wrong type.
        if (std::find(fix.asText.begin(), fix.asText.end(), name) != fix.asText.end()) {
            return g_variant_new_string("12.5");
        }
        if (name == "Latitude") return g_variant_new_double(fix.latitude);
        if (name == "Longitude") return g_variant_new_double(fix.longitude);
        if (name == "Accuracy") return g_variant_new_double(fix.accuracy);
        if (name == "Altitude") return g_variant_new_double(fix.altitude);
        if (name == "Speed") return g_variant_new_double(fix.speed);
        if (name == "Heading") return g_variant_new_double(fix.heading);
        if (name == "Description") return g_variant_new_string("");
        if (name == "Timestamp") {
            return g_variant_new("(tt)", static_cast<guint64>(fix.seconds), static_cast<guint64>(fix.microseconds));
        }
        return nullptr;
    }

    // Answers Properties.GetAll of a location object with whatever types the fix carries.
    static void locationCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
        // The interface argument of Get and GetAll is ignored. Any method other than those two,
        // Set included, is refused as read only.
        const std::string_view name(method);
        if (name == "GetAll") {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            for (const char* property :
                 {"Latitude", "Longitude", "Accuracy", "Altitude", "Speed", "Heading", "Description", "Timestamp"}) {
                if (GVariant* value = locationGet(connection, sender, path, interface, property, nullptr, data)) {
                    g_variant_builder_add(&properties, "{sv}", property, value);
                }
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &properties));
        } else if (name == "Get") {
            const gchar *ignored = nullptr, *property = nullptr;
            g_variant_get(parameters, "(&s&s)", &ignored, &property);
            GVariant* value = locationGet(connection, sender, path, interface, property, nullptr, data);
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.PropertyReadOnly",
                                                       "read only");
        }
    }

    // On the thread: a new location object for every running client.
    void sendNow(const Fix& fix) {
        // Active client paths are copied under the lock, and the lock is dropped before any bus
        // work, so it is not held across D-Bus calls.
        if (!connection) return;
        std::vector<std::string> running;
        {
            std::lock_guard lock(mutex);
            for (const auto& client : clients) {
                if (client.active) running.push_back(client.path);
            }
        }
        for (const auto& path : running) {
            auto& state = states[path];
            // Location numbers run on across all clients and sends: two running clients get
            // Location/1 and Location/2 for one send, then 3 and 4 for the next.
            const std::string location = "/org/freedesktop/GeoClue2/Location/" + std::to_string(++lastLocation);
            fixes[location] = fix;
            // The properties interface itself, so that its answers may carry any type.
            static GDBusNodeInfo* properties = g_dbus_node_info_new_for_xml(R"(<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
    <method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
  </interface>
</node>)", nullptr);
            static const GDBusInterfaceVTable vtable = {&Impl::locationCall, nullptr, nullptr, {}};
            const guint registration = g_dbus_connection_register_object(
                connection, location.c_str(), properties->interfaces[0], &vtable, this, nullptr, nullptr);
            locations.emplace_back(location, registration);
            // The signal carries the previous object path first, which is "/" for a client's first
            // position, then the new one.
            const std::string before = state.location;
            state.location = location;
            g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), "org.freedesktop.GeoClue2.Client",
                                          "LocationUpdated",
                                          g_variant_new("(oo)", before.c_str(), location.c_str()), nullptr);
        }
        // The objects of the last fixes stay readable for a client that reads late; older ones go.
        while (locations.size() > kKeptLocations) {
            // Only the newest 64 location objects stay. Two running clients over 40 sends make 80
            // objects, so the 16 oldest are unregistered and their values dropped.
            g_dbus_connection_unregister_object(connection, locations.front().second);
            fixes.erase(locations.front().first);
            locations.pop_front();
        }
    }

    void replayTick() {
        if (!drive) return;
        // Time runs from `origin` on the steady clock and loops around the drive, while the stamp
        // comes from the system clock at the moment of sending.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
        sendNow(Fix::of(drive->at(elapsed, true, std::chrono::system_clock::now())));
    }
};

GeoClueStandIn::GeoClueStandIn(const std::string& address, Answer answer) : impl_(std::make_unique<Impl>()) {
    impl_->answer = answer;
    // Connects to the bus at `address`, registers the manager and asks for the GeoClue2 name. Any
    // failure leaves owned false, which ready() reports.
    impl_->glib.asDefault([impl = impl_.get(), &address] {
        impl->connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!impl->connection || !impl->node) return;
        g_dbus_connection_set_exit_on_close(impl->connection, FALSE);
        static const GDBusInterfaceVTable vtable = {&Impl::managerCall, &Impl::managerGet, nullptr, {}};
        impl->managerRegistration = g_dbus_connection_register_object(
            impl->connection, kManagerPath, impl->node->interfaces[0], &vtable, impl, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // Owned only when the manager object registered and the name request answered 1.
        impl->owned = impl->managerRegistration != 0 && result == 1;
    });
    impl_->glib.start();
}

GeoClueStandIn::~GeoClueStandIn() = default;

bool GeoClueStandIn::ready() const { return impl_->owned; }

void GeoClueStandIn::send(const Fix& fix) {
    impl_->glib.post([impl = impl_.get(), fix] { impl->sendNow(fix); });
}

void GeoClueStandIn::replay(Drive drive, std::chrono::steady_clock::time_point origin, double intervalSeconds) {
    impl_->glib.post([impl = impl_.get(), drive = std::move(drive), origin, intervalSeconds]() mutable {
        impl->drive = std::move(drive);
        impl->origin = origin;
        // Only the first replay creates the timer. Later calls swap in the new drive and origin
        // but keep the first interval.
        if (impl->timer) return;
        // The interval is floored at 0.05 seconds and converted to milliseconds: 1.5 gives 1500,
        // and 0.01 gives 50.
        impl->timer = g_timeout_source_new(static_cast<guint>(std::max(intervalSeconds, 0.05) * 1000));
        g_source_set_callback(
            impl->timer,
            [](gpointer data) -> gboolean {
                static_cast<Impl*>(data)->replayTick();
                return G_SOURCE_CONTINUE;
            },
            impl, nullptr);
        g_source_attach(impl->timer, impl->glib.context());
    });
}

void GeoClueStandIn::vanish() {
    auto left = std::make_shared<std::promise<void>>();
    auto done = left->get_future();
    // Runs on the GLib thread: releases the name, then tears down all objects and the connection.
    impl_->glib.post([impl = impl_.get(), left] {
        if (impl->connection) {
            GVariant* reply = g_dbus_connection_call_sync(
                impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", kName), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
        impl->leave();
        left->set_value();
    });
    // Waits at most ten seconds for the teardown, then returns whether or not the thread has
    // finished.
    done.wait_for(std::chrono::seconds(10));
}

std::vector<GeoClueStandIn::Client> GeoClueStandIn::clients() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clients;
}

bool GeoClueStandIn::waitForClients(const std::function<bool(const std::vector<Client>&)>& done,
                                    double seconds) const {
    std::unique_lock lock(impl_->mutex);
    // `done` runs with mutex held, on each change notification, so it must not call clients() or
    // anything else that takes that lock. A false result means the time ran out first.
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return done(impl_->clients); });
}

}  // namespace testing_support
