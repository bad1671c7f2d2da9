/*
 * Publishes the app's now-playing state on the session D-Bus as an MPRIS media player, so desktop
 * panels can show and control it. start() opens a bus connection with the player's GLib context as
 * default, registers the root and player interfaces described by the introspection XML, and claims
 * the bus name or, failing that, a per-process instance name. publish, publishState and
 * publishCanPlay post their changes to the player's thread. There each change is applied to Impl,
 * then announced with a PropertiesChanged signal, plus a Seeked signal after a detected jump.
 * Play, Pause, PlayPause and Stop calls become remote-control events. Artwork is written as a PNG
 * into the user's cache directory and handed on as a file URI.
 */
#include "platform/media/Mpris.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/GLibThread.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Image.h"

namespace platform {

namespace {

// The well-known name asked for first. When another process holds it, start tries the same name
// with ".instance" and the process id appended.
constexpr const char* kBusName = "org.mpris.MediaPlayer2.vemora";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Track ids live under the app's own path (the MPRIS name space is reserved).
constexpr const char* kTrackPathPrefix = "/vemora/track/";

// start registers the interfaces by index, so the root interface must stay first and the player
// second. getProperty treats any interface other than the root as the player.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The commands that reach the app; every other method is answered and ignored.
std::optional<EventSubtype> commandFor(std::string_view method) {
    if (method == "Play") return EventSubtype::remoteControlPlay;
    if (method == "Pause") return EventSubtype::remoteControlPause;
    if (method == "PlayPause") return EventSubtype::remoteControlTogglePlayPause;
    if (method == "Stop") return EventSubtype::remoteControlStop;
    // Next, Previous, Seek, SetPosition and OpenUri end here, which matches CanGoNext,
    // CanGoPrevious and CanSeek being reported false.
    return std::nullopt;
}

// Requests `name`, without waiting in line for it. True when this connection owns it.
bool requestName(GDBusConnection* connection, const std::string& name) {
    // The standard RequestName flag and reply code. Not queueing makes the call fail at once
    // rather than wait for the current owner to let go, and any reply other than primary owner
    // counts as not obtained.
    constexpr guint32 doNotQueue = 4;
    constexpr guint32 primaryOwner = 1;
    GError* error = nullptr;
    // A blocking call with the default timeout (-1). A failed call frees its error and yields
    // false.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), doNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == primaryOwner;
}

}  // namespace

// XDG_CACHE_HOME is used only when it is absolute, so a relative value such as "cache" is ignored.
// Unset or relative, the path falls back to $HOME/.cache. With neither variable there is no
// artwork file, and artUrl stays empty.
std::optional<std::filesystem::path> MprisPlayer::artworkFile() {
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        cache = std::filesystem::path(home) / ".cache";
    } else {
        return std::nullopt;
    }
    return cache / "vemora" / "artwork.png";
}

struct MprisPlayer::Impl {
    GLibThread glib;
    GDBusNodeInfo* node = nullptr;
    GDBusConnection* connection = nullptr;
    // One id per interface, in introspection order. An id of 0 means not registered, so the
    // destructor skips it.
    guint registrations[2] = {0, 0};
    // Read from the environment once, at the start.
    std::optional<std::filesystem::path> artworkPath;

    // What is published; read and written on the player's thread only (and before it starts).
    std::optional<Dictionary> info;
    NowPlayingPlaybackState state = NowPlayingPlaybackState::stopped;
    bool canPlay = true;
    // Bumped whenever the published item changes, so clients see a new mpris:trackid.
    std::uint64_t track = 0;
    // positionSeconds moves the published elapsed time on from this moment.
    double publishedAt = 0;  // monotonic seconds
    // The position a seek of the published item moved it to, announced with the next changes; microseconds.
    std::optional<gint64> seekedTo;
    // writtenArtwork is the image last written. artUrl is the file URI, and is empty when there is
    // no image or the write failed.
    std::shared_ptr<const Image> writtenArtwork;
    std::string artUrl;

    ~Impl() {
        // The thread is stopped first, so no bus callback can run against this Impl while it is
        // unregistered and the connection closed.
        glib.stop();
        if (connection) {
            for (guint registration : registrations) {
                if (registration) g_dbus_connection_unregister_object(connection, registration);
            }
            closeBusConnection(connection);
        }
        if (node) g_dbus_node_info_unref(node);
        // Work still queued on the context (publications, calls that came in while leaving) is dropped with the
        // thread, never run.
    }

    // --- The published state.

    std::optional<double> number(const char* key) const {
        // Nothing when no information is published at all.
        return info ? numberValue(*info, key) : std::nullopt;
    }

    // As the app reports it: what information there is says nothing of whether it plays (live radio carries no
    // rate, and what played last stays after a stop).
    const char* playbackStatus() const {
        switch (state) {
            case NowPlayingPlaybackState::playing: return "Playing";
            case NowPlayingPlaybackState::paused: return "Paused";
            case NowPlayingPlaybackState::stopped: break;
        }
        return "Stopped";
    }

    // A rate of 0 is shown as "Paused"; the rate itself stays at the pace playing would have: the item's own
    // when it says, else the normal one.
    double rate() const {
        // Example: a published rate of 0 (paused) with a default rate of 1.5 gives 1.5. With
        // neither key, the result is 1.0.
        if (const auto rate = number(nowPlayingRateKey); rate && *rate > 0) return *rate;
        if (const auto rate = number(nowPlayingDefaultRateKey); rate && std::isfinite(*rate) && *rate > 0) return *rate;
        return 1.0;
    }

    // Seconds: the elapsed time published, moved on by the rate while playing, never past the duration.
    double positionSeconds() const {
        // Example: elapsed 30 at rate 2, published 5 s ago, duration 36: 30 + 5 × 2 = 40, clamped
        // to 36. A non-finite elapsed time gives 0, and a negative one is raised to 0.
        double position = number(nowPlayingElapsedTimeKey).value_or(0);
        if (!std::isfinite(position)) return 0;
        if (const auto rate = number(nowPlayingRateKey); rate && *rate > 0) {
            position += (Clock::current().monotonicNow() - publishedAt) * *rate;
        }
        if (const auto duration = number(nowPlayingDurationKey); duration && std::isfinite(*duration)) {
            position = std::min(position, *duration);
        }
        return std::max(position, 0.0);
    }

    // For track 3 the path ends in "/track/3".
    std::string trackPath() const { return kTrackPathPrefix + std::to_string(track); }

    // Rounded to the nearest microsecond: 1.5 s gives 1500000.
    static gint64 microseconds(double seconds) { return static_cast<gint64>(std::llround(seconds * 1e6)); }

    // Which item the information is about: its identifier, else its title and artist; nothing without one.
    std::optional<std::string> itemIdentity() const {
        if (!info) return std::nullopt;
        // The "id:" and "title:" prefixes keep an identifier from ever equalling a title and
        // artist pair. The newline keeps title "ab" with artist "c" apart from "a" with "bc". A
        // missing title or artist counts as empty, so any information has an identity.
        if (const auto identifier = stringValue(*info, nowPlayingItemIdentifierKey)) return "id:" + *identifier;
        return "title:" + stringValue(*info, nowPlayingTitleKey).value_or("") + '\n' +
               stringValue(*info, nowPlayingArtistKey).value_or("");
    }

    GVariant* metadata() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        // With nothing published, the metadata is an empty dictionary, without even a track id.
        if (info) {
            g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(trackPath().c_str()));
            if (const auto title = stringValue(*info, nowPlayingTitleKey)) {
                g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(title->c_str()));
            }
            // An empty artist is left out. xesam:artist is a string array, so the one artist is
            // sent as a one-element list.
            if (const auto artist = stringValue(*info, nowPlayingArtistKey); artist && !artist->empty()) {
                const char* artists[] = {artist->c_str(), nullptr};
                g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
            }
            if (!artUrl.empty()) {
                g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(artUrl.c_str()));
            }
            // A negative or non-finite duration, such as a live stream's, leaves out mpris:length.
            if (const auto duration = number(nowPlayingDurationKey); duration && std::isfinite(*duration) &&
                                                                     *duration >= 0) {
                g_variant_builder_add(&builder, "{sv}", "mpris:length",
                                      g_variant_new_int64(microseconds(*duration)));
            }
        }
        return g_variant_builder_end(&builder);
    }

    // Writes the artwork for the panels when it is a new image; keeps the address of the file written.
    void updateArtwork() {
        std::shared_ptr<const Image> image;
        if (info) {
            if (const auto it = info->find(nowPlayingArtworkKey); it != info->end()) {
                if (auto artwork = it->second.asObject<NowPlayingArtwork>()) image = artwork->image();
            }
        }
        if (!image) {
            // Clearing both means that when an image comes back later, even the same shared image,
            // it is written again.
            artUrl.clear();
            writtenArtwork = nullptr;
            return;
        }
        // Images are compared by pointer. After a failed write artUrl is empty, so every later
        // apply tries to write again.
        if (image == writtenArtwork && !artUrl.empty()) return;
        writtenArtwork = image;
        // Cleared before the write, so a failed write does not keep advertising the earlier
        // image's file for the new image.
        artUrl.clear();
        std::error_code error;
        if (!artworkPath || !writePNG(*image, *artworkPath, error)) return;
        // A null URI leaves artUrl empty, and the metadata then carries no artwork.
        gchar* uri = g_filename_to_uri(artworkPath->c_str(), nullptr, nullptr);
        if (uri) {
            artUrl = uri;
            g_free(uri);
        }
    }

    void apply(std::optional<Dictionary> next) {
        // The identity, whether a time was known, and where the position had moved on to are all
        // taken before the information is replaced.
        const auto previous = itemIdentity();
        const bool hadTime = number(nowPlayingElapsedTimeKey).has_value();
        const double expected = positionSeconds();
        info = std::move(next);
        publishedAt = Clock::current().monotonicNow();
        // Only a jump found by this apply is announced by the emitChanges that follows it.
        seekedTo.reset();
        // A first publication or a different item gets a new track id and no Seeked. Example for
        // the same item: published at 30 s at rate 1 and republished 10 s later at 40 s, expected
        // is 40, so no jump. Republished at 90 s instead, the gap of 50 exceeds the tolerance, and
        // Seeked carries 90000000.
        if (!previous || itemIdentity() != previous) {
            ++track;
        } else if (hadTime && number(nowPlayingElapsedTimeKey)) {
            // The same item, its time set elsewhere than where it had moved on to: a jump.
            if (const double position = positionSeconds(); std::abs(position - expected) > kSeekTolerance) {
                seekedTo = microseconds(position);
            }
        }
        updateArtwork();
    }

    // The four changing properties are sent every time, changed or not. Position is not among
    // them, since it moves continuously; clients learn of jumps through Seeked.
    void emitChanges() {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(playbackStatus()));
        g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
        g_variant_builder_add(&changed, "{sv}", "Rate", g_variant_new_double(rate()));
        g_variant_builder_add(&changed, "{sv}", "CanPlay", g_variant_new_boolean(canPlay));
        g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
        // Taking the pending position also clears it, so each jump is announced once.
        if (const auto position = std::exchange(seekedTo, std::nullopt)) {
            g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                          g_variant_new("(x)", *position), nullptr);
        }
    }

    // --- The bus's calls, on the player's thread.

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                           const gchar* methodName, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        const auto& self = *static_cast<const Impl*>(data);
        if (std::string_view(interfaceName) == kPlayerInterface) {
            // A Play that cannot act has no effect (the panel shows it disabled).
            const bool dropped = std::string_view(methodName) == "Play" && !self.canPlay;
            if (const auto command = commandFor(methodName); command && !dropped) {
                RemoteCommandCenter::shared().send(Event{EventType::remoteControl, *command});
            }
        }
        // Every call gets an empty reply, including ignored ones and the root interface's Raise
        // and Quit.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                                 const gchar* propertyName, GError** error, gpointer data) {
        const auto& self = *static_cast<const Impl*>(data);
        const std::string_view name(propertyName);
        if (std::string_view(interfaceName) == kRootInterface) {
            if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
            if (name == "Identity") return g_variant_new_string("Vemora");
            if (name == "DesktopEntry") return g_variant_new_string(kDesktopId);
            if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        } else {
            if (name == "PlaybackStatus") return g_variant_new_string(self.playbackStatus());
            if (name == "Rate") return g_variant_new_double(self.rate());
            if (name == "Metadata") return self.metadata();
            if (name == "Position") {
                // Computed when read, so it includes the time played since the last publication.
                return g_variant_new_int64(microseconds(self.positionSeconds()));
            }
            if (name == "CanPlay") return g_variant_new_boolean(self.canPlay);
            if (name == "CanPause" || name == "CanControl") return g_variant_new_boolean(TRUE);
            if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanSeek") {
                return g_variant_new_boolean(FALSE);
            }
        }
        // Reached for names absent from either list, and for any name on an interface that is
        // neither the root nor the player.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", propertyName);
        return nullptr;
    }
};

MprisPlayer::MprisPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MprisPlayer::~MprisPlayer() = default;

std::unique_ptr<MprisPlayer> MprisPlayer::start(const std::optional<Dictionary>& info, NowPlayingPlaybackState state,
                                                bool canPlay) {
    const char* address = sessionBusAddress();
    // Without a session bus address there is no player, and the caller gets null.
    if (!address) return nullptr;

    auto impl = std::make_unique<Impl>();
    impl->artworkPath = artworkFile();
    impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (!impl->node) return nullptr;

    // The connection and the registrations deliver their calls to the player's context, which its thread runs.
    bool ready = false;
    impl->glib.asDefault([&] {
        impl->connection = openBusConnection(address, nullptr);
        if (!impl->connection) return;
        // The vtable is static, so it outlives every registration. Impl is the user data, so Impl
        // must outlive its registrations, which the destructor ensures by unregistering.
        static const GDBusInterfaceVTable vtable = {&Impl::methodCall, &Impl::getProperty, nullptr, {}};
        // Index 0 is the root interface and 1 the player, as in the introspection XML.
        for (int i = 0; i < 2; ++i) {
            impl->registrations[i] = g_dbus_connection_register_object(
                impl->connection, kObjectPath, impl->node->interfaces[i], &vtable, impl.get(), nullptr, nullptr);
            if (!impl->registrations[i]) return;
        }
        for (const auto& name : {std::string(kBusName), std::string(kBusName) + ".instance" + std::to_string(getpid())}) {
            if (requestName(impl->connection, name)) {
                ready = true;
                return;
            }
        }
    });
    // On any failure the Impl is destroyed, and its destructor unregisters whatever was registered
    // and closes the connection.
    if (!ready) return nullptr;

    // The initial state is set before the thread runs and is not announced; clients read it
    // through the properties.
    impl->state = state;
    impl->canPlay = canPlay;
    impl->apply(info);
    // The thread starts only once the Impl is complete, because from then on only that thread
    // touches the published state.
    impl->glib.start();
    return std::unique_ptr<MprisPlayer>(new MprisPlayer(std::move(impl)));
}

void MprisPlayer::publish(std::optional<Dictionary> info) {
    // The information is moved into the posted task, so the caller's copy is not shared with the
    // player's thread.
    queue([info = std::move(info)](Impl& impl) mutable { impl.apply(std::move(info)); });
}

void MprisPlayer::publishState(NowPlayingPlaybackState state) {
    queue([state](Impl& impl) { impl.state = state; });
}

void MprisPlayer::publishCanPlay(bool canPlay) {
    queue([canPlay](Impl& impl) { impl.canPlay = canPlay; });
}

void MprisPlayer::queue(std::function<void(Impl&)> change) {
    // Run on the player's thread (never on the caller's), so publications keep their order.
    impl_->glib.post([impl = impl_.get(), change = std::move(change)] {
        change(*impl);
        impl->emitChanges();
    });
}


}  // namespace platform
