/*
 * Keeps the podcast catalogue, the current podcast's episode list, the chosen episode and the
 * saved playback positions. Each collection is an immutable shared vector swapped under one mutex:
 * readers copy the pointer under the lock and read it afterwards. Fetch callbacks reach back
 * through shared(), so results land in the installed catalogue. Positions are held in milliseconds
 * and are returned in seconds. A save is mirrored to the device's held values through
 * FirebaseManager and pushed as a whole set to the podcastStoppedAt key. Each non-empty episode
 * list rebuilds the positions, and held values win over the record's.
 */
#include "podcasts/PodcastManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "app/Installed.h"
#include "app/Notifications.h"
#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "cloud/PushTopics.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

namespace vemora {

namespace {

// The episodes asked for with every episode list.
constexpr const char* kEpisodesAsked = "&items=50";

// The setting is read afresh on each call, so switching it takes effect at the next save, sync,
// restore or lookup.
bool remembersPositions() { return PushTopics::isSettingOn(UserSettingIdentifier::RememberPlaybackPosition); }

// Collects the non-group podcasts of one level first, then the members of each group depth-first.
// Trace for [A, G{B, H{C}}, D]: the level gives [A, D], and G's members give [B, C], so the result
// is [A, D, B, C]. Group entries themselves never appear.
std::vector<Podcast> flattened(const std::vector<Podcast>& source) {
    std::vector<Podcast> result;
    for (const auto& podcast : source) {
        if (!podcast.isGroup) result.push_back(podcast);
    }
    for (const auto& podcast : source) {
        if (!podcast.podcasts) continue;
        auto members = flattened(*podcast.podcasts);
        result.insert(result.end(), std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    }
    return result;
}

// A record key as an episode id: decimal digits with an optional sign, nothing else.
std::optional<std::int64_t> episodeId(const std::string& key) {
    std::string_view text = key;
    // from_chars takes a leading "-" but not "+", so a "+" is dropped first. "+12" gives 12 and
    // "007" gives 7. "12a", "", a lone "+" and values beyond 64 bits give nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// Whole milliseconds cut toward zero; nothing when the position has none that fits 64 bits.
std::optional<std::int64_t> wholeMilliseconds(double position) {
    if (!std::isfinite(position)) return std::nullopt;
    // Cutting toward zero makes 1234.9 into 1234 and -0.7 into 0.
    const double whole = std::trunc(position);
    // 2^63 is exact as a double; every double below it converts.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

}  // namespace

std::shared_ptr<PodcastManager> PodcastManager::make() { return std::shared_ptr<PodcastManager>(new PodcastManager); }

// The installed catalogue is the one shared() returns, and so the one that fetch callbacks store
// into.
void PodcastManager::install(std::shared_ptr<PodcastManager> catalogue) {
    Installed<PodcastManager>::slot().install(std::move(catalogue));
}

PodcastManager& PodcastManager::shared() { return *Installed<PodcastManager>::slot().get(); }

// --- The catalogue ---

void PodcastManager::loadPodcasts(const std::string& url, std::function<void(bool)> completion) {
    // The callback stores through shared(), not this object, so the reply goes to whichever
    // catalogue is installed when it arrives.
    Podcast::fetch(url, lastFeedText_, [completion = std::move(completion)](std::optional<std::vector<Podcast>> podcasts) {
        PodcastManager::shared().storeLoadedPodcasts(std::move(podcasts), completion);
    });
}

void PodcastManager::storeLoadedPodcasts(std::optional<std::vector<Podcast>> podcasts,
                                         std::function<void(bool)> completion) {
    // A failed fetch leaves the stored catalogue as it was and reports false.
    if (!podcasts) {
        if (completion) completion(false);
        return;
    }
    // The flat list is built before the tree is moved from. Both are swapped under one lock, so no
    // reader sees a tree and a flat list from different loads.
    auto flat = std::make_shared<const std::vector<Podcast>>(flattened(*podcasts));
    auto tree = std::make_shared<const std::vector<Podcast>>(std::move(*podcasts));
    {
        std::lock_guard lock(mutex_);
        podcasts_ = std::move(tree);
        podcastsUngrouped_ = std::move(flat);
    }
    // The favourites rebuild is only queued, so the completion runs before it.
    platform::DispatchQueue::main().async([] { FavoriteManager::shared().rebuildFavorites(); });
    if (completion) completion(true);
}

// A given tree is flattened as is; otherwise the stored tree is used, and nothing loaded gives an
// empty list.
std::vector<Podcast> PodcastManager::flattenPodcasts(const std::optional<std::vector<Podcast>>& source) const {
    if (source) return flattened(*source);
    Podcasts stored;
    {
        std::lock_guard lock(mutex_);
        stored = podcasts_;
    }
    return stored ? flattened(*stored) : std::vector<Podcast>{};
}

std::optional<std::vector<Podcast>> PodcastManager::podcasts() const {
    Podcasts stored;
    {
        std::lock_guard lock(mutex_);
        stored = podcasts_;
    }
    if (!stored) return std::nullopt;
    return *stored;
}

std::optional<std::vector<Podcast>> PodcastManager::podcastsUngrouped() const {
    const auto flat = ungroupedSnapshot();
    if (!flat) return std::nullopt;
    return *flat;
}

// Searches the flat list, so members of groups are found but group entries are not. The first
// podcast with the id wins.
std::optional<Podcast> PodcastManager::podcast(std::int64_t id) const {
    const auto flat = ungroupedSnapshot();
    if (!flat) return std::nullopt;
    const auto found = std::find_if(flat->begin(), flat->end(), [id](const Podcast& p) { return p.id == id; });
    if (found == flat->end()) return std::nullopt;
    return *found;
}

std::optional<Podcast> PodcastManager::currentPodcast() const {
    std::lock_guard lock(mutex_);
    return currentPodcast_;
}

void PodcastManager::setCurrentPodcast(std::int64_t id) {
    // An unknown id leaves no current podcast and drops the episode list, yet PodcastIsSet is
    // still posted.
    setCurrentPodcast(podcast(id));
    queuePost<notes::PodcastIsSet>();
}

void PodcastManager::setCurrentPodcast(std::optional<Podcast> podcast) {
    std::lock_guard lock(mutex_);
    // The episode list survives only when it was loaded for the newly chosen podcast. Choosing
    // another podcast, or none, drops it. The chosen episode is kept.
    const bool sameList = podcast && podcastItemsOf_ && *podcastItemsOf_ == podcast->id;
    if (podcastItems_ && !sameList) {
        podcastItems_.reset();
        podcastItemsOf_.reset();
    }
    currentPodcast_ = std::move(podcast);
}

// --- The episode list ---

void PodcastManager::loadPodcastItems() {
    const auto settings = SettingsManager::shared().appSettings();
    const auto podcast = currentPodcast();
    if (!settings || !settings->feeds.podcastItems || !podcast) return;
    // For a feed address ending "?x=1" and podcast 7 the request is "?x=1&id=7&items=50".
    const std::string url = *settings->feeds.podcastItems + "&id=" + std::to_string(podcast->id) + kEpisodesAsked;
    // The id is captured at request time, so a reply that arrives after another podcast was chosen
    // is refused in storeLoadedPodcastItems.
    PodcastItem::fetch(url, [id = podcast->id](std::optional<std::vector<PodcastItem>> items) {
        PodcastManager::shared().storeLoadedPodcastItems(std::move(items), id);
    });
}

void PodcastManager::storeLoadedPodcastItems(std::optional<std::vector<PodcastItem>> items) {
    const auto podcast = currentPodcast();
    // Takes the id of the podcast current when the reply arrives, so this path accepts the reply
    // for whichever podcast is current.
    storeLoadedPodcastItems(std::move(items), podcast ? std::optional(podcast->id) : std::nullopt);
}

void PodcastManager::storeLoadedPodcastItems(std::optional<std::vector<PodcastItem>> items,
                                             std::optional<std::int64_t> podcastId) {
    // A failed fetch keeps the previous list.
    if (!items) return;
    const bool empty = items->empty();
    auto stored = std::make_shared<const std::vector<PodcastItem>>(std::move(*items));
    {
        std::lock_guard lock(mutex_);
        // With a current podcast the reply's id must match it; without one, only a reply without
        // an id is kept. A request for 7 that arrives after 9 was chosen is dropped.
        const bool forCurrent = currentPodcast_ ? podcastId && *podcastId == currentPodcast_->id : !podcastId;
        if (!forCurrent) return;
        podcastItems_ = std::move(stored);
        podcastItemsOf_ = podcastId;
    }
    // An empty list is stored, but positions are not rebuilt and nothing is posted.
    if (empty) return;
    // Positions are rebuilt before the notices go out, so their receivers can read the restored
    // places.
    restorePlaybackPositions();
    queuePosts({postOf<notes::SetPodcastItem>(), postOf<notes::ReloadPodcastItems>()});
}

std::optional<std::vector<PodcastItem>> PodcastManager::podcastItems() const {
    const auto items = itemsSnapshot();
    if (!items) return std::nullopt;
    return *items;
}

std::optional<std::size_t> PodcastManager::indexOfPodcastItem(std::int64_t id) const {
    const auto items = itemsSnapshot();
    if (!items) return std::nullopt;
    const auto found = std::find_if(items->begin(), items->end(), [id](const PodcastItem& i) { return i.id == id; });
    if (found == items->end()) return std::nullopt;
    // The index is the episode's place in the stored list, taken from the first match.
    return static_cast<std::size_t>(found - items->begin());
}

std::optional<PodcastItem> PodcastManager::currentPodcastItem() const {
    std::lock_guard lock(mutex_);
    return currentPodcastItem_;
}

std::optional<Podcast> PodcastManager::podcastOfCurrentItem() const {
    std::lock_guard lock(mutex_);
    return podcastOfCurrentItem_;
}

void PodcastManager::setCurrentPodcastItem(std::int64_t id) {
    std::lock_guard lock(mutex_);
    std::optional<PodcastItem> chosen;
    if (podcastItems_) {
        const auto& items = *podcastItems_;
        const auto found = std::find_if(items.begin(), items.end(), [id](const PodcastItem& i) { return i.id == id; });
        if (found != items.end()) chosen = *found;
    }
    // The list is always the current podcast's: the episode is one of it.
    podcastOfCurrentItem_ = chosen ? currentPodcast_ : std::nullopt;
    currentPodcastItem_ = std::move(chosen);
}

void PodcastManager::setCurrentPodcastItem(std::optional<PodcastItem> item) {
    std::lock_guard lock(mutex_);
    // The given episode is credited to the podcast current at this moment; no check ties it to
    // that podcast's list.
    podcastOfCurrentItem_ = item ? currentPodcast_ : std::nullopt;
    currentPodcastItem_ = std::move(item);
}

// --- Playback positions ---

double PodcastManager::playbackPosition(std::int64_t itemId) const {
    const auto positions = positionsSnapshot();
    for (const auto& saved : *positions) {
        // Stored values are milliseconds; 90500 returns 90.5 seconds.
        if (saved.id == itemId) return saved.position / 1000.0;
    }
    // A position kept in the record but not read into memory (the episode list came while the record could not be
    // read, or while the setting was off) is still the place the listener left; the place this device keeps has
    // met every value of the record that arrived, so it is the newer.
    if (!remembersPositions()) return 0.0;
    const auto held = FirebaseManager::shared().heldPlaybackPositions();
    // Held values are keyed by the decimal id exactly, so only "7" matches episode 7 here.
    if (const auto found = held.find(std::to_string(itemId)); found != held.end()) {
        return static_cast<double>(found->second) / 1000.0;
    }
    if (const auto record = FirebaseManager::shared().getPlaybackPositions()) {
        for (const auto& [key, milliseconds] : *record) {
            // Record keys go through episodeId, so "+7" or "007" also match episode 7.
            if (episodeId(key) == itemId) return static_cast<double>(milliseconds) / 1000.0;
        }
    }
    return 0.0;
}

void PodcastManager::savePlaybackPosition(double position, std::int64_t itemId) {
    {
        std::lock_guard lock(mutex_);
        // The vector is copied and the new one swapped in, so snapshots that readers already hold
        // stay unchanged. The earlier entry for the episode is removed before appending, so each
        // saved id appears once, last.
        auto next = *playbackPositions_;
        const auto found = std::find_if(next.begin(), next.end(),
                                        [itemId](const PlaybackPosition& saved) { return saved.id == itemId; });
        if (found != next.end()) next.erase(found);
        next.push_back({itemId, position});
        playbackPositions_ = std::make_shared<const std::vector<PlaybackPosition>>(std::move(next));
    }
    // This device keeps the place too (while the setting is on): the record may be out of reach, or made anew.
    if (const auto milliseconds = wholeMilliseconds(position); milliseconds && remembersPositions()) {
        FirebaseManager::shared().playbackPositionRecorded(itemId, *milliseconds);
    }
    // The whole set is sent on every save, not just this episode.
    syncPlaybackPositions();
}

std::vector<PodcastManager::PlaybackPosition> PodcastManager::playbackPositions() const {
    return *positionsSnapshot();
}

void PodcastManager::restorePlaybackPositions() {
    {
        std::lock_guard lock(mutex_);
        // The rebuild starts empty, so positions of episodes from earlier lists leave memory.
        playbackPositions_ = std::make_shared<const std::vector<PlaybackPosition>>();
    }
    if (!remembersPositions()) {
        // Nothing is remembered: nor the positions kept on this device for the record.
        FirebaseManager::shared().forgetHeldPlaybackPositions();
        return;
    }
    // Record values are appended first. Held values then replace entries with the same id. For
    // record {"7": 1000} and held {"7": 5000}, the result is one entry: episode 7 at 5000.
    if (const auto record = FirebaseManager::shared().getPlaybackPositions()) setPlaybackPositions(*record);
    // The places this device keeps have met every value of the record that arrived (taking its newer ones), and
    // hold those it could not be read for: they go over the record's.
    const auto held = FirebaseManager::shared().heldPlaybackPositions();
    if (held.empty()) return;
    std::lock_guard lock(mutex_);
    auto next = *playbackPositions_;
    for (const auto& [key, milliseconds] : held) {
        const auto id = episodeId(key);
        // Held keys that are not episode ids are skipped.
        if (!id) continue;
        std::erase_if(next, [&](const PlaybackPosition& saved) { return saved.id == *id; });
        next.push_back({*id, static_cast<double>(milliseconds)});
    }
    playbackPositions_ = std::make_shared<const std::vector<PlaybackPosition>>(std::move(next));
}

void PodcastManager::syncPlaybackPositions() {
    // With the setting off nothing is sent.
    if (!remembersPositions()) return;
    platform::Dictionary values;
    for (const auto& saved : *positionsSnapshot()) {
        if (const auto milliseconds = wholeMilliseconds(saved.position)) {
            // Keys are decimal ids and values whole milliseconds.
            values[std::to_string(saved.id)] = platform::Value(static_cast<long long>(*milliseconds));
        }
    }
    FirebaseManager::shared().updateData(FIRDataKey::podcastStoppedAt, values);
}

// Appends without removing entries that share an id; restorePlaybackPositions calls it right after
// emptying the list.
void PodcastManager::setPlaybackPositions(const std::map<std::string, std::int64_t>& record) {
    std::vector<PlaybackPosition> read;
    for (const auto& [key, milliseconds] : record) {
        if (const auto id = episodeId(key)) read.push_back({*id, static_cast<double>(milliseconds)});
    }
    std::lock_guard lock(mutex_);
    auto next = *playbackPositions_;
    next.insert(next.end(), read.begin(), read.end());
    playbackPositions_ = std::make_shared<const std::vector<PlaybackPosition>>(std::move(next));
}

// The three snapshots copy only the pointer under the lock. The vector can be read after the lock
// is released because a stored vector is replaced, never changed.
PodcastManager::Podcasts PodcastManager::ungroupedSnapshot() const {
    std::lock_guard lock(mutex_);
    return podcastsUngrouped_;
}

PodcastManager::Items PodcastManager::itemsSnapshot() const {
    std::lock_guard lock(mutex_);
    return podcastItems_;
}

PodcastManager::Positions PodcastManager::positionsSnapshot() const {
    std::lock_guard lock(mutex_);
    return playbackPositions_;
}

}  // namespace vemora
