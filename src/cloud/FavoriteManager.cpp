#include "cloud/FavoriteManager.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "app/Installed.h"
#include "app/Notifications.h"
#include "cloud/PushTopics.h"
#include "cloud/Topic.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/TelemetryInputs.h"

namespace vemora {

FavoriteManager& FavoriteManager::shared() { return *Installed<FavoriteManager>::slot().get(); }

void FavoriteManager::install(std::shared_ptr<FavoriteManager> store) {
    Installed<FavoriteManager>::slot().install(std::move(store));
}

FavoriteManager::FavoriteManager(RecordWriter writeRecord) : writeRecord_(std::move(writeRecord)) {}

std::optional<std::vector<Favorite>> FavoriteManager::favorites() const {
    std::lock_guard lock(mutex_);
    if (!favorites_) return std::nullopt;
    // The entries are made as their ids become known (the list kept from the last run, the catalogues, the record's
    // values, the taps), in no fixed order; each group is shown in the order of its list. An entry whose id no list
    // holds goes last.
    const auto positions = [&](FavoriteGroup group) {
        std::map<std::int64_t, std::size_t> found;
        const auto ids = idsNow(state(group));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (const auto id = parseId(ids[i])) found.emplace(*id, i);
        }
        return found;
    };
    const auto channels = positions(FavoriteGroup::channel);
    const auto podcasts = positions(FavoriteGroup::podcast);
    const auto position = [&](const Favorite& favorite) {
        const auto& found = favorite.group == FavoriteGroup::channel ? channels : podcasts;
        const auto at = found.find(favorite.id);
        return at == found.end() ? found.size() : at->second;
    };
    auto ordered = *favorites_;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Favorite& a, const Favorite& b) { return position(a) < position(b); });
    return ordered;
}

void FavoriteManager::setFavorites(std::optional<std::vector<Favorite>> favorites) {
    std::lock_guard lock(mutex_);
    favorites_ = std::move(favorites);
}

bool FavoriteManager::isFavorite(std::int64_t id, FavoriteGroup group) const {
    std::lock_guard lock(mutex_);
    if (!favorites_) return false;
    return std::any_of(favorites_->begin(), favorites_->end(),
                       [&](const Favorite& favorite) { return favorite.id == id && favorite.group == group; });
}

// --- The cloud record's favourite lists ---

namespace {

constexpr const char* kMainChannelFavoriteIsSet = "mainChannelFavoriteIsSet";
// The changes held back until the record's list is read: "heldFavorites-channels" and "heldFavorites-podcasts",
// each {"add": ids, "remove": ids}, the ids joined with ",".
constexpr const char* kHeldAdds = "add";
constexpr const char* kHeldRemoves = "remove";

std::string heldChangesKey(FavoriteGroup group) {
    return group == FavoriteGroup::channel ? "heldFavorites-channels" : "heldFavorites-podcasts";
}

FIRDataKey recordKey(FavoriteGroup group) {
    return group == FavoriteGroup::channel ? FIRDataKey::channels : FIRDataKey::podcasts;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void sendPodcastRecord(const Podcast& podcast, LogAction action) {
    AmazonLogManager record(LogMode::main);
    record._podcast = podcast;
    record._action = action;
    AmazonLogManager::send(record);
}

}  // namespace

std::optional<std::int64_t> FavoriteManager::parseId(const std::string& text) {
    return platform::decimalInteger(text);
}

FavoriteManager::GroupState& FavoriteManager::state(FavoriteGroup group) {
    readLastKnown();
    return group == FavoriteGroup::channel ? channels_ : podcasts_;
}

const FavoriteManager::GroupState& FavoriteManager::state(FavoriteGroup group) const {
    readLastKnown();
    return group == FavoriteGroup::channel ? channels_ : podcasts_;
}

void FavoriteManager::readLastKnown() const {
    if (lastKnownRead_) return;
    lastKnownRead_ = true;
    auto& defaults = platform::UserDefaults::standard();
    for (const auto group : {FavoriteGroup::channel, FavoriteGroup::podcast}) {
        auto& lists = group == FavoriteGroup::channel ? channels_ : podcasts_;
        // A group whose list was read in this run keeps what it has (a store made after its first value).
        if (lists.loaded) continue;
        // The list the record gave last (kept as the group's subscription list, which the removals made here
        // leave at once): the favourites this device knows until the record answers, which may take long
        // while the cloud is out of reach.
        if (const auto kept = PushTopics::storedSubscriptions(recordKey(group))) {
            for (auto& id : PushTopics::splitIds(*kept)) {
                if (!contains(lists.ids, id)) lists.ids.push_back(id);
            }
        }
        const auto held = defaults.dictionaryForKey(heldChangesKey(group));
        if (!held) continue;
        const auto text = [&](const char* name) {
            const auto value = platform::stringValue(*held, name);
            return value ? PushTopics::splitIds(*value) : std::vector<std::string>{};
        };
        for (auto& id : text(kHeldAdds)) {
            if (!parseId(id)) continue;
            if (!contains(lists.heldAdds, id)) lists.heldAdds.push_back(id);
            if (!contains(lists.ids, id)) lists.ids.push_back(id);
        }
        for (auto& id : text(kHeldRemoves)) {
            if (parseId(id) && !contains(lists.heldAdds, id)) {
                lists.heldRemoves.insert(id);
                std::erase(lists.ids, id);
            }
        }
    }
}

void FavoriteManager::storeHeldChanges(FavoriteGroup group) const {
    const auto& lists = group == FavoriteGroup::channel ? channels_ : podcasts_;
    auto& defaults = platform::UserDefaults::standard();
    const auto key = heldChangesKey(group);
    if (lists.heldAdds.empty() && lists.heldRemoves.empty()) {
        if (!defaults.value(key)) return;
        defaults.remove(key);
    } else {
        const std::vector<std::string> removes(lists.heldRemoves.begin(), lists.heldRemoves.end());
        defaults.set(key, platform::Value(platform::Dictionary{
                              {kHeldAdds, platform::Value(PushTopics::joinIds(lists.heldAdds))},
                              {kHeldRemoves, platform::Value(PushTopics::joinIds(removes))}}));
    }
    // The settings' writer takes it to the disk; a quit or a trip to the background waits for it.
}

std::vector<std::string> FavoriteManager::favoriteChannels() const {
    std::lock_guard lock(mutex_);
    return state(FavoriteGroup::channel).ids;
}

std::vector<std::string> FavoriteManager::favoritePodcasts() const {
    std::lock_guard lock(mutex_);
    return state(FavoriteGroup::podcast).ids;
}

std::vector<std::string> FavoriteManager::mergeIds(FavoriteGroup group, const std::vector<std::string>& more) {
    MAIN_THREAD_ONLY();
    {
        std::lock_guard lock(mutex_);
        auto& lists = state(group);
        for (const auto& id : more) {
            if (!contains(lists.ids, id) && !contains(lists.heldAdds, id)) lists.ids.push_back(id);
        }
    }
    return currentIds(group);
}

bool FavoriteManager::holdsNow(const GroupState& lists, const std::string& id) {
    return (contains(lists.ids, id) || contains(lists.heldAdds, id)) && !lists.heldRemoves.contains(id);
}

std::vector<std::string> FavoriteManager::idsNow(const GroupState& lists) {
    std::vector<std::string> ids;
    for (const auto* list : {&lists.ids, &lists.heldAdds}) {
        for (const auto& id : *list) {
            if (!lists.heldRemoves.contains(id) && !contains(ids, id)) ids.push_back(id);
        }
    }
    return ids;
}

std::vector<std::string> FavoriteManager::currentIds(FavoriteGroup group) const {
    std::lock_guard lock(mutex_);
    return idsNow(state(group));
}

void FavoriteManager::add(std::int64_t id, FavoriteGroup group) {
    MAIN_THREAD_ONLY();
    const auto text = std::to_string(id);
    {
        std::lock_guard lock(mutex_);
        auto& lists = state(group);
        // A change of the list is kept on disk until a value of the record holds it: its write may not get
        // through before the app ends. Before the list is read, any addition may be one.
        const bool changesList = !lists.loaded || !holdsNow(lists, text);
        lists.ids.push_back(text);
        bool heldChanged = false;
        if (changesList) {
            heldChanged = lists.heldRemoves.erase(text) > 0;
            if (!contains(lists.heldAdds, text)) {
                lists.heldAdds.push_back(text);
                heldChanged = true;
            }
        }
        if (heldChanged) storeHeldChanges(group);
    }
    addFavorite(text, group, false);
    save();
    postFavoriteNotifications();
}

void FavoriteManager::remove(std::int64_t id, FavoriteGroup group) {
    MAIN_THREAD_ONLY();
    const auto text = std::to_string(id);
    {
        std::lock_guard lock(mutex_);
        auto& lists = state(group);
        // Kept on disk as an addition is (see add()).
        const bool changesList = !lists.loaded || holdsNow(lists, text);
        std::erase(lists.ids, text);
        bool heldChanged = std::erase(lists.heldAdds, text) > 0;
        if (changesList) heldChanged = lists.heldRemoves.insert(text).second || heldChanged;
        if (heldChanged) storeHeldChanges(group);
    }
    removeFavorite(text, group);
    // The kept list loses the id too: when the record's new value comes back, the id is no longer among the
    // old ones, so it is not unsubscribed and logged a second time.
    const auto key = recordKey(group);
    if (const auto stored = PushTopics::storedSubscriptions(key)) {
        auto pieces = PushTopics::splitIds(*stored);
        if (contains(pieces, text)) {
            std::erase(pieces, text);
            PushTopics::storeSubscriptions(key, PushTopics::joinIds(pieces));
        }
    }
    save();
    postFavoriteNotifications();
}

bool FavoriteManager::addFavorite(const std::string& idText, FavoriteGroup group, bool silent) {
    const auto id = parseId(idText);
    if (!id || isFavorite(*id, group)) return false;
    Favorite favorite;
    std::optional<Channel> channel;
    std::optional<Podcast> podcast;
    if (group == FavoriteGroup::channel) {
        channel = ChannelManager::shared().getChannel(*id);
        if (!channel) return false;
        favorite = Favorite{channel->id, channel->name, channel->logo ? channel->logo->secondary : std::nullopt,
                            FavoriteGroup::channel};
    } else {
        podcast = TelemetryInputs::podcast(*id);
        if (!podcast) return false;
        favorite = Favorite{podcast->id, podcast->title, podcast->imageUrl, FavoriteGroup::podcast};
    }
    {
        std::lock_guard lock(mutex_);
        if (!favorites_) favorites_.emplace();
        favorites_->push_back(std::move(favorite));
    }
    // The entry is in place before the usage record is written, so the record shows the favourite as marked.
    if (!silent) {
        if (channel) {
            PushTopics::subscribeToTopic(topicName(Topic::channel, idText));
            AmazonLogManager::logChannelFavorite(LogMode::main, *channel, LogAction::favorited);
        } else {
            if (PushTopics::isSettingOn(UserSettingIdentifier::NotifyPodcast)) {
                PushTopics::subscribeToTopic(topicName(Topic::podcast, idText));
            }
            sendPodcastRecord(*podcast, LogAction::subscribed);
        }
    }
    return true;
}

void FavoriteManager::removeFavorite(const std::string& idText, FavoriteGroup group) {
    const auto id = parseId(idText);
    if (!id) return;
    {
        std::lock_guard lock(mutex_);
        if (favorites_) {
            std::erase_if(*favorites_, [&](const Favorite& f) { return f.id == *id && f.group == group; });
        }
    }
    if (group == FavoriteGroup::channel) {
        // The main channel's topic is one of the fixed topics: it stays.
        const auto main = ChannelManager::shared().mainChannel();
        if (!main || main->id != *id) PushTopics::unsubscribeFromTopic(topicName(Topic::channel, idText));
        if (const auto channel = ChannelManager::shared().getChannel(*id)) {
            AmazonLogManager::logChannelFavorite(LogMode::main, *channel, LogAction::unfavorited);
        }
    } else {
        PushTopics::unsubscribeFromTopic(topicName(Topic::podcast, idText));
        if (const auto podcast = TelemetryInputs::podcast(*id)) {
            sendPodcastRecord(*podcast, LogAction::unsubscribed);
        }
    }
}

void FavoriteManager::save() {
    // Each id once, in the list's order (the record's, then the changes still waiting for it to confirm them): the
    // order the favourites are shown in, here and at the next start.
    const auto written = [](const GroupState& lists) -> std::optional<std::string> {
        if (!lists.loaded) return std::nullopt;
        return PushTopics::joinIds(idsNow(lists));
    };
    std::optional<std::string> channels;
    std::optional<std::string> podcasts;
    {
        std::lock_guard lock(mutex_);
        channels = written(channels_);
        podcasts = written(podcasts_);
    }
    if (!writeRecord_) return;
    if (channels) {
        writeRecord_(FIRDataKey::channels, {{std::string(rawValue(FIRDataKey::channels)), platform::Value(*channels)}});
    }
    if (podcasts) {
        writeRecord_(FIRDataKey::podcasts, {{std::string(rawValue(FIRDataKey::podcasts)), platform::Value(*podcasts)}});
    }
}

void FavoriteManager::setMainChannelFavoriteIfNeeded() {
    MAIN_THREAD_ONLY();
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.boolForKey(kMainChannelFavoriteIsSet).value_or(false)) return;
    const auto main = ChannelManager::shared().mainChannel();
    if (!main) return;
    // Before the record's channels list has been read, the addition is held back and merged into that list
    // when it arrives (see save()), so it never replaces the favourites kept in the record.
    add(main->id, FavoriteGroup::channel);
    defaults.set(kMainChannelFavoriteIsSet, platform::Value(true));
}

void FavoriteManager::updateFavorites(FIRDataKey key, const std::string& value) {
    MAIN_THREAD_ONLY();
    const auto group = key == FIRDataKey::channels ? FavoriteGroup::channel : FavoriteGroup::podcast;
    syncFavorites(group, PushTopics::splitPieces(value));
    postFavoriteNotifications();
}

void FavoriteManager::listUnreadable(FIRDataKey key) {
    MAIN_THREAD_ONLY();
    const auto group = key == FIRDataKey::channels ? FavoriteGroup::channel : FavoriteGroup::podcast;
    std::optional<std::vector<std::string>> local;
    {
        std::lock_guard lock(mutex_);
        const auto& lists = state(group);
        if (lists.loaded) local = lists.ids;
    }
    if (!local) {
        const auto stored = PushTopics::storedSubscriptions(recordKey(group));
        local = stored ? PushTopics::splitIds(*stored) : std::vector<std::string>{};
    }
    syncFavorites(group, *local);
    save();
    postFavoriteNotifications();
}

void FavoriteManager::syncFavorites(FavoriteGroup group, const std::vector<std::string>& pieces) {
    std::vector<std::string> received;
    for (const auto& piece : pieces) {
        if (!piece.empty()) received.push_back(piece);
    }
    // Changes the record did not hold yet (made before the group's first value arrived, or whose write did not
    // get through, in this run or an earlier one) are kept until a value holds them: an addition stays a
    // favourite and a removal stays removed, and both are written back below. The listener's last choice wins.
    std::vector<std::string> heldAdds;
    std::set<std::string> heldRemoves;
    {
        std::lock_guard lock(mutex_);
        const auto& lists = state(group);
        for (const auto& id : lists.heldAdds) {
            if (!contains(received, id)) heldAdds.push_back(id);
        }
        for (const auto& id : lists.heldRemoves) {
            if (contains(received, id)) heldRemoves.insert(id);
        }
    }
    std::vector<std::string> ids;
    for (const auto& id : received) {
        if (!heldRemoves.contains(id)) ids.push_back(id);
    }

    for (const auto& id : ids) addFavorite(id, group, true);
    for (const auto& id : heldAdds) addFavorite(id, group, true);
    const auto key = recordKey(group);
    if (const auto stored = PushTopics::storedSubscriptions(key)) {
        const auto oldIds = PushTopics::splitIds(*stored);
        const std::set<std::string> oldSet(oldIds.begin(), oldIds.end());
        std::set<std::string> kept(ids.begin(), ids.end());
        kept.insert(heldAdds.begin(), heldAdds.end());
        for (const auto& id : oldSet) {
            if (!kept.contains(id)) removeFavorite(id, group);
        }
    }
    PushTopics::storeSubscriptions(key, PushTopics::joinIds(ids));
    const bool writeBack = !heldAdds.empty() || !heldRemoves.empty();
    {
        std::lock_guard lock(mutex_);
        auto& lists = state(group);
        lists.ids = std::move(ids);
        lists.loaded = true;
        const bool heldChanged = lists.heldAdds != heldAdds || lists.heldRemoves != heldRemoves;
        lists.heldAdds = std::move(heldAdds);
        lists.heldRemoves = std::move(heldRemoves);
        if (heldChanged) storeHeldChanges(group);
    }
    if (writeBack) save();
}

void FavoriteManager::catalogueRead() {
    MAIN_THREAD_ONLY();
    bool channelsDelivered = false;
    {
        std::lock_guard lock(mutex_);
        channelsDelivered = channels_.loaded;
    }
    if (channelsDelivered) setMainChannelFavoriteIfNeeded();
    rebuildFavorites();
}

void FavoriteManager::rebuildFavorites() {
    MAIN_THREAD_ONLY();
    bool added = false;
    for (const auto group : {FavoriteGroup::channel, FavoriteGroup::podcast}) {
        std::vector<std::string> ids;
        {
            std::lock_guard lock(mutex_);
            ids = idsNow(state(group));
        }
        for (const auto& id : ids) added = addFavorite(id, group, true) || added;
    }
    if (added) postFavoriteNotifications();
}

void FavoriteManager::postFavoriteNotifications() {
    queuePosts({postOf<notes::ReloadSidebarContent>(), postOf<notes::ReloadFavorites>(),
                postOf<notes::SetNowPlayingFavorite>()});
}

}  // namespace vemora
