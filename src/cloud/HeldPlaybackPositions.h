#pragma once
// The playback positions this device keeps of its own, beside the cloud user record's ("podcastStoppedAt").
//
// The record may be out of reach for a whole run, a quit loses what its client had not sent, and a cloud that no
// longer knows the listener starts a new record without them. So every place the listener records is kept in the
// user defaults ("heldPlaybackPositions"), and so is every place a value of the record brings: until the record
// is seen to hold a place the listener recorded, that place is newer than the record's for its episode; once the
// record has held it, a later other value of the record for the episode (written elsewhere since) is newer and
// replaces it. A place the record lacks is given to it again (a record made anew gets them all). So the place of
// an episode never goes back because the record could not be read.
//
// One entry per episode; at most kMostHeld, the least recently recorded going first (places learnt from the record
// and never recorded on this device count as older than every place recorded here). Stored as an array of
// {"id": episode id text, "position": whole milliseconds}, least recently recorded first, an entry the record has
// held carrying "confirmed": true (an entry without it is one the record has not been seen to hold, as in the
// earlier form of the key, which held only those). Read from the user defaults on first use. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vemora {

class HeldPlaybackPositions {
public:
    // The most positions kept.
    static constexpr std::size_t kMostHeld = 200;

    // The listener recorded `milliseconds` for the episode `id`: it is the episode's newest place. `record` is the
    // record's positions as far as the app knows (none: not known); a place the record holds already is confirmed.
    void recorded(const std::string& id, std::int64_t milliseconds,
                  const std::optional<std::map<std::string, std::int64_t>>& record);
    // A value of the record arrived. The places it holds as kept here are confirmed; a confirmed place it holds
    // otherwise takes the record's value; a place it does not know is kept as the oldest. Returns the places the
    // record should be given: those recorded here that it does not hold, and those it lacks.
    std::map<std::string, std::int64_t> recordDelivered(const std::map<std::string, std::int64_t>& record);
    // Every place kept, by episode id text.
    std::map<std::string, std::int64_t> held() const;
    // The places recorded here that the record has not been seen to hold.
    std::map<std::string, std::int64_t> unconfirmed() const;
    // Forgets every place.
    void clear();

private:
    struct Place {
        std::string id;
        std::int64_t position = 0;
        // A value of the record held this place.
        bool confirmed = false;
    };

    // Reads the places from the user defaults on first use. Under mutex_.
    void readLocked() const;
    // Writes them back (the key goes when none is kept). Under mutex_.
    void storeLocked() const;

    mutable std::mutex mutex_;
    mutable bool read_ = false;
    // Least recently recorded first, one per episode id.
    mutable std::vector<Place> places_;
};

}  // namespace vemora
