/*
 * Builds the settings screen's entries from the standard user defaults and writes them back.
 * buildSettingsList reads each entry's stored form through valueKey and defaultsKey: a Bool for a
 * toggle, or an option text turned back into its index for a list. When nothing usable is stored,
 * it uses a default. save goes the other way and turns a list's index into its option text. value
 * and channelId are the only mutable state and always pass through the entry's mutex; save holds
 * it only while copying them, so its user-defaults writes run unlocked.
 */
#include "feeds/UserSetting.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

namespace vemora {

using platform::UserDefaults;
using platform::Value;
using Store = UserSetting::SettingStoreIdentifier;

namespace {

// In the order of SettingStoreIdentifier.
constexpr std::array<std::string_view, 11> storeKeys{
    "channel",
    "channelId",
    "streamMobile",
    "streamWifi",
    "preventScreenLock",
    "downloadPodcastMobile",
    "rememberPlaybackPosition",
    "deletePodcasts",
    "notifyPodcast",
    "notifyNewsBreak",
    "notifyLiveTV",
};

// Prefixes the lower-cased store key, so "streamMobile" becomes "setting-streammobile".
std::string defaultsKey(std::string_view storeKey) { return "setting-" + platform::lowercased(storeKey); }

// Goes through rawValue, so the text comes from storeKeys at the enum's position.
std::string defaultsKey(Store key) { return defaultsKey(UserSetting::rawValue(key)); }

// The key a setting's value is stored under.
Store valueKey(UserSettingIdentifier id) {
    // Maps the eight user settings only: ChannelId, DownloadPodcastMobile and DeletePodcasts are
    // never a setting's value key, and ChannelId is written by save beside Channel.
    switch (id) {
        case UserSettingIdentifier::RememberChannel: return Store::Channel;
        case UserSettingIdentifier::StreamMobile: return Store::StreamMobile;
        case UserSettingIdentifier::StreamWifi: return Store::StreamWifi;
        case UserSettingIdentifier::PreventScreenLock: return Store::PreventScreenLock;
        case UserSettingIdentifier::RememberPlaybackPosition: return Store::RememberPlaybackPosition;
        case UserSettingIdentifier::NotifyPodcast: return Store::NotifyPodcast;
        case UserSettingIdentifier::NotifyNewsBreak: return Store::NotifyNewsBreak;
        case UserSettingIdentifier::NotifyLiveTV: return Store::NotifyLiveTV;
    }
    // Reached only by an identifier outside the enumerators, which then reads and writes the
    // channel's key.
    return Store::Channel;
}

// The stored Bool, else `fallback`.
bool storedToggle(Store key, bool fallback) {
    // An absent Bool gives `fallback`, so a first launch shows the defaults chosen in
    // buildSettingsList.
    return UserDefaults::standard().boolForKey(defaultsKey(key)).value_or(fallback);
}

// The position of the stored option text, else `fallback`.
std::int64_t storedChoice(Store key, const std::vector<std::string>& options, std::int64_t fallback) {
    // Matching is by the exact option text: with {"high", "medium", "low"}, a stored "medium"
    // gives 1, while "Medium", an unknown text or a missing key gives `fallback`.
    const auto stored = UserDefaults::standard().stringForKey(defaultsKey(key));
    if (!stored) return fallback;
    const auto found = std::find(options.begin(), options.end(), *stored);
    return found == options.end() ? fallback : found - options.begin();
}

std::int64_t rememberedChannelId() {
    // The order of sources is: the id saved by the remembered channel's save, then the catalogue's
    // current channel, then the configuration, and else 1, so a value is always returned.
    if (const auto stored = UserDefaults::standard().integerForKey(defaultsKey(Store::ChannelId))) return *stored;
    if (const auto current = ChannelManager::shared().currentChannel()) return current->id;
    return Configuration::channelId().value_or(1);
}

// Used only to name a setting in log lines, e.g. "streamWifi" for StreamWifi.
std::string_view settingName(UserSettingIdentifier id) { return UserSetting::rawValue(valueKey(id)); }

}  // namespace

std::string_view UserSetting::rawValue(SettingStoreIdentifier key) {
    // at() throws std::out_of_range past the eleven keys; storeKeys must keep the enum's order
    // because the enum's position indexes it.
    return storeKeys.at(static_cast<std::size_t>(key));
}

// The value is taken as given, unchecked against the type; channelId_ starts empty and only
// setChannelId fills it.
UserSetting::UserSetting(UserSettingIdentifier id, std::string title, UserSettingType type,
                         UserSettingSections section, std::optional<std::vector<std::string>> options,
                         std::optional<std::vector<std::string>> labels, UserSettingValue value)
    : id(id),
      title(std::move(title)),
      type(type),
      section(section),
      options(std::move(options)),
      labels(std::move(labels)),
      value_(value) {}

UserSettingValue UserSetting::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void UserSetting::setValue(UserSettingValue value) {
    std::lock_guard lock(mutex_);
    value_ = value;
}

std::optional<std::int64_t> UserSetting::channelId() const {
    std::lock_guard lock(mutex_);
    return channelId_;
}

void UserSetting::setChannelId(std::optional<std::int64_t> channelId) {
    std::lock_guard lock(mutex_);
    channelId_ = channelId;
}

// Reads user defaults, the channel catalogue and the configuration on the calling thread, and
// returns new entries on each call.
std::vector<std::shared_ptr<UserSetting>> UserSetting::buildSettingsList() {
    using Id = UserSettingIdentifier;
    using Type = UserSettingType;
    using Section = UserSettingSections;
    // Parallel lists: index 1 is stored as "medium" and shown as "Medium". Each list entry gets
    // its own copy of both.
    const std::vector<std::string> qualities{"high", "medium", "low"};
    const std::vector<std::string> qualityLabels{"Høy", "Medium", "Lav"};

    auto toggle = [](Id id, const char* title, Section section, bool fallback) {
        return std::make_shared<UserSetting>(id, title, Type::Toggle, section, std::nullopt, std::nullopt,
                                             storedToggle(valueKey(id), fallback));
    };
    // The fallback is an index into qualities: mobile defaults to 2 ("low") and Wi-Fi to 1
    // ("medium").
    auto list = [&](Id id, const char* title, std::int64_t fallback) {
        return std::make_shared<UserSetting>(id, title, Type::List, Section::General, qualities, qualityLabels,
                                             storedChoice(valueKey(id), qualities, fallback));
    };

    auto rememberChannel = toggle(Id::RememberChannel, "Husk forrige spilte kanal", Section::General, false);
    // Set before the entry is returned, so every built list has the remembered channel's id,
    // whether or not the toggle is on.
    rememberChannel->setChannelId(rememberedChannelId());
    return {
        rememberChannel,
        list(Id::StreamMobile, "Velg lydkvalitet over mobilnett", 2),
        list(Id::StreamWifi, "Velg lydkvalitet over Wi-Fi", 1),
        toggle(Id::PreventScreenLock, "Hindre automatisk låsing av skjerm", Section::General, false),
        toggle(Id::RememberPlaybackPosition, "Husk avspillingsplassering", Section::Podcast, true),
        toggle(Id::NotifyPodcast, "Motta varsel ved ny episode for abonnert podcast", Section::Notification, true),
        toggle(Id::NotifyNewsBreak, "Motta varsel ved nyhetsbrudd", Section::Notification,
               Configuration::enableNewsBreakNotification().value_or(false)),
        toggle(Id::NotifyLiveTV, "Motta varsel ved direkte TV-sending", Section::Notification, false),
    };
}

std::optional<Value> UserSetting::storedValue(std::string_view key) {
    // Reads any kind of value: key "notifyPodcast" reads "setting-notifypodcast".
    return UserDefaults::standard().value(defaultsKey(key));
}

void UserSetting::save() const {
    // Copies both fields in one locked step, so a concurrent setValue and setChannelId cannot be
    // saved half old and half new.
    UserSettingValue value;
    std::optional<std::int64_t> channelId;
    {
        std::lock_guard lock(mutex_);
        value = value_;
        channelId = channelId_;
    }
    auto& defaults = UserDefaults::standard();
    const Store key = valueKey(id);

    if (type == UserSettingType::List) {
        const auto* index = std::get_if<std::int64_t>(&value);
        // Writes only an in-range index of a setting with options: with three options, a Bool, 3
        // or -1 is logged and nothing is stored.
        if (options && index && *index >= 0 && static_cast<std::size_t>(*index) < options->size()) {
            defaults.set(defaultsKey(key), (*options)[static_cast<std::size_t>(*index)]);
        } else {
            debugLog("UserSetting", settingName(id), "not saved: its value is no option");
        }
        // A list never reaches the channel step below.
        return;
    }

    if (const auto* on = std::get_if<bool>(&value)) {
        defaults.set(defaultsKey(key), *on);
    } else {
        debugLog("UserSetting", settingName(id), "not saved: a toggle needs true or false");
    }
    // The id is written even when the toggle is off or its value was not saved. With no id, the
    // key is removed, so rememberedChannelId falls back to the current channel next time.
    if (id == UserSettingIdentifier::RememberChannel) {
        const std::string channelIdKey = defaultsKey(Store::ChannelId);
        if (channelId) defaults.set(channelIdKey, *channelId);
        else defaults.remove(channelIdKey);
    }
}

}  // namespace vemora
