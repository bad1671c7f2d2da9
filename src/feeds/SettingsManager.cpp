/*
 * Keeps the settings feed record and the user settings list behind one mutex, fetches the record,
 * and announces each one it stores. The callback of fetchSettings reads the answer as an object
 * and parses an AppSettings. storeAppSettings then swaps in a new immutable snapshot, posts
 * LoadContent, asks to register for remote notifications, and finally runs the reaction given to
 * setWhenSettingsStored. The user-settings lookups search the shared list under the lock and pass
 * over null entries.
 */
#include "feeds/SettingsManager.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/Application.h"

namespace vemora {

void SettingsManager::setWhenSettingsStored(std::function<void()> reaction) {
    std::lock_guard lock(mutex_);
    whenSettingsStored_ = std::move(reaction);
}

std::shared_ptr<SettingsManager> SettingsManager::make() {
    // `new` is used because the constructor is protected, which make_shared cannot reach.
    return std::shared_ptr<SettingsManager>(new SettingsManager);
}

void SettingsManager::install(std::shared_ptr<SettingsManager> manager) {
    Installed<SettingsManager>::slot().install(std::move(manager));
}

SettingsManager& SettingsManager::shared() { return *Installed<SettingsManager>::slot().get(); }

std::shared_ptr<const AppSettings> SettingsManager::appSettings() const {
    std::lock_guard lock(mutex_);
    return appSettings_;
}

void SettingsManager::fetchSettings() { fetchSettings(nullptr); }

void SettingsManager::fetchSettings(std::function<void(bool stored)> completion) {
    sendFeedRequest(platform::URLSession::shared(), address(FeedEntryPoints::Settings),
                    // The request holds the manager until its answer has been read.
                    [self = shared_from_this(), completion = std::move(completion)](std::optional<platform::Data> body,
                                                               std::optional<platform::Error> error) {
                        // A transport error is printed here.
                        const FeedRule rule{FeedShape::Object, OnTransportError::DoNotCallBack, nullptr};
                        auto outcome = readFeedResponse(rule, std::move(body), std::move(error));
                        // Any outcome other than a JSON value leaves `feed` null. Nothing is then
                        // stored, and the completion, if given, gets false.
                        const auto* feed = std::get_if<platform::Json>(&outcome);
                        auto settings = feed ? AppSettings::init(*feed) : std::nullopt;
                        if (settings) self->storeAppSettings(std::move(*settings));
                        if (completion) completion(settings.has_value());
                    });
}

void SettingsManager::storeAppSettings(AppSettings settings) {
    {
        // The lock is released before posting, so an observer that reads appSettings() does not
        // wait on this mutex.
        std::lock_guard lock(mutex_);
        // A fresh snapshot replaces the pointer, and a reader holding the old one keeps the old
        // record unchanged.
        appSettings_ = std::make_shared<const AppSettings>(std::move(settings));
    }
    // Its observer, the content container, starts loading the channels from here.
    post<notes::LoadContent>();
    platform::Application::shared().registerForRemoteNotifications();
    // The reaction is copied under the lock and run after it is released, so the reaction can call
    // back into the manager without deadlocking on the non-recursive mutex.
    std::function<void()> reaction;
    {
        std::lock_guard lock(mutex_);
        reaction = whenSettingsStored_;
    }
    if (reaction) reaction();
}

std::vector<std::shared_ptr<UserSetting>> SettingsManager::userSettings() const {
    std::lock_guard lock(mutex_);
    return userSettings_;
}

void SettingsManager::setUserSettings(std::vector<std::shared_ptr<UserSetting>> settings) {
    std::lock_guard lock(mutex_);
    userSettings_ = std::move(settings);
}

std::shared_ptr<UserSetting> SettingsManager::userSetting(UserSettingIdentifier id) const {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(userSettings_.begin(), userSettings_.end(),
                                    [id](const auto& setting) { return setting && setting->id == id; });
    // Returns the first entry with this identifier, or null when no entry has it.
    return found == userSettings_.end() ? nullptr : *found;
}

std::size_t SettingsManager::numberOfUserSettings(UserSettingSections section) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(userSettings_.begin(), userSettings_.end(),
                      [section](const auto& setting) { return setting && setting->section == section; }));
}

std::vector<std::shared_ptr<UserSetting>> SettingsManager::userSettings(UserSettingSections section) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<UserSetting>> settings;
    // The shared pointers are copied, so each result is the same object as the list's entry.
    std::copy_if(userSettings_.begin(), userSettings_.end(), std::back_inserter(settings),
                 [section](const auto& setting) { return setting && setting->section == section; });
    return settings;
}

}  // namespace vemora
