#include "playback/MetaDataService.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "feeds/AppSettings.h"
#include "feeds/ChannelManager.h"
#include "feeds/FeedJson.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

namespace {

// Seconds an artwork may take before the now-playing page shows its spinner.
constexpr double kActivityIndicatorDelay = 1.2;
// Artwork downloads follow a listener's pace: two may start at once (a channel switched twice in a row), after
// that one more every 6 s. A stream whose metadata names a new picture in every block gets one download every
// few seconds, of the newest picture: at most a dozen a minute.
constexpr double kArtworkDownloadBurst = 2.0;
constexpr double kArtworkDownloadSpacing = 6.0;
constexpr double kArtworkMinimumWait = 0.001;

// An element waiting for its artwork.
struct ArtworkJob {
    std::string url;
    OnairElementRef element;
    // The publication that asked for it (see Publication::latestArtwork).
    std::uint64_t publication = 0;
};

void postToggleActivityIndicator(bool enable) {
    platform::DispatchQueue::main().async([enable] { post(notes::ToggleActivityIndicator{.enable = enable}); });
}

// The announcement of an element `publisher` published: on the main queue, or in the background only the
// now-playing information, at once on the calling thread.
void announce(const std::shared_ptr<const MetaDataService>& publisher) {
    if (AppState::shared().isInBackground()) {
        publisher->updateNowPlayingInfo();
        return;
    }
    platform::DispatchQueue::main().async([weak = std::weak_ptr<const MetaDataService>(publisher)] {
        post<notes::UpdateNowPlaying>();
        post<notes::UpdateMiniPlayer>();
        if (auto publisher = weak.lock()) publisher->updateNowPlayingInfo();
    });
}

// The error printed for a "StreamUrl" text that is no JSON. It has no description of its own, so the error
// block carries the message.
const platform::Error kStreamMetadataJSONError{"MetaDataService", 1, ""};

}  // namespace

// The values shared by every publishing thread (the stream player's thread, the network queue, the main
// thread): each change happens under the one lock. A download's completion and a waiting turn belong to the
// publisher that started them.
//
// Only the latest publication's artwork counts: it alone switches the spinner off and announces its element. A
// newer element never waits behind an older element's download; that download goes on, and when it ends its
// picture stays with its own element (and in the artwork cache), never on the element on air. Downloads keep to
// a listener's pace: the elements of one stream after its first wait for their turn when the pace allows none
// (only the newest of them is kept), while the first element of a newly chosen channel, episode or clip is
// fetched at once.
struct MetaDataService::Publication : std::enable_shared_from_this<Publication> {
    // The publisher these values belong to; a download that finishes after it has gone announces nothing.
    std::weak_ptr<const MetaDataService> publisher;
    std::mutex mutex;
    bool hasPublishedElement = false;
    std::shared_ptr<platform::Timer> activityIndicatorTimer;
    // Counts the publications: the latest one's artwork is the one the screens wait for.
    std::uint64_t latestArtwork = 0;
    // The newest element of a stream waiting for its turn at the pace, and whether that turn is scheduled.
    std::optional<ArtworkJob> waitingArtwork;
    bool turnScheduled = false;
    // The paced downloads that may start now (up to kArtworkDownloadBurst, growing by one every
    // kArtworkDownloadSpacing seconds), as of the monotonic time `artworkAllowanceTime`.
    double artworkAllowance = kArtworkDownloadBurst;
    std::optional<double> artworkAllowanceTime;
    // The channel of the stream whose element was published last; missing after an element of any other kind.
    std::optional<std::int64_t> lastStreamChannel;
    ArtworkLoader loader;

    // Puts `timer` in place of the pending spinner timer and returns the one it replaces.
    std::shared_ptr<platform::Timer> exchangeActivityIndicatorTimer(std::shared_ptr<platform::Timer> timer) {
        std::lock_guard lock(mutex);
        std::swap(activityIndicatorTimer, timer);
        return timer;
    }

    // Stops the pending spinner timer and turns the spinner off.
    void cancelActivityIndicatorTimer() {
        if (auto timer = exchangeActivityIndicatorTimer(nullptr)) timer->invalidate();
        postToggleActivityIndicator(false);
    }

    // A new publication: from now on only its artwork counts, and an element that waited for its turn is no
    // longer on air. Returns its number. `timer` (its spinner timer, or null without artwork) takes the place of
    // the pending one, which is ended; the spinner goes off when the publication has artwork to wait for, and
    // without it only when an earlier element's timer was pending.
    std::uint64_t beginPublication(std::shared_ptr<platform::Timer> timer) {
        const bool waitsForArtwork = timer != nullptr;
        std::shared_ptr<platform::Timer> replaced;
        std::uint64_t publication = 0;
        {
            std::lock_guard lock(mutex);
            publication = ++latestArtwork;
            replaced = std::exchange(activityIndicatorTimer, std::move(timer));
            waitingArtwork.reset();
        }
        if (replaced) replaced->invalidate();
        if (replaced || waitsForArtwork) postToggleActivityIndicator(false);
        return publication;
    }

    ArtworkLoader artworkLoader() {
        std::lock_guard lock(mutex);
        return loader;
    }

    // The artwork in the image cache, when an earlier load stored it.
    std::shared_ptr<const platform::Image> cachedArtwork(const std::string& url) {
        const auto artwork = artworkLoader();
        return artwork.cached ? artwork.cached(url) : nullptr;
    }

    // The artwork of `job` has been tried; `image` is null when none could be loaded. The picture goes to the
    // job's own element. For the latest publication the spinner goes off and the element is announced (with
    // its image, or without one, so the listener sees what is on air). An older one's picture changes nothing
    // on screen; it may be the picture the newest element waits for, which then needs no download of its own.
    void artworkArrived(const ArtworkJob& job, const std::shared_ptr<const platform::Image>& image) {
        if (image) job.element->setImage(image);
        std::shared_ptr<platform::Timer> spinner;
        std::optional<std::string> waitingUrl;
        bool latest = false;
        {
            std::lock_guard lock(mutex);
            latest = job.publication == latestArtwork;
            if (latest) {
                spinner = std::move(activityIndicatorTimer);
            } else if (image && waitingArtwork) {
                waitingUrl = waitingArtwork->url;
            }
        }
        if (latest) {
            if (spinner) spinner->invalidate();
            postToggleActivityIndicator(false);
            if (auto owner = publisher.lock()) announce(owner);
            return;
        }
        if (!waitingUrl) return;
        const auto cached = cachedArtwork(*waitingUrl);
        if (!cached) return;
        std::optional<ArtworkJob> ready;
        {
            std::lock_guard lock(mutex);
            if (waitingArtwork && waitingArtwork->url == *waitingUrl) ready.swap(waitingArtwork);
        }
        if (ready) artworkArrived(*ready, cached);
    }

    // Takes one download from the allowance regained up to now: when there is one, or `always` (a new choice
    // never waits, but counts). Returns 0 when taken, else the wait until there is one. The caller holds the lock.
    double spendAllowance(bool always) {
        const double now = platform::Clock::current().monotonicNow();
        if (artworkAllowanceTime) {
            const double regained = (now - *artworkAllowanceTime) / kArtworkDownloadSpacing;
            artworkAllowance = std::min(kArtworkDownloadBurst, artworkAllowance + regained);
        }
        artworkAllowanceTime = now;
        if (artworkAllowance >= 1.0 || always) {
            artworkAllowance = std::max(0.0, artworkAllowance - 1.0);
            return 0;
        }
        // At least a millisecond: a deficit left by rounding would otherwise give a wait too small to move the
        // clock, and the turn would come back at the same time for ever.
        return std::max(kArtworkMinimumWait, (1.0 - artworkAllowance) * kArtworkDownloadSpacing);
    }

    // Schedules the turn of the element waiting for its artwork, `wait` seconds on, on the main queue.
    void scheduleTurn(double wait) {
        // A publisher replaced meanwhile (a new composition) takes no more turns.
        std::weak_ptr<Publication> weak = weak_from_this();
        platform::DispatchQueue::main().asyncAfter(wait, [weak] {
            if (auto self = weak.lock()) self->takeArtworkTurn();
        });
    }

    // The pace allows another download: the element waiting, if one still does, has its artwork loaded.
    void takeArtworkTurn() {
        std::optional<ArtworkJob> job;
        {
            std::lock_guard lock(mutex);
            turnScheduled = false;
            job.swap(waitingArtwork);
            if (!job) return;
        }
        if (auto cached = cachedArtwork(job->url)) {
            artworkArrived(*job, cached);
            return;
        }
        double wait = 0;
        {
            std::lock_guard lock(mutex);
            // A newer publication came meanwhile and has seen to its own artwork.
            if (job->publication != latestArtwork) return;
            wait = spendAllowance(/*always=*/false);
            if (wait > 0) {
                waitingArtwork = std::move(job);
                turnScheduled = true;
            }
        }
        if (wait > 0) {
            scheduleTurn(wait);
        } else {
            download(std::move(*job));
        }
    }

    // Downloads `job`'s artwork into the artwork cache.
    void download(ArtworkJob job) {
        const auto artwork = artworkLoader();
        auto done = [self = shared_from_this(), job](std::shared_ptr<const platform::Image> image) {
            self->artworkArrived(job, image);
        };
        if (artwork.load) {
            artwork.load(job.url, std::move(done));
        } else {
            done(nullptr);
        }
    }

    // Asks for the artwork of publication `job.publication`: at once from the cache; else, for an element of the
    // stream heard before, at the stream's pace, and for any other at once.
    void requestArtwork(ArtworkJob job, bool paced) {
        const auto cached = cachedArtwork(job.url);
        double wait = 0;
        if (!cached) {
            std::lock_guard lock(mutex);
            // A newer publication came meanwhile and has seen to its own artwork.
            if (job.publication != latestArtwork) return;
            if (!paced) {
                spendAllowance(/*always=*/true);
            } else if (turnScheduled) {
                waitingArtwork = std::move(job);
                return;
            } else if ((wait = spendAllowance(/*always=*/false)) > 0) {
                waitingArtwork = std::move(job);
                turnScheduled = true;
            }
        }
        if (cached) {
            artworkArrived(job, cached);
        } else if (wait > 0) {
            scheduleTurn(wait);
        } else {
            download(std::move(job));
        }
    }
};

MetaDataService::MetaDataService(std::shared_ptr<Playback> playback)
    : playback_(std::move(playback)), publication_(std::make_shared<Publication>()) {}

MetaDataService::~MetaDataService() = default;

std::shared_ptr<MetaDataService> MetaDataService::make(std::shared_ptr<Playback> playback) {
    auto service = std::shared_ptr<MetaDataService>(new MetaDataService(std::move(playback)));
    service->publication_->publisher = service;
    return service;
}


void MetaDataService::install(std::shared_ptr<MetaDataService> service) {
    Installed<MetaDataService>::slot().install(std::move(service));
}

std::shared_ptr<MetaDataService> MetaDataService::installed() { return Installed<MetaDataService>::slot().get(); }

bool MetaDataService::hasPublishedElement() const {
    std::lock_guard lock(publication_->mutex);
    return publication_->hasPublishedElement;
}

void MetaDataService::setHasPublishedElement(bool value) {
    std::lock_guard lock(publication_->mutex);
    publication_->hasPublishedElement = value;
}

std::shared_ptr<platform::Timer> MetaDataService::activityIndicatorTimer() const {
    std::lock_guard lock(publication_->mutex);
    return publication_->activityIndicatorTimer;
}

void MetaDataService::setArtworkLoader(ArtworkLoader loader) {
    auto& state = *publication_;
    std::lock_guard lock(state.mutex);
    state.loader = std::move(loader);
}

// ----- Builders

void MetaDataService::handleStreamMetadata(const platform::StreamMetadata& metadata,
                                           const std::optional<Channel>& channel) {
    if (!channel || !channel->metaContentEnabled) return;

    const auto streamUrl = metadata.find("StreamUrl");
    if (streamUrl == metadata.end()) return;

    const auto json = platform::parseJson(streamUrl->second, platform::JsonReading::FragmentsAllowed);
    if (!json) {
        Logger::error(kStreamMetadataJSONError, "Could not parse JSON data from stream metadata");
        return;
    }
    if (!json->is_object()) return;
    setElement(*json, *channel);
}

void MetaDataService::setElement(const platform::Json& json, const Channel& channel) {
    // The keys in the order they are read: a later key of the same field overrides an earlier one, a value of
    // another kind is skipped.
    using TextField = std::optional<std::string> OnairElement::*;
    static const std::pair<const char*, TextField> textKeys[] = {
        {"title", &OnairElement::title},         {"artist", &OnairElement::subtitle},
        {"subtitle", &OnairElement::subtitle},   {"subTitle", &OnairElement::subtitle},
        {"imageUrl", &OnairElement::imageUrl},   {"url", &OnairElement::metadataUrl},
        {"sponsorUrl", &OnairElement::sponsorUrl}, {"copyCode", &OnairElement::copyCode},
        {"musicId", &OnairElement::musicId},     {"type", &OnairElement::type},
    };

    const FeedObject object(json);
    OnairElement element;
    for (const char* key : {"metaContentId", "MetaContentId"}) {
        if (auto id = object.integer(key)) element.id = id;
    }
    for (const auto& [key, field] : textKeys) {
        if (auto text = object.text(key)) element.*field = std::move(text);
    }
    element.channelId = channel.id;

    publish(element.setAsCurrent(), channel.id);
}

namespace {

// The on-air element of a list element (the on-air request's answer, a news clip).
OnairElement onairElementOf(const Element& source) {
    OnairElement element;
    element.title = source.title;
    if (source.subtitle) element.subtitle = source.subtitle;
    if (source.imageUrl) element.imageUrl = source.imageUrl;
    if (source.type) element.type = source.type;
    if (source.url) element.metadataUrl = source.url;
    return element;
}

// An episode or a clip is what the listener's controls act on (see Playback::heldPlayer).
bool holdsEpisodeOrClip(const Playback& playback) {
    const auto held = playback.heldPlayer();
    return held && *held != Playback::Player::radio;
}

}  // namespace

void MetaDataService::setElement(const Element& source) {
    publish(onairElementOf(source).setAsCurrent(), std::nullopt);
}

void MetaDataService::loadOnairElement() {
    const auto channel = ChannelManager::shared().currentChannel();
    const bool streamPlays = playback_ && playback_->plays(Playback::Player::radio);
    const auto radioChannel = streamPlays ? playback_->radioChannelId() : std::nullopt;
    // The channel's own stream (or a stream of no known channel) says what is on air there.
    if (streamPlays && (!channel || !radioChannel || *radioChannel == channel->id)) return;
    // The item of a channel shown before is no longer the page's.
    setShownChannelItem(nullptr);
    if (!channel) return;

    // While another channel's stream plays, or an episode or a clip is held (playing, paused or at its end), the
    // mini player and the media panel keep naming it, and their play acts on it: the channel's item goes to the
    // radio page only.
    const bool otherNamed = streamPlays || (playback_ && holdsEpisodeOrClip(*playback_));
    // The element of what plays then: an answer that comes after something else began to play is no longer the
    // page's, nor the current one.
    OnairElementRef playing = currentOnairElement();
    const std::string url = address(FeedEntryPoints::CurrentOnairElement) + std::to_string(channel->id);
    Element::fetchElement(url, [weak = weak_from_this(), asked = channel->id, otherNamed, streamPlays,
                                playing](std::optional<Element> element) {
        if (!element) return;
        // An answer that comes after another channel was chosen is not what that channel's page shows.
        const auto now = ChannelManager::shared().currentChannel();
        if (!now || now->id != asked) return;
        auto self = weak.lock();
        if (!self) return;
        // Nothing has changed since it was asked (another channel's stream names new items as it goes, so what
        // it plays is asked again below): the item goes where it was asked for. An episode or a clip held since
        // keeps the strip and the panel, also when the elements were forgotten meanwhile (a return to the
        // foreground with nothing playing) and the element on air looks as it did.
        if (currentOnairElement() == playing && !streamPlays) {
            if (otherNamed || (self->playback_ && holdsEpisodeOrClip(*self->playback_))) {
                return self->showChannelItem(*element);
            }
            return self->setElement(*element);
        }
        // What is held now decides, on the main queue where the players are asked: an episode or a clip held, or
        // another channel's stream playing, keeps the strip and the panel, and the item goes to the radio page
        // alone; the channel's own stream says what is on air itself.
        platform::DispatchQueue::main().async([weak, asked, element = *element] {
            auto self = weak.lock();
            if (!self || !self->playback_) return;
            const auto shown = ChannelManager::shared().currentChannel();
            if (!shown || shown->id != asked) return;
            const auto& playback = *self->playback_;
            const bool radioPlays = playback.plays(Playback::Player::radio);
            const auto radio = radioPlays ? playback.radioChannelId() : std::nullopt;
            if (radioPlays && (!radio || *radio == asked)) return;
            if (radioPlays || holdsEpisodeOrClip(playback)) {
                self->showChannelItem(element);
            }
        });
    });
}

void MetaDataService::showChannelItem(const Element& source) {
    const auto item = std::make_shared<const OnairElement>(onairElementOf(source));
    setShownChannelItem(item);
    // Announced to the radio page alone, once its artwork has been tried; an item that is no longer the page's
    // by then is not.
    const auto announceToPage = [item] {
        platform::DispatchQueue::main().async([item] {
            if (shownChannelItem() == item) post<notes::UpdateNowPlaying>();
        });
    };
    const auto artwork = artworkUrl(item->imageUrl, item->type);
    const auto loader = publication_->artworkLoader();
    if (!artwork || !loader.load) {
        announceToPage();
        return;
    }
    if (auto cached = loader.cached ? loader.cached(*artwork) : nullptr) {
        item->setImage(std::move(cached));
        announceToPage();
        return;
    }
    loader.load(*artwork, [item, announceToPage](std::shared_ptr<const platform::Image> image) {
        if (image) item->setImage(std::move(image));
        announceToPage();
    });
}

void MetaDataService::setChannelElement() {
    const auto channel = ChannelManager::shared().currentChannel();
    if (!channel) return;

    OnairElement element;
    element.title = channel->name;
    // Without on-air metadata the name is what the channel carries while it plays. With it, the name only
    // stands in until the stream's first element comes: it is never counted as heard.
    if (!channel->metaContentEnabled) element.channelId = channel->id;
    publish(element.setAsCurrent(), std::nullopt);
}

void MetaDataService::setPodcastElement(const PodcastItem& item) {
    OnairElement element;
    element.title = item.title;
    element.imageUrl = item.imageUrl;
    element.episodeId = item.id;
    publish(element.setAsCurrent(), std::nullopt);
}

// ----- Publishing

void MetaDataService::publishCurrentElement() { publish(/*itemChanged=*/false, std::nullopt); }

void MetaDataService::publish(bool itemChanged, std::optional<std::int64_t> streamChannel) {
    const OnairElementRef element = currentOnairElement();
    if (!element) return;

    auto& state = *publication_;
    // Only an element that came with a stream can have been heard to its end: one of the on-air request, a clip,
    // an episode or a name standing in gives no attempt (and leaves the heard time running).
    const auto ended = itemChanged ? previousOnairElement() : nullptr;
    const bool endedOnAStream = ended && ended->channelId;
    bool logHeard = false;
    bool paced = false;
    {
        std::lock_guard lock(state.mutex);
        // The element that has just ended was heard: only when the item on air changed (an element published
        // again, or repeated by the stream, is still on air), and never for the first element of a listening.
        logHeard = state.hasPublishedElement && itemChanged && endedOnAStream;
        state.hasPublishedElement = true;
        // Only the elements of a stream after its first keep to the stream's artwork pace.
        paced = streamChannel && state.lastStreamChannel == streamChannel;
        state.lastStreamChannel = streamChannel;
    }
    // Heard on the channel whose stream carried it, whichever channel's pages show.
    if (logHeard) {
        AmazonLogManager::logHeardElement(LogMode::main, ChannelManager::shared().getChannel(*ended->channelId));
    }

    element->setImage(nullptr);

    const auto artwork = artworkUrl(element->imageUrl);
    if (!artwork) {
        // Whatever an earlier element still waits for no longer touches the screens.
        state.beginPublication(nullptr);
        announce(shared_from_this());
        return;
    }

    // The spinner comes on unless the artwork arrives first. The timer runs on this thread's run loop: the
    // main thread's and the stream player's loops run theirs; the network queue has none, so an element of
    // the on-air request never shows the spinner.
    // It takes the place of the timer of the element before (or of one another thread started meanwhile).
    auto timer = platform::Timer::scheduledTimer(kActivityIndicatorDelay, false,
                                                 [weak = weak_from_this()](platform::Timer&) {
                                                     if (auto self = weak.lock()) self->enableActivityIndicator();
                                                 });
    const std::uint64_t publication = state.beginPublication(std::move(timer));
    state.requestArtwork({*artwork, element, publication}, paced);
}

std::optional<std::string> MetaDataService::artworkUrl(const std::optional<std::string>& imageUrl) const {
    const auto current = currentOnairElement();
    return artworkUrl(imageUrl, current ? current->type : std::nullopt);
}

std::optional<std::string> MetaDataService::artworkUrl(const std::optional<std::string>& imageUrl,
                                                       const std::optional<std::string>& type) {
    if (imageUrl) return imageUrl;

    // Before the settings feed has been read there are no default images.
    const auto settings = SettingsManager::shared().appSettings();
    if (!settings) return std::nullopt;

    if (type && platform::lowercased(*type) == "music") return settings->defaultImage.standard;
    return settings->defaultImage.wide;
}

// ----- Spinner

void MetaDataService::enableActivityIndicator() const {
    platform::DispatchQueue::main().async([] {
        post<notes::ClearNowPlaying>();
        post(notes::ToggleActivityIndicator{.enable = true});
    });
}

void MetaDataService::cancelActivityIndicatorTimer() { publication_->cancelActivityIndicatorTimer(); }

// ----- Clearing and the now-playing information

void MetaDataService::clearNowPlaying() {
    post<notes::ClearNowPlaying>();
    post<notes::ClearMiniPlayer>();
    // With nothing on air the panels name nothing either; an element still current is written again.
    if (!currentOnairElement()) {
        platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
        return;
    }
    updateNowPlayingInfo();
}

void MetaDataService::updateNowPlayingInfo() const {
    const OnairElementRef element = currentOnairElement();
    if (!element) return;

    platform::Dictionary info{
        {platform::nowPlayingTitleKey, element->title.value_or("")},
        {platform::nowPlayingArtistKey, element->subtitle.value_or("")},
    };
    // An episode is one item for the panels from its start to its end, whatever its title.
    if (element->episodeId) {
        info[platform::nowPlayingItemIdentifierKey] = "episode/" + std::to_string(*element->episodeId);
    }
    if (auto image = element->image()) {
        info[platform::nowPlayingArtworkKey] =
            platform::Value::object(std::make_shared<platform::NowPlayingArtwork>(std::move(image)));
    }

    // Timing from the loaded episode when the element is that episode's, else from a clip player (the clip is
    // the latest start: an episode or the radio that starts releases it). The live radio has none, also beside a
    // held episode: its element is not the episode's, and the episode's length and time are not the radio's.
    std::shared_ptr<platform::MediaPlayerItem> item;
    std::optional<platform::Value> rate;
    // The speed the episode plays at when it plays: a paused one's panels name the speed chosen.
    std::optional<double> playingRate;
    const auto& playback = playback_;
    const auto* podcast = playback ? playback->podcastPlayer() : nullptr;
    const auto podcastPlayer = podcast ? podcast->player() : nullptr;
    const auto clipPlayer = playback ? playback->clipPlayer() : nullptr;
    if (podcastPlayer && element->episodeId) {
        item = podcast->currentItem();
        rate = platform::Value(podcastPlayer->rate());
        playingRate = podcast->playbackRate();
    } else if (clipPlayer) {
        item = playback->clipPlayerItem();
        // A clip plays at the normal pace: 1 while it plays, 0 while it is paused or has ended.
        rate = platform::Value(clipPlayer->rate() != 0 ? 1 : 0);
    }
    if (rate) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        info[platform::nowPlayingElapsedTimeKey] = item ? item->currentTime() : nan;
        info[platform::nowPlayingDurationKey] = item ? item->duration() : nan;
        info[platform::nowPlayingRateKey] = *rate;
        if (playingRate) info[platform::nowPlayingDefaultRateKey] = *playingRate;
    }

    platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::move(info));
}

}  // namespace vemora
