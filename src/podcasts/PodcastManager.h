#pragma once
// The podcast catalogue: the podcasts feed's tree and its flat list, the podcast whose pages show, its episode
// list and the episode chosen for playing, and the playback positions of episodes paused or stopped, kept in the
// cloud user record while the listener's "remember the position" setting is on (and on this device as well:
// FirebaseManager::heldPlaybackPositions).
//
// The lists are immutable once made: the network session's queue stores a new one by swapping it in under the
// catalogue's one lock, and readers on any thread take the list whole as it is at that moment. Notifications are
// posted on the main queue.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"

namespace vemora {

class PodcastManager {
public:
    // The catalogue the composition installed (see composition/AppServices.h); a use before one is installed stops the program.
    static PodcastManager& shared();
    static void install(std::shared_ptr<PodcastManager> catalogue);
    // A catalogue with no podcast, no episode and no saved positions.
    static std::shared_ptr<PodcastManager> make();

    PodcastManager(const PodcastManager&) = delete;
    PodcastManager& operator=(const PodcastManager&) = delete;

    // --- The catalogue ---

    // Fetches the podcasts feed at `url` and stores what it delivers (storeLoadedPodcasts), on the network
    // session's queue. A failed request calls nothing.
    void loadPodcasts(const std::string& url, std::function<void(bool)> completion);
    // The podcasts feed's completion: a list is stored with its flat list and the completion gets true; nothing
    // (an unchanged or unreadable feed) changes nothing and the completion gets false. After a store the
    // favourites are rebuilt on the main queue, since favourites read from the cloud record before the catalogue
    // arrived had no podcast to show.
    void storeLoadedPodcasts(std::optional<std::vector<Podcast>> podcasts, std::function<void(bool)> completion);
    // The body text of the last podcasts feed read successfully; a fetch skips a body equal to it. Empty at first;
    // read and written only on the shared session's callback queue.
    const std::shared_ptr<LastFeedText>& lastFeedText() const { return lastFeedText_; }
    // The playable podcasts of `source` (of the stored catalogue when absent; empty when there is none either):
    // first the podcasts not flagged as groups, in order, then for each podcast with a member list the
    // flattened members, by the same rule. Nothing is dropped as a duplicate.
    std::vector<Podcast> flattenPodcasts(const std::optional<std::vector<Podcast>>& source = std::nullopt) const;

    // The catalogue as the podcasts feed last delivered it, groups with their members; absent until then.
    std::optional<std::vector<Podcast>> podcasts() const;
    // The playable podcasts of the catalogue (see flattenPodcasts); absent until the first delivery.
    std::optional<std::vector<Podcast>> podcastsUngrouped() const;
    // The first playable podcast with `id`, or nothing (groups are never found).
    std::optional<Podcast> podcast(std::int64_t id) const;

    // The podcast whose pages are shown; missing until one is chosen.
    std::optional<Podcast> currentPodcast() const;
    // Chooses the first playable podcast with `id` (none when there is no such podcast), then posts
    // "PodcastIsSetNotification" on the main queue, found or not.
    void setCurrentPodcast(std::int64_t id);
    // Sets the podcast as given, posting nothing. The episode list of another podcast goes with the change:
    // until the new podcast's list arrives there is none.
    void setCurrentPodcast(std::optional<Podcast> podcast);

    // --- The episode list ---

    // Fetches the current podcast's episodes (the settings feed's episodes address followed by "&id=<id>&items=50")
    // and stores them (storeLoadedPodcastItems) on the network session's queue. Nothing without a stored settings
    // feed, an episodes address or a current podcast.
    void loadPodcastItems();
    // The episodes feed's completion for the podcast with `podcastId`: nothing changes without a list, or when
    // another podcast was chosen since it was asked for (a late answer never shows under the podcast chosen
    // after). Otherwise the list replaces the episode list, and when it is not empty the positions are read back
    // from the record and "setPodcastItem", then "reloadPodcastItems" are posted on the main queue.
    void storeLoadedPodcastItems(std::optional<std::vector<PodcastItem>> items, std::optional<std::int64_t> podcastId);
    // The same for the current podcast.
    void storeLoadedPodcastItems(std::optional<std::vector<PodcastItem>> items);
    // The current podcast's episodes as last delivered; absent until they are delivered, also after another
    // podcast was chosen.
    std::optional<std::vector<PodcastItem>> podcastItems() const;
    // The index in the episode list of the first episode with `id`, or nothing.
    std::optional<std::size_t> indexOfPodcastItem(std::int64_t id) const;

    // The episode chosen for playing; missing until one is chosen. A new episode list, or another podcast,
    // leaves it as it is.
    std::optional<PodcastItem> currentPodcastItem() const;
    // The podcast the chosen episode belongs to: the one whose list it was chosen from. It stays with the
    // episode when another podcast's pages are shown.
    std::optional<Podcast> podcastOfCurrentItem() const;
    // Chooses the first episode of the list with `id` (none when the list holds none).
    void setCurrentPodcastItem(std::int64_t id);
    // Sets the episode as given, as an episode of the current podcast.
    void setCurrentPodcastItem(std::optional<PodcastItem> item);

    // --- Playback positions ---

    // One saved playback position: the episode's id and the position in milliseconds.
    struct PlaybackPosition {
        std::int64_t id = 0;
        double position = 0;
        bool operator==(const PlaybackPosition&) const = default;
    };
    // The saved position of the episode in seconds: the one kept in memory, else, while the setting is on, the one
    // this device keeps, else the one the record holds; 0 when none is saved.
    double playbackPosition(std::int64_t itemId) const;
    // Keeps `position` (milliseconds, fraction kept) for the episode: its earlier entry goes, the new one is
    // appended at the end; while the setting is on this device keeps it as the episode's newest place; then the
    // positions are written to the record (syncPlaybackPositions).
    void savePlaybackPosition(double position, std::int64_t itemId);
    // The saved positions, oldest save first (at most one per episode).
    std::vector<PlaybackPosition> playbackPositions() const;
    // Empties the positions, then, while the setting is on, refills them from the record's "podcastStoppedAt" with
    // the places this device keeps over them (they have met the record's values); while it is off, the places
    // this device keeps are forgotten too.
    void restorePlaybackPositions();
    // While the setting is on, writes every position to the record as one map of the episode id in decimal to
    // whole milliseconds (cut toward zero), over the record's map: positions of the record this map does not name
    // stay. A position that is not a finite number or does not fit a 64-bit number of milliseconds is left out.
    void syncPlaybackPositions();
    // Appends one position per entry whose key is a decimal number, in the map's order; other entries are skipped.
    void setPlaybackPositions(const std::map<std::string, std::int64_t>& record);

private:
    PodcastManager() = default;

    using Podcasts = std::shared_ptr<const std::vector<Podcast>>;
    using Items = std::shared_ptr<const std::vector<PodcastItem>>;
    using Positions = std::shared_ptr<const std::vector<PlaybackPosition>>;

    Podcasts ungroupedSnapshot() const;
    Items itemsSnapshot() const;
    Positions positionsSnapshot() const;

    mutable std::mutex mutex_;
    Podcasts podcasts_;
    Podcasts podcastsUngrouped_;
    std::optional<Podcast> currentPodcast_;
    Items podcastItems_;
    // The podcast podcastItems_ was delivered for (none when it was stored without a current podcast).
    std::optional<std::int64_t> podcastItemsOf_;
    std::optional<PodcastItem> currentPodcastItem_;
    std::optional<Podcast> podcastOfCurrentItem_;
    Positions playbackPositions_ = std::make_shared<const std::vector<PlaybackPosition>>();
    const std::shared_ptr<LastFeedText> lastFeedText_ = std::make_shared<LastFeedText>();
};

}  // namespace vemora
