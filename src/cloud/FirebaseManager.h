#pragma once
// The installation's cloud user record and its push messaging: the one service of the app facing the cloud
// clients (platform/cloud), and the face the rest of the app calls.
//
// Its work is done in five places: the record and the anonymous sign-in (CloudUserRecord), the push topics
// (PushTopics), the record's favourites lists and the favourites store (FavoritesSync), the playback places
// this device keeps beside the record's (HeldPlaybackPositions), and the one-time migration of the earlier back end's
// favourites (FavoritesMigration). The messaging connection is kept here: at
// launch the manager sets up the record and becomes the messaging delegate; every completed messaging connection
// subscribes the fixed topics and the channel, podcast and audience topics of the subscription lists kept in the
// user defaults. New favourites lists go to the favourites store, new audiences to the audience topics.
//
// Calls are safe from any thread; the cloud clients deliver the sign-in, the record values and the connect
// completions on the main queue.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/FIRDataKey.h"
#include "platform/cloud/Auth.h"
#include "platform/cloud/Database.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace platform {
class Application;
class FunctionInvoker;
class Messaging;
}  // namespace platform

namespace vemora {

class CloudUserRecord;
class FavoritesMigration;
class HeldPlaybackPositions;

class FirebaseManager {
public:
    // What the manager uses; each one left empty is the app's own.
    struct Dependencies {
        // The file of the keychain with the installation's items ("vendorid", "hasSynced"); none: the default
        // keychain file.
        std::optional<std::filesystem::path> keychainFile;
        // The invoker of the cloud functions; none: the platform's default invoker.
        std::shared_ptr<platform::FunctionInvoker> functionInvoker;
    };

    // The manager the composition installed.
    static FirebaseManager& shared();
    // Makes `manager` the one shared() returns from now on. Install while nothing else uses the manager.
    static void install(std::shared_ptr<FirebaseManager> manager);

    // Tests make managers of their own; the app uses shared().
    explicit FirebaseManager(Dependencies dependencies = {});
    ~FirebaseManager();
    FirebaseManager(const FirebaseManager&) = delete;
    FirebaseManager& operator=(const FirebaseManager&) = delete;

    // --- The record ---

    // Configures the cloud clients from the main bundle unless the program has configured them already,
    // takes the database root, starts the anonymous sign-in, becomes the messaging delegate and watches the
    // messaging token. Once per launch. The places recorded in an earlier run that the record was not seen to
    // hold are written once the record opens.
    void setup();

    // The signed-in cloud user's id; absent until the anonymous sign-in has completed. Safe from any thread.
    std::optional<std::string> userId() const;
    // The same id under its established name.
    // Nothing in the app calls this today; kept as the manager's operation.
    std::optional<std::string> getUserId() const { return userId(); }
    // The signed-in user; absent until the sign-in has completed.
    // Nothing in the app calls this today; kept as the manager's operation.
    std::optional<platform::AuthUser> user() const;

    // Opens the record of the signed-in user: one read, then the missing defaults and the observers. Run by
    // the sign-in completion.
    // Nothing in the app calls this today: the sign-in completion opens the record through CloudUserRecord.
    void observeUserRecord();

    // The child's last value received, or none. `podcastStoppedAt` gives a map of text to integer (none when
    // any entry is of another kind); the other keys give text.
    std::optional<platform::Value> getData(FIRDataKey key) const;
    // The positions map of `podcastStoppedAt`, or the text of another key; none as getData() gives none.
    std::optional<std::map<std::string, std::int64_t>> getPlaybackPositions() const;
    std::optional<std::string> getText(FIRDataKey key) const;

    // Replaces children of the record. For `podcastStoppedAt`, `values` is the positions map itself, written
    // over the positions the record holds (those it does not name stay); for the other keys `values` names its
    // children ({"channels": "3,7"}). Before the record is open, the values are kept and written after the first
    // read.
    void updateData(FIRDataKey key, const platform::Dictionary& values);

    // The listener left the episode at `milliseconds`: while the remember-position setting is on, this device
    // keeps it as the episode's newest place (HeldPlaybackPositions), so that neither a record out of reach nor a
    // record made anew loses it. The caller writes it to the record as well.
    void playbackPositionRecorded(std::int64_t itemId, std::int64_t milliseconds);
    // The playback places this device keeps (episode id text to whole milliseconds): those recorded here, newer
    // than the record's until it is seen to hold them, and those the record brought. setup() writes those the
    // record was not seen to hold to it again, a record made anew gets them all, and every value of the record
    // merges with them; while the remember-position setting is off nothing is kept and setup() forgets them.
    std::map<std::string, std::int64_t> heldPlaybackPositions() const;
    // Forgets the kept places (the remember-position setting is off).
    void forgetHeldPlaybackPositions();

    // The value handler of one observed child.
    void dataUpdated(FIRDataKey observedKey, const platform::DataSnapshot& snapshot);

    // --- Messaging ---

    // The launch forward: setup(), then the notification permission. Returns true.
    bool applicationDidFinishLaunchingWithOptions(platform::Application& application,
                                                  const std::optional<platform::Dictionary>& launchOptions);
    // Hands the device token over as a production token, then connects with the topic sequence.
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(platform::Application& application,
                                                                     const platform::Data& deviceToken);
    // The messaging token changed: writes it into the record when there is one, then connects.
    void tokenRefreshNotification(const platform::PostedNotification& notification);
    // Connects; when the request completes, whatever its outcome, subscribes the topics.
    void connectToFcm();
    // Becomes the messaging delegate again and connects, subscribing nothing.
    void reconnectToFCM();
    // Nothing in the app calls these two today (the application delegate does not forward them).
    void applicationDidBecomeActive(platform::Application& application);
    void applicationDidEnterBackground(platform::Application& application);
    // A message through the messaging client's own channel: printed.
    void didReceiveRemoteMessage(const platform::Dictionary& appData);

    // --- Push topics ---

    void subscribeToTopic(const std::string& topic);
    void unsubscribeFromTopic(const std::string& topic);
    // Nothing in the app calls this today (the topic sequence runs through PushTopics).
    void subscribeToTopics(const std::vector<std::string>& topics);
    // Nothing in the app calls these three today (the topic sequence runs through PushTopics).
    void subscribeToDefaultTopics();
    void subscribeToChannelTopics();
    void subscribeToAudienceTopics();
    void subscribeToPodcastTopics();
    void unsubscribeFromPodcastTopics();
    // Nothing in the app calls this today (the topic sequence runs through PushTopics).
    void subscribeToStoredTopics(FIRDataKey key, const std::string& prefix);
    // The update rule for the audiences: the record's "audiences" text cut at every ",".
    void syncAudienceTopics(const std::vector<std::string>& audiences);

    // The subscription list kept for a record child ("subscriptions-" + its name); none when never written.
    static std::optional<std::string> storedSubscriptions(FIRDataKey key);
    static void storeSubscriptions(FIRDataKey key, const std::string& value);
    // The ids of a list text: cut at every ",", empty pieces dropped, order and repeats kept.
    static std::vector<std::string> splitIds(const std::string& text);
    // Cut at every ",", empty pieces kept.
    static std::vector<std::string> splitPieces(const std::string& text);

    // --- Favourites from the earlier back end ---

    // Carries this installation's favourites over from the earlier back end once: asks the function
    // "userDetails" for them and adds them to the record's "channels" and "podcasts" lists, after the ids the
    // record already holds. Asked for when both lists have first arrived in a run, and again by every start-up
    // sequence that presents the loaded content. Does nothing once done, while a request is in flight, before the sign-in has
    // completed or before the record's lists have been read; "hasSynced" is set only once every write it
    // made has been accepted, so a failed request or write is tried again by the next call.
    void syncAWSFavorites();
    // The installation's id (the keychain item "vendorid"); none without a bundle identifier or an id.
    // Nothing in the app calls this today (the migration reads its own); kept as the manager's operation.
    std::optional<std::string> getVendorId() const;
    // True when the keychain item "hasSynced" holds "true".
    bool awsFavoritesSynced() const;
    // Writes "true" to the keychain item "hasSynced" (nothing without a bundle identifier).
    // Nothing in the app calls this today (the migration sets its own); kept as the manager's operation.
    void setAwsFavoritesSynced();

private:
    class Hooks;

    void connectWithTopicSequence();
    std::shared_ptr<platform::Messaging> messaging() const;

    // Owned here, handed out weakly: the messaging delegate, the token-refresh observer, and the life the record's
    // and the migration's callbacks hold.
    std::shared_ptr<Hooks> hooks_;
    std::unique_ptr<CloudUserRecord> record_;
    std::unique_ptr<HeldPlaybackPositions> heldPositions_;
    std::unique_ptr<FavoritesMigration> migration_;
    // The migration was asked for when the record's favourites lists first arrived (main queue only).
    bool migrationStarted_ = false;
};

}  // namespace vemora
