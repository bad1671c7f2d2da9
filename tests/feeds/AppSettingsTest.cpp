/*
 * Tests how AppSettings::init turns parsed JSON into a settings record, and how feed addresses are
 * built from the configured feed host. The helper `read` parses text and passes it to init. The
 * helper `bare` builds the record that holds only the two required feed addresses, and table cases
 * edit a copy of it into their expectation. A missing or wrongly typed required address refuses
 * the whole record, while an optional value of the wrong kind is simply left unset. The
 * FeedEntryPoints tests swap the configuration's info dictionary and restore the bundle
 * information in TearDown, so later tests read the real one again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/Configuration.h"
#include "feeds/AppSettings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "SourcePaths.h"
#include "platform/foundation/JSON.h"
#include "support/TestServices.h"

using platform::Json;
using vemora::AppSettings;
using vemora::Configuration;
using vemora::FeedEntryPoints;

namespace vemora {

// Failures show the record field by field.
void PrintTo(const AppSettings& s, std::ostream* out) {
    // Present text is printed in quotes and missing text as "-", so an empty string ("") stays
    // distinguishable from an absent one in failure output.
    auto text = [](const std::optional<std::string>& v) { return v ? '"' + *v + '"' : std::string("-"); };
    // std::to_string prints fixed six decimals, so a poll interval of 30 shows as 30.000000.
    auto number = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("-"); };
    // A switch prints as on, off, or "-" when unset.
    auto flag = [](const std::optional<bool>& v) { return v ? std::string(*v ? "on" : "off") : std::string("-"); };
    *out << "{feeds " << s.feeds.channels << ", " << s.feeds.podcasts << ", " << text(s.feeds.podcastItems)
         << "; liveTV " << text(s.liveTV.url) << ", " << number(s.liveTV.pollInterval) << "; ads "
         << text(s.ads.adUnitId) << ", " << number(s.ads.firstRequestDelay) << ", " << number(s.ads.requestInterval)
         << "; disclaimer " << text(s.disclaimer.url) << ", " << number(s.disclaimer.version) << "; location "
         << number(s.location.logInterval) << ", " << number(s.location.carmodeLogInterval) << "; images "
         << text(s.defaultImage.standard) << ", " << text(s.defaultImage.wide) << "; switches "
         << flag(s.featureToggler.enableAds) << ", " << flag(s.featureToggler.enableVideoAds) << ", "
         << flag(s.featureToggler.enableGoogleAnalytics) << ", " << flag(s.featureToggler.enableAWSKinesis)
         << "; limit " << number(s.localRadioFilter.geometryLengthLimit) << "}";
}

}  // namespace vemora

namespace {

// The result is std::nullopt when init refuses the document; comparing the optional directly lets
// a single EXPECT_EQ check both refusal and the record's contents.
std::optional<AppSettings> read(const std::string& text) { return AppSettings::init(Json::parse(text)); }

// A record with the two required addresses and nothing else.
AppSettings bare(std::string channels = "c", std::string podcasts = "p") {
    // The default record is the baseline every expectation starts from, so its optional fields
    // must compare equal to the ones init leaves unset.
    AppSettings settings;
    settings.feeds.channels = std::move(channels);
    settings.feeds.podcasts = std::move(podcasts);
    return settings;
}

// This member text is spliced into every optional-value case that does not bring its own
// "feedUrls".
const char* const kRequired = R"("feedUrls": {"radioChannels": "c", "podcasts": "p"})";

}  // namespace

// Refusal covers a non-object top level (including an array that wraps a valid object), a
// "feedUrls" that is not an object, either address missing, null, numeric or Boolean, and key
// names differing only in case.
TEST(AppSettings, IsRefusedWithoutBothFeedAddressesAsText) {
    struct Case {
        const char* json;
        std::optional<AppSettings> expected;
    };
    // The last two cases show that only the two addresses decide refusal: other ill-typed values
    // are dropped, and address text is kept byte for byte, spaces included.
    const Case cases[] = {
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {R"([{"feedUrls": {"radioChannels": "c", "podcasts": "p"}}])", std::nullopt},
        {R"({"feedUrls": null})", std::nullopt},
        {R"({"feedUrls": "c"})", std::nullopt},
        {R"({"feedUrls": [{"radioChannels": "c", "podcasts": "p"}]})", std::nullopt},
        {R"({"feedUrls": {}})", std::nullopt},
        {R"({"feedUrls": {"radioChannels": "c"}})", std::nullopt},
        {R"({"feedUrls": {"radioChannels": "c", "podcasts": null}})", std::nullopt},
        {R"({"feedUrls": {"radioChannels": "c", "podcasts": 5}})", std::nullopt},
        {R"({"feedUrls": {"radioChannels": "c", "podcasts": true}})", std::nullopt},
        {R"({"feedUrls": {"podcasts": "p"}})", std::nullopt},
        {R"({"feedUrls": {"radioChannels": 1, "podcasts": "p"}})", std::nullopt},
        {R"({"feedUrls": {"RadioChannels": "c", "podcasts": "p"}})", std::nullopt},
        {R"({"FeedUrls": {"radioChannels": "c", "podcasts": "p"}})", std::nullopt},
        // The required addresses with other values refused: the record still stands.
        {R"({"feedUrls": {"radioChannels": "c", "podcasts": "p"}, "enableAds": "x", "ads": 3})", bare()},
        // Text is taken as it is, the empty text included.
        {R"({"feedUrls": {"radioChannels": "", "podcasts": " p "}})", bare("", " p ")},
    };
    // SCOPED_TRACE tags each failure with its JSON, because all the cases share one EXPECT_EQ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(read(c.json), c.expected);
    }
}

// Each case checks a single optional field. Values of the wrong JSON kind, unknown spellings
// ("requestInterval", "logInterval", "enableAWSKinesis"), and switches nested inside sub-objects
// all stay unset. Numbers accept Booleans (true becomes 1.0, false becomes 0.0), and switches
// accept numbers (0.25 reads as on).
TEST(AppSettings, EachOptionalValueIsMissingUnlessItHasItsKind) {
    struct Case {
        // Added to the top-level object beside the required "feedUrls" (or replacing it).
        const char* members;
        // What differs from the bare record.
        std::function<void(AppSettings&)> expect;
    };
    // Each lambda receives a copy of bare() and sets only the fields the case expects to change,
    // so an empty lambda means the case's values were all refused.
    const Case cases[] = {
        {R"("feedUrls": {"radioChannels": "c", "podcasts": "p", "podcastItems": "https://h/i?m=items"})",
         [](AppSettings& s) { s.feeds.podcastItems = "https://h/i?m=items"; }},
        {R"("feedUrls": {"radioChannels": "c", "podcasts": "p", "podcastItems": 7})", [](AppSettings&) {}},
        {R"("liveVideo": {"feedUrl": "https://h/tv", "pollInterval": 30})",
         [](AppSettings& s) { s.liveTV = {"https://h/tv", 30.0}; }},
        // Text where an object belongs leaves both fields missing and the rest as it is.
        {R"("liveVideo": "x", "disclaimer": {"version": 2})", [](AppSettings& s) { s.disclaimer.version = 2.0; }},
        {R"("liveVideo": {"feedUrl": null, "pollInterval": "30"})", [](AppSettings&) {}},
        {R"("liveVideo": [{"feedUrl": "https://h/tv"}])", [](AppSettings&) {}},
        // The interval between requests comes from "requestDelay"; "requestInterval" means nothing.
        {R"("ads": {"adUnitId": "/1/app", "firstRequestDelay": 5000, "requestDelay": 120000, "requestInterval": 1})",
         [](AppSettings& s) { s.ads = {"/1/app", 5000.0, 120000.0}; }},
        {R"("ads": {"requestInterval": 120000, "adUnitId": 5})", [](AppSettings&) {}},
        // Numbers take whole numbers, fractions and Bools; never text.
        {R"("disclaimer": {"url": "", "version": 3})", [](AppSettings& s) { s.disclaimer = {"", 3.0}; }},
        {R"("disclaimer": {"version": 1.5})", [](AppSettings& s) { s.disclaimer.version = 1.5; }},
        {R"("disclaimer": {"version": true})", [](AppSettings& s) { s.disclaimer.version = 1.0; }},
        {R"("disclaimer": {"version": "3"})", [](AppSettings&) {}},
        {R"("location": {"loggingInterval": 300, "loggingIntervalCarmode": 60.5})",
         [](AppSettings& s) { s.location = {300.0, 60.5}; }},
        {R"("location": {"logInterval": 300, "carmodeLogInterval": 60})", [](AppSettings&) {}},
        {R"("defaultImage": {"standard": "https://h/s.png", "wide": 4})",
         [](AppSettings& s) { s.defaultImage.standard = "https://h/s.png"; }},
        // Switches take Bools and numbers (on unless 0); never text.
        {R"("enableAds": true, "enableVideoAds": false, "enableGoogleAnalytics": 1, "enableAwsKinesis": 0)",
         [](AppSettings& s) { s.featureToggler = {true, false, true, false}; }},
        {R"("enableAds": "true", "enableVideoAds": null, "enableGoogleAnalytics": 0.25)",
         [](AppSettings& s) { s.featureToggler.enableGoogleAnalytics = true; }},
        // Only "enableAwsKinesis" is read, spelled that way.
        {R"("enableAWSKinesis": true, "enableAwsKinesis": false)",
         [](AppSettings& s) { s.featureToggler.enableAWSKinesis = false; }},
        {R"("enableAWSKinesis": true)", [](AppSettings&) {}},
        // The switches and the limit are read from the top level only.
        {R"("ads": {"enableAds": true}, "location": {"localChannelsPolygonLengthLimit": 9})", [](AppSettings&) {}},
        {R"("localChannelsPolygonLengthLimit": 2500)",
         [](AppSettings& s) { s.localRadioFilter.geometryLengthLimit = 2500.0; }},
        {R"("localChannelsPolygonLengthLimit": false)",
         [](AppSettings& s) { s.localRadioFilter.geometryLengthLimit = 0.0; }},
    };
    // The loop builds the full document for each case, then compares what init reads with bare()
    // as edited by the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const std::string members = c.members;
        // A case that starts with "feedUrls" replaces the required member. Any other case is
        // appended after it: "enableAds": true becomes {"feedUrls": {"radioChannels": "c",
        // "podcasts": "p"}, "enableAds": true}.
        const std::string json = members.starts_with("\"feedUrls\"") ? "{" + members + "}"
                                                                    : "{" + std::string(kRequired) + ", " + members + "}";
        // The expectation starts from the bare record, and the case then adds only the fields it
        // expects to be set.
        AppSettings expected = bare();
        c.expect(expected);
        EXPECT_EQ(read(json), expected);
    }
}

// The demo settings file from the source tree has to fill every field, so a key renamed in the
// file or in the reader shows up here as an unset field.
TEST(AppSettings, TheDemoSettingsFeedReadsIntoACompleteRecord) {
    std::error_code error;
    // readFile reports failure through an empty result, with the reason in `error`; the assertion
    // stops the test before the dereference below.
    const auto text = platform::Files::readFile(std::string(VEMORA_DEMO_FEEDS) + "/settings.json", error);
    ASSERT_TRUE(text) << error.message();

    AppSettings expected;
    expected.feeds = {"http://127.0.0.1:8080/feeds/channels.json", "http://127.0.0.1:8080/feeds/podcasts.json",
                      "http://127.0.0.1:8080/services/AppMetaContent.ashx?m=podcast-items"};
    expected.liveTV = {"http://127.0.0.1:8080/feeds/livetv.json", 30.0};
    // These are adUnitId, firstRequestDelay and requestInterval, in that order; the last one is
    // read from the file's "requestDelay".
    expected.ads = {"/1002003/vemora/app-interstitial", 60000.0, 900000.0};
    expected.disclaimer = {"http://127.0.0.1:8080/pages/vilkar.html", 1.0};
    expected.location = {300.0, 60.0};
    expected.defaultImage = {"http://127.0.0.1:8080/images/default-standard.png",
                             "http://127.0.0.1:8080/images/default-wide.png"};
    // All four switches are on in the demo file.
    expected.featureToggler = {true, true, true, true};
    expected.localRadioFilter = {100000.0};
    EXPECT_EQ(read(*text), expected);
}

// Each test replaces the configuration's info dictionary, so TearDown restores the bundle
// information even when an expectation fails.
class FeedEntryPointsTest : public ::testing::Test {
protected:
    void TearDown() override {
        testing_support::restoreBundleInformation();
    }
};

// An address is the host text joined to a fixed path. The settings path is lowercase while the
// other two use "AppMetaContent", and the on-air path ends in "channelid=" with nothing after it.
TEST_F(FeedEntryPointsTest, EachAddressIsTheFeedHostAndItsPath) {
    Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", "https://feeds.vemora.example"}});
    EXPECT_EQ(vemora::address(FeedEntryPoints::Settings),
              "https://feeds.vemora.example/services/appmetacontent.ashx?m=settings");
    EXPECT_EQ(vemora::address(FeedEntryPoints::MapMarkers),
              "https://feeds.vemora.example/services/AppMetaContent.ashx?m=mapmarkers");
    EXPECT_EQ(vemora::address(FeedEntryPoints::CurrentOnairElement),
              "https://feeds.vemora.example/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid=");

    // Without a feed host setting the local demo server serves them.
    Configuration::setInfoDictionaryForTesting(platform::Dictionary{});
    EXPECT_EQ(vemora::address(FeedEntryPoints::Settings),
              "http://127.0.0.1:8080/services/appmetacontent.ashx?m=settings");
}

// feedEntryPoint is the inverse of address and matches whole strings exactly: path or host case,
// scheme, a trailing space, a filled-in channel id, a relative path, the bare host and the empty
// string are all rejected.
TEST_F(FeedEntryPointsTest, LookupTakesOnlyTheExactAddress) {
    Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", "https://feeds.vemora.example"}});
    for (const auto point :
         {FeedEntryPoints::Settings, FeedEntryPoints::MapMarkers, FeedEntryPoints::CurrentOnairElement}) {
        // The round trip holds for each of the three entry points under the same host.
        EXPECT_EQ(vemora::feedEntryPoint(vemora::address(point)), point);
    }
    const char* const others[] = {
        "https://feeds.vemora.example/services/AppMetaContent.ashx?m=settings",
        "https://feeds.vemora.example/services/appmetacontent.ashx?m=mapmarkers",
        "https://FEEDS.vemora.example/services/appmetacontent.ashx?m=settings",
        "http://feeds.vemora.example/services/appmetacontent.ashx?m=settings",
        "https://feeds.vemora.example/services/appmetacontent.ashx?m=settings ",
        "https://feeds.vemora.example/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid=12",
        "/services/appmetacontent.ashx?m=settings",
        "https://feeds.vemora.example",
        "",
    };
    // The streamed text names the failing input, because the loop runs many checks through one
    // line.
    for (const char* text : others) EXPECT_EQ(vemora::feedEntryPoint(text), std::nullopt) << text;
}
