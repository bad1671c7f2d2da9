#pragma once
// The one-time carrying over of this installation's favourites from the earlier back end: the function
// "userDetails" is asked for them and they are added to the record's "channels" and "podcasts" lists, after the
// ids the favourites store holds (the record's lists with this device's changes since). Nothing is asked once done, while a request is in flight, before the sign-in has
// completed or before the record's lists have been read; "hasSynced" is set only once every write made has been
// accepted, so a failed request or write is tried again by the next call.
//
// The invoker's and the database's callbacks hold the owner's `life` and do nothing once it is gone.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/FIRDataKey.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JSONFwd.h"

namespace platform {
class FunctionInvoker;
class Keychain;
}

namespace vemora {

class CloudUserRecord;

class FavoritesMigration {
public:
    // What the migration uses; each one left empty is the app's own.
    struct Dependencies {
        // The file of the keychain with the items "vendorid" and "hasSynced"; none: the default keychain file.
        std::optional<std::filesystem::path> keychainFile;
        // The invoker of the cloud functions; none: the platform's default invoker.
        std::shared_ptr<platform::FunctionInvoker> functionInvoker;
    };

    FavoritesMigration(CloudUserRecord& record, std::weak_ptr<void> life, Dependencies dependencies);
    FavoritesMigration(const FavoritesMigration&) = delete;
    FavoritesMigration& operator=(const FavoritesMigration&) = delete;

    void syncAWSFavorites();
    // The installation's id (the keychain item "vendorid"); none without a bundle identifier or an id.
    std::optional<std::string> getVendorId() const;
    // True when the keychain item "hasSynced" holds "true".
    bool awsFavoritesSynced() const;
    // Writes "true" to the keychain item "hasSynced" (nothing without a bundle identifier).
    void setAwsFavoritesSynced();

private:
    // The completion of the "userDetails" call, on the invoker's queue.
    void favoritesMigrated(const std::optional<platform::Error>& error, const std::optional<platform::Json>& result);
    // On the main queue: merges the migrated ids into the favourites store and writes the merged lists.
    void writeMigrated(const std::vector<std::pair<FIRDataKey, std::vector<std::string>>>& migrated);
    // Ends the migration in flight: sets "hasSynced" when `succeeded`.
    void endMigration(bool succeeded);
    // The app's keychain items (the bundle identifier's service); none without a bundle identifier.
    std::optional<platform::Keychain> appKeychain() const;
    platform::FunctionInvoker& functionInvoker() const;

    CloudUserRecord& record_;
    const std::weak_ptr<void> life_;
    const Dependencies dependencies_;
    std::mutex mutex_;
    // A "userDetails" request or its writes are under way.
    bool inFlight_ = false;
};

}  // namespace vemora
