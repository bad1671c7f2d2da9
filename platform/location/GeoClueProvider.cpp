#include "platform/location/GeoClueProvider.h"

#include <gio/gio.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/GLibThread.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Value.h"

namespace platform {

namespace {

constexpr const char* kServiceName = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 10000;

// How a call went: no error, the service's refusal, no service, or another fault.
struct CallError {
    enum class Kind { Refused, NoService, Other } kind = Kind::Other;
    std::string text;
};

CallError callError(GError* error) {
    CallError result;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const std::string name = remote ? remote : "";
    g_free(remote);
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) || name.ends_with(".AccessDenied")) {
        result.kind = CallError::Kind::Refused;
    } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
               name.ends_with(".ServiceUnknown") || name.ends_with(".NameHasNoOwner")) {
        result.kind = CallError::Kind::NoService;
    }
    if (error) {
        g_dbus_error_strip_remote_error(error);
        result.text = error->message ? error->message : "unknown error";
    }
    return result;
}

// The value of `key` in an a{sv} dictionary when it is of `type`; null otherwise. Released by the caller.
GVariant* lookup(GVariant* dictionary, const char* key, const GVariantType* type) {
    GVariant* value = g_variant_lookup_value(dictionary, key, nullptr);
    if (value && !g_variant_is_of_type(value, type)) {
        g_variant_unref(value);
        return nullptr;
    }
    return value;
}

std::optional<double> doubleValue(GVariant* dictionary, const char* key) {
    GVariant* value = lookup(dictionary, key, G_VARIANT_TYPE_DOUBLE);
    if (!value) return std::nullopt;
    const double number = g_variant_get_double(value);
    g_variant_unref(value);
    return number;
}

}  // namespace

struct GeoClueProvider::Impl {
    explicit Impl(std::string address) : busAddress(std::move(address)) {}

    const std::string busAddress;
    GLibThread glib;
    GCancellable* cancellable = g_cancellable_new();
    // The provider, told on the main queue.
    std::weak_ptr<GeoClueProvider> owner;

    // --- On the provider's thread only.
    GDBusConnection* connection = nullptr;
    guint ownerSubscription = 0;
    guint locationSubscription = 0;
    gulong closedHandler = 0;
    // The client's object path; empty while there is none.
    std::string clientPath;
    bool authorized = false;
    bool wanted = false;
    bool running = false;

    // --- Fixes waiting for the main queue.
    std::mutex mutex;
    std::deque<Location> waiting;
    bool drainQueued = false;

    ~Impl() {
        g_cancellable_cancel(cancellable);
        glib.stop();
        disconnect();
        g_object_unref(cancellable);
    }

    // Tells the provider on the main queue, when it is still there.
    void tell(std::function<void(GeoClueProvider&)> what) {
        DispatchQueue::main().async([owner = owner, what = std::move(what)] {
            if (auto provider = owner.lock()) what(*provider);
        });
    }

    // --- On the provider's thread.

    void disconnect() {
        if (!connection) return;
        if (ownerSubscription) g_dbus_connection_signal_unsubscribe(connection, ownerSubscription);
        if (locationSubscription) g_dbus_connection_signal_unsubscribe(connection, locationSubscription);
        if (closedHandler) g_signal_handler_disconnect(connection, closedHandler);
        ownerSubscription = locationSubscription = 0;
        closedHandler = 0;
        closeBusConnection(connection);
        connection = nullptr;
    }

    // Connects to the bus; the reason when it cannot.
    std::optional<std::string> connect() {
        if (connection) return std::nullopt;
        std::string address = busAddress;
        if (address.empty()) {
            GError* error = nullptr;
            gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, &error);
            if (!system) {
                std::string why = "no system bus: " + std::string(error ? error->message : "unknown error");
                if (error) g_error_free(error);
                return why;
            }
            address = system;
            g_free(system);
        }
        GError* error = nullptr;
        connection = openBusConnection(address.c_str(), &error);
        if (!connection) {
            std::string why = "the bus at " + address + " cannot be reached: " +
                              std::string(error ? error->message : "unknown error");
            if (error) g_error_free(error);
            return why;
        }
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        ownerSubscription = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            kServiceName, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::ownerChanged, this, nullptr);
        closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(&Impl::closed), this);
        return std::nullopt;
    }

    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                   const GVariantType* reply, std::optional<CallError>& failure) {
        GError* error = nullptr;
        GVariant* result = g_dbus_connection_call_sync(connection, kServiceName, path.c_str(), interface, method,
                                                       parameters, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                       kCallTimeoutMs, cancellable, &error);
        if (!result) {
            failure = callError(error);
            g_error_free(error);
        }
        return result;
    }

    bool setProperty(const char* name, GVariant* value, std::optional<CallError>& failure) {
        GVariant* reply = call(clientPath, kPropertiesInterface, "Set",
                               g_variant_new("(ssv)", kClientInterface, name, value), nullptr, failure);
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

    // Makes a client when there is none, sets what it is asked for and starts it.
    std::optional<CallError> startClient() {
        if (const auto why = connect()) return CallError{CallError::Kind::NoService, *why};
        std::optional<CallError> failure;
        if (clientPath.empty()) {
            GVariant* reply =
                call(kManagerPath, kManagerInterface, "CreateClient", nullptr, G_VARIANT_TYPE("(o)"), failure);
            if (!reply) return failure;
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            clientPath = path;
            g_variant_unref(reply);
            locationSubscription = g_dbus_connection_signal_subscribe(
                connection, kServiceName, kClientInterface, "LocationUpdated", clientPath.c_str(), nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &Impl::locationUpdated, this, nullptr);
            if (!setProperty("DesktopId", g_variant_new_string(kDesktopId), failure) ||
                !setProperty("RequestedAccuracyLevel", g_variant_new_uint32(kRequestedAccuracyLevel), failure) ||
                !setProperty("DistanceThreshold", g_variant_new_uint32(0), failure) ||
                !setProperty("TimeThreshold", g_variant_new_uint32(0), failure)) {
                forgetClient();
                return failure;
            }
        }
        GVariant* reply = call(clientPath, kClientInterface, "Start", nullptr, nullptr, failure);
        if (!reply) return failure;
        g_variant_unref(reply);
        running = true;
        return std::nullopt;
    }

    void stopClient() {
        if (!running) return;
        running = false;
        std::optional<CallError> failure;
        if (GVariant* reply = call(clientPath, kClientInterface, "Stop", nullptr, nullptr, failure)) {
            g_variant_unref(reply);
        }
    }

    void forgetClient() {
        if (locationSubscription && connection) g_dbus_connection_signal_unsubscribe(connection, locationSubscription);
        locationSubscription = 0;
        clientPath.clear();
        running = false;
    }

    // The first request: its answer goes to the main queue.
    void request() {
        const auto failure = startClient();
        if (!failure) {
            authorized = true;
            tell([](GeoClueProvider& provider) { provider.requestAnswered(AuthorizationStatus::AuthorizedWhenInUse); });
            return;
        }
        if (g_cancellable_is_cancelled(cancellable)) return;
        switch (failure->kind) {
            case CallError::Kind::Refused:
                writeLine("Location: the desktop's location service refused the app (" + failure->text + ")");
                break;
            case CallError::Kind::NoService:
                writeLine("Location: no location service: " + failure->text + "; the app is denied the location");
                break;
            case CallError::Kind::Other:
                writeLine("Location: no location service: it failed: " + failure->text +
                          "; the app is denied the location");
                break;
        }
        tell([](GeoClueProvider& provider) { provider.requestAnswered(AuthorizationStatus::Denied); });
    }

    void setWanted(bool now) {
        wanted = now;
        if (!authorized) return;
        if (!wanted) {
            stopClient();
            return;
        }
        if (running) return;
        if (const auto failure = startClient()) {
            if (g_cancellable_is_cancelled(cancellable)) return;
            tell([text = failure->text](GeoClueProvider& provider) { provider.failed(text); });
        }
    }

    void serviceGone(const std::string& why) {
        if (clientPath.empty()) return;
        forgetClient();
        tell([why](GeoClueProvider& provider) { provider.failed(why); });
    }

    static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar *name = nullptr, *before = nullptr, *after = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
        if (std::string_view(name) != kServiceName || *after) return;
        static_cast<Impl*>(data)->serviceGone("the location service left the bus");
    }

    static void closed(GDBusConnection*, gboolean, GError*, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        self.serviceGone("the location service's bus closed");
        // The next start connects again. The connection is released outside its own signal.
        GDBusConnection* old = std::exchange(self.connection, nullptr);
        if (self.ownerSubscription) g_dbus_connection_signal_unsubscribe(old, self.ownerSubscription);
        g_signal_handler_disconnect(old, self.closedHandler);
        self.ownerSubscription = 0;
        self.closedHandler = 0;
        self.glib.post([old] { g_object_unref(old); });
    }

    static void locationUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)"))) return;
        const gchar *before = nullptr, *after = nullptr;
        g_variant_get(parameters, "(&o&o)", &before, &after);
        static_cast<Impl*>(data)->readLocation(after);
    }

    void readLocation(const std::string& path) {
        std::optional<CallError> failure;
        GVariant* reply = call(path, kPropertiesInterface, "GetAll", g_variant_new("(s)", kLocationInterface),
                               G_VARIANT_TYPE("(a{sv})"), failure);
        if (!reply) return;
        GVariant* properties = g_variant_get_child_value(reply, 0);
        g_variant_unref(reply);
        const auto fix = locationOf(properties);
        g_variant_unref(properties);
        if (fix) queue(*fix);
    }

    // One fix of the location object's properties; nothing, with a line, when the coordinate is unusable.
    static std::optional<Location> locationOf(GVariant* properties) {
        const auto latitude = doubleValue(properties, "Latitude");
        const auto longitude = doubleValue(properties, "Longitude");
        Location fix;
        fix.coordinate = {latitude.value_or(NAN), longitude.value_or(NAN)};
        if (!latitude || !longitude || !isValidCoordinate(fix.coordinate)) {
            writeLine("Location: a fix without a usable coordinate from the location service was dropped");
            return std::nullopt;
        }
        // The service's unknowns: accuracy, speed and heading negative, altitude -DBL_MAX.
        if (const auto accuracy = doubleValue(properties, "Accuracy"); accuracy && std::isfinite(*accuracy)) {
            fix.horizontalAccuracy = *accuracy >= 0 ? *accuracy : -1;
        }
        if (const auto altitude = doubleValue(properties, "Altitude");
            altitude && std::isfinite(*altitude) && *altitude > -DBL_MAX) {
            fix.altitude = *altitude;
        }
        if (const auto speed = doubleValue(properties, "Speed"); speed && std::isfinite(*speed) && *speed >= 0) {
            fix.speed = *speed;
        }
        if (const auto heading = doubleValue(properties, "Heading");
            heading && std::isfinite(*heading) && *heading >= 0) {
            fix.course = std::fmod(*heading, 360.0);
        }
        if (GVariant* stamp = lookup(properties, "Timestamp", G_VARIANT_TYPE("(tt)"))) {
            guint64 seconds = 0, microseconds = 0;
            g_variant_get(stamp, "(tt)", &seconds, &microseconds);
            g_variant_unref(stamp);
            // Within what the clock can hold.
            if (seconds < (guint64{1} << 40) && microseconds < 1'000'000) {
                fix.timestamp = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds)));
            }
        }
        return fix;
    }

    void queue(const Location& fix) {
        {
            std::lock_guard lock(mutex);
            if (waiting.size() == kMaximumWaitingFixes) waiting.pop_front();
            waiting.push_back(fix);
            if (drainQueued) return;
            drainQueued = true;
        }
        tell([](GeoClueProvider& provider) { provider.deliverWaitingFixes(); });
    }

    std::deque<Location> takeWaiting() {
        std::lock_guard lock(mutex);
        drainQueued = false;
        return std::exchange(waiting, {});
    }
};

std::shared_ptr<GeoClueProvider> GeoClueProvider::make(std::string busAddress) {
    std::shared_ptr<GeoClueProvider> provider(new GeoClueProvider(std::move(busAddress)));
    provider->impl_->owner = provider;
    provider->impl_->glib.start();
    return provider;
}

std::string GeoClueProvider::busAddressSetting(const Dictionary* info) {
    if (!info) return {};
    const auto it = info->find("LocationBusAddress");
    if (it == info->end()) return {};
    return it->second.asString().value_or("");
}

GeoClueProvider::GeoClueProvider(std::string busAddress) : impl_(std::make_shared<Impl>(std::move(busAddress))) {}

GeoClueProvider::~GeoClueProvider() { stop(); }

void GeoClueProvider::stop() {
    if (!impl_) return;
    // The thread ends (its calls cancelled) and the bus connection closes with the impl.
    impl_.reset();
}

void GeoClueProvider::requestAuthorization() {
    MAIN_THREAD_ONLY();
    if (!impl_ || requested_ || authorizationStatus() != AuthorizationStatus::NotDetermined) return;
    requested_ = true;
    impl_->glib.post([impl = impl_.get()] { impl->request(); });
}

void GeoClueProvider::updatesWantedChanged(bool wanted) {
    if (!impl_) return;
    impl_->glib.post([impl = impl_.get(), wanted] { impl->setWanted(wanted); });
}

void GeoClueProvider::requestAnswered(AuthorizationStatus status) {
    if (!impl_) return;
    changeAuthorizationStatus(status);
    if (status != AuthorizationStatus::AuthorizedWhenInUse) return;
    // The client started with the request runs on only while some manager's updates run.
    impl_->glib.post([impl = impl_.get(), wanted = updatesWanted()] { impl->setWanted(wanted); });
}

void GeoClueProvider::deliverWaitingFixes() {
    if (!impl_) return;
    for (const auto& fix : impl_->takeWaiting()) deliverLocation(fix);
}

void GeoClueProvider::failed(const std::string& reason) {
    if (!impl_) return;
    writeLine("Location: " + reason);
    deliverFailure(Error{kErrorDomain, 1, reason});
}

}  // namespace platform
