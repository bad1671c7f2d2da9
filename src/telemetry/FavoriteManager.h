#pragma once
// The favourites store: the channels and podcasts the listener has marked, in the order they were added.
//
// The list is read from any thread (the screens on the main thread, the usage log on the thread that sends it)
// and changed on the main thread; it sits under a mutex and is handed out as a copy.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Favorite.h"
#include "telemetry/FIRDataKey.h"

namespace vemora {

class FavoriteManager {
public:
    // The app's one store, created on first use.
    static FavoriteManager& shared();

    FavoriteManager() = default;
    FavoriteManager(const FavoriteManager&) = delete;
    FavoriteManager& operator=(const FavoriteManager&) = delete;

    // The favourites in the order they were added; absent (not empty) until the first one is added.
    std::optional<std::vector<Favorite>> favorites() const;
    // Replaces the whole list in one step.
    void setFavorites(std::optional<std::vector<Favorite>> favorites);

    // True when the list holds an entry with `id` in `group`; false otherwise, also while the list is absent.
    bool isFavorite(std::int64_t id, FavoriteGroup group) const;

    // The cloud record's favourite lists: the main channel, once per installation ("mainChannelFavoriteIsSet"
    // in the user defaults), when the channel catalogue knows it. Run on the main thread.
    void setMainChannelFavoriteIfNeeded();
    // A new value of the record's "channels" (or, for any other key, "podcasts") text: entries are added
    // silently for new ids the catalogue knows, ids that left the kept subscription list are removed (entry
    // and topic), the kept list and the id list become the new ids, and the reload notifications are queued.
    // Run on the main thread.
    void updateFavorites(FIRDataKey key, const std::string& value);
    // Marks the id a favourite of the group: the id list, the entry and its topic, the record, the reload
    // notifications.
    void add(std::int64_t id, FavoriteGroup group);
    // Writes both id lists (each id once) to the record, channels first.
    void save();
    // The id texts last written to or received from the record.
    std::vector<std::string> favoriteChannels() const;
    std::vector<std::string> favoritePodcasts() const;

private:
    // The decimal id of a record's id text: an optional sign and digits only, within 64 bits.
    static std::optional<std::int64_t> parseId(const std::string& text);
    bool hasEntry(std::int64_t id, FavoriteGroup group) const;
    void addFavorite(const std::string& id, FavoriteGroup group, bool silent);
    void removeFavorite(const std::string& id, FavoriteGroup group);
    void syncFavorites(FavoriteGroup group, const std::vector<std::string>& pieces);
    // Queues "reloadSidebarContent", "reloadFavorites" and "setNowPlayingFavorite" on the main queue.
    static void postFavoriteNotifications();

    std::vector<std::string> favoriteChannels_;
    std::vector<std::string> favoritePodcasts_;
    mutable std::mutex mutex_;
    std::optional<std::vector<Favorite>> favorites_;
};

}  // namespace vemora
