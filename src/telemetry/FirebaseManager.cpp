/*
 * Keeps this installation's cloud user record and its push messaging in step with the app. An
 * anonymous sign-in, retried with a growing wait, leads to one read of users/<uid>, where each
 * missing child gets a default and every child is then watched; the text and maps delivered are
 * cached in data_, and the favourites store and the audience topics are updated from them. Writes
 * made before the record opens are held in pendingWrites_ and sent once it does. Push topics come
 * from the settings and from subscription lists kept in the user defaults. A one-off migration
 * merges favourites from a cloud function into the record's lists. Shared state sits under mutex_,
 * and every callback first checks alive() and does nothing once it has expired.
 */
#include "telemetry/FirebaseManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "app/Notifications.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/FavoriteManager.h"
#include "telemetry/Topic.h"

namespace vemora {

namespace {

// The first wait before a failed sign-in is tried again, and the longest.
constexpr double kFirstSignInRetryDelay = 5.0;
constexpr double kLongestSignInRetryDelay = 300.0;
// How often a waiting sign-in looks at the connection.
constexpr double kSignInCheckInterval = 5.0;

// Keys in the user defaults are this prefix plus the record child's name; they hold the
// comma-joined ids last subscribed to as topics.
const std::string kSubscriptionsPrefix = "subscriptions-";

// A record child is named by the key's raw value, so renaming a raw value moves the data to a new
// child.
std::string childName(FIRDataKey key) { return std::string(rawValue(key)); }

// The default written into a missing child.
platform::Dictionary defaultValues(FIRDataKey key) {
    // The playback positions child is a map, seeded with the single entry "0" → 0; every other
    // child starts as empty text.
    if (key == FIRDataKey::podcastStoppedAt) {
        return {{childName(key), platform::Dictionary{{"0", platform::Value(0)}}}};
    }
    return {{childName(key), platform::Value(std::string())}};
}

// A user setting counts as on only when it exists and holds the Boolean true.
bool isSettingOn(UserSettingIdentifier id) {
    const auto setting = SettingsManager::shared().userSetting(id);
    if (!setting) return false;
    const auto value = setting->value();
    // get_if yields null for any other held type, so a setting stored as text or a number counts
    // as off.
    const auto* on = std::get_if<bool>(&value);
    return on && *on;
}

}  // namespace

// The manager's faces towards the platform: the messaging delegate and the owner of the token-refresh
// registration. Owned by the manager, which lives longer than any delivery to it.
class FirebaseManager::Hooks : public platform::MessagingDelegate {
public:
    explicit Hooks(FirebaseManager& owner) : owner_(owner) {}

    // Only the message's app data is passed on, and it is just logged.
    void didReceiveRemoteMessage(platform::Messaging&, const platform::RemoteMessage& message) override {
        owner_.didReceiveRemoteMessage(message.appData);
    }

    FirebaseManager& owner_;
};

namespace {

// Holds the manager that shared() returns; install() can swap it.
struct InstalledManager {
    std::mutex mutex;
    std::shared_ptr<FirebaseManager> manager;
};

InstalledManager& installedManager() {
    // Never deleted, so the holder stays usable while static objects are torn down at exit.
    static InstalledManager* installed = new InstalledManager;
    return *installed;
}

}  // namespace

FirebaseManager& FirebaseManager::shared() {
    auto& installed = installedManager();
    std::lock_guard lock(installed.mutex);
    // Created lazily under the lock, so two first callers on different threads still share one
    // manager.
    if (!installed.manager) installed.manager = std::make_shared<FirebaseManager>();
    return *installed.manager;
}

// Later shared() calls return this manager; passing null makes the next shared() create a fresh
// one.
void FirebaseManager::install(std::shared_ptr<FirebaseManager> manager) {
    auto& installed = installedManager();
    std::lock_guard lock(installed.mutex);
    installed.manager = std::move(manager);
}

// The hooks keep a reference to this manager, so they must not be handed out beyond its life.
FirebaseManager::FirebaseManager() : hooks_(std::make_shared<Hooks>(*this)) {}

// Drops the token-refresh observer that setup() registered under hooks_.
FirebaseManager::~FirebaseManager() { notificationCenter().removeObserver(hooks_); }

std::shared_ptr<platform::Messaging> FirebaseManager::messaging() const {
    const auto app = platform::CloudApp::defaultApp();
    // Null when no default cloud app is configured; every caller checks for this and skips the
    // messaging step.
    return app ? app->messaging() : nullptr;
}

// --- The record ---

void FirebaseManager::setup() {
    // Configures the default app only when none exists, so a second setup() reuses it.
    if (!platform::CloudApp::defaultApp()) platform::CloudApp::configure();
    const auto app = platform::CloudApp::defaultApp();
    {
        std::lock_guard lock(mutex_);
        // Without a database the root reference stays empty; observeUserRecord then returns early
        // and writes stay pending for good.
        if (app && app->database()) rootReference_ = app->database()->reference();
        auth_ = app ? app->auth() : nullptr;
    }
    if (app && !app->database()) debugLog("The cloud database is not configured; the user record stays closed");
    // Messaging is wired up after the sign-in has started; the two do not depend on each other.
    signIn();

    if (const auto client = messaging()) client->setDelegate(hooks_);
    notificationCenter().setObserver(
        hooks_, [this](const platform::PostedNotification& notification) { tokenRefreshNotification(notification); },
        std::string(platform::kMessagingTokenRefreshNotification));
}

void FirebaseManager::signIn() {
    std::shared_ptr<platform::Auth> auth;
    {
        std::lock_guard lock(mutex_);
        // auth_ is copied out so the sign-in is started without holding mutex_, which the
        // completion handler takes.
        auth = auth_;
    }
    // Without an auth client nothing is tried and no retry is scheduled.
    if (!auth) return;
    auth->signInAnonymously([this, life = alive()](auto user, auto error) {
        if (life.lock()) signInCompleted(user, error);
    });
}

void FirebaseManager::signInCompleted(const std::optional<platform::AuthUser>& user,
                                      const std::optional<platform::Error>& error) {
    if (error) {
        Logger::error(*error, "Error signing in user");
        {
            std::lock_guard lock(mutex_);
            // A delay of 0 marks the first failure after a success, which starts the wait at 5
            // seconds.
            signInRetryDelay_ = signInRetryDelay_ == 0 ? kFirstSignInRetryDelay
                                                       : std::min(signInRetryDelay_ * 2, kLongestSignInRetryDelay);
            signInRetryWaited_ = 0;
            // Each new wait starts uncounted and needs a fresh loss of connection to cut it short.
            sawNoConnection_ = false;
        }
        scheduleSignInCheck();
        return;
    }
    // Neither a user nor an error: nothing more happens and no retry is scheduled.
    if (!user) return;
    debugLogWith("", "\n", "Firebase uid: ", user->uid);
    {
        std::lock_guard lock(mutex_);
        user_ = user;
        // Resetting the delay makes the next failure start again at 5 seconds.
        signInRetryDelay_ = 0;
    }
    // Usage records made before now could not name the user.
    AmazonLogManager::userSignedIn();
    // Opens the record now that the uid is known.
    observeUserRecord();
}

void FirebaseManager::scheduleSignInCheck() {
    // One check per call; signInCheck schedules the next until the sign-in is due.
    platform::DispatchQueue::main().asyncAfter(kSignInCheckInterval, [this, life = alive()] {
        if (life.lock()) signInCheck();
    });
}

// Every few seconds while a sign-in waits to be tried again: it is tried when its wait is over, or at once when
// the connection comes back after being gone.
void FirebaseManager::signInCheck() {
    const bool connected = platform::Reachability::currentStatus() != platform::NetworkStatus::notReachable;
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        signInRetryWaited_ += kSignInCheckInterval;
        if (!connected) sawNoConnection_ = true;
        // Example: with a 20-second delay, checks at 5, 10 and 15 seconds wait, and the one at 20
        // signs in; if the check at 10 saw no connection and the one at 15 sees it back, the
        // sign-in happens at 15.
        due = signInRetryWaited_ >= signInRetryDelay_ || (connected && sawNoConnection_);
    }
    if (due) {
        signIn();
    } else {
        scheduleSignInCheck();
    }
}

std::optional<std::string> FirebaseManager::userId() const {
    std::lock_guard lock(mutex_);
    if (!user_) return std::nullopt;
    return user_->uid;
}

std::optional<platform::AuthUser> FirebaseManager::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void FirebaseManager::observeUserRecord() {
    std::optional<platform::DatabaseReference> reference;
    {
        std::lock_guard lock(mutex_);
        // Returns when there is no database, no user yet, or the record is already open, so the
        // record is opened at most once per manager, even after a later sign-in.
        if (!rootReference_ || !user_ || userReference_) return;
        reference = rootReference_->child("users").child(user_->uid);
        // Set before the read is started, so a second call made while the read is in flight
        // returns early.
        userReference_ = reference;
    }
    // A single read: it only decides which defaults are missing; the child observers deliver the
    // values.
    reference->observeSingleEvent([this, life = alive()](const platform::DataSnapshot& snapshot) {
        if (life.lock()) initialiseRecord(snapshot);
    });
}

void FirebaseManager::initialiseRecord(const platform::DataSnapshot& snapshot) {
    std::optional<platform::DatabaseReference> reference;
    platform::Dictionary pending;
    {
        std::lock_guard lock(mutex_);
        reference = userReference_;
        // Writes kept until now are taken out under the lock and sent below without it.
        pending = std::exchange(pendingWrites_, {});
    }
    if (!reference) return;
    for (const auto key : kAllFIRDataKeys) {
        const auto name = childName(key);
        // A write kept from before the record opened takes the default's place.
        if (const auto kept = pending.find(name); kept != pending.end()) {
            reference->updateChildValues({{name, kept->second}});
            pending.erase(kept);
        } else if (!snapshot.hasChild(name)) {
            // A default is written only when the first read lacked the child, so existing data is
            // never overwritten.
            reference->updateChildValues(defaultValues(key));
        }
        // Every child is observed, whether it was present, defaulted or just written.
        reference->child(name).observe([this, key, life = alive()](const platform::DataSnapshot& delivered) {
            if (life.lock()) dataUpdated(key, delivered);
        });
    }
    // Kept writes to children that no key names still go out in one batch.
    if (!pending.empty()) reference->updateChildValues(pending);
    // Writes made while the defaults went out were kept as well; they follow the defaults, and from now on
    // writes go straight to the record.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (pendingWrites_.empty()) {
                // The record is marked open under the same lock that saw no kept writes, so any
                // later write goes straight to the record and none is left behind in
                // pendingWrites_.
                recordOpen_ = true;
                return;
            }
            pending = std::exchange(pendingWrites_, {});
        }
        reference->updateChildValues(pending);
    }
}

void FirebaseManager::dataUpdated(FIRDataKey observedKey, const platform::DataSnapshot& snapshot) {
    // Runs on every delivery of the channels child, before its value is looked at.
    if (observedKey == FIRDataKey::channels) FavoriteManager::shared().setMainChannelFavoriteIfNeeded();

    // The key is taken from the snapshot's own name, not from the observed key; a name no key
    // matches is ignored.
    const auto key = snapshot.key() ? firDataKey(*snapshot.key()) : std::nullopt;
    if (!key) return;

    std::optional<platform::Value> newValue;
    if (*key == FIRDataKey::podcastStoppedAt) {
        if (snapshot.value().isDictionary()) newValue = snapshot.value();
    } else if (const auto text = snapshot.value().asString()) {
        newValue = snapshot.value();
        switch (*key) {
            case FIRDataKey::channels:
            case FIRDataKey::podcasts:
                // These run before data_ holds the new text, so while they run getText still
                // returns the previous value.
                FavoriteManager::shared().updateFavorites(*key, *text);
                break;
            case FIRDataKey::audiences:
                // The audience pieces may contain empty ones; syncAudienceTopics drops them.
                syncAudienceTopics(splitPieces(*text));
                break;
            default:
                break;
        }
    }

    std::lock_guard lock(mutex_);
    if (newValue) {
        data_[*key] = *newValue;
    } else {
        data_.erase(*key);
    }
}

std::optional<platform::Value> FirebaseManager::getData(FIRDataKey key) const {
    std::optional<platform::Value> value;
    {
        std::lock_guard lock(mutex_);
        const auto found = data_.find(key);
        if (found == data_.end()) return std::nullopt;
        value = found->second;
    }
    // The playback positions count only when every entry converts to an integer map; a map holding
    // any other value reads as absent.
    if (key == FIRDataKey::podcastStoppedAt) {
        const auto* map = value->dictionary();
        if (!map || !platform::asIntDictionary(*map)) return std::nullopt;
        return value;
    }
    if (!value->isString()) return std::nullopt;
    return value;
}

std::optional<std::map<std::string, std::int64_t>> FirebaseManager::getPlaybackPositions() const {
    const auto value = getData(FIRDataKey::podcastStoppedAt);
    if (!value || !value->dictionary()) return std::nullopt;
    return platform::asIntDictionary(*value->dictionary());
}

std::optional<std::string> FirebaseManager::getText(FIRDataKey key) const {
    if (key == FIRDataKey::podcastStoppedAt) return std::nullopt;
    const auto value = getData(key);
    // Absent when the child is missing or held something other than text.
    return value ? value->asString() : std::nullopt;
}

void FirebaseManager::updateData(FIRDataKey key, const platform::Dictionary& values) {
    platform::Dictionary children = values;
    // For playback positions the whole map becomes the child's value, replacing it; for other keys
    // the entries are child names with their values.
    if (key == FIRDataKey::podcastStoppedAt) children = {{childName(key), platform::Value(values)}};

    std::optional<platform::DatabaseReference> reference;
    {
        std::lock_guard lock(mutex_);
        // Before the record opens (or if it never does) the write only joins pendingWrites_.
        if (!recordOpen_) {
            // Kept until the record's first read is in and its defaults are written, so that neither the
            // read nor a default replaces it; a later write of the same child replaces this one.
            for (auto& [name, value] : children) pendingWrites_[name] = value;
            return;
        }
        reference = userReference_;
    }
    // Sent outside the lock.
    reference->updateChildValues(children);
}

// --- Messaging ---

bool FirebaseManager::applicationDidFinishLaunchingWithOptions(platform::Application&,
                                                               const std::optional<platform::Dictionary>&) {
    setup();
    // The desktop shows the app's notifications without asking the listener first: there is no permission
    // to request here.
    return true;
}

void FirebaseManager::applicationDidRegisterForRemoteNotificationsWithDeviceToken(platform::Application&,
                                                                                  const platform::Data& deviceToken) {
    // The device token is always registered as a production token.
    if (const auto client = messaging()) client->setDeviceToken(deviceToken, platform::DeviceTokenType::Production);
    // Connecting after registration also renews every topic subscription.
    connectWithTopicSequence();
}

void FirebaseManager::tokenRefreshNotification(const platform::PostedNotification&) {
    const auto client = messaging();
    if (const auto token = client ? client->token() : std::nullopt) {
        // The new token is written to the record, or kept until the record opens.
        updateData(FIRDataKey::instanceIdToken, {{childName(FIRDataKey::instanceIdToken), platform::Value(*token)}});
    }
    connectWithTopicSequence();
}

// The same as connectWithTopicSequence, under another name.
void FirebaseManager::connectToFcm() { connectWithTopicSequence(); }

void FirebaseManager::connectWithTopicSequence() {
    const auto client = messaging();
    if (!client) return;
    // The topics are asked for whatever the outcome: the client keeps them while it is not connected.
    client->connect([this, life = alive()](const std::optional<platform::Error>&) {
        if (!life.lock()) return;
        subscribeToDefaultTopics();
        subscribeToChannelTopics();
        subscribeToPodcastTopics();
        subscribeToAudienceTopics();
    });
}

// Reconnects and reinstalls the delegate but subscribes to no topics.
void FirebaseManager::reconnectToFCM() {
    const auto client = messaging();
    if (!client) return;
    client->setDelegate(hooks_);
    client->connect([](const std::optional<platform::Error>&) {});
}

void FirebaseManager::applicationDidBecomeActive(platform::Application&) { connectWithTopicSequence(); }

void FirebaseManager::applicationDidEnterBackground(platform::Application&) {
    // Leaves the topic list with the client; becoming active reconnects and subscribes again.
    if (const auto client = messaging()) client->disconnect();
}

void FirebaseManager::didReceiveRemoteMessage(const platform::Dictionary& appData) {
    debugLog("Message received:", platform::Value(appData));
}

// --- Push topics ---

void FirebaseManager::subscribeToTopic(const std::string& topic) {
    // Invalid names are dropped without notice to the caller; topics can be built from record
    // text.
    if (!platform::Messaging::isValidTopicName(topic)) {
        // The name may carry anything a record held: its length is shown, not the name.
        debugLog("subscribe(toTopic:) refused: not a valid topic name of", topic.size(), "bytes");
        return;
    }
    debugLog("subscribe(toTopic:)", topic);
    // Without a messaging client nothing is subscribed, and the name is still logged.
    if (const auto client = messaging()) client->subscribe(topic);
}

void FirebaseManager::unsubscribeFromTopic(const std::string& topic) {
    if (!platform::Messaging::isValidTopicName(topic)) {
        debugLog("unsubscribe(fromTopic:) refused: not a valid topic name of", topic.size(), "bytes");
        return;
    }
    debugLog("unsubscribe(fromTopic:)", topic);
    if (const auto client = messaging()) client->unsubscribe(topic);
}

void FirebaseManager::subscribeToTopics(const std::vector<std::string>& topics) {
    for (const auto& topic : topics) subscribeToTopic(topic);
}

// Only subscribes: a setting turned off does not remove its topic here.
void FirebaseManager::subscribeToDefaultTopics() {
    if (const auto channelId = Configuration::channelId()) {
        subscribeToTopic(topicName(Topic::channel, std::to_string(*channelId)));
    }
    subscribeToTopic(std::string(rawValue(Topic::appIos)));
    subscribeToTopic(std::string(rawValue(Topic::appAllUsers)));
    // A setting counts only if it holds true; see isSettingOn.
    if (isSettingOn(UserSettingIdentifier::NotifyLiveTV)) subscribeToTopic(std::string(rawValue(Topic::liveTv)));
    if (isSettingOn(UserSettingIdentifier::NotifyNewsBreak)) {
        subscribeToTopic(std::string(rawValue(Topic::newsBreak)));
    }
}

void FirebaseManager::subscribeToChannelTopics() {
    // The ids come from the list stored in the user defaults, not from the record's current text.
    subscribeToStoredTopics(FIRDataKey::channels, std::string(rawValue(Topic::channel)));
}

void FirebaseManager::subscribeToAudienceTopics() {
    subscribeToStoredTopics(FIRDataKey::audiences, std::string(rawValue(Topic::audience)));
}

void FirebaseManager::subscribeToPodcastTopics() {
    // With podcast notifications off, nothing is subscribed; any existing podcast topics are kept.
    if (!isSettingOn(UserSettingIdentifier::NotifyPodcast)) return;
    subscribeToStoredTopics(FIRDataKey::podcasts, std::string(rawValue(Topic::podcast)));
}

void FirebaseManager::unsubscribeFromPodcastTopics() {
    const auto stored = storedSubscriptions(FIRDataKey::podcasts);
    if (!stored) return;
    // The stored list is left as it is, so a later subscribe uses the same ids.
    for (const auto& id : splitIds(*stored)) unsubscribeFromTopic(topicName(Topic::podcast, id));
}

void FirebaseManager::subscribeToStoredTopics(FIRDataKey key, const std::string& prefix) {
    const auto stored = storedSubscriptions(key);
    if (!stored) return;
    // Empty pieces are skipped, so "1,,2" yields topics for 1 and 2 only.
    for (const auto& id : splitIds(*stored)) subscribeToTopic(prefix + id);
}

void FirebaseManager::syncAudienceTopics(const std::vector<std::string>& audiences) {
    std::vector<std::string> ids;
    // Empty pieces are dropped before any diffing or storing.
    std::copy_if(audiences.begin(), audiences.end(), std::back_inserter(ids),
                 [](const std::string& id) { return !id.empty(); });
    const auto prefix = Topic::audience;
    const auto stored = storedSubscriptions(FIRDataKey::audiences);
    // No stored list yet: every id is subscribed, including duplicates.
    if (!stored) {
        for (const auto& id : ids) subscribeToTopic(topicName(prefix, id));
    } else {
        const auto oldIds = splitIds(*stored);
        const std::set<std::string> oldSet(oldIds.begin(), oldIds.end());
        const std::set<std::string> newSet(ids.begin(), ids.end());
        // Example: stored "a,b" and new pieces "b,,c" give ids b and c; c is subscribed, a
        // unsubscribed, b left alone, and "b,c" stored.
        for (const auto& id : newSet) {
            if (!oldSet.contains(id)) subscribeToTopic(topicName(prefix, id));
        }
        for (const auto& id : oldSet) {
            if (!newSet.contains(id)) unsubscribeFromTopic(topicName(prefix, id));
        }
    }
    // Stored in the order received, duplicates included; a later diff uses sets, so duplicates
    // make no difference there.
    storeSubscriptions(FIRDataKey::audiences, joinIds(ids));
}

std::optional<std::string> FirebaseManager::storedSubscriptions(FIRDataKey key) {
    return platform::UserDefaults::standard().stringForKey(kSubscriptionsPrefix + childName(key));
}

// An empty vector yields empty text; splitIds then turns that back into no ids.
std::string FirebaseManager::joinIds(const std::vector<std::string>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ',';
        text += ids[i];
    }
    return text;
}

void FirebaseManager::storeSubscriptions(FIRDataKey key, const std::string& value) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kSubscriptionsPrefix + childName(key), platform::Value(value));
    // Flushed at once, so the stored list survives if the app stops right after.
    defaults.synchronize();
}

// Empty pieces are kept: "a,,b," gives "a", "", "b", "", and empty text gives one empty piece.
std::vector<std::string> FirebaseManager::splitPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::vector<std::string> FirebaseManager::splitIds(const std::string& text) {
    auto pieces = splitPieces(text);
    // Example: "a,,b," gives "a" and "b".
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

// --- Favourites from the earlier back end ---

namespace {

constexpr const char* kVendorIdItem = "vendorid";
constexpr const char* kHasSyncedItem = "hasSynced";
constexpr const char* kUserDetailsFunction = "userDetails";

// Overrides used by the testing setters; when unset, the platform defaults are used.
struct MigrationServices {
    std::mutex mutex;
    std::optional<std::filesystem::path> keychainFile;
    std::shared_ptr<platform::FunctionInvoker> invoker;
};

MigrationServices& migrationServices() {
    // Never deleted, like the installed-manager holder.
    static MigrationServices* services = new MigrationServices;
    return *services;
}

// The app's keychain items (the bundle identifier's service); none without a bundle identifier.
std::optional<platform::Keychain> appKeychain() {
    const auto bundleIdentifier = platform::Bundle::main().bundleIdentifier();
    if (!bundleIdentifier) return std::nullopt;
    std::lock_guard lock(migrationServices().mutex);
    // A test file redirects the keychain to that file under the same service.
    if (const auto& file = migrationServices().keychainFile) return platform::Keychain(*bundleIdentifier, *file);
    return platform::Keychain(*bundleIdentifier);
}

platform::FunctionInvoker& functionInvoker() {
    std::lock_guard lock(migrationServices().mutex);
    if (const auto& invoker = migrationServices().invoker) return *invoker;
    return platform::FunctionInvoker::defaultInvoker();
}

bool isArrayOfIntegers(const platform::Json& json) {
    // An empty array passes, and merging it leaves the recorded list unchanged.
    return json.is_array() &&
           std::all_of(json.begin(), json.end(), [](const platform::Json& item) { return item.is_number_integer(); });
}

// The record's ids as they stand, then each migrated id the list does not hold yet, joined with ",".
std::string mergedIds(const std::string& recorded, const platform::Json& migrated) {
    // The recorded ids keep their order and any duplicates; only the migrated ids are checked
    // against them.
    std::vector<std::string> ids = FirebaseManager::splitIds(recorded);
    std::set<std::string> present(ids.begin(), ids.end());
    for (const auto& item : migrated) {
        // An integer dumps as its decimal text: recorded "3,5" and migrated [5,7] give "3,5,7".
        std::string id = item.dump();
        if (present.insert(id).second) ids.push_back(std::move(id));
    }
    return FirebaseManager::joinIds(ids);
}

}  // namespace

void FirebaseManager::setKeychainFileForTesting(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(migrationServices().mutex);
    migrationServices().keychainFile = std::move(file);
}

void FirebaseManager::setFunctionInvokerForTesting(std::shared_ptr<platform::FunctionInvoker> invoker) {
    std::lock_guard lock(migrationServices().mutex);
    migrationServices().invoker = std::move(invoker);
}

std::optional<std::string> FirebaseManager::getVendorId() const {
    const auto keychain = appKeychain();
    if (!keychain) return std::nullopt;
    return keychain->get(kVendorIdItem);
}

bool FirebaseManager::awsFavoritesSynced() const {
    const auto keychain = appKeychain();
    // Only the exact text "true" counts; a missing keychain or item reads as not synced.
    return keychain && keychain->get(kHasSyncedItem) == "true";
}

void FirebaseManager::setAwsFavoritesSynced() {
    if (auto keychain = appKeychain()) keychain->set(kHasSyncedItem, "true");
}

void FirebaseManager::syncAWSFavorites() {
    // Once marked synced, the function is never called again on this installation.
    if (awsFavoritesSynced()) return;
    const auto vendorId = getVendorId();
    if (!vendorId) return;
    std::string uid;
    {
        std::lock_guard lock(mutex_);
        // Only one migration runs at a time; a call while one is in flight returns without effect.
        if (migrationInFlight_ || !user_) return;
        // The migrated ids join the lists the record holds: without them read, nothing could be merged.
        if (!userReference_ || !data_.contains(FIRDataKey::channels) || !data_.contains(FIRDataKey::podcasts)) return;
        migrationInFlight_ = true;
        uid = user_->uid;
    }
    const platform::Json request = {{"userId", uid},
                                    {"deviceId", *vendorId},
                                    {"channelId", Configuration::channelId().value_or(0)}};
    functionInvoker().invoke(kUserDetailsFunction, request,
                             [weak = alive(), this](std::optional<platform::Error> error,
                                                    std::optional<platform::Json> result) {
                                 const auto hooks = weak.lock();
                                 // The manager is gone: the result is dropped.
                                 if (!hooks) return;
                                 favoritesMigrated(error, result);
                             });
}

void FirebaseManager::favoritesMigrated(const std::optional<platform::Error>& error,
                                        const std::optional<platform::Json>& result) {
    // The error is only logged; a usable result is still merged.
    if (error) Logger::error(*error);
    // Without an object the migration ends unmarked, so a later call tries again.
    if (!result || !result->is_object()) return endMigration(false);
    debugLog(platform::compactJson(*result));

    std::vector<std::pair<FIRDataKey, std::string>> writes;
    std::optional<platform::DatabaseReference> reference;
    {
        std::lock_guard lock(mutex_);
        reference = userReference_;
        for (const FIRDataKey key : {FIRDataKey::channels, FIRDataKey::podcasts}) {
            const auto member = result->find(childName(key));
            // A list missing from the result or not made only of integers is skipped; the other is
            // still merged.
            if (member == result->end() || !isArrayOfIntegers(*member)) continue;
            const auto recorded = data_.find(key);
            const std::string* text = recorded == data_.end() ? nullptr : recorded->second.string();
            writes.emplace_back(key, mergedIds(text ? *text : std::string(), *member));
        }
    }
    // Nothing usable to merge counts as done, and the installation is marked synced.
    if (writes.empty()) return endMigration(true);
    // Without a record reference nothing is written and the migration stays unmarked.
    if (!reference) return endMigration(false);

    // Written one child at a time; the flag waits for every write's acceptance.
    struct Outstanding {
        // Counts the writes not yet answered; the last answer ends the migration.
        std::size_t left = 0;
        bool failed = false;
    };
    auto outstanding = std::make_shared<Outstanding>();
    outstanding->left = writes.size();
    // Guards the shared counter, since each write's answer updates it.
    auto written = std::make_shared<std::mutex>();
    for (const auto& [key, text] : writes) {
        // Written straight to the record, not through updateData, and merged from the cache as it
        // stood under the lock.
        reference->updateChildValues(
            {{childName(key), platform::Value(text)}},
            [weak = alive(), this, outstanding, written](const std::optional<platform::Error>& writeError) {
                const auto hooks = weak.lock();
                if (!hooks) return;
                if (writeError) Logger::error(*writeError);
                bool last = false;
                bool failed = false;
                {
                    std::lock_guard lock(*written);
                    outstanding->failed = outstanding->failed || writeError.has_value();
                    last = --outstanding->left == 0;
                    failed = outstanding->failed;
                }
                // One failed write leaves the installation unmarked, so the whole merge is tried
                // again later; re-merging adds no duplicate ids.
                if (last) endMigration(!failed);
            });
    }
}

void FirebaseManager::endMigration(bool succeeded) {
    // Clears the in-flight flag whether or not it succeeded, so a failed migration can be started
    // again.
    if (succeeded) setAwsFavoritesSynced();
    std::lock_guard lock(mutex_);
    migrationInFlight_ = false;
}

}  // namespace vemora
