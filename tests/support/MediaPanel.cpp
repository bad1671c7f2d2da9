/*
 * Reads a media player's MPRIS properties over the D-Bus session bus that its SessionBus member
 * provides, using GIO. The constructor opens a client connection to that bus's address and keeps
 * an EnvironmentValue for DBUS_SESSION_BUS_ADDRESS holding the same address. Each query makes a
 * blocking Properties.Get call on the player's interface and unwraps the reply. If the bus did not
 * start or the connection failed, client stays null and every query returns nothing.
 */
#include "support/MediaPanel.h"

#include <gio/gio.h>

#include <optional>

#include "support/EnvironmentValue.h"
#include "support/SessionBus.h"

namespace testing_support {

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.vemora";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

struct VariantDeleter {
    void operator()(GVariant* value) const {
        if (value) g_variant_unref(value);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

}  // namespace

struct MediaPanel::Impl {
    SessionBus bus;
    std::optional<EnvironmentValue> address;
    GDBusConnection* client = nullptr;

    // The connection is closed before the last reference is dropped.
    ~Impl() {
        if (!client) return;
        g_dbus_connection_close_sync(client, nullptr, nullptr);
        g_object_unref(client);
    }

    // One property of the player's interface; null when the player is not there.
    VariantPtr property(const char* name) const {
        if (!client) return nullptr;
        // Calls Properties.Get with the interface and property name, expects a single variant
        // back, and waits at most 5000 ms. Any error, such as the player's name being absent from
        // the bus, yields a null reply.
        GVariant* reply = g_dbus_connection_call_sync(client, kBusName, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                      g_variant_new("(ss)", kPlayer, name), G_VARIANT_TYPE("(v)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // The reply is a tuple holding one variant; the inner value is kept and the tuple is
        // released.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return VariantPtr(value);
    }

    VariantPtr metadataValue(const char* key, const GVariantType* type) const {
        const auto metadata = property("Metadata");
        if (!metadata) return nullptr;
        // Metadata is a dictionary of variants. The lookup returns null when the key is missing or
        // its value has a different type.
        return VariantPtr(g_variant_lookup_value(metadata.get(), key, type));
    }
};

MediaPanel::MediaPanel() : impl_(std::make_unique<Impl>()) {
    // Returning here leaves client null, so available() is false.
    if (!impl_->bus.spawned() || impl_->bus.address().empty()) return;
    impl_->address.emplace("DBUS_SESSION_BUS_ADDRESS", impl_->bus.address().c_str());
    impl_->client = g_dbus_connection_new_for_address_sync(
        impl_->bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

MediaPanel::~MediaPanel() = default;

bool MediaPanel::available() const { return impl_->client != nullptr; }

// A blocking round trip to the player whose reply is discarded.
void MediaPanel::catchUp() { impl_->property("PlaybackStatus"); }

std::string MediaPanel::playbackStatus() {
    const auto value = impl_->property("PlaybackStatus");
    // An absent or non-string status gives an empty string.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return "";
    return g_variant_get_string(value.get(), nullptr);
}

std::optional<double> MediaPanel::position() {
    const auto value = impl_->property("Position");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT64)) return std::nullopt;
    // MPRIS reports microseconds, so 2500000 becomes 2.5 seconds.
    return static_cast<double>(g_variant_get_int64(value.get())) / 1e6;
}

std::optional<double> MediaPanel::length() {
    const auto value = impl_->metadataValue("mpris:length", G_VARIANT_TYPE_INT64);
    if (!value) return std::nullopt;
    return static_cast<double>(g_variant_get_int64(value.get())) / 1e6;
}

std::optional<std::string> MediaPanel::title() {
    const auto value = impl_->metadataValue("xesam:title", G_VARIANT_TYPE_STRING);
    if (!value) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

}  // namespace testing_support
