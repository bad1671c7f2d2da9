/*
 * Keeps the user's favourite channels and podcasts in two forms under one mutex: the id text lists
 * mirrored in the cloud record, and the Favorite entries built from the channel catalogue. Local
 * adds go through add, which appends the id, builds the entry, saves both lists to the cloud
 * record and posts the reload notifications. Incoming cloud values go through updateFavorites,
 * which adds missing entries silently, removes the ones no longer listed and replaces the id list.
 * Topic subscriptions and usage records follow each non-silent add and each removal.
 */
#include "telemetry/FavoriteManager.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>
#include <utility>

#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/FirebaseManager.h"
#include "telemetry/Topic.h"

namespace vemora {

FavoriteManager& FavoriteManager::shared() {
    static FavoriteManager instance;
    return instance;
}

std::optional<std::vector<Favorite>> FavoriteManager::favorites() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers never hold a reference into the guarded list.
    return favorites_;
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

FIRDataKey recordKey(FavoriteGroup group) {
    return group == FavoriteGroup::channel ? FIRDataKey::channels : FIRDataKey::podcasts;
}

std::string joinedIds(const std::vector<std::string>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ',';
        text += ids[i];
    }
    return text;
}

}  // namespace

std::optional<std::int64_t> FavoriteManager::parseId(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The sign is stripped and put back so from_chars, which accepts no plus sign, can read '+42'
    // as 42; '-7' gives -7, while '', '+', '4a' and values outside 64 bits give nothing.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), id);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return id;
}

bool FavoriteManager::hasEntry(std::int64_t id, FavoriteGroup group) const {
    std::lock_guard lock(mutex_);
    if (!favorites_) return false;
    for (const auto& favorite : *favorites_) {
        if (favorite.id == id && favorite.group == group) return true;
    }
    return false;
}

std::vector<std::string> FavoriteManager::favoriteChannels() const {
    std::lock_guard lock(mutex_);
    return favoriteChannels_;
}

std::vector<std::string> FavoriteManager::favoritePodcasts() const {
    std::lock_guard lock(mutex_);
    return favoritePodcasts_;
}

void FavoriteManager::add(std::int64_t id, FavoriteGroup group) {
    const auto text = std::to_string(id);
    {
        // The text goes into the id list even when the entry already exists; save removes the
        // duplicates.
        std::lock_guard lock(mutex_);
        (group == FavoriteGroup::channel ? favoriteChannels_ : favoritePodcasts_).push_back(text);
    }
    // Not silent: a new channel entry also subscribes to its topic and logs a favourite record.
    addFavorite(text, group, false);
    save();
    postFavoriteNotifications();
}

void FavoriteManager::addFavorite(const std::string& idText, FavoriteGroup group, bool silent) {
    const auto id = parseId(idText);
    // An unreadable id or an existing entry ends here, so repeated calls never add an entry twice.
    if (!id || hasEntry(*id, group)) return;
    // Podcast entries need a lookup by id in the podcast catalogue, which it does not offer yet: only channels
    // get entries, topics and usage records here.
    if (group != FavoriteGroup::channel) return;
    const auto channel = ChannelManager::shared().getChannel(*id);
    if (!channel) return;
    Favorite favorite{channel->id, channel->name, channel->logo ? channel->logo->secondary : std::nullopt,
                      FavoriteGroup::channel};
    {
        std::lock_guard lock(mutex_);
        // The first entry turns a missing list into a list.
        if (!favorites_) favorites_.emplace();
        favorites_->push_back(std::move(favorite));
    }
    if (!silent) {
        FirebaseManager::shared().subscribeToTopic(topicName(Topic::channel, idText));
        AmazonLogManager::logChannelFavorite(LogMode::main, *channel, LogAction::favorited);
    }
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
        const auto main = ChannelManager::shared().mainChannel();
        // The main channel's topic stays subscribed even after it leaves the favourites.
        if (!main || main->id != *id) FirebaseManager::shared().unsubscribeFromTopic(topicName(Topic::channel, idText));
        // The unfavourite record needs the channel from the catalogue; an unknown id is removed
        // without a record.
        if (const auto channel = ChannelManager::shared().getChannel(*id)) {
            AmazonLogManager::logChannelFavorite(LogMode::main, *channel, LogAction::unfavorited);
        }
    } else {
        FirebaseManager::shared().unsubscribeFromTopic(topicName(Topic::podcast, idText));
    }
}

void FavoriteManager::save() {
    const auto distinct = [](const std::vector<std::string>& ids) {
        const std::set<std::string> unique(ids.begin(), ids.end());
        // The set sorts as text, so ids 3, 12, 12 save as '12,3'.
        return joinedIds(std::vector<std::string>(unique.begin(), unique.end()));
    };
    std::string channels;
    std::string podcasts;
    {
        std::lock_guard lock(mutex_);
        channels = distinct(favoriteChannels_);
        podcasts = distinct(favoritePodcasts_);
    }
    auto& record = FirebaseManager::shared();
    record.updateData(FIRDataKey::channels, {{std::string(rawValue(FIRDataKey::channels)), platform::Value(channels)}});
    record.updateData(FIRDataKey::podcasts, {{std::string(rawValue(FIRDataKey::podcasts)), platform::Value(podcasts)}});
}

void FavoriteManager::setMainChannelFavoriteIfNeeded() {
    auto& defaults = platform::UserDefaults::standard();
    // The flag is set only after the main channel was added, so a launch without a main channel
    // tries again next time.
    if (defaults.boolForKey(kMainChannelFavoriteIsSet).value_or(false)) return;
    const auto main = ChannelManager::shared().mainChannel();
    if (!main) return;
    add(main->id, FavoriteGroup::channel);
    defaults.set(kMainChannelFavoriteIsSet, platform::Value(true));
    defaults.synchronize();
}

void FavoriteManager::updateFavorites(FIRDataKey key, const std::string& value) {
    const auto group = key == FIRDataKey::channels ? FavoriteGroup::channel : FavoriteGroup::podcast;
    // Any key other than channels is taken as podcasts.
    syncFavorites(group, FirebaseManager::splitPieces(value));
    postFavoriteNotifications();
}

void FavoriteManager::syncFavorites(FavoriteGroup group, const std::vector<std::string>& pieces) {
    std::vector<std::string> ids;
    for (const auto& piece : pieces) {
        // Empty pieces are dropped before anything is compared or stored.
        if (!piece.empty()) ids.push_back(piece);
    }
    for (const auto& id : ids) addFavorite(id, group, true);
    const auto key = recordKey(group);
    if (const auto stored = FirebaseManager::storedSubscriptions(key)) {
        const auto oldIds = FirebaseManager::splitIds(*stored);
        const std::set<std::string> oldSet(oldIds.begin(), oldIds.end());
        const std::set<std::string> newSet(ids.begin(), ids.end());
        for (const auto& id : oldSet) {
            // Example for channels: stored '1,2' and new ids 2 and 3 add 3 silently and remove 1,
            // and that removal does unsubscribe and log.
            if (!newSet.contains(id)) removeFavorite(id, group);
        }
    }
    // Without a stored list nothing is removed; the new list is stored either way, so the next
    // sync compares against it.
    FirebaseManager::storeSubscriptions(key, joinedIds(ids));
    // Replacing the id list keeps the next save from writing back ids the cloud dropped.
    std::lock_guard lock(mutex_);
    (group == FavoriteGroup::channel ? favoriteChannels_ : favoritePodcasts_) = std::move(ids);
}

void FavoriteManager::postFavoriteNotifications() {
    // Posted later on the main queue, so callers on any thread can use it and listeners run on the
    // main thread.
    platform::DispatchQueue::main().async([] {
        for (const char* name : {"reloadSidebarContent", "reloadFavorites", "setNowPlayingFavorite"}) {
            notificationCenter().post(name);
        }
    });
}

}  // namespace vemora
