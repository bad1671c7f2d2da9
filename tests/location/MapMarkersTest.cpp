// The map markers of the markers feed: the style entries and their icons, loaded one after the other through the
// image loader from a loopback image server, each waited for a bounded time, the markers built from the
// placemarks, the sponsor frame, and "addMarkers".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "location/KMLDocument.h"
#include "location/LocationService.h"
#include "platform/foundation/Bundle.h"
#include "platform/maps/Marker.h"
#include "platform/ui/ImageView.h"
#include "SourcePaths.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "ui/ImageLoader.h"
#include "support/TestServices.h"
#include "support/Fixtures.h"

using platform::Image;
using platform::Marker;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::KMLDocument;
using vemora::KmlMarkerStyle;
using vemora::LocationService;

namespace {

std::shared_ptr<KMLDocument> parse(const std::string& body) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                             "<Document>" + body + "</Document></kml>";
    return KMLDocument::make(*platform::URL::make("file:///markers.kml"), std::string_view(text), true);
}

std::string placemark(const std::string& name, const std::string& styleUrl, const std::string& geometry =
                                                                                 "<Point><coordinates>10.7,59.9</coordinates></Point>") {
    return "<Placemark><name>" + name + "</name><description>om " + name + "</description>" +
           (styleUrl.empty() ? "" : "<styleUrl>" + styleUrl + "</styleUrl>") + geometry + "</Placemark>";
}

class MapMarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        vemora::ImageCaches::shared().images.removeAllObjects();
        // halves.png is 16 x 8 pixels.
        for (const char* path : {"/plain.png", "/sponsor.png", "/a.png", "/b.png", "/c.png"}) {
            server.serve(path, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
        }
        server.serve("/missing.png", 404, "<html><body>Not Found</body></html>", "text/html");
        token = vemora::observe<vemora::notes::AddMarkers>(nullptr, nullptr, [this](const vemora::notes::AddMarkers& note) {
            posts.push_back(note.markers.value_or(std::vector<std::shared_ptr<Marker>>{}));
        });
    }
    void TearDown() override {
        if (token) vemora::notificationCenter().removeObserver(*token);
        vemora::ImageCaches::shared().images.removeAllObjects();
    }

    LocationService& service() { return LocationService::shared(); }

    std::string style(const std::string& id, const std::string& iconPath, double heading = 0.0) {
        return "<Style id=\"" + id + "\"><IconStyle><heading>" + std::to_string(heading) + "</heading><Icon><href>" +
               server.url(iconPath) + "</href></Icon></IconStyle></Style>";
    }

    // Processes `document` and runs the queues until `count` posts of "addMarkers" arrived in all.
    void process(const std::shared_ptr<KMLDocument>& document, std::size_t count = 1) {
        ASSERT_TRUE(document);
        service().processKmlDocument(document);
        ASSERT_TRUE(sim.waitUntil([&] { return posts.size() >= count; })) << "no \"addMarkers\"";
        sim.drain();
    }

    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) paths.push_back(request.path);
        return paths;
    }

    Simulation sim;
    LoopbackServer server;
    std::optional<platform::ObserverToken> token;
    std::vector<std::vector<std::shared_ptr<Marker>>> posts;
};

TEST_F(MapMarkersTest, ADocumentWithoutPlacemarksOrWithoutStylesLoadsAndPostsNothing) {
    for (const auto& body : {style("plain", "/plain.png") + style("sponsor", "/sponsor.png", 90),
                             placemark("Uten stil", "#plain") + placemark("Også uten", "")}) {
        SCOPED_TRACE(body);
        service().processKmlDocument(parse(body));
        sim.drain();
        EXPECT_TRUE(service().kmlStyles.empty());
        EXPECT_TRUE(service().kmlStyleIcons.empty());
    }
    service().processKmlDocument(parse(""));
    service().processKmlDocument(nullptr);
    sim.drain();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(service().mapMarkers.empty());
}

TEST_F(MapMarkersTest, PlainAndSponsorMarkersInPlacemarkOrderWithTheirIconsOrTheDefaultLook) {
    const auto document = parse(
        style("plain", "/plain.png", 0.0) + style("sponsor", "/sponsor.png", 90.0) + style("broken", "/missing.png") +
        "<Style id=\"bare\"><LineStyle><width>2</width></LineStyle></Style>" +
        placemark("Kafé", "#plain") + placemark("Sponsor", "#sponsor") +
        placemark("Veien", "#plain", "<LineString><coordinates>10.7,59.9 10.8,59.9</coordinates></LineString>") +
        placemark("Brutt", "#broken") + placemark("Ukjent", "#nowhere") + placemark("Uten", "") +
        placemark("Bar", "#bare") +
        placemark("Område", "#plain", "<Polygon><outerBoundaryIs><LinearRing><coordinates>10.7,59.9 10.8,59.9 "
                                      "10.8,60 10.7,59.9</coordinates></LinearRing></outerBoundaryIs></Polygon>"));
    process(document);

    // The table's order (by id); an entry without an icon style has no address and the heading 0.
    EXPECT_EQ(service().kmlStyles, (std::vector<KmlMarkerStyle>{{"bare", "", 0.0},
                                                                {"broken", server.url("/missing.png"), 0.0},
                                                                {"plain", server.url("/plain.png"), 0.0},
                                                                {"sponsor", server.url("/sponsor.png"), 90.0}}));
    ASSERT_EQ(service().kmlStyleIcons.size(), 4u);
    EXPECT_FALSE(service().kmlStyleIcons[0]);
    EXPECT_FALSE(service().kmlStyleIcons[1]);
    ASSERT_TRUE(service().kmlStyleIcons[2]);
    ASSERT_TRUE(service().kmlStyleIcons[3]);
    // One after the other, in the entries' order; the empty address asks for nothing.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/missing.png", "/plain.png", "/sponsor.png"}));

    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], service().mapMarkers);
    const auto& markers = service().mapMarkers;
    std::vector<std::string> titles;
    for (const auto& marker : markers) titles.push_back(marker->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Kafé", "Sponsor", "Brutt", "Ukjent", "Uten", "Bar"}));
    for (const auto& marker : markers) {
        EXPECT_EQ(marker->snippet, "om " + marker->title);
        EXPECT_EQ(marker->position, (platform::Coordinate{59.9, 10.7}));
    }

    // Heading 0: the plain icon.
    EXPECT_EQ(markers[0]->icon, service().kmlStyleIcons[2]);
    EXPECT_FALSE(markers[0]->iconView);
    // Heading 90: the icon and the sponsor frame around it.
    EXPECT_EQ(markers[1]->icon, service().kmlStyleIcons[3]);
    ASSERT_TRUE(markers[1]->iconView);
    const auto& view = *markers[1]->iconView;
    EXPECT_EQ(view.frame(), (platform::Rect{0, -6, 63, 49}));
    EXPECT_EQ(view.backgroundColor(), platform::Color::clear());
    ASSERT_EQ(view.subviews().size(), 2u);
    const auto frame = std::dynamic_pointer_cast<platform::ImageView>(view.subviews()[0]);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->image()) << "the app has the image \"cmSponsorMarker\"";
    EXPECT_EQ(frame->image()->size(), (platform::Size{63, 49}));
    EXPECT_EQ(frame->frame(), (platform::Rect{0, 0, 63, 49}));
    const auto& holder = view.subviews()[1];
    EXPECT_EQ(holder->frame(), (platform::Rect{7, 5, 48, 29}));
    EXPECT_EQ(holder->backgroundColor(), platform::Color::clear());
    ASSERT_EQ(holder->subviews().size(), 1u);
    const auto logo = std::dynamic_pointer_cast<platform::ImageView>(holder->subviews()[0]);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->frame(), (platform::Rect{0, 0, 48, 29}));
    EXPECT_EQ(logo->contentMode(), platform::ContentMode::AspectFit);
    EXPECT_EQ(logo->image(), service().kmlStyleIcons[3]);
    // A failed icon, an unknown style, no style and a style without an icon: the map's default look.
    for (std::size_t i = 2; i < markers.size(); ++i) {
        EXPECT_FALSE(markers[i]->icon) << markers[i]->title;
        EXPECT_FALSE(markers[i]->iconView) << markers[i]->title;
    }
}

TEST_F(MapMarkersTest, ACachedIconIsTakenWithoutARequest) {
    const std::string bytes = testing_support::fixtureBytes("images/halves.png");
    const auto cached = Image::decode(platform::Data(bytes.begin(), bytes.end()));
    ASSERT_TRUE(cached);
    vemora::ImageCaches::shared().images.setObject(cached, server.url("/plain.png"));
    process(parse(style("plain", "/plain.png") + placemark("Kafé", "#plain")));
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_EQ(service().mapMarkers.size(), 1u);
    EXPECT_EQ(service().mapMarkers[0]->icon, cached);
}

TEST_F(MapMarkersTest, EachDocumentLoadsItsOwnEntriesIconsEvenWhenTheChainsOverlap) {
    // The first document's first icon hangs until the second document's chain has ended: each chain fills only
    // its own entries, and each ends in its own document's markers.
    server.stall("/a.png", "");
    service().processKmlDocument(parse(style("a", "/a.png") + style("b", "/b.png") + placemark("A", "#a") +
                                       placemark("B", "#b")));
    service().processKmlDocument(parse(style("c", "/c.png") + style("d", "/plain.png") + placemark("C", "#c") +
                                       placemark("D", "#d")));
    // The two chains ask at the same time: their requests arrive in either order.
    ASSERT_TRUE(sim.waitUntil([&] { return posts.size() == 1 && server.requestCount() == 3; }));
    auto paths = requestedPaths();
    std::ranges::sort(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.png", "/c.png", "/plain.png"}));
    ASSERT_EQ(service().kmlStyleIcons.size(), 4u);
    EXPECT_FALSE(service().kmlStyleIcons[0]);
    EXPECT_FALSE(service().kmlStyleIcons[1]) << "the second chain never loads the first document's entries";
    EXPECT_TRUE(service().kmlStyleIcons[2]);
    EXPECT_TRUE(service().kmlStyleIcons[3]);
    ASSERT_EQ(posts[0].size(), 2u);
    EXPECT_EQ(posts[0][0]->title, "C");
    EXPECT_EQ(posts[0][0]->icon, service().kmlStyleIcons[2]);
    EXPECT_EQ(posts[0][1]->icon, service().kmlStyleIcons[3]);

    server.release();  // "a" fails; the first chain goes on with "b"
    ASSERT_TRUE(sim.waitUntil([&] { return posts.size() == 2; }));
    sim.drain();
    paths = requestedPaths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths.back(), "/b.png");
    EXPECT_FALSE(service().kmlStyleIcons[0]);
    EXPECT_TRUE(service().kmlStyleIcons[1]);
    ASSERT_EQ(posts[1].size(), 2u);
    EXPECT_EQ(posts[1][0]->title, "A");
    EXPECT_FALSE(posts[1][0]->icon);
    EXPECT_EQ(posts[1][1]->icon, service().kmlStyleIcons[1]);
    EXPECT_EQ(service().mapMarkers, posts[1]);
}

// Icons whose host never answers hold the markers back by the per-icon wait each, not by the loader's time-out:
// the chain keeps its order, moves on at the end of each wait, and the markers come without those icons. An icon
// that comes after its wait changes neither the markers nor the lists; it is only cached for the next document.
TEST_F(MapMarkersTest, IconsThatNeverAnswerHoldTheMarkersBackByThePerIconWaitEachAndInOrder) {
    server.stall("/a.png", "");
    server.stall("/b.png", "");
    server.delayHeaders("/c.png", 1.5, 200, testing_support::fixtureBytes("images/halves.png"), "image/png");
    service().processKmlDocument(parse(style("a", "/a.png") + style("b", "/b.png") + style("c", "/c.png") +
                                       style("d", "/plain.png") + placemark("A", "#a") + placemark("B", "#b") +
                                       placemark("C", "#c") + placemark("D", "#d")));
    const double wait = LocationService::kMarkerIconWait;
    for (std::size_t asked = 1; asked <= 3; ++asked) {
        SCOPED_TRACE(asked);
        ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() == asked; }));
        sim.advance(wait - 0.01);
        EXPECT_TRUE(posts.empty());
        EXPECT_EQ(server.requestCount(), asked);
        sim.advance(0.01);
    }
    ASSERT_TRUE(sim.waitUntil([&] { return posts.size() == 1; }));
    sim.drain();
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/a.png", "/b.png", "/c.png", "/plain.png"}));
    ASSERT_EQ(posts[0].size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(posts[0][i]->icon) << posts[0][i]->title;
    EXPECT_EQ(posts[0][3]->title, "D");
    EXPECT_TRUE(posts[0][3]->icon);

    // The late icon is cached; the chain it missed, and the waits that ran out, do nothing more.
    ASSERT_TRUE(sim.waitUntil([&] { return vemora::ImageCaches::shared().images.object(server.url("/c.png")) != nullptr; }));
    sim.advance(3 * wait);
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_FALSE(service().kmlStyleIcons[2]);
    EXPECT_EQ(server.requestCount(), 4u);
    process(parse(style("e", "/c.png") + placemark("E", "#e")), 2);
    EXPECT_EQ(server.requestCount(), 4u);
    ASSERT_EQ(service().mapMarkers.size(), 1u);
    EXPECT_TRUE(service().mapMarkers[0]->icon) << "from the cache";
    server.release();
}

TEST_F(MapMarkersTest, ANameTwiceTakesTheFirstEntrysIconAndIsPlainWhenEitherEntryHasTheHeadingZero) {
    process(parse(style("b", "/b.png", 90) + placemark("B", "#b")));
    ASSERT_EQ(service().mapMarkers.size(), 1u);
    EXPECT_TRUE(service().mapMarkers[0]->iconView);

    // The same style again with the heading 0: its icon comes from the cache, and the marker turns plain.
    process(parse(style("b", "/b.png", 0) + placemark("B igjen", "#b")), 2);
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_EQ(service().kmlStyles.size(), 2u);
    ASSERT_EQ(service().mapMarkers.size(), 1u);
    EXPECT_EQ(service().mapMarkers[0]->icon, service().kmlStyleIcons[0]);
    EXPECT_FALSE(service().mapMarkers[0]->iconView);
}

TEST_F(MapMarkersTest, ARouteResetWhileAnIconLoadsEndsTheChainWithoutReadingPastTheLists) {
    server.stall("/b.png", "");
    process(parse(style("a", "/a.png") + style("x", "/plain.png")), 0);  // no placemarks: nothing at all
    EXPECT_EQ(server.requestCount(), 0u);

    service().processKmlDocument(parse(style("a", "/a.png") + style("b", "/b.png") + style("c", "/c.png") +
                                       placemark("A", "#a") + placemark("C", "#c")));
    ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() == 2; }));
    ASSERT_EQ(service().kmlStyleIcons.size(), 3u);
    EXPECT_TRUE(service().kmlStyleIcons[0]);

    service().resetRoute();  // a new route empties the marker styles too
    EXPECT_TRUE(service().kmlStyles.empty());
    EXPECT_TRUE(service().kmlStyleIcons.empty());
    server.release();
    ASSERT_TRUE(sim.waitUntil([&] { return posts.size() == 1; }));
    sim.drain();

    // The chain stopped at the entry it was loading: "c" was never asked for, the lists stayed empty, and the
    // markers were built with the lists as they stand (the default look).
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/a.png", "/b.png"}));
    EXPECT_TRUE(service().kmlStyles.empty());
    EXPECT_TRUE(service().kmlStyleIcons.empty());
    ASSERT_EQ(service().mapMarkers.size(), 2u);
    for (const auto& marker : service().mapMarkers) EXPECT_FALSE(marker->icon);

    // The lists fill again from the start after a reset.
    process(parse(style("a", "/a.png") + placemark("A", "#a")), 2);
    ASSERT_EQ(service().kmlStyleIcons.size(), 1u);
    EXPECT_TRUE(service().mapMarkers[0]->icon);
}

TEST_F(MapMarkersTest, AnIconOnlyLoadsOverTheNetwork) {
    // A feed cannot make the app read a local file as an icon.
    const std::string local = std::string(VEMORA_FIXTURES) + "/images/halves.png";
    const auto body = "<Style id=\"f\"><IconStyle><heading>90</heading><Icon><href>file://" + local +
                      "</href></Icon></IconStyle></Style>" + placemark("Fil", "#f");
    process(parse(body));
    ASSERT_EQ(service().kmlStyleIcons.size(), 1u);
    EXPECT_FALSE(service().kmlStyleIcons[0]);
    ASSERT_EQ(service().mapMarkers.size(), 1u);
    EXPECT_FALSE(service().mapMarkers[0]->icon);
    EXPECT_FALSE(service().mapMarkers[0]->iconView);
}

TEST_F(MapMarkersTest, LoadKmlReadsTheFeedHostsMarkersFeedAndBuildsItsMarkers) {
    vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", server.url("")}});
    server.serve("/services/AppMetaContent.ashx", 200,
                 "<?xml version=\"1.0\"?><kml><Document>" + style("sponsor", "/sponsor.png", 90) +
                     placemark("Sponsor", "#sponsor") + "</Document></kml>",
                 "application/vnd.google-earth.kml+xml");
    service().loadKml();
    const bool arrived = sim.waitUntil([&] { return !posts.empty(); });
    testing_support::restoreBundleInformation();
    ASSERT_TRUE(arrived);
    sim.drain();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/services/AppMetaContent.ashx");
    EXPECT_EQ(requests[0].query, "m=mapmarkers");
    EXPECT_EQ(requests[1].path, "/sponsor.png");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts[0].size(), 1u);
    EXPECT_TRUE(posts[0][0]->iconView);
}

}  // namespace
