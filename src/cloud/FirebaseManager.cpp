#include "cloud/FirebaseManager.h"

#include <cstdint>
#include <map>
#include <utility>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "cloud/CloudUserRecord.h"
#include "cloud/FavoritesMigration.h"
#include "cloud/FavoritesSync.h"
#include "cloud/HeldPlaybackPositions.h"
#include "cloud/PushTopics.h"
#include "feeds/UserSetting.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/MainThreadChecker.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

namespace {

bool remembersPositions() { return PushTopics::isSettingOn(UserSettingIdentifier::RememberPlaybackPosition); }

// Positions as the record's "podcastStoppedAt" map holds them.
platform::Dictionary positionsMap(const std::map<std::string, std::int64_t>& positions) {
    platform::Dictionary map;
    for (const auto& [id, position] : positions) map.emplace(id, platform::Value(static_cast<long long>(position)));
    return map;
}

}  // namespace

// The manager's faces towards the platform: the messaging delegate and the owner of the token-refresh
// registration. Owned by the manager, which lives longer than any delivery to it.
class FirebaseManager::Hooks : public platform::MessagingDelegate {
public:
    explicit Hooks(FirebaseManager& owner) : owner_(owner) {}

    void didReceiveRemoteMessage(platform::Messaging&, const platform::RemoteMessage& message) override {
        owner_.didReceiveRemoteMessage(message.appData);
    }

    FirebaseManager& owner_;
};

FirebaseManager& FirebaseManager::shared() { return *Installed<FirebaseManager>::slot().get(); }

void FirebaseManager::install(std::shared_ptr<FirebaseManager> manager) {
    Installed<FirebaseManager>::slot().install(std::move(manager));
}

FirebaseManager::FirebaseManager(Dependencies dependencies)
    : hooks_(std::make_shared<Hooks>(*this)), heldPositions_(std::make_unique<HeldPlaybackPositions>()) {
    CloudUserRecord::Owner owner;
    // Usage records made before the sign-in could not name the user.
    owner.signedIn = [] { AmazonLogManager::userSignedIn(); };
    owner.valueDelivered = [this](FIRDataKey observedKey, const platform::DataSnapshot& snapshot) {
        dataUpdated(observedKey, snapshot);
    };
    // A record made for a new user takes the favourites this device knows, not empty lists that would clear them,
    // and the messaging token the app holds, not an empty one that would stop the messages to this installation.
    owner.deviceValue = [this](FIRDataKey key) -> std::optional<platform::Value> {
        if (key == FIRDataKey::instanceIdToken) {
            const auto client = messaging();
            const auto token = client ? client->token() : std::nullopt;
            if (!token) return std::nullopt;
            return platform::Value(*token);
        }
        if (key == FIRDataKey::podcastStoppedAt) {
            // Every place this device keeps, in place of a default entry that is no episode's place.
            if (!remembersPositions()) return std::nullopt;
            auto places = positionsMap(heldPositions_->held());
            if (places.empty()) return std::nullopt;
            return platform::Value(std::move(places));
        }
        const auto list = FavoritesSync::listForRecordLackingIt(key);
        if (!list) return std::nullopt;
        return platform::Value(*list);
    };
    record_ = std::make_unique<CloudUserRecord>(hooks_, std::move(owner));
    migration_ = std::make_unique<FavoritesMigration>(
        *record_, hooks_,
        FavoritesMigration::Dependencies{std::move(dependencies.keychainFile), std::move(dependencies.functionInvoker)});
}

FirebaseManager::~FirebaseManager() { notificationCenter().removeObserver(hooks_); }

std::shared_ptr<platform::Messaging> FirebaseManager::messaging() const {
    const auto app = platform::CloudApp::defaultApp();
    return app ? app->messaging() : nullptr;
}

// --- The record ---

void FirebaseManager::setup() {
    // Places recorded in an earlier run that the record was not seen to hold go with the first write after its
    // first read (over the positions it holds then); with the remember-position setting off nothing is written,
    // nor kept.
    if (remembersPositions()) {
        const auto unconfirmed = positionsMap(heldPositions_->unconfirmed());
        if (!unconfirmed.empty()) record_->updateData(FIRDataKey::podcastStoppedAt, unconfirmed);
    } else {
        heldPositions_->clear();
    }
    if (!platform::CloudApp::defaultApp()) platform::CloudApp::configure();
    record_->start(platform::CloudApp::defaultApp());

    if (const auto client = messaging()) client->setDelegate(hooks_);
    registerNotifications({Notification::of<notes::MessagingTokenRefresh>(
                              [this](const platform::PostedNotification& posted) { tokenRefreshNotification(posted); })},
                          hooks_);
}

std::optional<std::string> FirebaseManager::userId() const { return record_->userId(); }

std::optional<platform::AuthUser> FirebaseManager::user() const { return record_->user(); }

void FirebaseManager::observeUserRecord() { record_->observeUserRecord(); }

void FirebaseManager::dataUpdated(FIRDataKey observedKey, const platform::DataSnapshot& snapshot) {
    MAIN_THREAD_ONLY();
    FavoritesSync::childDelivered(observedKey);

    const auto key = snapshot.key() ? firDataKey(*snapshot.key()) : std::nullopt;
    if (!key) return;

    std::optional<platform::Value> newValue;
    if (*key == FIRDataKey::podcastStoppedAt) {
        const auto* positions = snapshot.value().dictionary();
        if (positions) newValue = snapshot.value();
        // The places this device keeps meet the record's (a record without the child holds none): the record gets
        // those it lacks and those recorded here that it does not hold yet.
        if ((positions || !snapshot.exists()) && remembersPositions()) {
            std::map<std::string, std::int64_t> holds;
            if (positions) {
                for (const auto& [id, position] : *positions) {
                    if (const auto milliseconds = position.asInt()) holds.emplace(id, *milliseconds);
                }
            }
            const auto give = positionsMap(heldPositions_->recordDelivered(holds));
            if (!give.empty()) record_->updateData(FIRDataKey::podcastStoppedAt, give);
        }
    } else if (const auto text = snapshot.value().asString()) {
        newValue = snapshot.value();
        if (*key == FIRDataKey::audiences) {
            syncAudienceTopics(splitPieces(*text));
        } else {
            FavoritesSync::listDelivered(*key, *text);
        }
    } else if (*key == FIRDataKey::channels || *key == FIRDataKey::podcasts) {
        // A favourites list of another kind than text (a number, a map, a deleted child) is no list of
        // favourites: the favourites keep the list this device has and write it back.
        FavoritesSync::listUnreadable(*key);
    }
    record_->keep(*key, std::move(newValue));

    // The earlier back end's favourites join the record's lists once both have arrived in this run.
    if ((*key == FIRDataKey::channels || *key == FIRDataKey::podcasts) && !migrationStarted_ &&
        record_->favoriteLists().read) {
        migrationStarted_ = true;
        syncAWSFavorites();
    }
}

std::optional<platform::Value> FirebaseManager::getData(FIRDataKey key) const { return record_->getData(key); }

std::optional<std::map<std::string, std::int64_t>> FirebaseManager::getPlaybackPositions() const {
    return record_->getPlaybackPositions();
}

std::optional<std::string> FirebaseManager::getText(FIRDataKey key) const { return record_->getText(key); }

void FirebaseManager::updateData(FIRDataKey key, const platform::Dictionary& values) { record_->updateData(key, values); }

void FirebaseManager::playbackPositionRecorded(std::int64_t itemId, std::int64_t milliseconds) {
    if (!remembersPositions()) return;
    heldPositions_->recorded(std::to_string(itemId), milliseconds, record_->getPlaybackPositions());
}

std::map<std::string, std::int64_t> FirebaseManager::heldPlaybackPositions() const { return heldPositions_->held(); }

void FirebaseManager::forgetHeldPlaybackPositions() { heldPositions_->clear(); }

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
    if (const auto client = messaging()) client->setDeviceToken(deviceToken, platform::DeviceTokenType::Production);
    connectWithTopicSequence();
}

void FirebaseManager::tokenRefreshNotification(const platform::PostedNotification&) {
    const auto client = messaging();
    if (const auto token = client ? client->token() : std::nullopt) {
        updateData(FIRDataKey::instanceIdToken,
                   {{std::string(rawValue(FIRDataKey::instanceIdToken)), platform::Value(*token)}});
    }
    connectWithTopicSequence();
}

void FirebaseManager::connectToFcm() { connectWithTopicSequence(); }

void FirebaseManager::connectWithTopicSequence() {
    const auto client = messaging();
    if (!client) return;
    // The topics are asked for whatever the outcome: the client keeps them while it is not connected.
    client->connect([life = std::weak_ptr<Hooks>(hooks_)](const std::optional<platform::Error>&) {
        if (!life.lock()) return;
        PushTopics::subscribeToDefaultTopics();
        PushTopics::subscribeToChannelTopics();
        PushTopics::subscribeToPodcastTopics();
        PushTopics::subscribeToAudienceTopics();
    });
}

void FirebaseManager::reconnectToFCM() {
    const auto client = messaging();
    if (!client) return;
    client->setDelegate(hooks_);
    client->connect([](const std::optional<platform::Error>&) {});
}

void FirebaseManager::applicationDidBecomeActive(platform::Application&) { connectWithTopicSequence(); }

void FirebaseManager::applicationDidEnterBackground(platform::Application&) {
    if (const auto client = messaging()) client->disconnect();
}

void FirebaseManager::didReceiveRemoteMessage(const platform::Dictionary& appData) {
    debugLog("Message received:", platform::Value(appData));
}

// --- Push topics ---

void FirebaseManager::subscribeToTopic(const std::string& topic) { PushTopics::subscribeToTopic(topic); }

void FirebaseManager::unsubscribeFromTopic(const std::string& topic) { PushTopics::unsubscribeFromTopic(topic); }

void FirebaseManager::subscribeToTopics(const std::vector<std::string>& topics) {
    PushTopics::subscribeToTopics(topics);
}

void FirebaseManager::subscribeToDefaultTopics() { PushTopics::subscribeToDefaultTopics(); }

void FirebaseManager::subscribeToChannelTopics() { PushTopics::subscribeToChannelTopics(); }

void FirebaseManager::subscribeToAudienceTopics() { PushTopics::subscribeToAudienceTopics(); }

void FirebaseManager::subscribeToPodcastTopics() { PushTopics::subscribeToPodcastTopics(); }

void FirebaseManager::unsubscribeFromPodcastTopics() { PushTopics::unsubscribeFromPodcastTopics(); }

void FirebaseManager::subscribeToStoredTopics(FIRDataKey key, const std::string& prefix) {
    PushTopics::subscribeToStoredTopics(key, prefix);
}

void FirebaseManager::syncAudienceTopics(const std::vector<std::string>& audiences) {
    PushTopics::syncAudienceTopics(audiences);
}

std::optional<std::string> FirebaseManager::storedSubscriptions(FIRDataKey key) {
    return PushTopics::storedSubscriptions(key);
}

void FirebaseManager::storeSubscriptions(FIRDataKey key, const std::string& value) {
    PushTopics::storeSubscriptions(key, value);
}

std::vector<std::string> FirebaseManager::splitIds(const std::string& text) { return PushTopics::splitIds(text); }

std::vector<std::string> FirebaseManager::splitPieces(const std::string& text) { return PushTopics::splitPieces(text); }

// --- Favourites from the earlier back end ---

void FirebaseManager::syncAWSFavorites() { migration_->syncAWSFavorites(); }

std::optional<std::string> FirebaseManager::getVendorId() const { return migration_->getVendorId(); }

bool FirebaseManager::awsFavoritesSynced() const { return migration_->awsFavoritesSynced(); }

void FirebaseManager::setAwsFavoritesSynced() { migration_->setAwsFavoritesSynced(); }

}  // namespace vemora
