#include "cloud/HeldPlaybackPositions.h"

#include <algorithm>

#include "platform/foundation/UserDefaults.h"

namespace vemora {

namespace {

constexpr const char* kHeldKey = "heldPlaybackPositions";
constexpr const char* kId = "id";
constexpr const char* kPosition = "position";

// Leaves the newest kMostHeld entries.
void keepNewest(std::vector<std::pair<std::string, std::int64_t>>& positions) {
    const auto most = HeldPlaybackPositions::kMostHeld;
    if (positions.size() <= most) return;
    positions.erase(positions.begin(), positions.end() - static_cast<std::ptrdiff_t>(most));
}

}  // namespace

void HeldPlaybackPositions::hold(const platform::Dictionary& written,
                                 const std::optional<std::map<std::string, std::int64_t>>& record) {
    std::lock_guard lock(mutex_);
    readLocked();
    bool changed = false;
    for (const auto& entry : written) {
        const auto& id = entry.first;
        const auto position = entry.second.asInt();
        if (!position) continue;
        const auto found = std::find_if(positions_.begin(), positions_.end(),
                                        [&](const auto& held) { return held.first == id; });
        if (found == positions_.end()) {
            // A place the record holds already is not held. (One held for the episode is replaced whatever the
            // record was last seen to hold: that may be older than the write on its way.)
            if (record) {
                const auto there = record->find(id);
                if (there != record->end() && there->second == *position) continue;
            }
        } else {
            // Written again with the place it has: it keeps its turn.
            if (found->second == *position) continue;
            positions_.erase(found);
        }
        positions_.emplace_back(id, *position);
        changed = true;
    }
    keepNewest(positions_);
    if (changed) storeLocked();
}

void HeldPlaybackPositions::recordHolds(const std::map<std::string, std::int64_t>& record) {
    std::lock_guard lock(mutex_);
    readLocked();
    const auto released = std::erase_if(positions_, [&](const auto& entry) {
        const auto there = record.find(entry.first);
        return there != record.end() && there->second == entry.second;
    });
    if (released > 0) storeLocked();
}

std::map<std::string, std::int64_t> HeldPlaybackPositions::held() const {
    std::lock_guard lock(mutex_);
    readLocked();
    return {positions_.begin(), positions_.end()};
}

void HeldPlaybackPositions::clear() {
    std::lock_guard lock(mutex_);
    readLocked();
    if (positions_.empty()) return;
    positions_.clear();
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
        std::erase_if(positions_, [&](const auto& held) { return held.first == *id; });
        positions_.emplace_back(*id, *position);
    }
    keepNewest(positions_);
}

void HeldPlaybackPositions::storeLocked() const {
    auto& defaults = platform::UserDefaults::standard();
    if (positions_.empty()) {
        if (defaults.value(kHeldKey)) defaults.remove(kHeldKey);
        return;
    }
    platform::Array entries;
    entries.reserve(positions_.size());
    for (const auto& [id, position] : positions_) {
        entries.emplace_back(platform::Dictionary{{kId, platform::Value(id)},
                                                  {kPosition, platform::Value(static_cast<long long>(position))}});
    }
    defaults.set(kHeldKey, platform::Value(std::move(entries)));
    // The settings' writer takes it to the disk; a quit or a trip to the background waits for it.
}

}  // namespace vemora
