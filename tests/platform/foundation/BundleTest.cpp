/*
 * Checks how a Bundle builds its information dictionary from a folder's Info.json and an optional
 * override file. Values keep their JSON kinds, the override's keys replace the folder's, and a
 * null in the override removes a key. A missing file gives no dictionary or leaves the other
 * source in force, and a LogCapture shows that only a file that is present but malformed logs a
 * line. The last tests cover where the default resource folder comes from and how the process-wide
 * main bundle fixes its override file at its first use.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::LogCapture;
using testing_support::TempFolder;

TEST(Bundle, InformationKeepsItsKindsApart) {
    TempFolder folder;
    // The integer 4, the double 4.0 and the string "4" must come back as three distinct Values,
    // and a JSON null is kept as a null entry rather than dropped.
    folder.write("Info.json", R"({"CFBundleIdentifier": "no.vemora.test", "ChannelId": 4, "Ratio": 4.0,
                                  "AppId": "4", "Enabled": true, "Nothing": null})");
    const Bundle bundle(folder.path());
    ASSERT_NE(bundle.infoDictionary(), nullptr);
    const auto& info = *bundle.infoDictionary();
    EXPECT_EQ(bundle.bundleIdentifier(), "no.vemora.test");
    EXPECT_EQ(info.at("ChannelId"), Value(4));
    EXPECT_EQ(info.at("Ratio"), Value(4.0));
    EXPECT_EQ(info.at("AppId"), Value("4"));
    EXPECT_EQ(info.at("Enabled"), Value(true));
    EXPECT_TRUE(info.at("Nothing").isNull());
    EXPECT_EQ(bundle.resourcePath(), folder.path());
}

TEST(Bundle, AMissingOrBrokenInformationFileGivesNoDictionary) {
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // none: no file at all
        bool diagnosed;
    };
    // Only an absent file goes undiagnosed; a present file that is not a JSON object, the empty
    // one included, logs exactly one line and still gives no dictionary.
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"not JSON", "{\"CFBundleIdentifier\": ", true},
        {"an array", R"(["CFBundleIdentifier"])", true},
        {"a bare text", R"("no.vemora.radio")", true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        if (c.contents) folder.write("Info.json", *c.contents);
        LogCapture capture;
        const Bundle bundle(folder.path());
        EXPECT_EQ(bundle.infoDictionary(), nullptr) << c.name;
        EXPECT_FALSE(bundle.bundleIdentifier()) << c.name;
        EXPECT_EQ(capture.lines().size(), c.diagnosed ? 1u : 0u) << c.name;
    }
}

TEST(Bundle, AnOverrideFileReplacesTheBundlesKeys) {
    TempFolder folder;
    folder.write("resources/Info.json", R"({"CFBundleIdentifier": "no.vemora.radio", "FeedHost": "http://a",
                                            "ChannelId": 1, "AppId": "1"})");
    // Here "ChannelId" changes kind from number to string, "AppId": null removes the key outright,
    // and "MapsKey" is new, as the expected dictionary below shows.
    const auto overrides = folder.write("user/Info.json", R"({"FeedHost": "https://feeds.vemora.no",
                                                               "ChannelId": "2", "AppId": null, "MapsKey": "k"})");
    const Bundle bundle(folder / "resources", overrides);
    ASSERT_NE(bundle.infoDictionary(), nullptr);
    EXPECT_EQ(*bundle.infoDictionary(), (Dictionary{{"CFBundleIdentifier", "no.vemora.radio"},
                                                    {"FeedHost", "https://feeds.vemora.no"},
                                                    {"ChannelId", "2"},
                                                    {"MapsKey", "k"}}));
}

TEST(Bundle, AMissingOrBrokenOverrideFileLeavesTheBundlesInformation) {
    TempFolder folder;
    folder.write("Info.json", R"({"ChannelId": 1})");
    const auto broken = folder.write("broken.json", "[1]");
    LogCapture capture;
    // An override path that does not exist is ignored silently, while one holding a JSON array is
    // logged once; in both cases the folder's own dictionary stands unchanged.
    EXPECT_EQ(*Bundle(folder.path(), folder / "absent.json").infoDictionary(), (Dictionary{{"ChannelId", 1}}));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(*Bundle(folder.path(), broken).infoDictionary(), (Dictionary{{"ChannelId", 1}}));
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(Bundle, AnOverrideFileAloneGivesTheDictionary) {
    TempFolder folder;
    const auto overrides = folder.write("user.json", R"({"ChannelId": 9})");
    // The resource folder does not exist, yet the dictionary is built from the override alone
    // rather than being null.
    const Bundle bundle(folder / "no-resources", overrides);
    ASSERT_NE(bundle.infoDictionary(), nullptr);
    EXPECT_EQ(*bundle.infoDictionary(), (Dictionary{{"ChannelId", 9}}));
}

TEST(Bundle, TheResourceFolderComesFromTheEnvironmentOrHoldsTheShippedInformation) {
    // The earlier value is saved and put back at the end, because later tests share the process
    // environment.
    const char* saved = std::getenv("VEMORA_RESOURCES");
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;

    ::setenv("VEMORA_RESOURCES", "/opt/vemora/resources", 1);
    EXPECT_EQ(Bundle::defaultResourceFolder(), "/opt/vemora/resources");
    ::unsetenv("VEMORA_RESOURCES");
    // With the variable unset, the default folder must be one that really holds an Info.json.
    EXPECT_TRUE(std::filesystem::exists(Bundle::defaultResourceFolder() / "Info.json"));

    if (restore) ::setenv("VEMORA_RESOURCES", restore->c_str(), 1);
}

// The only test of this program that touches the main bundle, so it is read here for the first time.
TEST(Bundle, TheMainBundleTakesTheOverrideFileChosenBeforeItsFirstUse) {
    TempFolder folder;
    const auto chosen = folder.write("chosen.json", R"({"FeedHost": "http://127.0.0.1:9999"})");
    const auto late = folder.write("late.json", R"({"FeedHost": "http://late"})");
    // Must happen before the first Bundle::main() call; a later call, as below, is logged once and
    // leaves main's dictionary on the chosen file.
    Bundle::setOverrideFile(chosen);
    const auto* info = Bundle::main().infoDictionary();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(stringValue(*info, "FeedHost"), "http://127.0.0.1:9999");

    LogCapture capture;
    Bundle::setOverrideFile(late);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(stringValue(*Bundle::main().infoDictionary(), "FeedHost"), "http://127.0.0.1:9999");
}
