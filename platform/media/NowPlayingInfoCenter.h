#pragma once
// What the app plays, for the desktop's media panels and keys: an in-process store replaced whole on each set
// (a set for the same item keeps its track; its time set where the position would not be is a seek),
// whether the app plays, is paused or is stopped (as the app reports it; stopped until it does), and whether
// its Play can act (as the app reports it; it can until told otherwise), exported
// over MPRIS2 on the session bus when there is one (org.mpris.MediaPlayer2.vemora), and the remote
// commands that come back (Play, Pause, PlayPause, Stop...) as remote-control events on the main queue.
// Without a session bus the store still works and nothing is exported.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Value.h"

namespace platform {

// Keys of the now-playing dictionary.
extern const char* const nowPlayingTitleKey;         // text
extern const char* const nowPlayingArtistKey;        // text
extern const char* const nowPlayingArtworkKey;       // object: a NowPlayingArtwork
extern const char* const nowPlayingElapsedTimeKey;   // Double, seconds
extern const char* const nowPlayingDurationKey;      // Double, seconds (may be NaN)
extern const char* const nowPlayingRateKey;          // Double or Int: 0 while paused
// Double: the rate the item plays at when it plays (the speed chosen for a paused item).
extern const char* const nowPlayingDefaultRateKey;
// Text: which item this is. Information set again for the same item (its time, rate or length as they are now)
// is the same track for the panels; without it, the title and the artist tell one item from another.
extern const char* const nowPlayingItemIdentifierKey;

class Image;
class MprisPlayer;

// Artwork made from an image.
class NowPlayingArtwork {
public:
    explicit NowPlayingArtwork(std::shared_ptr<const Image> image) : image_(std::move(image)) {}
    const std::shared_ptr<const Image>& image() const { return image_; }

private:
    std::shared_ptr<const Image> image_;
};

// Whether the app plays, as the media panels show it. The information above stays while stopped (a panel may
// still show what played last).
enum class NowPlayingPlaybackState { stopped, playing, paused };

class NowPlayingInfoCenter {
public:
    // The process's centre: the one installed, else one made on first use.
    static NowPlayingInfoCenter& defaultCenter();
    // A fresh centre in place of the process's one (tests install one for each test); the one replaced stops
    // exporting once nobody holds it.
    static void install(std::shared_ptr<NowPlayingInfoCenter> center);
    // An empty, stopped centre that exports nothing.
    static std::shared_ptr<NowPlayingInfoCenter> make();
    ~NowPlayingInfoCenter();

    // Replaces everything set before; missing empties it.
    void setNowPlayingInfo(std::optional<Dictionary> info);
    std::optional<Dictionary> nowPlayingInfo() const;

    void setPlaybackState(NowPlayingPlaybackState state);
    NowPlayingPlaybackState playbackState() const;

    // Whether Play can act: a panel shows its play control disabled while it cannot, and the bus's Play then
    // does nothing.
    void setCanPlay(bool canPlay);
    bool canPlay() const;

    // Exports the store over MPRIS2 when a session bus can be reached (later calls while it is exported do
    // nothing). Returns whether it is exported.
    bool startExporting();
    // Leaves the bus and ends the export's thread; the store keeps its information.
    void stopExporting();

private:
    NowPlayingInfoCenter();

    mutable std::mutex mutex_;
    std::optional<Dictionary> info_;
    NowPlayingPlaybackState state_ = NowPlayingPlaybackState::stopped;
    bool canPlay_ = true;
    std::unique_ptr<MprisPlayer> exporter_;
};

// Remote-control events, as the app's delegate receives them.
enum class EventType { touches, motion, remoteControl };
enum class EventSubtype : int {
    none = 0,
    remoteControlPlay = 100,
    remoteControlPause = 101,
    remoteControlStop = 102,
    remoteControlTogglePlayPause = 103,
    remoteControlNextTrack = 104,
    remoteControlPreviousTrack = 105,
};
struct Event {
    EventType type = EventType::remoteControl;
    EventSubtype subtype = EventSubtype::none;
};

class RemoteCommandCenter : public std::enable_shared_from_this<RemoteCommandCenter> {
public:
    // The process's centre: the one installed, else one made on first use.
    static RemoteCommandCenter& shared();
    // A fresh centre in place of the process's one (tests install one for each test).
    static void install(std::shared_ptr<RemoteCommandCenter> center);
    // A centre without a handler that does not receive.
    static std::shared_ptr<RemoteCommandCenter> make();

    // The app's handler of remote-control events; called on the main queue while receiving is on.
    void setHandler(std::function<void(const Event&)> handler);
    void beginReceivingRemoteControlEvents();
    void endReceivingRemoteControlEvents();
    bool isReceiving() const;

    // Hands an event to the handler on the main queue (the MPRIS methods and tests use it); dropped while
    // receiving is off, or when the centre is gone by then.
    void send(const Event& event);

private:
    RemoteCommandCenter() = default;

    mutable std::mutex mutex_;
    std::function<void(const Event&)> handler_;
    bool receiving_ = false;
};

}  // namespace platform
