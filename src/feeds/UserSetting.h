#pragma once
// The user's own settings: eight fixed entries of the settings screen, each kept in the standard user
// defaults under "setting-" followed by its store key in lower case (for example "setting-streamwifi").
//
// Entries are shared objects: the settings list, the screens and the services hold the same ones, change an
// entry's value in place and then save() it. The changeable parts (value and channelId) are read and written
// under the entry's own lock, so a service reading on another thread always sees a whole value.
//
// A value is a Bool for a toggle and, for a list, the index of the chosen entry in `options`. A list setting
// stores the chosen option's text, so the stored form survives a change in the order of the options.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"

namespace vemora {

enum class UserSettingIdentifier {
    RememberChannel,
    StreamMobile,
    StreamWifi,
    PreventScreenLock,
    RememberPlaybackPosition,
    NotifyPodcast,
    NotifyNewsBreak,
    NotifyLiveTV,
};

enum class UserSettingType { Toggle, List };

enum class UserSettingSections { General, Podcast, Notification };

// A toggle's on/off, or a list's chosen index.
using UserSettingValue = std::variant<bool, std::int64_t>;

class UserSetting {
public:
    // The keys the settings are stored under, before the "setting-" prefix and the lower-casing.
    enum class SettingStoreIdentifier {
        Channel,
        ChannelId,
        StreamMobile,
        StreamWifi,
        PreventScreenLock,
        DownloadPodcastMobile,
        RememberPlaybackPosition,
        DeletePodcasts,
        NotifyPodcast,
        NotifyNewsBreak,
        NotifyLiveTV,
    };
    // The store key's text: "channel", "channelId", "streamMobile"...
    static std::string_view rawValue(SettingStoreIdentifier key);

    UserSetting(UserSettingIdentifier id, std::string title, UserSettingType type, UserSettingSections section,
                std::optional<std::vector<std::string>> options, std::optional<std::vector<std::string>> labels,
                UserSettingValue value);
    UserSetting(const UserSetting&) = delete;
    UserSetting& operator=(const UserSetting&) = delete;

    const UserSettingIdentifier id;
    // The Norwegian row title of the settings screen.
    const std::string title;
    const UserSettingType type;
    const UserSettingSections section;
    // List settings only: the stored form of each choice, and the text shown for it, in the same order.
    const std::optional<std::vector<std::string>> options;
    const std::optional<std::vector<std::string>> labels;

    UserSettingValue value() const;
    void setValue(UserSettingValue value);
    // Only for the remembered channel: the id of the channel to remember. Missing for every other setting.
    std::optional<std::int64_t> channelId() const;
    void setChannelId(std::optional<std::int64_t> channelId);

    // The eight settings, in the order of the settings screen, each with its stored value or its default when
    // nothing usable is stored (a value of another kind counts as nothing). The remembered channel's id is the
    // stored one, else the channel catalogue's current channel, else the bundle's "ChannelId", else 1.
    static std::vector<std::shared_ptr<UserSetting>> buildSettingsList();

    // The value stored under "setting-" followed by `key` in lower case, of whatever kind; nothing when none.
    static std::optional<platform::Value> storedValue(std::string_view key);

    // Writes this setting to the standard user defaults: the remembered channel writes its toggle under
    // "channel" and then its id under "channelId" (the key is removed when there is no id), also when the
    // toggle is off; a list writes the option text at its index; every other toggle writes its Bool under its
    // own key. A value that does not fit the setting (an index outside the options, a Bool for a list, a
    // number for a toggle) is not written and stays in memory as it is; the remembered channel's id is still
    // written.
    void save() const;

private:
    mutable std::mutex mutex_;
    UserSettingValue value_;
    std::optional<std::int64_t> channelId_;
};

}  // namespace vemora
