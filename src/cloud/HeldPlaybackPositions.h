#pragma once
// Playback positions the cloud user record does not hold yet, kept on this device until it does.
//
// A position written to the record ("podcastStoppedAt") may not get there: the cloud may be out of reach for the
// whole run, and a quit loses what the record's client had not sent. So each position the record is not known to
// hold is kept in the user defaults ("heldPlaybackPositions") from the moment it is written until a value of the
// record holds it, as the favourites keep their changes ("heldFavorites-..."): the next start writes them once the
// record opens, and until then they are the episodes' places (this device's place is newer than the record's).
//
// One entry per episode, the last place written winning; at most kMostHeld entries, the oldest going first.
// Stored as an array of {"id": episode id text, "position": whole milliseconds}, oldest first. Read from the user
// defaults on first use. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace vemora {

class HeldPlaybackPositions {
public:
    // The most positions held; a listener pausing more episodes than this without the cloud loses the oldest.
    static constexpr std::size_t kMostHeld = 200;

    // Holds every entry of `written` (episode id text to whole milliseconds) that `record` (the record's positions
    // as far as the app knows; none: not known) does not hold with the same value. Entries that are no whole number
    // are no positions and are left out.
    void hold(const platform::Dictionary& written, const std::optional<std::map<std::string, std::int64_t>>& record);
    // A value of the record arrived: the entries it holds with the same value are no longer held.
    void recordHolds(const std::map<std::string, std::int64_t>& record);
    // The positions held, by episode id text.
    std::map<std::string, std::int64_t> held() const;
    // Forgets every position held.
    void clear();

private:
    // Reads the held positions from the user defaults on first use. Under mutex_.
    void readLocked() const;
    // Writes them back (the key goes when none is held). Under mutex_.
    void storeLocked() const;

    mutable std::mutex mutex_;
    mutable bool read_ = false;
    // Oldest first, one per episode id.
    mutable std::vector<std::pair<std::string, std::int64_t>> positions_;
};

}  // namespace vemora
