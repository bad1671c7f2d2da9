#pragma once
// The now-playing information on the desktop's session bus, as an MPRIS2 media player
// (org.mpris.MediaPlayer2.vemora at /org/mpris/MediaPlayer2), so that media panels show what plays and media keys
// reach the app. The player's D-Bus work runs on a thread of its own, with its own main context; Play, Pause,
// PlayPause and Stop come back as remote-control events through RemoteCommandCenter.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/NowPlayingInfoCenter.h"

namespace platform {

class MprisPlayer {
public:
    static constexpr double kSeekTolerance = 1.0;

    // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS, registers the player and takes its bus name,
    // publishing `info` (the now-playing dictionary), the state and whether Play can act at once. Nothing when
    // there is no bus, it cannot be reached or it refuses the name.
    static std::unique_ptr<MprisPlayer> start(const std::optional<Dictionary>& info, NowPlayingPlaybackState state,
                                              bool canPlay);

    // Leaves the bus and ends the thread.
    ~MprisPlayer();
    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    // Replaces what is published with `info` and tells the bus which properties changed; publishState replaces
    // the playback state only, publishCanPlay whether Play can act ("CanPlay"; while it cannot, the bus's Play is
    // answered and dropped). Safe from any thread; publications are applied in the order they were made. The
    // playback status follows the state alone; the rate in `info` moves the position on. Information for another
    // item (nowPlayingItemIdentifierKey, else the title and the artist) is a new track; for the same item it
    // keeps the track id, and its time, when it lies more than kSeekTolerance seconds from where the position
    // had moved on to, is announced with the Seeked signal as well (a jump; a pause or a new speed is not one).
    void publish(std::optional<Dictionary> info);
    void publishState(NowPlayingPlaybackState state);
    void publishCanPlay(bool canPlay);

    // Where the artwork is written for the panels to read: artwork.png in the user's cache folder of the app
    // ($XDG_CACHE_HOME/vemora, or $HOME/.cache/vemora when that is not set to an absolute path); nothing when
    // neither is set, and then no artwork is published.
    static std::optional<std::filesystem::path> artworkFile();

private:
    struct Impl;
    explicit MprisPlayer(std::unique_ptr<Impl> impl);
    // Runs `change` on the player's thread, then announces the properties.
    void queue(std::function<void(Impl&)> change);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
