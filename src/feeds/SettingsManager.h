#pragma once
// The configuration that changes while the app runs: the broadcaster's settings feed record, fetched at every
// start, and the user's own settings, loaded from the user defaults at launch.
//
// Threads: the record is replaced on the network session's callback queue while the main queue and other
// queues read it, so it is handed out as an immutable snapshot that a reader keeps for as long as it needs;
// a replacement never changes a snapshot already taken. The user settings list is set once at launch; its
// entries guard their own values (see UserSetting).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "feeds/AppSettings.h"
#include "feeds/UserSetting.h"

namespace vemora {

class SettingsManager : public std::enable_shared_from_this<SettingsManager> {
public:
    // The instance the composition installed (see composition/AppServices.h); a use before one is installed stops the program.
    static SettingsManager& shared();
    static void install(std::shared_ptr<SettingsManager> manager);
    // A manager that holds no record and no user settings.
    static std::shared_ptr<SettingsManager> make();

    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;
    virtual ~SettingsManager() = default;

    // The current settings feed record; null until the first feed has been read.
    std::shared_ptr<const AppSettings> appSettings() const;

    // Sends one request for the settings feed (address(FeedEntryPoints::Settings)) by the feed request rule
    // and returns at once. On the network session's callback queue: a transport error is printed and nothing
    // else happens; a response without a body, a body that is not a JSON object, or an object that is not a
    // settings record stores nothing and posts nothing. A record replaces the current one whole; then, still
    // there, "LoadContentNotification" is posted (no sender, no dictionary) and the application is asked to
    // register for remote notifications. Every call makes its own request.
    virtual void fetchSettings();
    // The same, then `completion` on the network session's callback queue with whether a record was stored
    // (after its announcement): false for a transport error or an answer that is no settings record. A text
    // that forms no URL sends nothing and never calls back.
    void fetchSettings(std::function<void(bool stored)> completion);

    // Runs after every stored record has been announced, on the network session's callback queue: the usage
    // log's records of a read settings feed. Set by the composition at start; none at first.
    void setWhenSettingsStored(std::function<void()> reaction);

    // The user's settings, in the order of UserSetting::buildSettingsList(); empty until set at launch.
    std::vector<std::shared_ptr<UserSetting>> userSettings() const;
    void setUserSettings(std::vector<std::shared_ptr<UserSetting>> settings);

    // The first setting with this identifier: the shared entry itself, so changing it changes the list. Null
    // when the list holds none, as before the list is set at launch.
    virtual std::shared_ptr<UserSetting> userSetting(UserSettingIdentifier id) const;
    // The number of settings of the section; 0 before the list is set.
    std::size_t numberOfUserSettings(UserSettingSections section) const;
    // The settings of the section, in list order; empty before the list is set.
    std::vector<std::shared_ptr<UserSetting>> userSettings(UserSettingSections section) const;

protected:
    SettingsManager() = default;

private:
    // Replaces the record and announces it, on the network session's callback queue.
    void storeAppSettings(AppSettings settings);

    mutable std::mutex mutex_;
    std::shared_ptr<const AppSettings> appSettings_;
    std::vector<std::shared_ptr<UserSetting>> userSettings_;
    std::function<void()> whenSettingsStored_;
};

}  // namespace vemora
