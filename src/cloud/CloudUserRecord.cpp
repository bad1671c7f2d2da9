#include "cloud/CloudUserRecord.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/DebugLog.h"
#include "platform/cloud/CloudApp.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/Reachability.h"

namespace vemora {

namespace {

// The first wait before a failed sign-in is tried again, and the longest.
constexpr double kFirstSignInRetryDelay = 5.0;
constexpr double kLongestSignInRetryDelay = 300.0;
// How often a waiting sign-in looks at the connection.
constexpr double kSignInCheckInterval = 5.0;

std::string childName(FIRDataKey key) { return std::string(rawValue(key)); }

// The default written into a missing child.
platform::Dictionary defaultValues(FIRDataKey key) {
    if (key == FIRDataKey::podcastStoppedAt) {
        return {{childName(key), platform::Dictionary{{"0", platform::Value(0)}}}};
    }
    return {{childName(key), platform::Value(std::string())}};
}

// The positions map `written` leaves in the record over `held` (the child's value as far as the app knows): the
// positions `held` holds that `written` does not name stay. Entries of `held` that are no whole number are no
// positions and go.
platform::Value positionsOver(const platform::Value* held, const platform::Dictionary& written) {
    platform::Dictionary merged;
    if (const auto* map = held ? held->dictionary() : nullptr) {
        for (const auto& [id, position] : *map) {
            if (position.asInt()) merged.emplace(id, position);
        }
    }
    for (const auto& [id, position] : written) merged.insert_or_assign(id, position);
    return platform::Value(std::move(merged));
}

// The children a write of `key` replaces: the positions map goes under its child's name, the other keys name
// their children themselves.
platform::Dictionary childrenWritten(FIRDataKey key, const platform::Dictionary& values) {
    if (key == FIRDataKey::podcastStoppedAt) return {{childName(key), platform::Value(values)}};
    return values;
}

}  // namespace

CloudUserRecord::CloudUserRecord(std::weak_ptr<void> life, Owner owner)
    : life_(std::move(life)), owner_(std::move(owner)) {}

void CloudUserRecord::start(const std::shared_ptr<platform::CloudApp>& app) {
    {
        std::lock_guard lock(mutex_);
        if (app && app->database()) rootReference_ = app->database()->reference();
        auth_ = app ? app->auth() : nullptr;
    }
    if (app && app->auth()) {
        app->auth()->addUserReplacedObserver([this, life = life_](const platform::AuthUser& user) {
            if (life.lock()) userReplaced(user);
        });
    }
    if (app && !app->database()) debugLog("The cloud database is not configured; the user record stays closed");
    signIn();
}

void CloudUserRecord::signIn() {
    std::shared_ptr<platform::Auth> auth;
    {
        std::lock_guard lock(mutex_);
        auth = auth_;
    }
    if (!auth) return;
    auth->signInAnonymously([this, life = life_](auto user, auto error) {
        if (life.lock()) signInCompleted(user, error);
    });
}

void CloudUserRecord::signInCompleted(const std::optional<platform::AuthUser>& user,
                                      const std::optional<platform::Error>& error) {
    if (error) {
        Logger::error(*error, "Error signing in user");
        {
            std::lock_guard lock(mutex_);
            signInRetryDelay_ = signInRetryDelay_ == 0 ? kFirstSignInRetryDelay
                                                       : std::min(signInRetryDelay_ * 2, kLongestSignInRetryDelay);
            signInRetryWaited_ = 0;
            sawNoConnection_ = false;
        }
        scheduleSignInCheck();
        return;
    }
    if (!user) return;
    debugLogWith("", "\n", "Firebase uid: ", user->uid);
    {
        std::lock_guard lock(mutex_);
        user_ = user;
        signInRetryDelay_ = 0;
    }
    if (owner_.signedIn) owner_.signedIn();
    observeUserRecord();
}

void CloudUserRecord::scheduleSignInCheck() {
    platform::DispatchQueue::main().asyncAfter(kSignInCheckInterval, [this, life = life_] {
        if (life.lock()) signInCheck();
    });
}

// Every few seconds while a sign-in waits to be tried again: it is tried when its wait is over, or at once when
// the connection comes back after being gone.
void CloudUserRecord::signInCheck() {
    const bool connected = platform::Reachability::currentStatus() != platform::NetworkStatus::notReachable;
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        signInRetryWaited_ += kSignInCheckInterval;
        if (!connected) sawNoConnection_ = true;
        due = signInRetryWaited_ >= signInRetryDelay_ || (connected && sawNoConnection_);
    }
    if (due) {
        signIn();
    } else {
        scheduleSignInCheck();
    }
}

std::optional<std::string> CloudUserRecord::userId() const {
    std::lock_guard lock(mutex_);
    if (!user_) return std::nullopt;
    return user_->uid;
}

std::optional<platform::AuthUser> CloudUserRecord::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void CloudUserRecord::observeUserRecord() {
    std::optional<platform::DatabaseReference> reference;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!rootReference_ || !user_ || userReference_) return;
        reference = rootReference_->child("users").child(user_->uid);
        userReference_ = reference;
        generation = generation_;
    }
    reference->observeSingleEvent([this, generation, life = life_](const platform::DataSnapshot& snapshot) {
        if (life.lock() && isCurrent(generation)) initialiseRecord(snapshot, generation);
    });
}

bool CloudUserRecord::isCurrent(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_;
}

void CloudUserRecord::userReplaced(const platform::AuthUser& user) {
    std::optional<platform::DatabaseReference> left;
    {
        std::lock_guard lock(mutex_);
        // Before the first sign-in completes, its completion brings the new user.
        if (!user_) return;
        // The positions known of the old record, and those on their way to it, go to the new one.
        const auto positions = childName(FIRDataKey::podcastStoppedAt);
        const auto pending = pendingWrites_.find(positions);
        const auto carried = positionsOver(
            knownValueLocked(positions),
            pending != pendingWrites_.end() && pending->second.dictionary() ? *pending->second.dictionary()
                                                                           : platform::Dictionary{});
        if (!carried.dictionary()->empty()) pendingWrites_[positions] = carried;
        left = userReference_;
        ++generation_;
        user_ = user;
        userReference_.reset();
        recordOpen_ = false;
        data_.clear();
        delivered_.clear();
        recordValues_.clear();
        ownWrites_.clear();
        passedOver_.clear();
    }
    if (left) {
        for (const auto key : kAllFIRDataKeys) left->child(childName(key)).removeAllObservers();
    }
    debugLogWith("", "\n", "Firebase uid: ", user.uid, " (the cloud no longer knows the user before it)");
    observeUserRecord();
}

void CloudUserRecord::initialiseRecord(const platform::DataSnapshot& snapshot, std::uint64_t generation) {
    std::optional<platform::DatabaseReference> reference;
    platform::Dictionary pending;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        reference = userReference_;
        pending = std::exchange(pendingWrites_, {});
        if (reference) {
            for (const auto key : kAllFIRDataKeys) {
                const auto name = childName(key);
                if (snapshot.hasChild(name)) recordValues_[name] = snapshot.childSnapshot(name).value();
            }
        }
    }
    if (!reference) return;
    for (const auto key : kAllFIRDataKeys) {
        const auto name = childName(key);
        // A write kept from before the record opened takes the default's place; without one, a missing child
        // gets what this device holds for it.
        if (const auto kept = pending.find(name); kept != pending.end()) {
            auto value = kept->second;
            // Positions kept for a record that lacks them all go over every position this device holds.
            if (key == FIRDataKey::podcastStoppedAt && !snapshot.hasChild(name) && value.dictionary()) {
                const auto held = owner_.deviceValue ? owner_.deviceValue(key) : std::nullopt;
                if (held && held->dictionary()) value = positionsOver(&*held, *value.dictionary());
            }
            writeChanged(*reference, generation, {{name, std::move(value)}});
            pending.erase(kept);
        } else if (!snapshot.hasChild(name)) {
            const auto held = owner_.deviceValue ? owner_.deviceValue(key) : std::nullopt;
            writeChanged(*reference, generation, held ? platform::Dictionary{{name, *held}} : defaultValues(key));
        }
        reference->child(name).observe([this, key, generation, life = life_](const platform::DataSnapshot& delivered) {
            if (life.lock() && isCurrent(generation)) valueDelivered(key, delivered);
        });
    }
    if (!pending.empty()) writeChanged(*reference, generation, std::move(pending));
    // Writes made while the defaults went out were kept as well; they follow the defaults, and from now on
    // writes go straight to the record.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) return;
            if (pendingWrites_.empty()) {
                recordOpen_ = true;
                return;
            }
            pending = std::exchange(pendingWrites_, {});
        }
        writeChanged(*reference, generation, std::move(pending));
    }
}

const platform::Value* CloudUserRecord::knownValueLocked(const std::string& name) const {
    if (const auto ours = ownWrites_.find(name); ours != ownWrites_.end()) return &ours->second.value;
    if (const auto held = recordValues_.find(name); held != recordValues_.end()) return &held->second;
    return nullptr;
}

void CloudUserRecord::writeChanged(const platform::DatabaseReference& reference, std::uint64_t generation,
                                   platform::Dictionary children, platform::WriteCompletion completion) {
    bool stale = false;
    {
        std::lock_guard lock(mutex_);
        stale = generation != generation_;
        if (stale) children.clear();
        // The positions the record holds and the write does not name stay.
        const auto positions = children.find(childName(FIRDataKey::podcastStoppedAt));
        if (positions != children.end() && positions->second.dictionary()) {
            positions->second = positionsOver(knownValueLocked(positions->first), *positions->second.dictionary());
        }
        for (auto it = children.begin(); it != children.end();) {
            // The app's own last write to a child decides while it stands; a child the app has not written (or
            // whose write was changed elsewhere since) goes by what the record delivered.
            bool same = false;
            if (const auto ours = ownWrites_.find(it->first); ours != ownWrites_.end()) {
                same = ours->second.value == it->second;
            } else if (const auto held = recordValues_.find(it->first); held != recordValues_.end()) {
                same = held->second == it->second;
            }
            if (same) {
                it = children.erase(it);
            } else {
                ownWrites_[it->first] = OwnWrite{it->second, false};
                ++it;
            }
        }
    }
    if (stale) {
        // The record was left for a new user's: the write goes to the new one or nowhere.
        if (completion) {
            platform::DispatchQueue::main().async([completion] {
                completion(platform::Error{"CloudUserRecord", 2, "the cloud user record was replaced"});
            });
        }
        return;
    }
    if (children.empty()) {
        if (completion) platform::DispatchQueue::main().async([completion] { completion(std::nullopt); });
        return;
    }
    reference.updateChildValues(children, [this, children, completion, generation,
                                           life = life_](const std::optional<platform::Error>& error) {
        if (life.lock() && isCurrent(generation)) writeAnswered(children, error);
        if (completion) completion(error);
    });
}

void CloudUserRecord::writeAnswered(const platform::Dictionary& children, const std::optional<platform::Error>& error) {
    std::vector<std::pair<FIRDataKey, platform::DataSnapshot>> handOn;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, value] : children) {
            const auto ours = ownWrites_.find(name);
            // A later write of the child decides.
            if (ours == ownWrites_.end() || ours->second.value != value) continue;
            if (!error) {
                // The stream delivers only changes: a child that held the written value already when the write
                // landed brings nothing back.
                if (const auto held = recordValues_.find(name); held != recordValues_.end() && held->second == value) {
                    ours->second.cameBack = true;
                }
                continue;
            }
            // A refused write leaves the record as it was: what the app knows of the child is forgotten, so that
            // the next write of it goes out, and the record's value passed over meanwhile is the child's value.
            ownWrites_.erase(ours);
            recordValues_.erase(name);
            if (const auto passed = passedOver_.find(name); passed != passedOver_.end()) {
                handOn.push_back(passed->second);
                passedOver_.erase(passed);
            }
        }
    }
    for (const auto& [key, snapshot] : handOn) {
        if (owner_.valueDelivered) owner_.valueDelivered(key, snapshot);
    }
}

void CloudUserRecord::valueDelivered(FIRDataKey key, const platform::DataSnapshot& delivered) {
    const auto name = childName(key);
    bool older = false;
    {
        std::lock_guard lock(mutex_);
        older = noteDelivered(name, delivered);
        if (older) {
            passedOver_.insert_or_assign(name, std::make_pair(key, delivered));
        } else {
            passedOver_.erase(name);
        }
    }
    if (older) {
        debugLog("Cloud record: a value of " + name + " older than this device's write on its way is passed over");
        return;
    }
    if (owner_.valueDelivered) owner_.valueDelivered(key, delivered);
}

bool CloudUserRecord::noteDelivered(const std::string& name, const platform::DataSnapshot& delivered) {
    if (delivered.exists()) {
        recordValues_[name] = delivered.value();
    } else {
        recordValues_.erase(name);
    }
    // The record's stream brings values in the order the record took them, but apart from the writes: a value
    // other than the app's last write is older than it until the write itself has come back, and a change made
    // elsewhere after that.
    const auto ours = ownWrites_.find(name);
    if (ours == ownWrites_.end()) return false;
    if (delivered.exists() && delivered.value() == ours->second.value) {
        ours->second.cameBack = true;
        return false;
    }
    if (ours->second.cameBack) {
        ownWrites_.erase(ours);
        return false;
    }
    return true;
}

void CloudUserRecord::keep(FIRDataKey key, std::optional<platform::Value> value) {
    std::lock_guard lock(mutex_);
    delivered_.insert(key);
    if (value) {
        data_[key] = std::move(*value);
    } else {
        data_.erase(key);
    }
}

std::optional<platform::Value> CloudUserRecord::getData(FIRDataKey key) const {
    std::optional<platform::Value> value;
    {
        std::lock_guard lock(mutex_);
        const auto found = data_.find(key);
        if (found == data_.end()) return std::nullopt;
        value = found->second;
    }
    if (key == FIRDataKey::podcastStoppedAt) {
        const auto* map = value->dictionary();
        if (!map || !platform::asIntDictionary(*map)) return std::nullopt;
        return value;
    }
    if (!value->isString()) return std::nullopt;
    return value;
}

std::optional<std::map<std::string, std::int64_t>> CloudUserRecord::getPlaybackPositions() const {
    const auto value = getData(FIRDataKey::podcastStoppedAt);
    if (!value || !value->dictionary()) return std::nullopt;
    return platform::asIntDictionary(*value->dictionary());
}

std::optional<std::string> CloudUserRecord::getText(FIRDataKey key) const {
    if (key == FIRDataKey::podcastStoppedAt) return std::nullopt;
    const auto value = getData(key);
    return value ? value->asString() : std::nullopt;
}

void CloudUserRecord::updateData(FIRDataKey key, const platform::Dictionary& values) {
    platform::Dictionary children = childrenWritten(key, values);
    std::optional<platform::DatabaseReference> reference;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!recordOpen_) {
            // Kept until the record's first read is in and its defaults are written, so that neither the
            // read nor a default replaces it; a later write of the same child replaces this one (positions
            // are written over the positions kept).
            for (auto& [name, value] : children) {
                const auto kept = pendingWrites_.find(name);
                if (key == FIRDataKey::podcastStoppedAt && kept != pendingWrites_.end() && value.dictionary()) {
                    kept->second = positionsOver(&kept->second, *value.dictionary());
                } else {
                    pendingWrites_[name] = value;
                }
            }
            return;
        }
        reference = userReference_;
        generation = generation_;
    }
    writeChanged(*reference, generation, std::move(children));
}

void CloudUserRecord::updateData(FIRDataKey key, const platform::Dictionary& values,
                                 platform::WriteCompletion completion) {
    platform::Dictionary children = childrenWritten(key, values);
    std::optional<platform::DatabaseReference> reference;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (recordOpen_) reference = userReference_;
        generation = generation_;
    }
    if (!reference) {
        platform::DispatchQueue::main().async([completion] {
            if (completion) completion(platform::Error{"CloudUserRecord", 1, "the cloud user record is not open yet"});
        });
        return;
    }
    writeChanged(*reference, generation, std::move(children), std::move(completion));
}

CloudUserRecord::FavoriteLists CloudUserRecord::favoriteLists() const {
    const auto keptText = [this](FIRDataKey key) {
        const auto found = data_.find(key);
        const std::string* text = found == data_.end() ? nullptr : found->second.string();
        return text ? *text : std::string();
    };
    std::lock_guard lock(mutex_);
    FavoriteLists lists;
    if (user_) lists.uid = user_->uid;
    lists.reference = userReference_;
    lists.read = delivered_.contains(FIRDataKey::channels) && delivered_.contains(FIRDataKey::podcasts);
    lists.channels = keptText(FIRDataKey::channels);
    lists.podcasts = keptText(FIRDataKey::podcasts);
    return lists;
}

}  // namespace vemora
