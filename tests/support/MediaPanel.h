#pragma once
// A desktop media panel for the tests: a session bus of the test's own, named in DBUS_SESSION_BUS_ADDRESS while
// the panel lives, and a client on it that reads the app's exported player (org.mpris.MediaPlayer2.vemora) as a
// panel does: its status, its position and the track's title and length. The app's now-playing centre exports
// to it once asked to (NowPlayingInfoCenter::startExporting) while the panel lives.

#include <memory>
#include <optional>
#include <string>

namespace testing_support {

class MediaPanel {
public:
    // Starts the bus and connects; available() is false when dbus-daemon is missing or the bus did not come up.
    MediaPanel();
    ~MediaPanel();
    MediaPanel(const MediaPanel&) = delete;
    MediaPanel& operator=(const MediaPanel&) = delete;

    bool available() const;
    // Returns once the player has taken every publication made before this call (the player's thread answers a
    // call after the work queued there before it), so the manual clock can move on from there.
    void catchUp();

    // "Playing", "Paused" or "Stopped"; empty when the player is not on the bus.
    std::string playbackStatus();
    // The position, in seconds; nothing when the player is not on the bus.
    std::optional<double> position();
    // The track's length ("mpris:length"), in seconds; nothing when the metadata has none.
    std::optional<double> length();
    // The track's title ("xesam:title"); nothing when the metadata has none.
    std::optional<std::string> title();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
