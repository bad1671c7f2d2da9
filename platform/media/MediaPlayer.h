#pragma once
// A player of one media item (a podcast episode, a news clip, live video) from a web address: HTTP and HTTPS
// streams, HLS included. Nothing else is read: an item of another address (a local file, another protocol, a
// relative reference) cannot be played, and neither can a playlist entry, variant playlist or key of such an
// address (see WebOnlySources.h). The real player runs GStreamer's playbin into the configured audio sink
// (audioSinkDescription()); tests replace the factory with a scripted player.
//
// Times are seconds; a time that is not known (before the item has loaded, a live stream's duration) is NaN.
// The rate is 0 while paused and once the item has played to its end. When the item ends, the player posts
// mediaPlayerItemDidPlayToEndTime on the default notification centre, on the main queue, with the item as
// sender; when the item cannot be played (unreachable, refused, undecodable, not a web address) it posts
// mediaPlayerItemFailedToPlay the same way, and mediaPlayerItemTimeJumped whenever the item's time or duration
// moves other than by playing on at the rate. Use a player from the main thread (item, rate and times: any
// thread).

#include <functional>
#include <memory>

#include "platform/foundation/URL.h"

namespace platform {

class Image;
class MediaPlayer;

// Posted on the main queue when an item has played to its end; the sender is the item.
extern const char* const mediaPlayerItemDidPlayToEndTime;
// Posted on the main queue, once, when an item cannot be played; the sender is the item, the user info's "error"
// says why (a text without the address's query).
extern const char* const mediaPlayerItemFailedToPlay;
// Posted on the main queue when the item's time or duration changed other than by playing on at the rate: the
// item has loaded (its time and duration are known from then on), a seek or a new speed has taken effect, its
// duration changed, or playing waited for the network to fill its buffer or went on after it. The sender is the
// item. Whoever shows the item's time elsewhere reads it again then.
extern const char* const mediaPlayerItemTimeJumped;

class MediaPlayerItem {
public:
    explicit MediaPlayerItem(URL url);

    const URL& url() const { return url_; }
    // The item's time while it is the current item of a live player; NaN otherwise.
    double currentTime() const;
    double duration() const;
    // Back to the start.
    void seekToZero();

    // Set by the player that plays the item.
    void attach(std::weak_ptr<MediaPlayer> player) { player_ = std::move(player); }

private:
    std::shared_ptr<MediaPlayer> livePlayer() const;

    URL url_;
    std::weak_ptr<MediaPlayer> player_;
};

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // The item the player was made with (never null for a player from make()).
    virtual std::shared_ptr<MediaPlayerItem> currentItem() const = 0;
    // Starts or resumes at the normal rate (1), also after another rate was set.
    virtual void play() = 0;
    virtual void pause() = 0;
    // 0 while paused or ended; setting a value other than 0 plays at that speed (pitch kept), also from paused;
    // setting 0 pauses.
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    // 0...1.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // Of the current item.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    // Moves to `seconds` (to 1/600 s), held within 0...duration when the duration is known. A seek asked for
    // before the item can seek is held and made once it can; until then, and while a seek is under way, the
    // current time is the seek's target.
    virtual void seek(double seconds) = 0;
    // Where decoded video frames go (called on a player thread, newest frame only); an empty handler drops
    // them. Players without video never call it.
    using VideoFrameHandler = std::function<void(std::shared_ptr<const Image> frame)>;
    virtual void setVideoFrameHandler(VideoFrameHandler handler) { (void)handler; }

    using Factory = std::function<std::shared_ptr<MediaPlayer>(const URL&)>;
    // A player of `url` with its item attached: the factory's when a test set one, else the GStreamer player.
    static std::shared_ptr<MediaPlayer> make(const URL& url);
    static void setFactoryForTesting(Factory factory);
};

// The real player on GStreamer's playbin.
std::shared_ptr<MediaPlayer> makeGStreamerMediaPlayer(const URL& url);

}  // namespace platform
