// The now-playing information as seen by a media panel on a private session bus: the player's properties
// follow the store, every set announces its changes, artwork is handed over as a PNG file, and the media keys'
// methods reach the app as remote-control events on the main queue.

#include <gtest/gtest.h>

// The bus client below needs GIO's headers on the test program's include path.
#if __has_include(<gio/gio.h>)

#include <gio/gio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/media/Mpris.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Image.h"
#include "support/EnvironmentValue.h"
#include "support/ProcessThreads.h"
#include "support/SessionBus.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"

using platform::Dictionary;
using platform::DispatchQueue;
using platform::Event;
using platform::EventSubtype;
using platform::NowPlayingArtwork;
using platform::NowPlayingInfoCenter;
using platform::RemoteCommandCenter;
using platform::Value;
using testing_support::EnvironmentValue;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

// The well-known name, object path and the two interfaces the player is exported under and queried
// through.
constexpr const char* kBusName = "org.mpris.MediaPlayer2.vemora";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Lets a unique_ptr own a GVariant reference and drop it with g_variant_unref. A null pointer is
// skipped.
struct VariantDeleter {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// Builds a test image whose pixels step by 0x10 from firstPixel. For 3×2 that gives six distinct
// values, so a swapped or reordered pixel in a round trip is caught.
std::shared_ptr<const platform::Image> image(int width, int height, std::uint32_t firstPixel) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = firstPixel + static_cast<std::uint32_t>(i) * 0x10;
    return std::make_shared<platform::Image>(width, height, 1.0, std::move(pixels));
}

class NowPlayingMprisTest : public ::testing::Test {
protected:
    // Counts of signals heard from the player. They are filled only while the signals context is
    // iterated.
    struct Heard {
        std::size_t announcements = 0;  // PropertiesChanged signals
        std::vector<gint64> seeks;      // the positions of Seeked signals, in microseconds
    };

    void SetUp() override {
        testing_support::freshNowPlayingInfoCenter();
        testing_support::freshRemoteCommandCenter();
        // Without a dbus-daemon on the machine the test is skipped rather than failed.
        if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus to export to";
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon gave no address";
        // Points DBUS_SESSION_BUS_ADDRESS at the private daemon, so the exporter under test
        // connects there and not to a user's session bus.
        busAddress.emplace("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
        GError* error = nullptr;
        // An address connection needs both flags: one to authenticate as a client and one to
        // register with the daemon as a message-bus peer.
        client = g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(client, nullptr) << (error ? error->message : "");
        // What the player announces, in order, heard on a context of the test thread's own.
        signals = g_main_context_new();
        g_main_context_push_thread_default(signals);
        // Subscribes with no sender or interface filter, so anything emitted on the player's path
        // is counted: Seeked positions are kept and every other matching signal counts as an
        // announcement.
        for (const char* member : {"PropertiesChanged", "Seeked"}) {
            subscriptions.push_back(g_dbus_connection_signal_subscribe(
                client, nullptr, nullptr, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
                   gpointer data) {
                    auto& heard = *static_cast<Heard*>(data);
                    if (std::string_view(name) == "Seeked") {
                        gint64 position = 0;
                        // A Seeked signal carries one int64, the new position in microseconds.
                        g_variant_get(parameters, "(x)", &position);
                        heard.seeks.push_back(position);
                    } else {
                        ++heard.announcements;
                    }
                },
                &heard, nullptr));
        }
        // Pops the context right after subscribing. The subscriptions stay tied to it, but later
        // GIO calls on this thread no longer default to it.
        g_main_context_pop_thread_default(signals);
        // The subscriptions are in place at the bus once a call made after them has come back.
        nameHasOwner(kBusName);
    }

    void TearDown() override {
        testing_support::freshNowPlayingInfoCenter();
        testing_support::freshRemoteCommandCenter();
        // Unsubscribes before draining, so no further callback can be queued against heard once
        // the context is freed.
        for (const auto subscription : subscriptions) g_dbus_connection_signal_unsubscribe(client, subscription);
        if (signals) {
            // Dispatches whatever was still pending before the context is released.
            while (g_main_context_iteration(signals, FALSE)) {
            }
            g_main_context_unref(signals);
        }
        if (client) {
            // Closes the client connection synchronously, so the daemon has dropped it before the
            // next test's bus starts.
            g_dbus_connection_close_sync(client, nullptr, nullptr);
            g_object_unref(client);
        }
    }

    static NowPlayingInfoCenter& center() { return NowPlayingInfoCenter::defaultCenter(); }

    // Calls a method synchronously with a 5000 ms timeout. On failure it records a non-fatal test
    // failure and returns a null pointer, which every caller checks for.
    VariantPtr call(const char* busName, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType) {
        GError* error = nullptr;
        // A floating parameters variant passed here is consumed by the call, so callers build it
        // inline without unreffing it.
        GVariant* reply = g_dbus_connection_call_sync(client, busName, path, interface, method, parameters,
                                                      replyType, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << method << ": " << (error ? error->message : "");
            if (error) g_error_free(error);
        }
        return VariantPtr(reply);
    }

    // One property of the exported player.
    VariantPtr property(const char* interface, const char* name) {
        // Uses the standard Properties.Get, whose reply wraps the value in a variant. The inner
        // value is unpacked as a new reference owned by the returned pointer.
        auto reply = call(kBusName, kPath, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return VariantPtr(value);
    }

    std::string text(const char* interface, const char* name) {
        auto value = property(interface, name);
        // Returns an empty string when the property is missing or not a string, so a wrong type
        // shows up as a plain mismatch in the expectations.
        return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(value.get(), nullptr)
                                                                                : "";
    }

    std::optional<std::string> trackId() {
        auto metadata = property(kPlayer, "Metadata");
        if (!metadata) return std::nullopt;
        // Looks the track id up by its object-path type. A track id sent as a plain string would
        // read as absent.
        VariantPtr id(g_variant_lookup_value(metadata.get(), "mpris:trackid", G_VARIANT_TYPE_OBJECT_PATH));
        if (!id) return std::nullopt;
        return std::string(g_variant_get_string(id.get(), nullptr));
    }

    // Everything the player announced so far: each publication announces its changes once, in order.
    const Heard& heardSoFar() {
        // Non-blocking iterations until nothing is pending, so every signal already received by
        // this thread has been counted.
        while (g_main_context_iteration(signals, FALSE)) {
        }
        return heard;
    }

    // Sets `info` and waits until the player has announced it (and every change asked for before it).
    void setAndWait(const std::optional<Dictionary>& info) {
        center().setNowPlayingInfo(info);
        // The count is cumulative: the wait is for the total asked for so far. A set therefore
        // also waits out any announcement still owed by an earlier one.
        ++expectedAnnouncements;
        ASSERT_TRUE(simulation.waitUntil([&] { return heardSoFar().announcements >= expectedAnnouncements; }));
    }

    // Sets the playback state and waits until the player has announced it, when it changed.
    void setStateAndWait(platform::NowPlayingPlaybackState state) {
        // An unchanged state announces nothing, so counting an announcement for it would make the
        // wait time out.
        if (center().playbackState() == state) return;
        center().setPlaybackState(state);
        ++expectedAnnouncements;
        ASSERT_TRUE(simulation.waitUntil([&] { return heardSoFar().announcements >= expectedAnnouncements; }));
    }

    bool nameHasOwner(const std::string& name) {
        auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
        gboolean owned = FALSE;
        if (reply) g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    // Waits, up to a real-time bound, until `name` has no owner. The daemon gives a name up only once it has
    // seen its owner's connection close, which may be after the owner's own call to leave has returned.
    bool released(const std::string& name) {
        // A context of its own, so only this wait's signal and timeout are dispatched by the
        // blocking loop below.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        struct Wait {
            bool released = false;
            bool timedOut = false;
        } wait;
        // Filters NameOwnerChanged on its first argument, so only changes of this one name are
        // delivered.
        const guint subscription = g_dbus_connection_signal_subscribe(
            client, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                const gchar* changed = nullptr;
                const gchar* oldOwner = nullptr;
                const gchar* newOwner = nullptr;
                // The three strings are borrowed from the signal's parameters. An empty new owner
                // means the name now has none.
                g_variant_get(parameters, "(&s&s&s)", &changed, &oldOwner, &newOwner);
                if (*newOwner == '\0') static_cast<Wait*>(data)->released = true;
            },
            &wait, nullptr);
        // A real-time bound of 5000 ms. It ends the loop with released still false if the daemon
        // never reports the release.
        GSource* timeout = g_timeout_source_new(5000);
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                static_cast<Wait*>(data)->timedOut = true;
                return G_SOURCE_REMOVE;
            },
            &wait, nullptr);
        g_source_attach(timeout, context);
        // The subscription is in place at the bus once a call made after it has come back: a release after
        // this answer is announced.
        if (!nameHasOwner(name)) wait.released = true;
        while (!wait.released && !wait.timedOut) g_main_context_iteration(context, TRUE);

        // Destroys the timeout so its callback cannot fire on the stack-local wait after this
        // function returns.
        g_source_destroy(timeout);
        g_source_unref(timeout);
        g_dbus_connection_signal_unsubscribe(client, subscription);
        // Drains anything still pending before the context is popped and freed.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return wait.released;
    }

    Simulation simulation;
    testing_support::SessionBus bus;
    // Holds the bus address in the environment while the fixture lives. It is empty until SetUp
    // finds a running daemon.
    std::optional<EnvironmentValue> busAddress;
    GDBusConnection* client = nullptr;
    GMainContext* signals = nullptr;
    std::vector<guint> subscriptions;
    Heard heard;
    // The announcements asked for: the first export announces nothing; every set and every change of state does.
    std::size_t expectedAnnouncements = 0;
};

// Each metadata helper returns nullopt when the key is absent or holds another type. That lets the
// cases compare "left out" as nullopt.
std::optional<std::string> metadataText(GVariant* metadata, const char* key) {
    VariantPtr value(g_variant_lookup_value(metadata, key, G_VARIANT_TYPE_STRING));
    if (!value) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::optional<std::vector<std::string>> metadataTexts(GVariant* metadata, const char* key) {
    VariantPtr value(g_variant_lookup_value(metadata, key, G_VARIANT_TYPE_STRING_ARRAY));
    if (!value) return std::nullopt;
    std::vector<std::string> texts;
    gsize count = 0;
    // g_variant_get_strv returns a new array of strings borrowed from the variant. Only the array
    // is freed, after the strings have been copied.
    const gchar** strings = g_variant_get_strv(value.get(), &count);
    for (gsize i = 0; i < count; ++i) texts.emplace_back(strings[i]);
    g_free(strings);
    return texts;
}

std::optional<gint64> metadataInt64(GVariant* metadata, const char* key) {
    VariantPtr value(g_variant_lookup_value(metadata, key, G_VARIANT_TYPE_INT64));
    if (!value) return std::nullopt;
    return g_variant_get_int64(value.get());
}

}  // namespace

TEST(NowPlayingWithoutBusTest, WithoutAReachableSessionBusNothingIsExportedAndTheStoreStillWorks) {
    // Three ways of having no bus: the variable unset, set to an empty string, and set to a socket
    // path that does not exist.
    const std::vector<const char*> addresses = {nullptr, "", "unix:path=/nonexistent/vemora-test-bus"};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address ? address : "(unset)");
        EnvironmentValue environment("DBUS_SESSION_BUS_ADDRESS", address);
        auto& center = testing_support::freshNowPlayingInfoCenter();
        // Exporting reports failure, yet setting and reading the store still work, and stopping an
        // export that never started is allowed.
        EXPECT_FALSE(center.startExporting());
        center.setNowPlayingInfo(Dictionary{{platform::nowPlayingTitleKey, "News"}});
        EXPECT_EQ(center.nowPlayingInfo(), (Dictionary{{platform::nowPlayingTitleKey, "News"}}));
        center.stopExporting();
    }
    // Resets the centre after the loop, so the last round's information does not reach later
    // tests.
    testing_support::freshNowPlayingInfoCenter();
}

TEST_F(NowPlayingMprisTest, ThePlayerDescribesTheAppUnderItsBusName) {
    ASSERT_TRUE(center().startExporting());
    // A second start while running also returns true, keeping the export already in place.
    EXPECT_TRUE(center().startExporting()) << "a second start keeps the running export";
    EXPECT_TRUE(nameHasOwner(kBusName));

    EXPECT_EQ(text(kRoot, "Identity"), "Vemora");
    EXPECT_EQ(text(kRoot, "DesktopEntry"), "vemora");
    for (const char* name : {"CanQuit", "CanRaise", "HasTrackList"}) {
        SCOPED_TRACE(name);
        auto value = property(kRoot, name);
        ASSERT_TRUE(value);
        // Each of these root properties is a boolean that the player reports as false.
        EXPECT_FALSE(g_variant_get_boolean(value.get()));
    }
    for (const char* name : {"SupportedUriSchemes", "SupportedMimeTypes"}) {
        SCOPED_TRACE(name);
        auto value = property(kRoot, name);
        ASSERT_TRUE(value);
        EXPECT_TRUE(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY));
        // The URI schemes and MIME types are typed string arrays with no entries.
        EXPECT_EQ(g_variant_n_children(value.get()), 0u);
    }
    struct Capability {
        const char* name;
        bool expected;
    };
    for (const auto& c : std::vector<Capability>{{"CanPlay", true}, {"CanPause", true}, {"CanControl", true},
                                                 {"CanGoNext", false}, {"CanGoPrevious", false}, {"CanSeek", false}}) {
        SCOPED_TRACE(c.name);
        auto value = property(kPlayer, c.name);
        ASSERT_TRUE(value);
        // gboolean is an int, so it is cast to bool to compare with the expected flag.
        EXPECT_EQ(static_cast<bool>(g_variant_get_boolean(value.get())), c.expected);
    }
    // Raise and Quit are answered and do nothing.
    EXPECT_TRUE(call(kBusName, kPath, kRoot, "Raise", nullptr, nullptr));
    EXPECT_TRUE(call(kBusName, kPath, kRoot, "Quit", nullptr, nullptr));
    // After Quit the name is still owned, showing the call did not end the export.
    EXPECT_TRUE(nameHasOwner(kBusName));
}

TEST_F(NowPlayingMprisTest, PlayerPropertiesFollowTheStore) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using State = platform::NowPlayingPlaybackState;
    struct Case {
        const char* name;
        std::optional<Dictionary> info;
        State state;
        std::string status;
        std::optional<std::string> title;
        std::optional<std::vector<std::string>> artist;
        std::optional<gint64> length;
        double rate;
        gint64 position;
    };
    using platform::nowPlayingArtistKey;
    using platform::nowPlayingDefaultRateKey;
    using platform::nowPlayingDurationKey;
    using platform::nowPlayingElapsedTimeKey;
    using platform::nowPlayingRateKey;
    using platform::nowPlayingTitleKey;
    // Each case gives the expected Metadata, Rate and Position for one dictionary and state. Times
    // are turned from seconds into microseconds: 1800.25 s is 1'800'250'000 and 12.5 s is
    // 12'500'000. A NaN or missing duration leaves mpris:length out, and so does an empty artist
    // string for xesam:artist.
    const std::vector<Case> cases = {
        {"live radio: no timing keys", Dictionary{{nowPlayingTitleKey, "Morning show"}, {nowPlayingArtistKey, "Ann"}},
         State::playing, "Playing", "Morning show", std::vector<std::string>{"Ann"}, std::nullopt, 1.0, 0},
        {"podcast playing, empty artist left out",
         Dictionary{{nowPlayingTitleKey, "Episode 4"}, {nowPlayingArtistKey, ""}, {nowPlayingElapsedTimeKey, 12.5},
                    {nowPlayingDurationKey, 1800.25}, {nowPlayingRateKey, 1.0}},
         State::playing, "Playing", "Episode 4", std::nullopt, 1'800'250'000, 1.0, 12'500'000},
        {"podcast paused: rate 0",
         Dictionary{{nowPlayingTitleKey, "Episode 4"}, {nowPlayingElapsedTimeKey, 30.0},
                    {nowPlayingDurationKey, 1800.0}, {nowPlayingRateKey, 0.0}},
         State::paused, "Paused", "Episode 4", std::nullopt, 1'800'000'000, 1.0, 30'000'000},
        {"clip with a whole-number rate and no duration yet",
         Dictionary{{nowPlayingTitleKey, "Clip"}, {nowPlayingArtistKey, "News"}, {nowPlayingElapsedTimeKey, 0.0},
                    {nowPlayingDurationKey, nan}, {nowPlayingRateKey, 1}},
         State::playing, "Playing", "Clip", std::vector<std::string>{"News"}, std::nullopt, 1.0, 0},
        {"faster podcast", Dictionary{{nowPlayingTitleKey, "Episode 5"}, {nowPlayingRateKey, 1.5}}, State::playing, "Playing",
         "Episode 5", std::nullopt, std::nullopt, 1.5, 0},
        // Paused, it says the speed it plays at when played.
        {"faster podcast paused",
         Dictionary{{nowPlayingTitleKey, "Episode 5"}, {nowPlayingElapsedTimeKey, 40.0}, {nowPlayingRateKey, 0.0},
                    {nowPlayingDefaultRateKey, 1.5}},
         State::paused, "Paused", "Episode 5", std::nullopt, std::nullopt, 1.5, 40'000'000},
        {"nothing", std::nullopt, State::stopped, "Stopped", std::nullopt, std::nullopt, std::nullopt, 1.0, 0},
    };
    // The first export announces nothing, so expectedAnnouncements starts at zero and counts only
    // the sets and state changes below.
    ASSERT_TRUE(center().startExporting());
    std::vector<std::string> trackIds;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State goes first. setStateAndWait skips a state that is unchanged, so only real changes
        // add to the expected count.
        setStateAndWait(c.state);
        setAndWait(c.info);
        EXPECT_EQ(text(kPlayer, "PlaybackStatus"), c.status);
        auto metadata = property(kPlayer, "Metadata");
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadataText(metadata.get(), "xesam:title"), c.title);
        EXPECT_EQ(metadataTexts(metadata.get(), "xesam:artist"), c.artist);
        EXPECT_EQ(metadataInt64(metadata.get(), "mpris:length"), c.length);
        // None of these cases carries artwork, so no art URL may appear.
        EXPECT_EQ(metadataText(metadata.get(), "mpris:artUrl"), std::nullopt);
        if (c.info) {
            const auto id = trackId();
            ASSERT_TRUE(id);
            // rfind with position 0 only finds a match at the very start, so a result other than 0
            // means the id does not begin with the reserved /org/mpris/ prefix.
            EXPECT_NE(id->rfind("/org/mpris/", 0), 0u) << "track ids stay out of the reserved name space";
            trackIds.push_back(*id);
        } else {
            // With no information the Metadata dictionary is empty: there is no track id either.
            EXPECT_EQ(g_variant_n_children(metadata.get()), 0u);
        }
        auto rate = property(kPlayer, "Rate");
        ASSERT_TRUE(rate);
        EXPECT_DOUBLE_EQ(g_variant_get_double(rate.get()), c.rate);
        auto position = property(kPlayer, "Position");
        ASSERT_TRUE(position);
        EXPECT_EQ(g_variant_get_int64(position.get()), c.position);
    }
    // Each of these items is a new track for the panels (the same title paused is the same item: one id).
    ASSERT_EQ(trackIds.size(), 6u);
    EXPECT_EQ(trackIds[1], trackIds[2]) << "the episode paused is the same track";
    EXPECT_EQ(trackIds[4], trackIds[5]) << "the faster episode paused is the same track";
    // Cases 1, 3 and 4 start a new item, so each id differs from the case before it. The radio
    // show becomes an episode, the paused episode becomes the clip, and the clip becomes the
    // faster episode.
    for (const std::size_t i : {1u, 3u, 4u}) EXPECT_NE(trackIds[i], trackIds[i - 1]);
}

// An item keeps its track while its information is set again (paused, played on, its length known, faster);
// another item is a new track. A jump of its time is announced as a seek, to where it lands; a pause, a new
// speed and the same time set again are not jumps.
TEST_F(NowPlayingMprisTest, AnItemKeepsItsTrackAndAJumpOfItsTimeIsAnnouncedAsASeek) {
    using platform::nowPlayingArtistKey;
    using platform::nowPlayingDurationKey;
    using platform::nowPlayingElapsedTimeKey;
    using platform::nowPlayingItemIdentifierKey;
    using platform::nowPlayingRateKey;
    using platform::nowPlayingTitleKey;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds one episode's information. Only the identifier, elapsed time, duration and rate vary,
    // so the title alone does not decide the track.
    const auto episode = [&](const char* id, double elapsed, double duration, double rate) {
        return Dictionary{{nowPlayingTitleKey, "Nyheter"}, {nowPlayingArtistKey, ""},
                          {nowPlayingItemIdentifierKey, id}, {nowPlayingElapsedTimeKey, elapsed},
                          {nowPlayingDurationKey, duration}, {nowPlayingRateKey, rate}};
    };
    struct Step {
        const char* what;
        double secondsBefore;  // time passing before the set
        Dictionary info;
        bool newTrack;
        std::optional<gint64> seekedTo;
    };
    // The time expected at each set is the last elapsed time moved on by secondsBefore times the
    // last rate. "Loaded where it was left" expects 0 + 1 × 1 = 1 s but gets 480, which is a seek.
    // "Paused" expects 490.2 + 5 × 1 = 495.2 and gets it, which is not a seek. "A jump back"
    // expects 514.2 + 2 × 1.5 = 517.2, gets 502, and announces 502'000'000.
    const std::vector<Step> steps = {
        {"an episode before its load", 0, episode("episode/7", 0, nan, 1), true, std::nullopt},
        {"loaded where it was left", 1, episode("episode/7", 480, 1800, 1), false, 480'000'000},
        {"playing on: its time where the position is", 10, episode("episode/7", 490.2, 1800, 1), false, std::nullopt},
        {"paused", 5, episode("episode/7", 495.2, 1800, 0), false, std::nullopt},
        {"a jump forward while paused", 30, episode("episode/7", 510.2, 1800, 0), false, 510'200'000},
        {"played on", 2, episode("episode/7", 510.2, 1800, 1), false, std::nullopt},
        {"faster", 4, episode("episode/7", 514.2, 1800, 1.5), false, std::nullopt},
        {"a jump back", 2, episode("episode/7", 502, 1800, 1.5), false, 502'000'000},
        {"the slider to the start", 1, episode("episode/7", 0, 1800, 1.5), false, 0},
        {"another episode of the same title", 1, episode("episode/8", 0, 900, 1), true, std::nullopt},
        {"a radio item", 1, Dictionary{{nowPlayingTitleKey, "Kveldssol"}, {nowPlayingArtistKey, "Sigrid Aune"}}, true,
         std::nullopt},
        {"the same radio item again", 20, Dictionary{{nowPlayingTitleKey, "Kveldssol"}, {nowPlayingArtistKey, "Sigrid Aune"}},
         false, std::nullopt},
        {"the next radio item", 20, Dictionary{{nowPlayingTitleKey, "Nyheter"}, {nowPlayingArtistKey, "Vemora"}}, true,
         std::nullopt},
    };
    ASSERT_TRUE(center().startExporting());
    // Playing from the start, so time passing moves the expected position along at the set rate.
    setStateAndWait(platform::NowPlayingPlaybackState::playing);
    std::optional<std::string> track;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Counts the seeks heard before this step, so only a Seeked caused by this step's set is
        // checked below.
        const auto seeksBefore = heardSoFar().seeks.size();
        // Moves the simulated clock, not real time, so the projected position is exact.
        simulation.clock().advance(step.secondsBefore);
        setAndWait(step.info);
        const auto id = trackId();
        ASSERT_TRUE(id);
        // For the first step track is still nullopt, so any id compares as new.
        EXPECT_EQ(*id != track, step.newTrack);
        track = id;
        const auto& seeks = heardSoFar().seeks;
        if (step.seekedTo) {
            ASSERT_EQ(seeks.size(), seeksBefore + 1);
            EXPECT_EQ(seeks.back(), *step.seekedTo);
        } else {
            EXPECT_EQ(seeks.size(), seeksBefore);
        }
    }
}

// Live radio carries no rate and keeps what was on air after a stop: the status is the app's word alone.
TEST_F(NowPlayingMprisTest, ThePlaybackStatusIsWhatTheAppReportsWhateverTheInformation) {
    using State = platform::NowPlayingPlaybackState;
    const Dictionary live{{platform::nowPlayingTitleKey, "Morgenshowet"}, {platform::nowPlayingArtistKey, "P1"}};
    ASSERT_TRUE(center().startExporting());
    // Information without any state set reads as Stopped, so the information alone does not make
    // the player report Playing.
    setAndWait(live);
    EXPECT_EQ(text(kPlayer, "PlaybackStatus"), "Stopped") << "information but never started";

    struct Step {
        const char* name;
        State state;
        const char* status;
    };
    for (const auto& step : {Step{"playing", State::playing, "Playing"}, Step{"paused", State::paused, "Paused"},
                             Step{"playing again", State::playing, "Playing"},
                             Step{"stopped, the information kept", State::stopped, "Stopped"}}) {
        SCOPED_TRACE(step.name);
        const auto track = trackId();
        center().setPlaybackState(step.state);
        EXPECT_EQ(center().playbackState(), step.state);
        // Polls the property itself rather than counting announcements, until it shows the new
        // status or the wait gives up.
        EXPECT_TRUE(simulation.waitUntil([&] { return text(kPlayer, "PlaybackStatus") == step.status; }));
        // A change of state alone keeps the same track id and metadata.
        EXPECT_EQ(trackId(), track) << "the same track";
        auto metadata = property(kPlayer, "Metadata");
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadataText(metadata.get(), "xesam:title"), "Morgenshowet");
    }
}

TEST_F(NowPlayingMprisTest, ThePositionMovesOnByTheRateWhilePlayingAndStopsAtTheEnd) {
    using platform::nowPlayingDurationKey;
    using platform::nowPlayingElapsedTimeKey;
    using platform::nowPlayingRateKey;
    ASSERT_TRUE(center().startExporting());
    // Each call sets the same item at 100 s of 110 s with the given rate, then moves the clock.
    // The position is 100 + seconds × rate, capped at the duration, in microseconds; -1 means the
    // property could not be read.
    const auto positionAfter = [&](double rate, double seconds) {
        setAndWait(Dictionary{{platform::nowPlayingTitleKey, "Episode"}, {nowPlayingElapsedTimeKey, 100.0},
                              {nowPlayingDurationKey, 110.0}, {nowPlayingRateKey, rate}});
        simulation.clock().advance(seconds);
        auto position = property(kPlayer, "Position");
        return position ? g_variant_get_int64(position.get()) : -1;
    };
    EXPECT_EQ(positionAfter(1.0, 2.0), 102'000'000);
    EXPECT_EQ(positionAfter(2.0, 2.0), 104'000'000);
    EXPECT_EQ(positionAfter(0.0, 5.0), 100'000'000) << "paused: the position stays";
    // 100 + 60 × 1 = 160 s would pass the 110 s duration, so the position stops at 110'000'000.
    EXPECT_EQ(positionAfter(1.0, 60.0), 110'000'000) << "never past the duration";
}

TEST_F(NowPlayingMprisTest, EverySetAnnouncesTheChangedPlayerProperties) {
    ASSERT_TRUE(center().startExporting());
    // A context of this test's own, so this subscription's callbacks run only where it is iterated
    // below.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct Seen {
        std::vector<std::string> interfaces;
        std::vector<std::string> statuses;
        std::vector<std::optional<std::string>> titles;
        std::vector<bool> carriesRate;
    } seen;
    // Listens only for PropertiesChanged, and records for each signal its interface, any
    // PlaybackStatus, any Metadata title and whether Rate was included.
    const guint subscription = g_dbus_connection_signal_subscribe(
        client, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
            auto& seen = *static_cast<Seen*>(data);
            const gchar* interface = nullptr;
            GVariant* changed = nullptr;
            // The string is borrowed, while the changed dictionary comes back as a new reference
            // and is released at the end of the callback. The invalidated list is skipped.
            g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
            seen.interfaces.emplace_back(interface);
            VariantPtr status(g_variant_lookup_value(changed, "PlaybackStatus", G_VARIANT_TYPE_STRING));
            seen.statuses.emplace_back(status ? g_variant_get_string(status.get(), nullptr) : "");
            VariantPtr metadata(g_variant_lookup_value(changed, "Metadata", G_VARIANT_TYPE("a{sv}")));
            seen.titles.push_back(metadata ? metadataText(metadata.get(), "xesam:title") : std::nullopt);
            VariantPtr rate(g_variant_lookup_value(changed, "Rate", G_VARIANT_TYPE_DOUBLE));
            seen.carriesRate.push_back(rate != nullptr);
            g_variant_unref(changed);
        },
        &seen, nullptr);
    // The subscription is in place at the bus once a call made after it has come back.
    EXPECT_TRUE(nameHasOwner(kBusName));

    using State = platform::NowPlayingPlaybackState;
    // Seven calls are made but only six change something. The repeated paused state announces
    // nothing, so exactly six signals are awaited.
    center().setPlaybackState(State::playing);
    center().setNowPlayingInfo(Dictionary{{platform::nowPlayingTitleKey, "One"}});
    center().setPlaybackState(State::paused);
    center().setNowPlayingInfo(Dictionary{{platform::nowPlayingTitleKey, "Two"}, {platform::nowPlayingRateKey, 0.0}});
    center().setPlaybackState(State::paused);  // no change, nothing announced
    center().setPlaybackState(State::stopped);
    center().setNowPlayingInfo(std::nullopt);
    // Each poll dispatches pending signals first, then checks whether six have been seen.
    const bool all = simulation.waitUntil([&] {
        while (g_main_context_iteration(context, FALSE)) {
        }
        return seen.statuses.size() >= 6;
    });
    g_dbus_connection_signal_unsubscribe(client, subscription);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    ASSERT_TRUE(all);
    EXPECT_EQ(seen.interfaces, (std::vector<std::string>(6, kPlayer)));
    // Every announcement carries the current status, whichever call caused it. The info sets
    // repeat the status already in force.
    EXPECT_EQ(seen.statuses,
              (std::vector<std::string>{"Playing", "Playing", "Paused", "Paused", "Stopped", "Stopped"}));
    // Titles follow the information: none before the first set, and none after the store is
    // cleared.
    EXPECT_EQ(seen.titles, (std::vector<std::optional<std::string>>{std::nullopt, "One", "One", "Two", "Two",
                                                                     std::nullopt}));
    // Rate is included in every announcement, both for state changes and for sets.
    EXPECT_EQ(seen.carriesRate, (std::vector<bool>(6, true)));
}

TEST_F(NowPlayingMprisTest, ArtworkIsHandedOverAsAPngFileInTheCacheFolder) {
    TempFolder cache;
    // Pointing the cache folder at a temporary folder keeps the artwork file out of the user's own
    // cache. The expected path is checked before exporting.
    EnvironmentValue cacheHome("XDG_CACHE_HOME", cache.path().c_str());
    const auto file = cache.path() / "vemora" / "artwork.png";
    ASSERT_EQ(platform::MprisPlayer::artworkFile(), file);
    ASSERT_TRUE(center().startExporting());

    // A dictionary holding only a title and the given image as artwork.
    const auto withArtwork = [](std::shared_ptr<const platform::Image> picture) {
        return Dictionary{{platform::nowPlayingTitleKey, "Show"},
                          {platform::nowPlayingArtworkKey, Value::object(std::make_shared<NowPlayingArtwork>(picture))}};
    };
    const auto artUrl = [&]() -> std::optional<std::string> {
        auto metadata = property(kPlayer, "Metadata");
        return metadata ? metadataText(metadata.get(), "mpris:artUrl") : std::nullopt;
    };
    // Reads the written file back and decodes it. It returns null when the file cannot be read or
    // decoded.
    const auto written = [&]() -> std::shared_ptr<const platform::Image> {
        std::error_code error;
        const auto bytes = platform::Files::readFile(file, error);
        return bytes ? platform::Image::decode(platform::Data(bytes->begin(), bytes->end())) : nullptr;
    };

    // Opaque pixels: they come back from the PNG unchanged.
    for (const auto& picture : {image(3, 2, 0xff102030u), image(2, 2, 0xff405060u)}) {
        SCOPED_TRACE(picture->pixelWidth());
        setAndWait(withArtwork(picture));
        EXPECT_EQ(artUrl(), "file://" + file.string());
        const auto back = written();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->pixelWidth(), picture->pixelWidth());
        EXPECT_EQ(back->pixelHeight(), picture->pixelHeight());
        EXPECT_EQ(back->pixels(), picture->pixels());
    }
    // Information without artwork drops the art URL from the metadata.
    setAndWait(Dictionary{{platform::nowPlayingTitleKey, "Show"}});
    EXPECT_EQ(artUrl(), std::nullopt);
}

TEST_F(NowPlayingMprisTest, MediaKeyMethodsReachTheAppAsRemoteControlEventsOnTheMainQueue) {
    // Parameters are built through a function for each call, so every call gets a fresh floating
    // variant, consumed by the call.
    const auto noArguments = []() -> GVariant* { return nullptr; };
    struct Case {
        const char* method;
        GVariant* (*parameters)();
        std::optional<EventSubtype> expected;
    };
    // Only the four play-control methods become events. Next, Previous, Seek, SetPosition and
    // OpenUri are answered successfully but deliver nothing.
    const std::vector<Case> cases = {
        {"PlayPause", noArguments, EventSubtype::remoteControlTogglePlayPause},
        {"Play", noArguments, EventSubtype::remoteControlPlay},
        {"Pause", noArguments, EventSubtype::remoteControlPause},
        {"Stop", noArguments, EventSubtype::remoteControlStop},
        {"Next", noArguments, std::nullopt},
        {"Previous", noArguments, std::nullopt},
        {"Seek", [] { return g_variant_new("(x)", gint64{5'000'000}); }, std::nullopt},
        {"SetPosition", [] { return g_variant_new("(ox)", "/vemora/track/1", gint64{0}); }, std::nullopt},
        {"OpenUri", [] { return g_variant_new("(s)", "http://example.invalid/stream"); }, std::nullopt},
    };
    std::vector<Event> received;
    std::vector<bool> onMain;
    auto& commands = RemoteCommandCenter::shared();
    // Records each event and whether it was handed over on the main queue.
    commands.setHandler([&](const Event& event) {
        received.push_back(event);
        onMain.push_back(DispatchQueue::main().isCurrent());
    });
    commands.beginReceivingRemoteControlEvents();
    ASSERT_TRUE(center().startExporting());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        received.clear();
        onMain.clear();
        // The reply comes after the event was handed on: it is queued on the main queue by then.
        ASSERT_TRUE(call(kBusName, kPath, kPlayer, c.method, c.parameters(), nullptr));
        // The event was queued before the reply came back, so draining here is enough to deliver
        // it.
        simulation.drain();
        if (c.expected) {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].type, platform::EventType::remoteControl);
            EXPECT_EQ(received[0].subtype, *c.expected);
            EXPECT_TRUE(onMain[0]);
        } else {
            EXPECT_TRUE(received.empty());
        }
    }

    // Not receiving: the key is answered, the app hears nothing.
    commands.endReceivingRemoteControlEvents();
    received.clear();
    ASSERT_TRUE(call(kBusName, kPath, kPlayer, "PlayPause", nullptr, nullptr));
    simulation.drain();
    EXPECT_TRUE(received.empty());
}

// Whether Play can act is the app's to say (the radio of a channel it cannot play): the panel reads CanPlay as
// told, announced as it changes, also from the start of an export; a Play while it cannot act never reaches the
// app, and PlayPause and Pause still do.
TEST_F(NowPlayingMprisTest, CanPlayIsWhatTheAppReportsAndAPlayThatCannotActIsDropped) {
    std::vector<EventSubtype> received;
    auto& commands = RemoteCommandCenter::shared();
    commands.setHandler([&](const Event& event) { received.push_back(event.subtype); });
    commands.beginReceivingRemoteControlEvents();
    // Reads CanPlay from the bus. It is false when the property could not be read.
    const auto canPlay = [&] {
        const auto value = property(kPlayer, "CanPlay");
        return value && g_variant_get_boolean(value.get());
    };
    ASSERT_TRUE(center().startExporting());
    // A new export reports that it can play until the app sets otherwise.
    EXPECT_TRUE(canPlay()) << "until the app says otherwise";

    using E = EventSubtype;
    struct Step {
        const char* what;
        bool canPlay;
        std::vector<EventSubtype> reached;
    };
    // While the app cannot play, Play is dropped but PlayPause and Pause still arrive. Once it can
    // play again, all three arrive in the order called.
    const std::vector<Step> steps = {
        {"cannot play", false, {E::remoteControlTogglePlayPause, E::remoteControlPause}},
        {"can play again", true, {E::remoteControlPlay, E::remoteControlTogglePlayPause, E::remoteControlPause}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        center().setCanPlay(step.canPlay);
        EXPECT_EQ(center().canPlay(), step.canPlay);
        // Each setCanPlay here changes the value, so each one must produce one more announcement.
        ++expectedAnnouncements;
        ASSERT_TRUE(simulation.waitUntil([&] { return heardSoFar().announcements >= expectedAnnouncements; }))
            << "announced";
        EXPECT_EQ(canPlay(), step.canPlay);
        received.clear();
        for (const char* method : {"Play", "PlayPause", "Pause"}) {
            ASSERT_TRUE(call(kBusName, kPath, kPlayer, method, nullptr, nullptr));
        }
        simulation.drain();
        EXPECT_EQ(received, step.reached);
    }

    center().stopExporting();
    // Waits until the daemon has freed the name, so the next start does not run into the old
    // export still holding it.
    ASSERT_TRUE(released(kBusName));
    // Set while nothing is exported, so the next export must pick the value up from the store.
    center().setCanPlay(false);
    ASSERT_TRUE(center().startExporting());
    EXPECT_FALSE(canPlay()) << "an export starts with what the app said";
}

TEST_F(NowPlayingMprisTest, StoppingLeavesTheBusEndsTheThreadAndCanStartAgain) {
    // The first export also starts the bus library's own worker thread, which stays for the process.
    ASSERT_TRUE(center().startExporting());
    // Starts and stops once before taking the baseline, so the bus library's worker thread, which
    // stays for the process, is already part of it.
    center().stopExporting();
    // (Threads of earlier tests may still be ending: what counts is that no thread is left that was not there.)
    const auto threads = testing_support::processThreadIds();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(center().startExporting());
        EXPECT_TRUE(nameHasOwner(kBusName));
        // A set while exporting. Its information must survive the stop.
        center().setNowPlayingInfo(Dictionary{{platform::nowPlayingTitleKey, "Round"}});
        center().stopExporting();
        EXPECT_TRUE(released(kBusName));
        // Only threads missing from the baseline are listed, so an empty list means the stop ended
        // every thread the export had started.
        EXPECT_EQ(testing_support::threadsNotAmong(threads), std::vector<long>{}) << "a thread was left running";
    }
    // The store kept its information through it all, and a new export shows it.
    ASSERT_TRUE(center().startExporting());
    auto metadata = property(kPlayer, "Metadata");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadataText(metadata.get(), "xesam:title"), "Round");
}

TEST_F(NowPlayingMprisTest, AnotherCopyOfTheAppHoldingTheNameGetsAnInstanceName) {
    // The test's own client takes the well-known name first, as another copy of the app would.
    auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      g_variant_new("(su)", kBusName, 4u), G_VARIANT_TYPE("(u)"));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(center().startExporting());
    // The export falls back to the well-known name with ".instance" and this process's id
    // appended. The exporter runs in the test process, so getpid gives its id.
    const std::string instanceName = std::string(kBusName) + ".instance" + std::to_string(::getpid());
    EXPECT_TRUE(nameHasOwner(instanceName));
    VariantPtr identity;
    {
        auto value = call(instanceName.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", kRoot, "Identity"), G_VARIANT_TYPE("(v)"));
        ASSERT_TRUE(value);
        GVariant* inner = nullptr;
        g_variant_get(value.get(), "(v)", &inner);
        // Takes ownership of the unpacked inner value, so it is released when identity goes out of
        // scope.
        identity.reset(inner);
    }
    EXPECT_STREQ(g_variant_get_string(identity.get(), nullptr), "Vemora");
}

#else

// Stands in when GIO's headers are not found: the suite still lists this test and reports it as
// skipped.
TEST(NowPlayingMprisTest, NeedsTheBusLibrary) {
    GTEST_SKIP() << "built without GIO's headers: the test program needs PkgConfig::GIO to talk to the bus";
}

#endif
