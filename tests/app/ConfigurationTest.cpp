#include <gtest/gtest.h>

#include <limits>

#include "app/Configuration.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using platform::Dictionary;
using platform::Value;
using vemora::Configuration;

namespace {

// A copy of the main bundle's dictionary, or nullopt when the bundle has none, so the fixture can
// restore either case.
std::optional<Dictionary> mainBundleInformation() {
    const auto* info = platform::Bundle::main().infoDictionary();
    return info ? std::optional<Dictionary>(*info) : std::nullopt;
}

class ConfigurationTest : public ::testing::Test {
protected:
    // Later tests of this program read the main bundle's information again.
    void TearDown() override { Configuration::setInfoDictionaryForTesting(mainBundleInformation()); }
};

}  // namespace

// Relies on TearDown having restored the main bundle's dictionary, so Configuration and the bundle
// read the same values.
TEST_F(ConfigurationTest, ReadsTheMainBundlesInformation) {
    const auto info = mainBundleInformation();
    ASSERT_TRUE(info);
    EXPECT_EQ(Configuration::bundleShortVersionString(), platform::stringValue(*info, "CFBundleShortVersionString"));
    EXPECT_EQ(Configuration::channelId(), platform::intValue(*info, "ChannelId"));
}

// Loads the resource folder the program ships with and checks its fixed values. appId and
// streamQueryStringVariables are only checked for being present.
TEST_F(ConfigurationTest, TheShippedInformation) {
    const platform::Bundle shipped(platform::Bundle::defaultResourceFolder());
    ASSERT_NE(shipped.infoDictionary(), nullptr);
    Configuration::setInfoDictionaryForTesting(*shipped.infoDictionary());

    EXPECT_EQ(shipped.bundleIdentifier(), "no.vemora.radio");
    EXPECT_EQ(Configuration::bundleShortVersionString(), "1.0.0");
    EXPECT_EQ(Configuration::bundleVersion(), "1");
    EXPECT_EQ(Configuration::channelId(), 1);
    EXPECT_TRUE(Configuration::appId());
    EXPECT_TRUE(Configuration::streamQueryStringVariables());
    EXPECT_EQ(Configuration::enableNewsBreakNotification(), true);
    EXPECT_FALSE(Configuration::receiverApplicationId()) << "no cast receiver by default";
    EXPECT_EQ(Configuration::feedHost(), "http://127.0.0.1:8080");
    EXPECT_EQ(vemora::versionLine(), "Vemora 1.0.0 (1)");
}

// Stores one value under every key and checks what each reader makes of it. A channel id needs an
// integer, or a double with no fraction inside the int64 range: 7.0 gives 7, but 7.5 and 1e19 give
// nothing, and 9223372036854775808.0 (2^63, one past the int64 maximum) gives nothing too. The
// news-break flag takes any number as nonzero-is-true, so -3 is true and 0.0 is false. Text
// readers accept only strings, and any non-text falls back to the default feed host.
TEST_F(ConfigurationTest, EachValueIsReadOnlyFromItsOwnKind) {
    struct Case {
        Value stored;
        std::optional<std::int64_t> channelId;
        std::optional<bool> newsBreak;
        std::optional<std::string> text;
    };
    using std::nullopt;
    const Case cases[] = {
        {7, 7, true, nullopt},
        {0, 0, false, nullopt},
        {-3, -3, true, nullopt},
        {7.0, 7, true, nullopt},
        {7.5, nullopt, true, nullopt},
        {0.0, 0, false, nullopt},
        {1e19, nullopt, true, nullopt},
        {9223372036854775808.0, nullopt, true, nullopt},
        {true, nullopt, true, nullopt},
        {false, nullopt, false, nullopt},
        {"7", nullopt, nullopt, "7"},
        {"true", nullopt, nullopt, "true"},
        {"", nullopt, nullopt, ""},
        {nullptr, nullopt, nullopt, nullopt},
        {platform::Array{7}, nullopt, nullopt, nullopt},
        {Dictionary{{"id", 7}}, nullopt, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        // The value's description labels each failure with the case that caused it.
        const auto shown = c.stored.description();
        Configuration::setInfoDictionaryForTesting(Dictionary{
            {"ChannelId", c.stored},
            {"EnableNewsBreakNotification", c.stored},
            {"CFBundleShortVersionString", c.stored},
            {"CFBundleVersion", c.stored},
            {"StreamQueryStringVariables", c.stored},
            {"AppId", c.stored},
            {"ReceiverApplicationID", c.stored},
            {"FeedHost", c.stored},
        });
        EXPECT_EQ(Configuration::channelId(), c.channelId) << shown;
        EXPECT_EQ(Configuration::enableNewsBreakNotification(), c.newsBreak) << shown;
        EXPECT_EQ(Configuration::bundleShortVersionString(), c.text) << shown;
        EXPECT_EQ(Configuration::bundleVersion(), c.text) << shown;
        EXPECT_EQ(Configuration::streamQueryStringVariables(), c.text) << shown;
        EXPECT_EQ(Configuration::appId(), c.text) << shown;
        EXPECT_EQ(Configuration::receiverApplicationId(), c.text) << shown;
        EXPECT_EQ(Configuration::feedHost(), c.text.value_or("http://127.0.0.1:8080")) << shown;
    }
}

// "4" is text, so no channel id is read. The version line shows 2.1 with "?" for the absent
// CFBundleVersion. The last two checks show that a repeated read gives the same answer.
TEST_F(ConfigurationTest, AbsentKeysReadAsMissing) {
    Configuration::setInfoDictionaryForTesting(Dictionary{{"CFBundleShortVersionString", "2.1"}, {"ChannelId", "4"}});
    EXPECT_FALSE(Configuration::receiverApplicationId());
    EXPECT_FALSE(Configuration::channelId()) << "a channel id written as text";
    EXPECT_FALSE(Configuration::enableNewsBreakNotification());
    EXPECT_FALSE(Configuration::appId());
    EXPECT_EQ(Configuration::feedHost(), "http://127.0.0.1:8080");
    EXPECT_EQ(vemora::versionLine(), "Vemora 2.1 (?)");
    EXPECT_EQ(Configuration::bundleShortVersionString(), Configuration::bundleShortVersionString());
    EXPECT_EQ(Configuration::channelId(), Configuration::channelId());
}

// With no dictionary at all, every optional reader is empty, while feedHost and versionLine still
// give their fallbacks.
TEST_F(ConfigurationTest, WithoutAnInformationDictionaryEveryValueIsMissing) {
    Configuration::setInfoDictionaryForTesting(std::nullopt);
    EXPECT_FALSE(Configuration::bundleShortVersionString());
    EXPECT_FALSE(Configuration::bundleVersion());
    EXPECT_FALSE(Configuration::streamQueryStringVariables());
    EXPECT_FALSE(Configuration::channelId());
    EXPECT_FALSE(Configuration::appId());
    EXPECT_FALSE(Configuration::enableNewsBreakNotification());
    EXPECT_FALSE(Configuration::receiverApplicationId());
    EXPECT_EQ(Configuration::feedHost(), "http://127.0.0.1:8080");
    EXPECT_EQ(vemora::versionLine(), "Vemora ? (?)");
}

// deploymentSettingProblem returns the expected kind for a value that does not fit, or nothing.
// Addresses must be text with an http or https scheme, so a bare host or ftp fails, while https
// with a port fits. ScreenScale is a number from 1 to 4 inclusive and never text. ChannelId
// accepts 2.0 as whole. BackgroundFetchInterval needs at least 1, while
// DeliveryStreamUploadInterval only needs to be above 0, so 0.5 fits. The news-break flag accepts
// a number but not text. Unknown keys always fit.
TEST_F(ConfigurationTest, EachDeploymentSettingTakesOnlyItsKindAndRange) {
    struct Case {
        const char* key;
        const char* json;
        std::optional<std::string> expected;  // none: the value fits
    };
    const std::string address = "text holding an http or https address (such as \"http://127.0.0.1:8080\")";
    const Case cases[] = {
        {"FeedHost", "5", address},
        {"FeedHost", R"("")", address},
        {"FeedHost", R"("feeds.vemora.no")", address},
        {"FeedHost", R"("ftp://feeds.vemora.no")", address},
        {"FeedHost", R"("https://feeds.vemora.no:8443")", std::nullopt},
        // Empty leaves an optional service unset.
        {"InterstitialAdServer", R"("")", std::nullopt},
        {"CloudDatabaseURL", "[]", address},
        {"ScreenScale", "9", "a number from 1 to 4"},
        {"ScreenScale", "0.5", "a number from 1 to 4"},
        {"ScreenScale", R"("2")", "a number from 1 to 4"},
        {"ScreenScale", "1.5", std::nullopt},
        {"ScreenScale", "4", std::nullopt},
        {"ChannelId", "2.5", "a whole number"},
        {"ChannelId", R"("2")", "a whole number"},
        {"ChannelId", "2.0", std::nullopt},
        {"BackgroundFetchInterval", "0", "a number of 1 or more"},
        {"BackgroundFetchInterval", "true", "a number of 1 or more"},
        {"BackgroundFetchInterval", "60", std::nullopt},
        {"DeliveryStreamUploadInterval", "0", "a number above 0"},
        {"DeliveryStreamUploadInterval", "0.5", std::nullopt},
        {"DeliveryStreamDiskByteLimit", "0", "a whole number of 1 or more"},
        {"AnalyticsDiskByteLimit", "1e6", std::nullopt},
        {"EnableNewsBreakNotification", R"("yes")", "true or false"},
        {"EnableNewsBreakNotification", "0", std::nullopt},
        {"CastDevices", R"({"host": "10.0.0.2"})", "a list"},
        {"CastDevices", "[]", std::nullopt},
        {"MapsApiKey", "7", "text"},
        {"DeliveryStreamSecretAccessKey", "null", "text"},
        {"CFBundleVersion", R"("12")", std::nullopt},
        // Keys the app does not read are left alone.
        {"SomethingElse", "7", std::nullopt},
    };
    for (const auto& c : cases) {
        // Fragments are allowed so a bare scalar such as 5 or "" parses as the whole document.
        const auto json = platform::parseJson(c.json, platform::JsonReading::FragmentsAllowed);
        ASSERT_TRUE(json) << c.json;
        EXPECT_EQ(vemora::deploymentSettingProblem(c.key, platform::jsonToValue(*json)), c.expected)
            << c.key << " = " << c.json;
    }
}

// The bundle gets its resource folder, a user file and the check. Each rejected value logs one
// line naming the key, file, value and expected kind. A rejected user FeedHost keeps the
// resource's own value, while a fitting user ChannelId of 3 replaces the resource's 1. A rejected
// resource value with no replacement is dropped. A rejected MapsApiKey found nowhere else reads as
// "", and screenScaleSetting gives 2 after ScreenScale 9 is rejected.
TEST_F(ConfigurationTest, ASettingThatDoesNotFitIsNamedAndTheBundlesOwnValueOrTheDefaultKept) {
    testing_support::TempFolder folder;
    folder.write("resources/Info.json", R"({"FeedHost": "http://feeds.vemora.example:8080", "ChannelId": 1,
                                            "BackgroundFetchInterval": -3})");
    const auto user = folder.write("user.json", R"({"FeedHost": 5, "ScreenScale": 9, "ChannelId": 3,
                                                     "MapsApiKey": false})");
    testing_support::LogCapture capture;
    const platform::Bundle bundle(folder / "resources", user, vemora::deploymentSettingProblem);
    const auto resources = (folder / "resources" / "Info.json").string();
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "Settings: \"BackgroundFetchInterval\" in " + resources +
                      " is -3, not a number of 1 or more; the default is used",
                  "Settings: \"FeedHost\" in " + user.string() +
                      " is 5, not text holding an http or https address (such as \"http://127.0.0.1:8080\"); the "
                      "default is used",
                  "Settings: \"MapsApiKey\" in " + user.string() + " is false, not text; the default is used",
                  "Settings: \"ScreenScale\" in " + user.string() + " is 9, not a number from 1 to 4; the default is used",
              }));
    ASSERT_NE(bundle.infoDictionary(), nullptr);
    Configuration::setInfoDictionaryForTesting(*bundle.infoDictionary());
    EXPECT_EQ(Configuration::feedHost(), "http://feeds.vemora.example:8080") << "the bundle's own value stays";
    EXPECT_EQ(Configuration::channelId(), 3) << "a value that fits still replaces the bundle's";
    EXPECT_EQ(Configuration::mapsApiKey(), "");
    EXPECT_EQ(platform::screenScaleSetting(bundle), 2);
    // The rejected -3 is removed rather than kept, so the key is absent.
    EXPECT_FALSE(bundle.infoDictionary()->contains("BackgroundFetchInterval"));
}
