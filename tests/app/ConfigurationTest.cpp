#include <gtest/gtest.h>

#include <limits>

#include "app/Configuration.h"
#include "platform/foundation/Bundle.h"

using platform::Dictionary;
using platform::Value;
using vemora::Configuration;

namespace {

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

TEST_F(ConfigurationTest, ReadsTheMainBundlesInformation) {
    const auto info = mainBundleInformation();
    ASSERT_TRUE(info);
    EXPECT_EQ(Configuration::bundleShortVersionString(), platform::stringValue(*info, "CFBundleShortVersionString"));
    EXPECT_EQ(Configuration::channelId(), platform::intValue(*info, "ChannelId"));
}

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
