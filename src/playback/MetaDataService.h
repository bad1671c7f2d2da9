#pragma once
// The current on-air element: built from the stream's in-band metadata, the on-air request, the channel's
// name, a news clip's list element or the podcast episode playing; made current and published (the heard
// element's usage record, the artwork with its 1.2 s spinner, "updateNowPlaying" and "updateMiniPlayer", the
// desktop's now-playing information). The publisher is one instance, made by the composition with the coordinator
// (which tells it what the players play, see Playback.h); the screens reach it through their services, the players
// through installed().
//
// Publishing runs on the builder's thread: the stream player's thread for in-band metadata, the network queue
// for the on-air request, the main thread for the rest. The spinner timer runs on that thread's run loop, so an
// element of the on-air request (whose queue runs none) never shows the spinner. Every post goes to the main
// queue; in the background only the now-playing information is written, on the publishing or artwork thread.
// The published-element flag and the spinner timer change under one lock.
//
// An element is announced once its artwork has been tried: with the image when it loaded, without one when it
// could not be loaded, so the listener always sees what is on air. Artwork is kept in the on-air artwork's own
// small cache and taken from there when it comes again. Only the latest publication's artwork counts: a newer
// element never waits behind an older element's download, whose picture, when it comes, stays with its own
// element and neither switches the spinner off nor is announced. A stream's artwork is fetched at a listener's
// pace: two downloads in a row at most, then one every 6 s; of the elements published while the pace allows none
// only the newest has its artwork loaded at the next turn (and is announced). A stream that names a new picture in
// every metadata block thus costs at most a dozen downloads a minute and a few cached pictures. The first element
// of a newly chosen channel, episode or clip (every element that is not its stream's second or later) is fetched
// at once. Before the settings feed has been read there are no default images: an element without an image
// address of its own is announced without artwork.
//
// "heard_element" is recorded when an item on air gives way to another while the radio plays (not for the first
// element of a listening, nor when an element is published again or repeated); the usage log sends it only for
// an element that the channel's own stream carried (see OnairElement::channelId).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feeds/Channel.h"
#include "feeds/Element.h"
#include "platform/foundation/JSONFwd.h"
#include "feeds/PodcastItem.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Image.h"
#include "platform/media/StreamPlayer.h"
#include "playback/Playback.h"

namespace vemora {

// How the artwork of an element is fetched: the screens' image loader with the on-air artwork's own cache,
// set by the composition at start. Without one no element has artwork.
struct ArtworkLoader {
    // The artwork at the address when an earlier load cached it, else null.
    std::function<std::shared_ptr<const platform::Image>(const std::string& url)> cached;
    // Downloads the artwork at the address into the cache; `done` then gets the image, or null when none could be
    // loaded (on the main queue after a download, on the network queue after a failure).
    std::function<void(const std::string& url, std::function<void(std::shared_ptr<const platform::Image>)> done)> load;
};

class MetaDataService : public std::enable_shared_from_this<MetaDataService> {
public:
    // A publisher with nothing published, no artwork loader and no download, that asks `playback` what plays.
    static std::shared_ptr<MetaDataService> make(std::shared_ptr<Playback> playback);
    // The publisher the composition installed (see composition/AppServices.h).
    static void install(std::shared_ptr<MetaDataService> service);
    static std::shared_ptr<MetaDataService> installed();

    MetaDataService(const MetaDataService&) = delete;
    MetaDataService& operator=(const MetaDataService&) = delete;
    ~MetaDataService();

    // How this publisher fetches artwork (set by the composition at start); none at first.
    void setArtworkLoader(ArtworkLoader loader);

    // One metadata block of the stream of `channel` (the channel the radio started it for), on the stream
    // player's thread. Ignored without a channel or for a channel without on-air metadata.
    void handleStreamMetadata(const platform::StreamMetadata& metadata, const std::optional<Channel>& channel);
    // An element of `channel`'s stream from the JSON object of the "StreamUrl" value.
    void setElement(const platform::Json& json, const Channel& channel);
    // An element from a list element (the on-air request, a news clip).
    void setElement(const Element& element);
    // The on-air request for the current channel, while its own stream does not play here; an answer that
    // comes once another channel is current is dropped. While an episode or a clip is held (playing, paused or at
    // its end: what a press of the mini player or the panel acts on) or another channel's stream plays, its answer
    // is the shown channel's item (OnairElements::setShownChannelItem): announced to the radio page alone
    // ("updateNowPlaying"), it leaves the current element, the mini player and the media panel to what is held.
    void loadOnairElement();
    // The current channel's name as the element: what a channel without on-air metadata carries; for one with
    // it that the listener switched to, a stand-in until its stream's first element.
    void setChannelElement();
    // Publishes currentOnairElement() again (the same item: nothing is recorded as heard).
    void publishCurrentElement();
    // The image address for an element's image address (the settings' default images stand in for none).
    std::optional<std::string> artworkUrl(const std::optional<std::string>& imageUrl) const;
    // The spinner timer's action.
    void enableActivityIndicator() const;
    void cancelActivityIndicatorTimer();
    // Posts "clearNowPlaying" and "clearMiniPlayer" and rewrites the now-playing information from the current
    // element, or empties it when there is none (main queue).
    void clearNowPlaying();

    // The desktop's now-playing information from the current element and the loaded podcast or clip player: its
    // time, duration and rate (0 while that player is paused, so a held episode or clip does not run on).
    void updateNowPlayingInfo() const;
    // The playing episode as the current element, published.
    void setPodcastElement(const PodcastItem& item);

    // Whether an element was published since the radio last started from not playing.
    bool hasPublishedElement() const;
    void setHasPublishedElement(bool value);
    // The pending (or spent) spinner timer of the latest artwork load; null when none.
    std::shared_ptr<platform::Timer> activityIndicatorTimer() const;

private:
    // The values shared by every publishing thread, and the artwork downloads (in the .cpp).
    struct Publication;

    explicit MetaDataService(std::shared_ptr<Playback> playback);
    // The on-air request's answer while an episode or a clip is held: the shown channel's item, its artwork (no
    // spinner, no pace: one per channel shown), then "updateNowPlaying" alone.
    void showChannelItem(const Element& element);
    // The artwork rule for an element of kind `type`.
    static std::optional<std::string> artworkUrl(const std::optional<std::string>& imageUrl,
                                                 const std::optional<std::string>& type);
    // Publishes currentOnairElement() just made current: `itemChanged` when it replaced another item (the one
    // that ended is then recorded as heard), `streamChannel` for an element of that channel's stream.
    void publish(bool itemChanged, std::optional<std::int64_t> streamChannel);

    const std::shared_ptr<Playback> playback_;
    const std::shared_ptr<Publication> publication_;
};

}  // namespace vemora
