#include "cloud/HeldPlaybackPositions.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace vemora {

namespace {

constexpr const char* kHeldKey = "heldPlaybackPositions";
constexpr const char* kId = "id";
constexpr const char* kPosition = "position";
constexpr const char* kConfirmed = "confirmed";

// An episode's id as the record's keys write it: decimal digits, not all zeros (the record's default entry "0" is
// no episode's place).
bool isEpisodeKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           key.find_first_not_of('0') != std::string::npos;
}

// Leaves the kMostHeld most recently recorded places.
template <typename Places>
void keepNewest(Places& places) {
    const auto most = HeldPlaybackPositions::kMostHeld;
    if (places.size() <= most) return;
    places.erase(places.begin(), places.end() - static_cast<std::ptrdiff_t>(most));
}

}  // namespace

void HeldPlaybackPositions::recorded(const std::string& id, std::int64_t milliseconds,
                                     const std::optional<std::map<std::string, std::int64_t>>& record) {
    std::lock_guard lock(mutex_);
    readLocked();
    bool confirmed = false;
    if (record) {
        const auto there = record->find(id);
        confirmed = there != record->end() && there->second == milliseconds;
    }
    const auto found = std::find_if(places_.begin(), places_.end(), [&](const Place& place) { return place.id == id; });
    if (found != places_.end()) {
        // The same place recorded again stays as confirmed as it was.
        if (found->position == milliseconds) confirmed = confirmed || found->confirmed;
        places_.erase(found);
    }
    places_.push_back(Place{id, milliseconds, confirmed});
    keepNewest(places_);
    storeLocked();
}

std::map<std::string, std::int64_t> HeldPlaybackPositions::recordDelivered(
    const std::map<std::string, std::int64_t>& record) {
    std::lock_guard lock(mutex_);
    readLocked();
    std::map<std::string, std::int64_t> give;
    std::vector<Place> kept;
    std::vector<Place> changedElsewhere;
    bool changed = false;
    for (auto place : places_) {
        const auto there = record.find(place.id);
        if (there == record.end()) {
            // The record lost it (or was made anew): it is given again, and is this device's until it is held.
            give.emplace(place.id, place.position);
            changed = changed || place.confirmed;
            place.confirmed = false;
        } else if (there->second == place.position) {
            changed = changed || !place.confirmed;
            place.confirmed = true;
        } else if (place.confirmed) {
            // The record held this place and holds another now: written elsewhere since, so newer.
            place.position = there->second;
            changedElsewhere.push_back(std::move(place));
            changed = true;
            continue;
        } else {
            // Recorded here and not held yet: newer than the record's.
            give.emplace(place.id, place.position);
        }
        kept.push_back(std::move(place));
    }
    kept.insert(kept.end(), std::make_move_iterator(changedElsewhere.begin()),
                std::make_move_iterator(changedElsewhere.end()));
    // The record's places this device never had are older than all it recorded, and kept while there is room.
    std::vector<Place> learnt;
    for (const auto& entry : record) {
        if (kept.size() + learnt.size() >= kMostHeld) break;
        if (!isEpisodeKey(entry.first)) continue;
        if (std::any_of(kept.begin(), kept.end(), [&](const Place& place) { return place.id == entry.first; })) {
            continue;
        }
        learnt.push_back(Place{entry.first, entry.second, true});
    }
    if (!learnt.empty()) {
        kept.insert(kept.begin(), std::make_move_iterator(learnt.begin()), std::make_move_iterator(learnt.end()));
        changed = true;
    }
    places_ = std::move(kept);
    if (changed) storeLocked();
    return give;
}

std::map<std::string, std::int64_t> HeldPlaybackPositions::held() const {
    std::lock_guard lock(mutex_);
    readLocked();
    std::map<std::string, std::int64_t> positions;
    for (const auto& place : places_) positions.emplace(place.id, place.position);
    return positions;
}

std::map<std::string, std::int64_t> HeldPlaybackPositions::unconfirmed() const {
    std::lock_guard lock(mutex_);
    readLocked();
    std::map<std::string, std::int64_t> positions;
    for (const auto& place : places_) {
        if (!place.confirmed) positions.emplace(place.id, place.position);
    }
    return positions;
}

void HeldPlaybackPositions::clear() {
    std::lock_guard lock(mutex_);
    readLocked();
    if (places_.empty()) return;
    places_.clear();
    storeLocked();
}

void HeldPlaybackPositions::readLocked() const {
    if (read_) return;
    read_ = true;
    const auto stored = platform::UserDefaults::standard().arrayForKey(kHeldKey);
    if (!stored) return;
    for (const auto& entry : *stored) {
        const auto* fields = entry.dictionary();
        if (!fields) continue;
        const auto id = platform::stringValue(*fields, kId);
        const auto position = platform::intValue(*fields, kPosition);
        if (!id || !position) continue;
        std::erase_if(places_, [&](const Place& place) { return place.id == *id; });
        places_.push_back(Place{*id, *position, platform::boolValue(*fields, kConfirmed).value_or(false)});
    }
    keepNewest(places_);
}

void HeldPlaybackPositions::storeLocked() const {
    auto& defaults = platform::UserDefaults::standard();
    if (places_.empty()) {
        if (defaults.value(kHeldKey)) defaults.remove(kHeldKey);
        return;
    }
    platform::Array entries;
    entries.reserve(places_.size());
    for (const auto& place : places_) {
        platform::Dictionary fields{{kId, platform::Value(place.id)},
                                    {kPosition, platform::Value(static_cast<long long>(place.position))}};
        if (place.confirmed) fields.emplace(kConfirmed, platform::Value(true));
        entries.emplace_back(std::move(fields));
    }
    defaults.set(kHeldKey, platform::Value(std::move(entries)));
    // The settings' writer takes it to the disk; a quit or a trip to the background waits for it.
}

}  // namespace vemora
