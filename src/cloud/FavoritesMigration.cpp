/*
 * Carries this installation's favourites over from the earlier back end. The cloud function is
 * called with the record's user id, the keychain's vendor id and the configured channel id. The
 * reply's integer lists for "channels" and "podcasts" are merged on the main queue into
 * FavoriteManager. The merged lists are then written to the record one child at a time.
 * `inFlight_` under `mutex_` keeps one run going at a time, and `endMigration` clears it on every
 * path that reaches the reply.
 */
#include "cloud/FavoritesMigration.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "cloud/CloudUserRecord.h"
#include "cloud/FavoriteManager.h"
#include "cloud/PushTopics.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Keychain.h"

namespace vemora {

namespace {

constexpr const char* kVendorIdItem = "vendorid";
constexpr const char* kHasSyncedItem = "hasSynced";
constexpr const char* kUserDetailsFunction = "userDetails";

// An empty array passes too; it migrates no ids but still rewrites that list.
bool isArrayOfIntegers(const platform::Json& json) {
    return json.is_array() &&
           std::all_of(json.begin(), json.end(), [](const platform::Json& item) { return item.is_number_integer(); });
}

// The same name finds the reply's member and names the record's child to write.
std::string childName(FIRDataKey key) { return std::string(rawValue(key)); }

}  // namespace

FavoritesMigration::FavoritesMigration(CloudUserRecord& record, std::weak_ptr<void> life,
                                       Dependencies dependencies)
    : record_(record), life_(std::move(life)), dependencies_(std::move(dependencies)) {}

// The service is the bundle identifier; the file is the injected one when given, else the default.
std::optional<platform::Keychain> FavoritesMigration::appKeychain() const {
    const auto bundleIdentifier = platform::Bundle::main().bundleIdentifier();
    if (!bundleIdentifier) return std::nullopt;
    if (const auto& file = dependencies_.keychainFile) return platform::Keychain(*bundleIdentifier, *file);
    return platform::Keychain(*bundleIdentifier);
}

platform::FunctionInvoker& FavoritesMigration::functionInvoker() const {
    if (const auto& invoker = dependencies_.functionInvoker) return *invoker;
    return platform::FunctionInvoker::defaultInvoker();
}

std::optional<std::string> FavoritesMigration::getVendorId() const {
    const auto keychain = appKeychain();
    if (!keychain) return std::nullopt;
    return keychain->get(kVendorIdItem);
}

// Only the exact text "true" counts; a missing item or any other text means not yet synced.
bool FavoritesMigration::awsFavoritesSynced() const {
    const auto keychain = appKeychain();
    return keychain && keychain->get(kHasSyncedItem) == "true";
}

void FavoritesMigration::setAwsFavoritesSynced() {
    if (auto keychain = appKeychain()) keychain->set(kHasSyncedItem, "true");
}

void FavoritesMigration::syncAWSFavorites() {
    if (awsFavoritesSynced()) return;
    const auto vendorId = getVendorId();
    if (!vendorId) return;
    const auto lists = record_.favoriteLists();
    // The migrated ids join the lists the record holds: without them read, nothing could be merged.
    if (!lists.uid || !lists.reference || !lists.read) return;
    {
        // Checked and set under one lock, so two calls never both send a request.
        std::lock_guard lock(mutex_);
        if (inFlight_) return;
        inFlight_ = true;
    }
    // Without a configured channel id, 0 is sent.
    const platform::Json request = {{"userId", *lists.uid},
                                    {"deviceId", *vendorId},
                                    {"channelId", Configuration::channelId().value_or(0)}};
    functionInvoker().invoke(kUserDetailsFunction, request,
                             [life = life_, this](std::optional<platform::Error> error,
                                                  std::optional<platform::Json> result) {
                                 // `this` is touched only while the owner's life is still held.
                                 const auto alive = life.lock();
                                 if (!alive) return;
                                 favoritesMigrated(error, result);
                             });
}

void FavoritesMigration::favoritesMigrated(const std::optional<platform::Error>& error,
                                           const std::optional<platform::Json>& result) {
    if (error) Logger::error(*error);
    // No object means nothing to merge: `inFlight_` clears without the flag, so the next call asks
    // again. An error with an object result still goes on.
    if (!result || !result->is_object()) return endMigration(false);
    debugLog(platform::compactJson(*result));

    std::vector<std::pair<FIRDataKey, std::vector<std::string>>> migrated;
    for (const FIRDataKey key : {FIRDataKey::channels, FIRDataKey::podcasts}) {
        const auto member = result->find(childName(key));
        if (member == result->end() || !isArrayOfIntegers(*member)) continue;
        std::vector<std::string> ids;
        // `dump()` of an integer gives its decimal text, e.g. 42 becomes "42", the form the lists
        // hold.
        for (const auto& item : *member) ids.push_back(item.dump());
        migrated.emplace_back(key, std::move(ids));
    }
    // A reply holding neither list counts as done, so the flag is set and it is never asked again.
    if (migrated.empty()) return endMigration(true);
    // The favourites store is changed on the main queue, and writes its lists from there too.
    platform::DispatchQueue::main().async([life = life_, this, migrated = std::move(migrated)] {
        if (life.lock()) writeMigrated(migrated);
    });
}

void FavoritesMigration::writeMigrated(const std::vector<std::pair<FIRDataKey, std::vector<std::string>>>& migrated) {
    // The migrated ids join the favourites as this device has them now (the record's lists with the changes
    // written since, whose echo may not have come back yet), and become part of what the store writes later.
    // They are written through the record like the store's own writes, so that a value the record delivers
    // before they come back does not undo them.
    std::vector<std::pair<FIRDataKey, std::string>> writes;
    for (const auto& [key, ids] : migrated) {
        // Only channels and podcasts reach here, so any other key is the podcast group.
        const auto group = key == FIRDataKey::channels ? FavoriteGroup::channel : FavoriteGroup::podcast;
        // The written text is the whole group as the store now holds it, not just the migrated
        // ids.
        writes.emplace_back(key, PushTopics::joinIds(FavoriteManager::shared().mergeIds(group, ids)));
    }

    // Written one child at a time; the flag waits for every write's acceptance.
    struct Outstanding {
        std::size_t left = 0;
        bool failed = false;
    };
    // Shared so the counters outlive this loop; `left` starts above zero because `migrated` was
    // not empty.
    auto outstanding = std::make_shared<Outstanding>();
    outstanding->left = writes.size();
    auto written = std::make_shared<std::mutex>();
    for (const auto& [key, text] : writes) {
        record_.updateData(
            key, {{childName(key), platform::Value(text)}},
            [life = life_, this, outstanding, written](const std::optional<platform::Error>& writeError) {
                const auto alive = life.lock();
                if (!alive) return;
                if (writeError) Logger::error(*writeError);
                bool last = false;
                bool failed = false;
                {
                    std::lock_guard lock(*written);
                    outstanding->failed = outstanding->failed || writeError.has_value();
                    // Only the last answer ends the migration, and one failure sticks. With two
                    // writes, a failed first leaves 1 and `failed` true; a good second reaches 0,
                    // so `endMigration(false)` runs.
                    last = --outstanding->left == 0;
                    failed = outstanding->failed;
                }
                if (last) endMigration(!failed);
            });
    }
}

void FavoritesMigration::endMigration(bool succeeded) {
    // The flag is written before `inFlight_` clears, so no new run starts on a stale flag.
    if (succeeded) setAwsFavoritesSynced();
    std::lock_guard lock(mutex_);
    inFlight_ = false;
}

}  // namespace vemora
