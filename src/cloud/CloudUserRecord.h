#pragma once
// The installation's record in the cloud database and the anonymous sign-in it hangs on.
//
// The record lives at "users"/<uid>, the uid being the anonymous user this installation signs in as. Once signed
// in, the record is read once, a default is written into each missing child, then every child is watched and its
// latest value kept in memory. Writes made before the record is open (signed out, or signed in while the first
// read is on its way) are kept, the last one per child, and written right after the first read in place of the
// defaults. A child is written only when its value differs from the one the record holds as far as the app knows
// (the app's own last write to the child, else the first read and the delivered values): the same favourites,
// token or positions written again write nothing; a write the database refuses is forgotten, so that the next one goes out.
// The record's stream brings a child's values in the order the record took them, so while the app's own last write
// to a child has not come back, a value of that child other than the written one is older than the write, which
// replaces it: such a value is passed over (kept as the record's, not handed to the owner), and handed on only when
// the write is refused. A failed
// sign-in is tried again after 5 s, doubling up to 5 min, until it succeeds; when the connection was gone
// meanwhile, it is tried as soon as the connection is back.
//
// Nothing this device knows is lost to a record that lacks it: a child missing at the first read gets what the
// device holds for it (the favourites it knows, its messaging token and the playback places it keeps, through the
// owner) in place of the empty default, and a write of the playback positions keeps every position the record
// holds that the write does not name (a write made before the first read keeps those the read finds, or, with no
// positions child at all, those the device holds). When the cloud no longer knows the signed-in user and a new one
// is signed up in its place, the record of the new user is opened the same way, the positions known of the old
// record going with the device.
//
// The owner hears of the completed sign-in and of every delivered value (and keeps the value with keep()); the
// callbacks handed to the cloud clients hold the owner's `life` and do nothing once it is gone. Calls are safe from
// any thread; the cloud clients deliver the sign-in and the record values on the main queue.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "cloud/FIRDataKey.h"
#include "platform/cloud/Auth.h"
#include "platform/cloud/Database.h"
#include "platform/foundation/Value.h"

namespace platform {
class CloudApp;
}

namespace vemora {

class CloudUserRecord {
public:
    struct Owner {
        // The sign-in has completed; the record is opened right after.
        std::function<void()> signedIn;
        // A watched child delivered a value.
        std::function<void(FIRDataKey observedKey, const platform::DataSnapshot& snapshot)> valueDelivered;
        // What this device holds for a child the record lacks, written in place of the default; none: the default.
        std::function<std::optional<platform::Value>(FIRDataKey key)> deviceValue;
    };

    CloudUserRecord(std::weak_ptr<void> life, Owner owner);
    CloudUserRecord(const CloudUserRecord&) = delete;
    CloudUserRecord& operator=(const CloudUserRecord&) = delete;

    // Takes the database root and the sign-in client of `app` (none: both stay missing) and starts the sign-in.
    void start(const std::shared_ptr<platform::CloudApp>& app);

    // The signed-in cloud user's id; absent until the anonymous sign-in has completed.
    std::optional<std::string> userId() const;
    std::optional<platform::AuthUser> user() const;

    // Opens the record of the signed-in user: one read, then the missing defaults and the observers.
    void observeUserRecord();

    // Keeps the child's latest value (none: the child has no usable value); either way the child has delivered.
    void keep(FIRDataKey key, std::optional<platform::Value> value);
    // The child's last value kept, or none; `podcastStoppedAt` only as a map of text to integer, the other keys
    // only as text.
    std::optional<platform::Value> getData(FIRDataKey key) const;
    std::optional<std::map<std::string, std::int64_t>> getPlaybackPositions() const;
    std::optional<std::string> getText(FIRDataKey key) const;

    // Replaces children of the record; before the record is open, the values are kept and written after the first
    // read. For `podcastStoppedAt`, `values` is the positions map itself, written over the positions the record
    // holds (as far as the app knows): those it does not name stay.
    void updateData(FIRDataKey key, const platform::Dictionary& values);
    // Replaces children of the open record and tells `completion`, on the main queue, whether the record took them
    // (no error also when it holds them already, as far as the app knows); before the record is open nothing is
    // written and the completion gets an error.
    void updateData(FIRDataKey key, const platform::Dictionary& values, platform::WriteCompletion completion);

    // What the favourites migration reads of the record, in one look.
    struct FavoriteLists {
        // Absent before the sign-in has completed.
        std::optional<std::string> uid;
        // Absent before the record was opened.
        std::optional<platform::DatabaseReference> reference;
        // Both lists have delivered a value (one of another kind than text reads as an empty list).
        bool read = false;
        // The lists' texts as kept; empty when a list holds none.
        std::string channels;
        std::string podcasts;
    };
    FavoriteLists favoriteLists() const;

private:
    void signIn();
    void signInCompleted(const std::optional<platform::AuthUser>& user, const std::optional<platform::Error>& error);
    void scheduleSignInCheck();
    void signInCheck();
    void initialiseRecord(const platform::DataSnapshot& snapshot, std::uint64_t generation);
    // The cloud no longer knows the signed-in user, and `user` was signed up in its place: the old record is left
    // and the new user's opened.
    void userReplaced(const platform::AuthUser& user);
    // True while the record opened for `generation` is the user's record (no user replaced it since).
    bool isCurrent(std::uint64_t generation) const;
    // Writes `children` to `reference`, the record of `generation`, leaving out those whose value the record
    // already holds; the caller holds no lock. `completion` (when given) hears on the main queue whether the
    // record took them.
    void writeChanged(const platform::DatabaseReference& reference, std::uint64_t generation,
                      platform::Dictionary children, platform::WriteCompletion completion = {});
    // The value of the child `name` as far as the app knows: its own last write that stands, else the value the
    // record delivered. The caller holds the lock.
    const platform::Value* knownValueLocked(const std::string& name) const;
    // A value the record's stream delivered for the watched child `key`: kept as the record's, then handed to the
    // owner unless the app's own write to the child, still on its way, replaces it.
    void valueDelivered(FIRDataKey key, const platform::DataSnapshot& delivered);
    // Keeps a value the record's stream delivered for the child `name`; true when it is older than the app's own
    // last write to the child, which has not come back yet. The caller holds the lock.
    bool noteDelivered(const std::string& name, const platform::DataSnapshot& delivered);
    // The record took or refused the app's write of `children`.
    void writeAnswered(const platform::Dictionary& children, const std::optional<platform::Error>& error);

    const std::weak_ptr<void> life_;
    const Owner owner_;

    mutable std::mutex mutex_;
    std::optional<platform::DatabaseReference> rootReference_;
    std::optional<platform::DatabaseReference> userReference_;
    std::optional<platform::AuthUser> user_;
    std::map<FIRDataKey, platform::Value> data_;
    // The children that have delivered a value, usable or not.
    std::set<FIRDataKey> delivered_;
    // Writes made before the record opened, by child name; the last per child wins.
    platform::Dictionary pendingWrites_;
    // The children's values as the record delivered them (the first read and every delivered value), and the last
    // value the app wrote to each child, with whether the record's stream has brought it back. A child is not
    // written again with the value of the app's last write to it, or, without one, with the value delivered.
    struct OwnWrite {
        platform::Value value;
        bool cameBack = false;
    };
    platform::Dictionary recordValues_;
    std::map<std::string, OwnWrite> ownWrites_;
    // The last value of a child passed over while the app's own write to it was on its way, by child name.
    std::map<std::string, std::pair<FIRDataKey, platform::DataSnapshot>> passedOver_;
    // The first read of the record is in and its defaults are written: writes go straight to it.
    bool recordOpen_ = false;
    // Counts the users' records opened in this run; a callback of an earlier one does nothing.
    std::uint64_t generation_ = 0;
    std::shared_ptr<platform::Auth> auth_;
    double signInRetryDelay_ = 0;
    double signInRetryWaited_ = 0;
    bool sawNoConnection_ = false;
};

}  // namespace vemora
