#pragma once
// The favourites store: the channels and podcasts the listener has marked, in the order of the record's lists.
//
// The list is read from any thread (the screens on the main thread, the usage log on the thread that sends it)
// and changed on the main thread; it sits under a mutex and is handed out as a copy.
//
// Until the record's lists answer (which may take long, while the cloud is out of reach), the favourites are those
// this device knew last: the list the record gave in the last run, with the changes made here since that the record
// has not confirmed. Each group is shown in its list's order, the order the record holds it in.
//
// The store writes its id lists into the cloud user's record through the writer it is made with; the record's
// face (FirebaseManager) hands new values of the lists to the store through FavoritesSync.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/FIRDataKey.h"
#include "feeds/Favorite.h"
#include "platform/foundation/Value.h"

namespace vemora {

class FavoriteManager {
public:
    // The store the composition installed.
    static FavoriteManager& shared();
    // Makes `store` the one shared() returns from now on (tests install a fresh one for each test). Install while
    // nothing else uses the store.
    static void install(std::shared_ptr<FavoriteManager> store);

    // Replaces children of the cloud user's record, as FirebaseManager::updateData does.
    using RecordWriter = std::function<void(FIRDataKey key, const platform::Dictionary& values)>;
    // A store whose save() writes through `writeRecord` (none: nothing is written).
    explicit FavoriteManager(RecordWriter writeRecord = nullptr);
    FavoriteManager(const FavoriteManager&) = delete;
    FavoriteManager& operator=(const FavoriteManager&) = delete;

    // The favourites, each group in the order of its list (currentIds()); absent (not empty) until the first entry
    // is made.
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
    // The first value of a group also writes the changes made before it arrived. Run on the main thread.
    void updateFavorites(FIRDataKey key, const std::string& value);
    // The record's "channels" (or, for any other key, "podcasts") holds a value that is no list text (a number, a
    // map, nothing): no list of favourites. The group keeps the list this device has (in this run the ids it
    // holds, else the kept subscription list of the last run, with the changes held back) as if the record had
    // given it, and writes it back. Run on the main thread.
    void listUnreadable(FIRDataKey key);
    // Marks the id a favourite of the group: the id list, the entry and its topic, the usage record, the
    // record, the reload notifications. Run on the main thread.
    void add(std::int64_t id, FavoriteGroup group);
    // Drops the id from the group: every copy in the id list, the entry, the topic (never the main channel's),
    // the usage record, the kept subscription list (so the record's echo finds nothing left to drop), the
    // record, the reload notifications. Run on the main thread.
    void remove(std::int64_t id, FavoriteGroup group);
    // Writes the id lists (each id once, in the list's order) to the record, channels first. A group whose list has not yet been
    // read from the record is held back: writing it would replace favourites made on other devices or before
    // this start. Its changes are written once its first value has arrived. Every change the record does not
    // hold yet (made before its list was read, or since, while a write of it may still be on its way or lost
    // with the cloud out of reach) is kept in the user defaults ("heldFavorites-" and the list's name) from the
    // moment it is made until a value of the record holds it, so a quit or a crash loses none: the next start
    // merges them into the list it reads and writes the result.
    void save();
    // Adds, silently, the entries the catalogues now know for the favourite ids: a catalogue read after the
    // record's lists makes their entries appear. Queues the reload notifications when any was added. Run on
    // the main thread.
    void rebuildFavorites();
    // The channel catalogue was stored. The main channel becomes a favourite here when the record's channels
    // list arrived while the catalogue did not yet know it (that delivery could not add it, and a new
    // installation's list may not change again for a long time); then rebuildFavorites(). Main thread.
    void catalogueRead();
    // The id texts last written to or received from the record (before the record's list is read in this run,
    // the list it gave in the last run).
    std::vector<std::string> favoriteChannels() const;
    std::vector<std::string> favoritePodcasts() const;
    // The group's ids as this device has them now, each once: the record's list with the changes made here that
    // the record has not confirmed yet (what save() writes once the list has been read).
    std::vector<std::string> currentIds(FavoriteGroup group) const;
    // Adds the ids the group does not hold yet to its list (the favourites migrated from the earlier back end:
    // their entries come with the record's echo) and returns currentIds(). Run on the main thread.
    std::vector<std::string> mergeIds(FavoriteGroup group, const std::vector<std::string>& more);

private:
    // One group's id lists. `ids` is what the record gave last (until its first value of this run, the list it gave
    // in the last run), with the changes made since. The additions and
    // removals made here (any made before the group's first value arrived, since then those that change the
    // list) are also kept aside, so that a value of the record that does not hold them yet is merged with them
    // instead of overwriting them. They are kept until a value confirms them, in memory and in the user defaults.
    struct GroupState {
        std::vector<std::string> ids;
        bool loaded = false;
        std::vector<std::string> heldAdds;
        std::set<std::string> heldRemoves;
    };

    // The decimal id of a record's id text: an optional sign and digits only, within 64 bits.
    static std::optional<std::int64_t> parseId(const std::string& text);
    // The group's lists, with the list the record gave in the last run and the held changes read in on first use.
    // Under mutex_.
    GroupState& state(FavoriteGroup group);
    const GroupState& state(FavoriteGroup group) const;
    // The group's ids as this device has them now, each once, in order (see currentIds()).
    static std::vector<std::string> idsNow(const GroupState& lists);
    // Whether the group's ids as this device has them now hold `id` (see currentIds()). Under mutex_.
    static bool holdsNow(const GroupState& lists, const std::string& id);
    void readLastKnown() const;
    // Writes the group's held changes to the user defaults (the key goes when there are none). Under mutex_.
    void storeHeldChanges(FavoriteGroup group) const;
    // Appends the entry for a known id that is not yet a favourite; unless silent, also its topic and usage
    // record. True when an entry was appended.
    bool addFavorite(const std::string& id, FavoriteGroup group, bool silent);
    void removeFavorite(const std::string& id, FavoriteGroup group);
    void syncFavorites(FavoriteGroup group, const std::vector<std::string>& pieces);
    // Queues "reloadSidebarContent", "reloadFavorites" and "setNowPlayingFavorite" on the main queue.
    static void postFavoriteNotifications();

    const RecordWriter writeRecord_;
    mutable std::mutex mutex_;
    mutable GroupState channels_;
    mutable GroupState podcasts_;
    mutable bool lastKnownRead_ = false;
    std::optional<std::vector<Favorite>> favorites_;
};

}  // namespace vemora
