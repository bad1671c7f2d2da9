#pragma once
// The live stream player: plays one HTTP audio stream ("mp3" or "aac") and reads its in-band (ICY) metadata.
//
// Every request carries "Icy-MetaData: 1". The player has a thread of its own from play() until dispose() joins it,
// which runs a run loop (timers scheduled from the delegate's metadata callback fire there). What it reports to
// its delegate:
// - state changes (new state, previous state): queued on the main queue after the change;
// - an unexpected error with a code: run on the main thread while the player's thread waits for it; never once
//   dispose() was asked for (dispose() aborts that wait, so the main thread can dispose a player that is
//   reporting without a deadlock). A failure reports the error state first, then the unexpected error;
// - every metadata block, on the player's own thread, as a dictionary built by icyMetadataDictionary().
//
// One player plays one stream once: play() on a new player, stop(), dispose() (final). The app makes a new
// player for every start. Real players come from the factory, which tests can replace with a scripted one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class StreamPlayerState { ready, running, playing, buffering, paused, stopped, error, disposed };

// "ready", "running", "playing"...
std::string_view stateName(StreamPlayerState state);

using StreamMetadata = std::map<std::string, std::string>;

// The dictionary of one metadata block: the block without its trailing NUL padding, its bytes as text (each run that forms a well-formed UTF-8
// character as UTF-8, every other byte as one Latin-1 character), percent escapes decoded as UTF-8 (a block
// whose escapes do not decode to UTF-8 keeps its raw text), cut at every ";"; each piece with a "=" gives key =
// text before the first "=", value = the text after it without its first and last character (a value shorter
// than two characters becomes empty); pieces without "=" are skipped; a later piece with the same key replaces
// the earlier one.
StreamMetadata icyMetadataDictionary(std::string_view block);

// Error codes of unexpected errors.
enum class StreamPlayerErrorCode : int {
    openFailed = 1,        // could not connect, or the server answered with an error status
    streamParseFailed = 2, // the stream's data could not be read (bad ICY framing, unknown format)
    networkDropped = 3,    // the connection ended or stalled while playing
    audioFailed = 4,       // the audio pipeline failed (no decoder, no output)
};

// The audio bytes the player holds in front of the decoder: a few seconds of a radio stream (8 s at 128 kbit/s).
// While they are all queued, the player stops reading the network, so a server that sends faster than real time
// is read at the pace of playback.
inline constexpr std::size_t kStreamPlayerQueueLimit = 128 * 1024;

class StreamPlayer;

class StreamPlayerDelegate {
public:
    virtual ~StreamPlayerDelegate() = default;
    virtual void streamPlayerStateChanged(StreamPlayer& player, StreamPlayerState state,
                                          StreamPlayerState previous) = 0;
    virtual void streamPlayerUnexpectedError(StreamPlayer& player, int code) = 0;
    virtual void streamPlayerDidReadMetadata(StreamPlayer& player, const StreamMetadata& metadata) = 0;
};

class StreamPlayer {
public:
    virtual ~StreamPlayer() = default;

    // The delegate is held weakly.
    virtual void setDelegate(std::weak_ptr<StreamPlayerDelegate> delegate) = 0;
    // Starts the stream at `url` (text). An address that is no http(s) URL fails like a stream that cannot be
    // opened (error state, then an unexpected error).
    virtual void play(const std::string& url) = 0;
    // Stops the audio and the network reading; the state becomes stopped.
    virtual void stop() = 0;
    // Ends the player for good: no report reaches the delegate afterwards. When it returns the player's thread has
    // ended and been joined, unless it is called on that thread (from a metadata callback or a timer of its run
    // loop) or from inside the error report, which that thread waits for. Then the thread ends as soon as that
    // callback or report returns, and the main queue joins it right after, unless a dispose() from another thread
    // does so first. (The end of the player's last owner disposes it, on the thread where that happens.) A callback
    // that disposed its player does not wait for the main thread afterwards.
    virtual void dispose() = 0;
    // Forgets queued items (the player plays one stream, so this only forgets it).
    virtual void clearQueue() = 0;
    virtual StreamPlayerState state() const = 0;
    // The most audio bytes held at once between the network and the decoder since play(); at most
    // kStreamPlayerQueueLimit plus one network read.
    virtual std::size_t peakQueuedBytes() const = 0;

    using Factory = std::function<std::shared_ptr<StreamPlayer>()>;
    // A new player with the default options: the factory's when a test set one, else the GStreamer player.
    static std::shared_ptr<StreamPlayer> make();
    // Tests only: players come from `factory` (an empty one restores the real player).
    static void setFactoryForTesting(Factory factory);
};

// Readies, on a worker thread (the global queue), what the first play would otherwise set up on the player's
// thread: GStreamer, the elements of the stream's pipeline, the audio sink's element and the mp3 and AAC decoders
// with their libraries, so that the first play costs what a later one does. Called once at launch; harmless
// again and beside a play that has begun.
void prepareStreamPlayback();

// The real player: libcurl reads the stream, the ICY demuxer splits audio and metadata, GStreamer plays the
// audio into the configured sink (audioSinkDescription()).
std::shared_ptr<StreamPlayer> makeGStreamerStreamPlayer();

}  // namespace platform
