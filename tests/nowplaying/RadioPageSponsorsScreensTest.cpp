// The radio page's sponsors strip in the screens as the program builds them, for the item on air when channel 1
// comes: the page first shows what the on-air request answers (which names no sponsor feed), then the listener
// starts the radio and the stream carries the same item with its sponsor feed. The page names the item's sponsors
// then, and a further block of the item changes nothing.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "RadioPageScreensFixture.h"
#include "feeds/OnairElement.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr const char* kOnairPath = "/services/AppMetaContent.ashx";
constexpr const char* kArtworkPath = "/images/onair/kveldssol.jpg";
constexpr const char* kSponsorsPath = "/feeds/sponsors.json";

class RadioPageSponsorsScreens : public now_playing_testing::RadioPageScreensFixture {
protected:
    void SetUp() override {
        RadioPageScreensFixture::SetUp();
        server.serveFixture(kArtworkPath, "images/quadrants.jpg", 200, "image/jpeg");
        server.serve(kSponsorsPath, 200, demoFeed("sponsors.json"));
        // The on-air request's answer: the item with its artwork, its page and its sponsors as a list, but no
        // sponsor feed (an element of a list names none).
        server.serve(kOnairPath, 200, platform::compactJson(platform::Json{
                                          {"title", "Kveldssol"},
                                          {"subTitle", "Sigrid Aune"},
                                          {"type", "Music"},
                                          {"url", server.url("/articles/musikk/kveldssol")},
                                          {"image", {{"url", server.url(kArtworkPath)}}},
                                          {"sponsors", platform::parseJson(demoFeed("sponsors.json")).value()},
                                      }));
        server.serve(kSettingsPath, 200, demoFeed("settings.json"));
        // Channel 1's pages come without starting the radio: the page shows what the on-air request answers.
        ASSERT_NO_FATAL_FAILURE(showChannel(1));
        ASSERT_TRUE(settle([&] {
            return outlet<platform::Label>("titleLabel")->text() == "Kveldssol" &&
                   outlet<platform::ImageView>("imageView")->image() != nullptr &&
                   outlet("contentWrapper")->alpha() == 1;
        })) << "the page names the item on air";
        ASSERT_TRUE(outlet("sponsorWrapperView")->isHidden());
    }

    // One metadata block of the stream carrying the same item, with the sponsor feed `sponsorUrl` when given.
    void streamCarriesTheItem(const std::optional<std::string>& sponsorUrl) {
        platform::Json json{
            {"metaContentId", 9001},
            {"title", "Kveldssol"},
            {"artist", "Sigrid Aune"},
            {"subTitle", "Sigrid Aune"},
            {"type", "music"},
            {"imageUrl", server.url(kArtworkPath)},
            {"url", server.url("/articles/musikk/kveldssol")},
            {"copyCode", "VEM-9001"},
            {"musicId", "M-1001"},
        };
        if (sponsorUrl) json["sponsorUrl"] = *sponsorUrl;
        clearPosts();
        stream->sendMetadata({{"StreamUrl", platform::compactJson(json)}});
        ASSERT_TRUE(settle([&] { return postCount("updateNowPlaying") > 0; }));
        // The page has shown it: laid out again, the content fades in once its sponsor feed has answered.
        ASSERT_TRUE(settle([&] { return outlet("contentWrapper")->alpha() == 1; }));
        window->layoutIfNeeded();
    }

    std::size_t sponsorFeedRequests() const {
        std::size_t made = 0;
        for (const auto& request : server.requests()) made += request.path == kSponsorsPath;
        return made;
    }
};

}  // namespace

TEST_F(RadioPageSponsorsScreens, TheStreamsCopyOfTheItemShownBringsItsSponsors) {
    const auto shownImage = outlet<platform::ImageView>("imageView")->image();
    ASSERT_NO_FATAL_FAILURE(startRadio());

    ASSERT_NO_FATAL_FAILURE(streamCarriesTheItem(server.url(kSponsorsPath)));
    ASSERT_EQ(vemora::currentOnairElement()->sponsorUrl, server.url(kSponsorsPath));
    ASSERT_EQ(vemora::currentOnairElement()->image(), shownImage) << "the same item with the same picture";
    EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), "Kveldssol");
    EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->text(), "Sigrid Aune");
    EXPECT_EQ(outlet<platform::ImageView>("imageView")->image(), shownImage);
    EXPECT_FALSE(outlet("sponsorWrapperView")->isHidden()) << "the item's sponsors show";
    EXPECT_EQ(page->sponsorsStrip().sponsors().size(), 3u);
    EXPECT_EQ(outlet<platform::CollectionView>("sponsorCollectionView")->numberOfItems(0), 3u);
    EXPECT_EQ(outlet<platform::Label>("sponsorTextLabel")->text(), "Sendingen er støttet av");
    EXPECT_EQ(outlet("contentWrapper")->alpha(), 1);
    EXPECT_EQ(sponsorFeedRequests(), 1u);

    // Further blocks of the item, with its feed or without one, are copies of what is shown: no second fetch,
    // and the strip stays.
    for (const auto& sponsorUrl : {std::optional<std::string>(server.url(kSponsorsPath)),
                                   std::optional<std::string>()}) {
        SCOPED_TRACE(sponsorUrl.value_or("no sponsor feed"));
        ASSERT_NO_FATAL_FAILURE(streamCarriesTheItem(sponsorUrl));
        EXPECT_EQ(outlet("contentWrapper")->alpha(), 1);
        EXPECT_FALSE(outlet("sponsorWrapperView")->isHidden());
        EXPECT_EQ(page->sponsorsStrip().sponsors().size(), 3u);
        EXPECT_EQ(sponsorFeedRequests(), 1u);
    }
}
