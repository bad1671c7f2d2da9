/*
 * Tests UserSetting: how buildSettingsList makes the eight settings from the standard defaults,
 * the bundle's info dictionary and the channel catalogue's current channel, and how save writes
 * them back. The fixture gives each test its own defaults file in a temporary folder, an empty
 * info dictionary and no current channel. storedFile flushes the writer and reads the file's
 * "values" object, so expectations check the stored form on disk. restart points the defaults at
 * the same file again to act as a relaunch. The tests show that keys are "setting-" plus a
 * lower-cased name, lists store their option text, and stored values of the wrong kind fall back
 * to defaults.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "feeds/ChannelManager.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"

using platform::Dictionary;
using platform::Json;
using platform::UserDefaults;
using platform::Value;
using vemora::ChannelManager;
using vemora::Configuration;
using vemora::UserSetting;
using vemora::UserSettingValue;
using Id = vemora::UserSettingIdentifier;
using Type = vemora::UserSettingType;
using Section = vemora::UserSettingSections;
using Settings = std::vector<std::shared_ptr<UserSetting>>;

namespace {

// The options that list settings store and the labels they show, aligned by index: index 0 is
// "high", shown as "Høy".
const std::vector<std::string> kQualities{"high", "medium", "low"};
const std::vector<std::string> kQualityLabels{"Høy", "Medium", "Lav"};

// Returns the first setting with the id, or nullptr; callers dereference the result, so the id
// must be in the list.
std::shared_ptr<UserSetting> find(const Settings& settings, Id id) {
    for (const auto& setting : settings) {
        if (setting->id == id) return setting;
    }
    return nullptr;
}

// Makes the channel catalogue's current channel the one with `id`, or none.
void setCurrentChannel(std::optional<std::int64_t> id) {
    auto& catalogue = ChannelManager::shared();
    // With an id, a single channel with that id is installed first, so the catalogue can make it
    // current. With no id, the catalogue keeps its channels and gets -1.
    if (id) {
        vemora::Channel channel;
        channel.id = *id;
        channel.name = "Kanal " + std::to_string(*id);
        catalogue.setChannels({channel});
    }
    catalogue.setCurrentChannel(id.value_or(-1));
}

class UserSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts on a file of its own in the folder.
        useStore("UserDefaults.json");
        Configuration::setInfoDictionaryForTesting(Dictionary{});
        // No current channel, so a remembered channel that is not stored falls back to the bundle.
        setCurrentChannel(std::nullopt);
    }

    void TearDown() override {
        setCurrentChannel(std::nullopt);
        testing_support::restoreBundleInformation();
    }

    // Makes the standard defaults those kept in `name` inside the test's folder.
    void useStore(const std::string& name) {
        file_ = folder_ / name;
        UserDefaults::setStandardFileForTesting(file_);
    }

    // The standard defaults read again from their file, as at the next launch.
    void restart() { UserDefaults::setStandardFileForTesting(file_); }

    // The values in the defaults file, in its stored form, once the writer has written every change; an empty
    // object when there is no file.
    Json storedFile() const {
        // Flushes pending writes so the file reflects every save() made so far.
        UserDefaults::synchronizeStandard();
        std::error_code error;
        const auto text = platform::Files::readFile(file_, error);
        // No file means nothing was written; an empty object lets tests compare against
        // Json::object().
        if (!text) return Json::object();
        // The settings sit under the file's "values" key.
        return Json::parse(*text).at("values");
    }

    testing_support::Simulation sim_;
    testing_support::TempFolder folder_;
    std::filesystem::path file_;
};

}  // namespace

// Checks each built setting's id, title, type, section, default value, options and channel for
// five different bundles.
TEST_F(UserSettingTest, TheEightSettingsOnAnEmptyStore) {
    struct Bundle {
        const char* name;
        std::optional<Dictionary> info;
        std::int64_t channelId;
        bool newsBreak;
    };
    // Text values in the bundle are ignored: "7" and "true" give the same defaults as no bundle,
    // channel 1 and news breaks off.
    const Bundle bundles[] = {
        {"no bundle information", std::nullopt, 1, false},
        {"nothing set", Dictionary{}, 1, false},
        {"channel and news breaks", Dictionary{{"ChannelId", 7}, {"EnableNewsBreakNotification", true}}, 7, true},
        {"news breaks off", Dictionary{{"ChannelId", 12}, {"EnableNewsBreakNotification", false}}, 12, false},
        {"values as text", Dictionary{{"ChannelId", "7"}, {"EnableNewsBreakNotification", "true"}}, 1, false},
    };
    struct Row {
        Id id;
        const char* title;
        Type type;
        Section section;
        UserSettingValue value;
    };
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.name);
        Configuration::setInfoDictionaryForTesting(bundle.info);
        // Defaults by index: mobile quality is 2 ("low"), Wi-Fi quality is 1 ("medium"), and only
        // the news break toggle follows the bundle.
        const Row rows[] = {
            {Id::RememberChannel, "Husk forrige spilte kanal", Type::Toggle, Section::General, false},
            {Id::StreamMobile, "Velg lydkvalitet over mobilnett", Type::List, Section::General, std::int64_t{2}},
            {Id::StreamWifi, "Velg lydkvalitet over Wi-Fi", Type::List, Section::General, std::int64_t{1}},
            {Id::PreventScreenLock, "Hindre automatisk låsing av skjerm", Type::Toggle, Section::General, false},
            {Id::RememberPlaybackPosition, "Husk avspillingsplassering", Type::Toggle, Section::Podcast, true},
            {Id::NotifyPodcast, "Motta varsel ved ny episode for abonnert podcast", Type::Toggle, Section::Notification,
             true},
            {Id::NotifyNewsBreak, "Motta varsel ved nyhetsbrudd", Type::Toggle, Section::Notification,
             bundle.newsBreak},
            {Id::NotifyLiveTV, "Motta varsel ved direkte TV-sending", Type::Toggle, Section::Notification, false},
        };

        const auto settings = UserSetting::buildSettingsList();
        ASSERT_EQ(settings.size(), std::size(rows));
        for (std::size_t i = 0; i < settings.size(); ++i) {
            SCOPED_TRACE(rows[i].title);
            const auto& setting = *settings[i];
            EXPECT_EQ(setting.id, rows[i].id);
            EXPECT_EQ(setting.title, rows[i].title);
            EXPECT_EQ(setting.type, rows[i].type);
            EXPECT_EQ(setting.section, rows[i].section);
            EXPECT_EQ(setting.value(), rows[i].value);
            // Only list settings carry options and labels.
            const bool isList = rows[i].type == Type::List;
            EXPECT_EQ(setting.options, isList ? std::optional(kQualities) : std::nullopt);
            EXPECT_EQ(setting.labels, isList ? std::optional(kQualityLabels) : std::nullopt);
            // Only the remembered channel setting has a channel id, taken from the bundle here
            // because nothing is stored and no channel is current.
            EXPECT_EQ(setting.channelId(),
                      rows[i].id == Id::RememberChannel ? std::optional(bundle.channelId) : std::nullopt);
        }
    }
    // Building the list and reading values leaves the file absent or empty.
    EXPECT_EQ(storedFile(), Json::object()) << "reading the settings writes nothing";
}

TEST_F(UserSettingTest, SavedSettingsAreReadBackAfterARestart) {
    const auto settings = UserSetting::buildSettingsList();
    // Every value differs from its default on an empty store, so reading it back proves it came
    // from the file.
    const std::pair<Id, UserSettingValue> chosen[] = {
        {Id::RememberChannel, true},
        {Id::StreamMobile, std::int64_t{1}},
        // "Høy" over Wi-Fi.
        {Id::StreamWifi, std::int64_t{0}},
        {Id::PreventScreenLock, true},
        {Id::RememberPlaybackPosition, false},
        {Id::NotifyPodcast, false},
        {Id::NotifyNewsBreak, true},
        {Id::NotifyLiveTV, true},
    };
    for (const auto& [id, value] : chosen) find(settings, id)->setValue(value);
    find(settings, Id::RememberChannel)->setChannelId(42);
    for (const auto& setting : settings) setting->save();

    // Every key lower case after the prefix; the lists keep the option text.
    EXPECT_EQ(storedFile(), Json::parse(R"({
        "setting-channel": {"bool": true}, "setting-channelid": {"int": 42},
        "setting-streammobile": {"string": "medium"}, "setting-streamwifi": {"string": "high"},
        "setting-preventscreenlock": {"bool": true}, "setting-rememberplaybackposition": {"bool": false},
        "setting-notifypodcast": {"bool": false}, "setting-notifynewsbreak": {"bool": true},
        "setting-notifylivetv": {"bool": true}})"));

    // After the relaunch the bundle says channel 7 and news breaks off; the reread values must
    // still be the saved 42 and true.
    restart();
    Configuration::setInfoDictionaryForTesting(Dictionary{{"ChannelId", 7}, {"EnableNewsBreakNotification", false}});
    const auto reread = UserSetting::buildSettingsList();
    for (const auto& [id, value] : chosen) EXPECT_EQ(find(reread, id)->value(), value);
    EXPECT_EQ(find(reread, Id::RememberChannel)->channelId(), 42);
}

TEST_F(UserSettingTest, WhatEachSaveWrites) {
    struct Case {
        const char* name;
        Id id;
        std::function<void(UserSetting&)> change;
        const char* stored;
        UserSettingValue valueAfter;
    };
    // Each case saves one setting into an empty store and lists the exact keys written.
    const Case cases[] = {
        // The remembered channel writes both keys, also with the toggle off.
        {"remembered channel off", Id::RememberChannel, [](UserSetting& s) { s.setChannelId(9); },
         R"({"setting-channel": {"bool": false}, "setting-channelid": {"int": 9}})", false},
        {"quality chosen", Id::StreamMobile, [](UserSetting& s) { s.setValue(std::int64_t{0}); },
         R"({"setting-streammobile": {"string": "high"}})", std::int64_t{0}},
        {"last quality", Id::StreamWifi, [](UserSetting& s) { s.setValue(std::int64_t{2}); },
         R"({"setting-streamwifi": {"string": "low"}})", std::int64_t{2}},
        {"toggle", Id::NotifyLiveTV, [](UserSetting& s) { s.setValue(true); },
         R"({"setting-notifylivetv": {"bool": true}})", true},
        // Values that fit no option or kind are not written, and stay in memory as they were set.
        {"index past the options", Id::StreamWifi, [](UserSetting& s) { s.setValue(std::int64_t{3}); }, "{}",
         std::int64_t{3}},
        {"negative index", Id::StreamMobile, [](UserSetting& s) { s.setValue(std::int64_t{-1}); }, "{}",
         std::int64_t{-1}},
        {"Bool for a list", Id::StreamWifi, [](UserSetting& s) { s.setValue(true); }, "{}", true},
        {"number for a toggle", Id::PreventScreenLock, [](UserSetting& s) { s.setValue(std::int64_t{1}); }, "{}",
         std::int64_t{1}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file per case keeps earlier saves out of the comparison.
        useStore("store-" + std::to_string(round++) + ".json");
        const auto setting = find(UserSetting::buildSettingsList(), c.id);
        c.change(*setting);
        setting->save();
        EXPECT_EQ(storedFile(), Json::parse(c.stored));
        EXPECT_EQ(setting->value(), c.valueAfter);
    }
}

TEST_F(UserSettingTest, StoredValuesOfAnotherKindOrKeyReadAsNothing) {
    // The bundle turns news breaks on, so the stored false and 0.0 cases show which kinds override
    // the default: only the Bool does.
    Configuration::setInfoDictionaryForTesting(Dictionary{{"EnableNewsBreakNotification", true}});
    struct Case {
        const char* key;
        Value stored;
        Id id;
        UserSettingValue expected;
    };
    // Lists read only an exact option string ("low" gives 2, "high" gives 0); unknown text, other
    // case, a label, a number or empty text give the default, 2 for mobile and 1 for Wi-Fi.
    // Toggles read only Bools.
    const Case cases[] = {
        {"setting-streammobile", "low", Id::StreamMobile, std::int64_t{2}},
        {"setting-streammobile", "high", Id::StreamMobile, std::int64_t{0}},
        {"setting-streammobile", "ultra", Id::StreamMobile, std::int64_t{2}},
        {"setting-streammobile", "High", Id::StreamMobile, std::int64_t{2}},
        {"setting-streammobile", "Høy", Id::StreamMobile, std::int64_t{2}},
        {"setting-streammobile", 0, Id::StreamMobile, std::int64_t{2}},
        {"setting-streamwifi", "", Id::StreamWifi, std::int64_t{1}},
        {"setting-rememberplaybackposition", false, Id::RememberPlaybackPosition, false},
        {"setting-notifylivetv", "true", Id::NotifyLiveTV, false},
        {"setting-notifylivetv", 1, Id::NotifyLiveTV, false},
        {"setting-notifypodcast", "false", Id::NotifyPodcast, true},
        {"setting-notifynewsbreak", false, Id::NotifyNewsBreak, false},
        {"setting-notifynewsbreak", 0.0, Id::NotifyNewsBreak, true},
        // A key that keeps the capitals of its store key is never read.
        {"setting-notifyLiveTV", true, Id::NotifyLiveTV, false},
        {"setting-streamWifi", "high", Id::StreamWifi, std::int64_t{1}},
        {"setting-rememberPlaybackPosition", false, Id::RememberPlaybackPosition, true},
        {"notifylivetv", true, Id::NotifyLiveTV, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.description());
        UserDefaults::standard().set(c.key, c.stored);
        EXPECT_EQ(find(UserSetting::buildSettingsList(), c.id)->value(), c.expected);
        // Removed after each case so that no stored key affects the next one.
        UserDefaults::standard().remove(c.key);
    }
}

TEST_F(UserSettingTest, TheRememberedChannelFallsBackFromTheStoreToTheCurrentChannelToTheBundle) {
    struct Case {
        const char* name;
        std::optional<Value> stored;
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> bundle;
        std::int64_t expected;
    };
    // Order: a stored integer, else the current channel, else the bundle's ChannelId, else 1. A
    // stored 0 counts, but text, a fraction or a Bool is skipped.
    const Case cases[] = {
        {"stored", Value(42), 7, 3, 42},
        {"stored 0", Value(0), 7, 3, 0},
        {"text stored", Value("42"), 7, 3, 7},
        {"fraction stored", Value(42.0), std::nullopt, 3, 3},
        {"Bool stored", Value(true), std::nullopt, 3, 3},
        {"nothing stored", std::nullopt, 7, 3, 7},
        {"no current channel", std::nullopt, std::nullopt, 3, 3},
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCurrentChannel(c.current);
        // Each case sets both the catalogue and the bundle, so values from the previous case
        // cannot leak through.
        Configuration::setInfoDictionaryForTesting(c.bundle ? Dictionary{{"ChannelId", *c.bundle}} : Dictionary{});
        if (c.stored) UserDefaults::standard().set("setting-channelid", *c.stored);
        else UserDefaults::standard().remove("setting-channelid");

        EXPECT_EQ(find(UserSetting::buildSettingsList(), Id::RememberChannel)->channelId(), c.expected);
    }
}

// storedValue lower-cases its name before adding the prefix: "CHANNELID" finds setting-channelid,
// while a key stored with capitals is never found. It returns any kind, such as text or an
// integer.
TEST_F(UserSettingTest, StoredValueReadsAnyKindUnderTheLowerCasedKey) {
    auto& defaults = UserDefaults::standard();
    defaults.set("setting-streamwifi", "high");
    defaults.set("setting-channelid", 42);
    defaults.set("setting-notifyLiveTV", true);

    EXPECT_EQ(UserSetting::storedValue("streamWifi"), Value("high"));
    EXPECT_EQ(UserSetting::storedValue("channelId"), Value(42));
    EXPECT_EQ(UserSetting::storedValue("CHANNELID"), Value(42));
    EXPECT_EQ(UserSetting::storedValue("notifyLiveTV"), std::nullopt);
    EXPECT_EQ(UserSetting::storedValue("deletePodcasts"), std::nullopt);
}
