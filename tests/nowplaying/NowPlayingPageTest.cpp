// The radio page: the one- and two-line layouts, the skip rule, the artwork and the fitting of the content,
// the typed notification values, the play button, the taps on the content, and the pieces going with the page.

#include <functional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Storyboard.h"
#include "support/LoopbackServer.h"
#include "support/Outlets.h"

#include "NowPlayingTesting.h"
#include "support/TestServices.h"

using now_playing_testing::artwork;
using now_playing_testing::element;
using now_playing_testing::NowPlayingTest;
using now_playing_testing::PostRecorder;
using now_playing_testing::sameImage;
using platform::Dictionary;
using platform::Image;
using platform::StreamPlayerState;
using vemora::NowPlayingVC;

namespace {

// The content area: the window's 844 points less the controls (140) and the space under them (24).
constexpr double kContentArea = 680;
// Fixed line heights and spacings of the layout.
constexpr double kTitle = 28, kSubtitle = 22, kLarge = 64, kBelowArtwork = 16, kBelowTitle = 4;

}  // namespace

// A case takes the one-line layout when the subtitle is an empty string or the title is an empty
// string. An absent value keeps two lines, even when both are absent.
TEST_F(NowPlayingTest, TheTwoTextsChooseTheOneOrTwoLineLayout) {
    struct Case {
        std::optional<std::string> title, subtitle;
        bool oneLine;
        std::string line1, line2;  // large line, or title and subtitle
    };
    const std::vector<Case> cases = {
        {"Kveldssol", "Sigrid Aune", false, "Kveldssol", "Sigrid Aune"},
        {"Kveldssol", std::nullopt, false, "Kveldssol", ""},  // the channel-name element
        {std::nullopt, "Sigrid Aune", false, "", "Sigrid Aune"},
        {std::nullopt, std::nullopt, false, "", ""},
        {"Kveldssol", "", true, "Kveldssol", ""},
        {std::nullopt, "", true, "", ""},
        {"", "", true, "", ""},
        {"", std::nullopt, true, "", ""},
        // An empty title gives the line to the subtitle instead of showing nothing.
        {"", "Sigrid Aune", true, "Sigrid Aune", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.value_or("<none>") + " / " + c.subtitle.value_or("<none>"));
        // Clearing first means each case starts from empty content with the wrapper at alpha 0.
        // The alpha check below then shows that this announcement laid the content out and faded
        // it in.
        post("clearNowPlaying");
        announce(element(c.title, c.subtitle));
        EXPECT_EQ(outlet<platform::Label>("largeLabel")->isHidden(), !c.oneLine);
        EXPECT_EQ(outlet<platform::Label>("titleLabel")->isHidden(), c.oneLine);
        EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->isHidden(), c.oneLine);
        if (c.oneLine) {
            EXPECT_EQ(outlet<platform::Label>("largeLabel")->text(), c.line1);
        } else {
            EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), c.line1);
            EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->text(), c.line2);
        }
        EXPECT_EQ(outlet<platform::View>("contentWrapper")->alpha(), 1) << "faded in once laid out";
        // No artwork is set, so the wrapper holds only the space below the artwork and the texts:
        // 16 + 64 = 80 for one line, 16 + 28 + 4 + 22 = 70 for two.
        const double expected = kBelowArtwork + (c.oneLine ? kLarge : kTitle + kBelowTitle + kSubtitle);
        EXPECT_EQ(testing_support::namedConstraint(*page, "contentWrapperHeight")->constant(), expected);
    }
}

// An announcement is skipped only when its title, subtitle and picture all match the item on
// screen. Any difference lays the content out again and fades it in anew.
TEST_F(NowPlayingTest, OnlyTheSameItemShownWithItsArtworkIsNotLaidOutAgain) {
    const auto picture = artwork(300, 300);
    // The element is taken by value, so each call returns a copy carrying the picture and leaves
    // its argument unchanged.
    const auto withPicture = [](vemora::OnairElement made, std::shared_ptr<const Image> image) {
        made.setImage(std::move(image));
        return made;
    };
    const auto shown = withPicture(element("Nordavind", "Hagen & Lie"), picture);
    announce(shown);
    sim.advance(1);
    ASSERT_EQ(outlet<platform::View>("contentWrapper")->alpha(), 1);

    // The same item again, from a new metadata block: nothing changes, no fade.
    announce(withPicture(element("Nordavind", "Hagen & Lie"), picture));
    // The new element shares the picture object and both texts with the one on screen, so the
    // wrapper starts no fade.
    EXPECT_FALSE(outlet<platform::View>("contentWrapper")->isAnimating(now()));

    // The same title with another subtitle or another picture is another item: laid out anew.
    struct Case {
        const char* what;
        vemora::OnairElement next;
        bool oneLine;
        std::string line1, line2;  // large line, or title and subtitle
    };
    // A second picture with another size, so it differs from the first.
    const auto opera = artwork(400, 200, 0xFFAA3300);
    const Case cases[] = {
        {"another subtitle", withPicture(element("Nordavind", "Live fra Operaen"), picture), false, "Nordavind",
         "Live fra Operaen"},
        {"another picture", withPicture(element("Nordavind", "Hagen & Lie"), opera), false, "Nordavind",
         "Hagen & Lie"},
        {"no picture", element("Nordavind", "Hagen & Lie"), false, "Nordavind", "Hagen & Lie"},
        {"the one line of the same title", withPicture(element("Nordavind", ""), picture), true, "Nordavind", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Putting the original item back before each case makes every next element differ from
        // what is on screen. The one-second step lets that fade end, so the animation checked
        // below comes from this announcement.
        announce(shown);
        sim.advance(1);
        announce(c.next);
        EXPECT_TRUE(outlet<platform::View>("contentWrapper")->isAnimating(now())) << "faded in anew";
        EXPECT_EQ(outlet<platform::Label>("largeLabel")->isHidden(), !c.oneLine);
        if (c.oneLine) {
            EXPECT_EQ(outlet<platform::Label>("largeLabel")->text(), c.line1);
        } else {
            EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), c.line1);
            EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->text(), c.line2);
        }
        // The image view holds exactly the new element's image, which is null in the "no picture"
        // case.
        EXPECT_EQ(outlet<platform::ImageView>("imageView")->image(), c.next.image());
    }

    // In the one-line layout the same: the line and the picture make the item.
    const auto single = withPicture(element("Nyheter", ""), artwork(160, 90));
    announce(single);
    sim.advance(1);
    // Same line, same picture: skipped, so no fade starts.
    announce(withPicture(element("Nyheter", ""), single.image()));
    EXPECT_FALSE(outlet<platform::View>("contentWrapper")->isAnimating(now()));
    // A non-empty subtitle turns the one-line item into the two-line layout, so the large label
    // hides.
    announce(withPicture(element("Nyheter", "Kl. 12"), single.image()));
    EXPECT_TRUE(outlet<platform::Label>("largeLabel")->isHidden());
    EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->text(), "Kl. 12");
}

// The image view and its wrapper collapse to 0 while the element on air has no artwork. A later
// `updateNowPlaying` after its image is set shows it.
TEST_F(NowPlayingTest, AnElementIsLaidOutAgainWhenItsArtworkArrives) {
    // A song with artwork, then one whose artwork is still loading: the image view lets the old one go.
    auto before = element("Kveldssol", "Sigrid Aune");
    before.setImage(artwork(300, 300));
    announce(before);
    const auto next = element("Fjellvise", "Ola Bremnes");
    announce(next);
    EXPECT_FALSE(outlet<platform::ImageView>("imageView")->image());
    // No image gives a wrapper height of 0, so the content is the text alone.
    EXPECT_EQ(testing_support::namedConstraint(*page, "imageViewWrapperHeight")->constant(), 0);

    // The artwork arrives on the element on air, which is announced again: shown with it.
    auto art = artwork(400, 200, 0xFFAA3300);
    // The image is set on the element already on air, not on a new one. Only the re-posted
    // announcement brings it to the page.
    vemora::currentOnairElement()->setImage(art);
    post("updateNowPlaying");
    sim.drain();
    EXPECT_TRUE(sameImage(outlet<platform::ImageView>("imageView")->image(), art));
    // A 400×200 picture scaled to the 390-point width: 390 × 200 / 400 = 195.
    EXPECT_EQ(testing_support::namedConstraint(*page, "imageViewWrapperHeight")->constant(), 195);
    EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), "Fjellvise");
}

// Height is 390 × height / width. So 300×300 gives 390, 1600×900 gives 219.375 and 100×400 gives
// 1560. A zero side or no image gives 0, and the image view then holds no image.
TEST_F(NowPlayingTest, TheArtworkFillsTheScreenWidthAtItsProportions) {
    struct Case {
        std::optional<std::pair<int, int>> size;
        double height;
    };
    const std::vector<Case> cases = {
        {std::pair{300, 300}, 390},      {std::pair{1600, 900}, 219.375}, {std::pair{100, 400}, 1560},
        {std::pair{0, 0}, 0},            {std::pair{200, 0}, 0},          {std::pair{0, 200}, 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size ? std::to_string(c.size->first) + "x" + std::to_string(c.size->second) : "none");
        post("clearNowPlaying");
        auto made = element("Kveldssol", "Sigrid Aune");
        if (c.size) made.setImage(artwork(c.size->first, c.size->second));
        // The element is made current and announced by a direct post rather than `announce`, so
        // the checks below see the layout before the queued work runs.
        made.setAsCurrent();
        post("updateNowPlaying");
        // Before the queued fitting: the artwork's own height.
        EXPECT_EQ(testing_support::namedConstraint(*page, "imageViewWrapperHeight")->constant(), c.height);
        EXPECT_EQ(outlet<platform::ImageView>("imageView")->frame().height(), c.height);
        EXPECT_EQ(outlet<platform::ImageView>("imageView")->frame().width(), c.height > 0 ? 390 : 0);
        EXPECT_EQ(outlet<platform::View>("imageViewWrapper")->frame().height(), c.height);
        EXPECT_EQ(static_cast<bool>(outlet<platform::ImageView>("imageView")->image()), c.height > 0)
            << "no area counts as no image";
        // Running the queued fitting here keeps it from acting on the next case's element.
        sim.drain();
    }
}

// When artwork plus text exceed the 680-point area, the artwork shrinks so the total is exactly
// 680. The texts keep their heights.
TEST_F(NowPlayingTest, ContentTallerThanItsAreaShortensTheArtwork) {
    struct Case {
        int width, height;
        bool oneLine;
        double artwork, content;
    };
    const double twoLines = kBelowArtwork + kTitle + kBelowTitle + kSubtitle;  // 70
    const double oneLine = kBelowArtwork + kLarge;                               // 80
    // 219.375 + 70 = 289.375 fits. 610 + 70 = 680 fits exactly. 1560 + 70 is too tall, so the
    // artwork becomes 680 − 70 = 610, or 680 − 80 = 600 with one line.
    const std::vector<Case> cases = {
        {1600, 900, false, 219.375, 219.375 + twoLines},           // fits
        {390, 610, false, 610, kContentArea},                       // fits exactly
        {100, 400, false, kContentArea - twoLines, kContentArea},  // 1560 high: gives way
        {100, 400, true, kContentArea - oneLine, kContentArea},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        post("clearNowPlaying");
        auto made = element("Kveldssol", c.oneLine ? "" : "Sigrid Aune");
        made.setImage(artwork(c.width, c.height));
        announce(made);
        EXPECT_DOUBLE_EQ(outlet<platform::ImageView>("imageView")->frame().height(), c.artwork);
        EXPECT_DOUBLE_EQ(testing_support::namedConstraint(*page, "imageViewWrapperHeight")->constant(), c.artwork);
        EXPECT_DOUBLE_EQ(testing_support::namedConstraint(*page, "contentWrapperHeight")->constant(), c.content);
        EXPECT_DOUBLE_EQ(outlet<platform::View>("contentWrapper")->frame().height(), c.content);
        // The overlay's band veils the artwork and leaves the title and subtitle below it readable.
        EXPECT_DOUBLE_EQ(constraint("overlayGradientHeight")->constant(), c.artwork) << "the overlay's band follows";
        const auto band = page->overlay().gradientLayer()->frame();
        EXPECT_EQ(band.origin, (platform::Point{0, 0}));
        EXPECT_EQ(band.width(), 390);
        EXPECT_DOUBLE_EQ(band.height(), c.artwork);
    }
}

// A 200-point-high window leaves 200 − 140 − 24 = 36 points of content area.
class NowPlayingShortWindowTest : public NowPlayingTest {
protected:
    platform::Rect windowFrame() const override { return {0, 0, 390, 200}; }
};

TEST_F(NowPlayingShortWindowTest, WithoutArtworkNothingGivesWayBelowZero) {
    // 36 points of area for 70 points of text: the texts keep their height and the artwork stays at 0.
    announce(element("Kveldssol", "Sigrid Aune"));
    // The area is 36 points, smaller than the 70 points of text. The artwork's shrink stops at 0
    // instead of going negative, and the content keeps 70.
    EXPECT_EQ(outlet<platform::View>("mainContentWrapper")->frame().height(), 36);
    EXPECT_EQ(outlet<platform::ImageView>("imageView")->frame().height(), 0);
    EXPECT_EQ(testing_support::namedConstraint(*page, "imageViewWrapperHeight")->constant(), 0);
    EXPECT_EQ(testing_support::namedConstraint(*page, "contentWrapperHeight")->constant(), 70);
}

// Clearing empties the texts and image, hides the sponsor strip and fades the wrapper to 0. The
// labels' hidden states stay as the last layout chose them.
TEST_F(NowPlayingTest, ClearingEmptiesTheContentAndKeepsTheLayoutChoice) {
    auto made = element("Kveldssol", "Sigrid Aune");
    made.setImage(artwork(300, 300));
    announce(made);
    post("clearNowPlaying");
    EXPECT_EQ(outlet<platform::View>("contentWrapper")->alpha(), 0);
    EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), "");
    EXPECT_EQ(outlet<platform::Label>("subtitleLabel")->text(), "");
    EXPECT_FALSE(outlet<platform::ImageView>("imageView")->image());
    EXPECT_TRUE(outlet<platform::View>("sponsorWrapperView")->isHidden());
    // The title label stays visible because the two-line layout chosen by the last element is
    // kept.
    EXPECT_FALSE(outlet<platform::Label>("titleLabel")->isHidden());

    // Without an element on air an announcement changes nothing.
    vemora::clearOnairElements();
    // With no element on air, the announcement has nothing to show, so the wrapper stays at alpha
    // 0.
    post("updateNowPlaying");
    sim.drain();
    EXPECT_EQ(outlet<platform::View>("contentWrapper")->alpha(), 0);
}

// Each notification acts only when its dictionary holds exactly its expected key with the expected
// type. An extra key or a wrong type makes the post do nothing, with two exceptions covered below.
TEST_F(NowPlayingTest, NotificationValuesCountOnlyInADictionaryOfOneKind) {
    // The page gets tab index 2, so `updateView` with 2 is for this page and 3 is for another.
    page->setTab(std::nullopt, 2);
    struct Case {
        std::string name;
        Dictionary userInfo;
        std::function<bool()> acted;
    };
    // The lambdas capture this copy of the page pointer by value and run later, after each case's
    // post.
    auto p = page;
    const std::vector<Case> cases = {
        {"togglePlaybackButtonEnabled",
         {{"enabled", false}},
         [p] { return !testing_support::outlet<platform::Button>(*p, "playbackButton")->isUserInteractionEnabled(); }},
        {"togglePlaybackButtonEnabled", {{"enabled", false}, {"reason", 1}}, nullptr},
        {"togglePlaybackButtonEnabled", {{"enabled", 0}}, nullptr},
        {"togglePlaybackButtonEnabled", {}, nullptr},
        {"toggleActivityIndicator",
         {{"enable", true}},
         [p] {
             return testing_support::outlet<platform::ActivityIndicator>(*p, "activityIndicatorView")->isAnimating();
         }},
        {"toggleActivityIndicator", {{"enable", true}, {"source", "meta"}}, nullptr},
        {"togglePlaybackButton",
         {{"newButtonState", "stop"}},
         [p] {
             return sameImage(
                 testing_support::outlet<platform::Button>(*p, "playbackButton")->image(platform::ControlState::Normal),
                 Image::named("stop"));
         }},
        {"togglePlaybackButton", {{"newButtonState", "stop"}, {"animated", true}}, nullptr},
        {"togglePlaybackButton", {{"newButtonState", 1}}, nullptr},
        {"toggleNowPlayingControls",
         {{"show", false}},
         [p] { return testing_support::outlet<platform::Button>(*p, "playbackButton")->alpha() == 0; }},
        {"toggleNowPlayingControls", {{"show", false}, {"page", 1}}, nullptr},
        {"setOverlayLabelText",
         {{"neverStarted", true}},
         [p] {
             return testing_support::outlet<platform::Label>(*p, "overlayLabel")->text() ==
                    vemora::NowPlayingOverlay::kOverlayTextNeverStarted;
         }},
        {"setOverlayLabelText", {{"neverStarted", true}, {"channelId", 4}}, nullptr},
        // Another page's index leaves the page alone; a mixed dictionary counts as no index.
        {"updateView",
         {{"tabIndex", 2}},
         [p] {
             return testing_support::outlet<vemora::NowPlayingFavoriteButton>(*p, "favoriteButton")
                        ->image(platform::ControlState::Normal) != nullptr;
         }},
        {"updateView",
         {{"tabIndex", 3}, {"title", "Nyheter"}},
         [p] {
             return testing_support::outlet<vemora::NowPlayingFavoriteButton>(*p, "favoriteButton")
                        ->image(platform::ControlState::Normal) != nullptr;
         }},
        {"updateView", {{"tabIndex", 3}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + platform::Value(c.userInfo).description());
        // A known starting state.
        outlet<platform::Button>("playbackButton")->setUserInteractionEnabled(true);
        outlet<platform::Button>("playbackButton")->setImage(nullptr);
        outlet<platform::Button>("playbackButton")->setAlpha(1);
        outlet<platform::ActivityIndicator>("activityIndicatorView")->stopAnimating();
        outlet<platform::Label>("overlayLabel")->setText("");
        outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")->setImage(nullptr);
        // The clock moves on so fades started by the previous case end before this post.
        sim.advance(1);

        post(c.name, c.userInfo);
        sim.drain();
        // Cases with no check must leave every reset value untouched.
        if (c.acted) {
            EXPECT_TRUE(c.acted());
        } else {
            EXPECT_TRUE(outlet<platform::Button>("playbackButton")->isUserInteractionEnabled());
            EXPECT_FALSE(outlet<platform::ActivityIndicator>("activityIndicatorView")->isAnimating());
            EXPECT_FALSE(outlet<platform::Button>("playbackButton")->image(platform::ControlState::Normal));
            EXPECT_EQ(outlet<platform::Button>("playbackButton")->alpha(), 1);
            EXPECT_FALSE(
                outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")->image(platform::ControlState::Normal));
            // A mixed dictionary still sets the overlay label, but to the resume text, since only
            // exactly `neverStarted: true` selects the other one.
            if (c.name == "setOverlayLabelText") {
                EXPECT_EQ(outlet<platform::Label>("overlayLabel")->text(), vemora::NowPlayingOverlay::kOverlayTextResume)
                    << "the other text";
            }
        }
    }
}

// No state, buffering and stopped all start the radio with three posts in order. Only a playing
// stream is stopped instead, posting just the mini-player constraint. Every tap ends with
// `constrainVisible: false`.
TEST_F(NowPlayingTest, ThePlayButtonStartsThroughTheContainerOrStopsTheRadio) {
    const std::vector<std::string> names = {"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"};
    struct Case {
        std::optional<StreamPlayerState> state;
        bool starts;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, true},
                                           {StreamPlayerState::buffering, true},
                                           {StreamPlayerState::stopped, true},
                                           {StreamPlayerState::playing, false}}) {
        // −1 marks the case with no player state set.
        SCOPED_TRACE(c.state ? static_cast<int>(*c.state) : -1);
        radioStopped();
        if (c.state) radio(*c.state);
        // With no state set there may be no stream player, so the start path checks stop calls
        // only when one exists.
        auto player = std::dynamic_pointer_cast<testing_support::FakeStreamPlayer>(vemora::AudioService::shared().player());
        PostRecorder posts(names);
        tap(*outlet<platform::Button>("playbackButton"));
        if (c.starts) {
            ASSERT_EQ(posts.names(), names);
            EXPECT_EQ(posts.posts[0].userInfo, (Dictionary{{"autostart", true}}));
            EXPECT_TRUE(posts.posts[1].userInfo.empty());
            // Starting must not stop the player.
            if (player) {
                EXPECT_EQ(player->stopCalls, 0);
            }
        } else {
            ASSERT_EQ(posts.names(), std::vector<std::string>{"constrainMiniPlayerVisible"});
            ASSERT_TRUE(player);
            EXPECT_GE(player->stopCalls, 1) << "the radio stops";
        }
        EXPECT_EQ(posts.posts.back().userInfo, (Dictionary{{"constrainVisible", false}}));
    }
}

// After the first failure and both replays fail, the retry rule gives up. The button must show
// play and stay enabled, so a single tap takes the start path instead of the stop path.
TEST_F(NowPlayingTest, AfterTheStreamsFinalFailureThePlayButtonShowsPlayAndTheNextTapStartsTheRadio) {
    testing_support::FakePlayers players;
    favouriteCurrentChannel();
    auto& service = vemora::AudioService::shared();
    service.setUrl("https://radio.test/p1.mp3");
    service.play();
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    sim.drain();
    ASSERT_TRUE(sameImage(outlet<platform::Button>("playbackButton")->image(platform::ControlState::Normal),
                          Image::named("stop")));

    // The server goes away: the first failure and the two replays fail.
    for (int open = 0; open < 3; ++open) {
        auto player = players.lastStreamPlayer();
        player->moveTo(StreamPlayerState::error);
        sim.drain();
        service.streamPlayerUnexpectedError(*player, 3);
        sim.advance(vemora::kLaterReplayDelay);
    }
    // Three players: the first one and two replays.
    ASSERT_EQ(players.streamPlayers.size(), 3u) << "the retry rule is spent";
    EXPECT_TRUE(sameImage(outlet<platform::Button>("playbackButton")->image(platform::ControlState::Normal),
                          Image::named("play")));
    EXPECT_TRUE(outlet<platform::Button>("playbackButton")->isUserInteractionEnabled());

    PostRecorder posts({"updateAutostartRadioFlag", "playRadio"});
    tap(*outlet<platform::Button>("playbackButton"));
    EXPECT_EQ(posts.names(), (std::vector<std::string>{"updateAutostartRadioFlag", "playRadio"}))
        << "one tap plays again";
    // The tap starts, so no stop is sent to the failed player.
    EXPECT_EQ(players.lastStreamPlayer()->stopCalls, 0);
}

// A page made while the stream already plays must read the player's state when it loads, not wait
// for a button-state post.
TEST_F(NowPlayingTest, ThePlayButtonShowsThePlayersStateFromTheStart) {
    EXPECT_TRUE(sameImage(outlet<platform::Button>("playbackButton")->image(platform::ControlState::Normal),
                          Image::named("play")));

    radio(StreamPlayerState::playing);
    auto playing = std::make_shared<NowPlayingVC>(testing_support::screenServices());
    playing->loadViewIfNeeded();
    sim.drain();
    EXPECT_TRUE(sameImage(
        testing_support::outlet<platform::Button>(*playing, "playbackButton")->image(platform::ControlState::Normal),
        Image::named("stop")));
}

// Hiding fades both buttons to 0 over 0.3 s starting now. Showing fades over 0.4 s after a 0.3 s
// delay. The model alpha is set at once, so the favourite button already reads 1.
TEST_F(NowPlayingTest, TheControlsFadeOutQuicklyAndBackInAfterAPause) {
    post("toggleNowPlayingControls", {{"show", false}});
    for (const auto& view :
         {std::static_pointer_cast<platform::View>(outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")),
          std::static_pointer_cast<platform::View>(outlet<platform::Button>("playbackButton"))}) {
        EXPECT_EQ(view->alpha(), 0);
        const auto animations = view->animations(now());
        ASSERT_EQ(animations.size(), 1u);
        EXPECT_EQ(animations[0].duration, 0.3);
        EXPECT_EQ(animations[0].start, now());
    }
    sim.advance(1);
    post("toggleNowPlayingControls", {{"show", true}});
    const auto animations = outlet<platform::Button>("playbackButton")->animations(now());
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0].duration, 0.4);
    // The show fade is delayed 0.3 s past the post.
    EXPECT_EQ(animations[0].start, now() + 0.3);
    EXPECT_EQ(outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")->alpha(), 1);
}

// Only http and https addresses open the in-app browser. A script, file or custom scheme, text
// that is no address, an empty string or no address presents nothing.
TEST_F(NowPlayingTest, TappingTheContentOpensOnlyWebAddressesOfTheElement) {
    post("togglePlaybackButton", {{"newButtonState", "stop"}});  // no overlay over the content
    struct Case {
        std::optional<std::string> address;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://vemora.no/musikk/kveldssol", true},
        {"http://127.0.0.1:8080/articles/musikk/kveldssol", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"vemora://kanal/4", false},
        {"ikke en adresse", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.value_or("<none>"));
        auto made = element("Kveldssol", "Sigrid Aune");
        made.metadataUrl = c.address;
        made.setImage(artwork(300, 300));
        announce(made);
        sim.advance(1);
        // (100, 100) lies inside the 390-point artwork, so the tap lands on the content.
        tap(*outlet<platform::View>("contentWrapper"), platform::Point{100, 100});
        sim.advance(1);
        if (c.opens) {
            ASSERT_TRUE(browser());
            EXPECT_EQ(browser()->url().absoluteString(), *c.address);
            // Closing the browser leaves nothing presented for the next case.
            browser()->close();
            sim.advance(1);
        } else {
            EXPECT_FALSE(page->presentedViewController());
        }
        // Clearing keeps the next case's identical texts and size from being skipped as the same
        // item, so each case's address is the one tapped.
        post("clearNowPlaying");
    }

    // No element on air: a tap does nothing.
    vemora::clearOnairElements();
    tap(*outlet<platform::View>("contentWrapper"), platform::Point{100, 100});
    sim.advance(1);
    EXPECT_FALSE(page->presentedViewController());
}

TEST_F(NowPlayingTest, ResetClearsTheContentHidesTheOverlayAndEndsAPendingReveal) {
    auto made = element("Kveldssol", "Sigrid Aune");
    made.setImage(artwork(300, 300));
    announce(made);
    // Six seconds pass the 5 s reveal while the radio is not playing, so the overlay is up before
    // the reset.
    sim.advance(6);
    ASSERT_FALSE(page->overlay().overlayWrapper()->isHidden()) << "revealed, the radio not playing";

    post("resetView");
    EXPECT_TRUE(page->overlay().overlayWrapper()->isHidden());
    EXPECT_EQ(page->overlay().overlayWrapper()->alpha(), 0);
    EXPECT_FALSE(page->overlay().onairOverlayTimer());
    EXPECT_EQ(outlet<platform::Label>("titleLabel")->text(), "");
    EXPECT_EQ(outlet<platform::View>("contentWrapper")->alpha(), 0);

    // Reset also ends a reveal armed just before it, so nothing appears after 10 s.
    post("showOnairOverlay");
    ASSERT_TRUE(page->overlay().onairOverlayTimer());
    post("resetView");
    sim.advance(10);
    EXPECT_TRUE(page->overlay().overlayWrapper()->isHidden());
}

// The content container resets its pages once a build has run, after they appeared in it.
TEST_F(NowPlayingTest, APageThatAppearsAheadOfAQueuedResetStillInvitesFiveSecondsAfterIt) {
    // A page appears, and a reset queued ahead of the drain runs after that appearance. The reveal
    // still comes 5 s after the reset, and only when the radio is not playing.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        if (playing) radio(StreamPlayerState::playing);
        auto other = std::make_shared<NowPlayingVC>(testing_support::screenServices());
        // The reset is queued on the main queue, so it runs during the drain after the page
        // becomes the window's root.
        platform::DispatchQueue::main().async([] { post("resetView"); });
        window->setRootViewController(other);
        sim.drain();
        sim.advance(4.9);
        EXPECT_TRUE(other->overlay().overlayWrapper()->isHidden());
        sim.advance(0.1);
        // With the radio playing, the due reveal shows nothing and still clears its timer.
        EXPECT_EQ(other->overlay().overlayWrapper()->isHidden(), playing) << "shown only while the radio does not play";
        EXPECT_FALSE(other->overlay().onairOverlayTimer());
    }
    // The stream is put back to stopped so later tests start without a playing radio.
    radioStopped();
}

// The page posts `hideMiniPlayer` asynchronously when it appears. Nothing is recorded before the
// drain, and exactly one post after it.
TEST_F(NowPlayingTest, ThePageAppearsWithTheMiniPlayerHidden) {
    auto other = std::make_shared<NowPlayingVC>(testing_support::screenServices());
    PostRecorder posts({"hideMiniPlayer"});
    window->setRootViewController(other);
    EXPECT_TRUE(posts.posts.empty()) << "queued";
    sim.drain();
    EXPECT_EQ(posts.names(), std::vector<std::string>{"hideMiniPlayer"});
}

TEST(NowPlayingScene, TheStoryboardMakesThePageByItsIdentifier) {
    testing_support::Simulation sim;
    platform::Storyboard board;
    NowPlayingVC::registerScene(board, testing_support::screenServices());
    // Registration lets the storyboard build the page from its identifier string.
    auto made = std::dynamic_pointer_cast<NowPlayingVC>(board.instantiateViewController("NowPlayingVC"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->storyboardIdentifier(), "NowPlayingVC");
}

// A sponsor fetch, a pending reveal and queued route updates are all in flight. Releasing the
// window and page must free the page and each piece, with none kept alive by that pending work.
TEST_F(NowPlayingTest, ThePageAndItsPiecesGoTogetherAndLateAnswersFindNothing) {
    testing_support::LoopbackServer server;
    server.serve("/sponsors.json", 200, R"([{"name": "Sponsor", "url": "https://vemora.no", "text": "Tekst"}])");
    // A sponsor list on its way, a reveal of the overlay pending and a route change's view updates queued.
    auto made = element("Kveldssol", "Sigrid Aune");
    made.sponsorUrl = server.url("/sponsors.json");
    made.setAsCurrent();
    post("updateNowPlaying");
    post("showOnairOverlay");
    ASSERT_TRUE(page->overlay().onairOverlayTimer());
    platform::AudioSession::shared().setRouteOutputsForTesting(
        std::vector<platform::AudioSessionPortDescription>{{platform::audioSessionPortAirPlay, "Stue"}});
    // The AirPlay output set just above makes this call queue view updates.
    page->route().routingChanged();

    // Weak pointers watch the page and its pieces without keeping them alive.
    const std::vector<std::pair<const char*, std::weak_ptr<const void>>> parts = {
        {"page", page},
        {"overlay", page->overlay().weak_from_this()},
        {"sponsors strip", page->sponsorsStrip().weak_from_this()},
        {"route", page->route().weak_from_this()},
        {"live video", page->liveVideo().weak_from_this()},
    };
    window.reset();
    page.reset();
    for (const auto& [name, part] : parts) EXPECT_TRUE(part.expired()) << "the " << name << " is kept alive";

    // A second fetch of the feed answering means the page's own has answered too.
    bool answered = false;
    vemora::Sponsor::fetch(server.url("/sponsors.json"), [&](auto) { answered = true; });
    // Two requests at the server and this answer in hand mean both fetches have completed.
    ASSERT_TRUE(sim.waitUntil([&] { return answered && server.requestCount() == 2; }));
    // The reveal delay passes and the queue drains after the page is gone, so the late timer and
    // queued updates run with no page to act on.
    sim.advance(vemora::NowPlayingOverlay::kOverlayRevealDelay + 1);
    sim.drain();
}
