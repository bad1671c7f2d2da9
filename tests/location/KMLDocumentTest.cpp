// The KML document: what it collects and binds, and how a load ends for each kind of address and body.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "location/KMLDocument.h"
#include "location/KMLOverlays.h"
#include "SourcePaths.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using namespace vemora;

namespace {

std::shared_ptr<KMLDocument> parse(const std::string& kml, bool buildMapKitObjects = true) {
    const auto url = *platform::URL::make("file:///test.kml");
    return KMLDocument::make(url, std::string_view(kml), buildMapKitObjects);
}

std::string kml(const std::string& document) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" +
           document + "</Document></kml>";
}

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<KMLPlacemark>>& placemarks) {
    std::vector<std::string> names;
    for (const auto& placemark : placemarks) names.emplace_back(placemark->name);
    return names;
}

class KMLLoadTest : public ::testing::Test {
protected:
    // Loads `address` and runs the queues until the completion ran or nothing more can happen.
    // `settled` says when nothing more can happen without the completion (by default: the completion ran).
    std::shared_ptr<KMLDocument> load(const std::string& address, bool* completed,
                                      platform::URLSession& session = platform::URLSession::shared(),
                                      std::function<bool()> settled = {}) {
        std::shared_ptr<KMLDocument> delivered;
        *completed = false;
        bool onMain = false;
        KMLDocument::load(*platform::URL::make(address), true, [&](std::shared_ptr<KMLDocument> document) {
            onMain = platform::DispatchQueue::main().isCurrent();
            delivered = std::move(document);
            *completed = true;
        }, session);
        EXPECT_TRUE(sim.waitUntil([&] { return *completed || (settled && settled()); }, 20.0));
        sim.drain();
        if (*completed) {
            EXPECT_TRUE(onMain);
        }
        return delivered;
    }

    testing_support::Simulation sim;
};

}  // namespace

TEST(KMLDocumentTest, PlacemarksInFoldersInDocumentOrderWithTheirStyles) {
    const auto document = parse(kml(R"(
        <name>Markers</name>
        <Style id="plain"><IconStyle><Icon><href>http://x/plain.png</href></Icon></IconStyle></Style>
        <Style id="dup"><LineStyle><width>1</width></LineStyle></Style>
        <Style id="dup"><LineStyle><width>2</width></LineStyle></Style>
        <StyleMap id="map"><Pair><key>normal</key><styleUrl>#plain</styleUrl></Pair>
                           <Pair><key>highlight</key><styleUrl>#dup</styleUrl></Pair>
                           <Pair><key>far</key><styleUrl>other.kml#plain</styleUrl></Pair></StyleMap>
        <StyleMap id="nonormal"><Pair><key>highlight</key><styleUrl>#plain</styleUrl></Pair></StyleMap>
        <Placemark><name>A</name><styleUrl>#map</styleUrl></Placemark>
        <Folder><Placemark><name>B</name><styleUrl>#nonormal</styleUrl></Placemark>
          <Folder><Placemark><name>C</name><styleUrl>#dup</styleUrl></Placemark></Folder>
          <Placemark><name>D</name><styleUrl>#missing</styleUrl><Style id="inline"><PolyStyle/></Style></Placemark>
        </Folder>
        <Placemark><name>E</name><styleUrl>other.kml#plain</styleUrl></Placemark>
        <Placemark><name>F</name><Style><LineStyle/></Style></Placemark>
        <Placemark><name>G</name><styleUrl>#</styleUrl></Placemark>
        <Document><Placemark><name>nested document</name></Placemark></Document>)"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, "Markers");
    EXPECT_EQ(namesOf(document->placemarks), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
    const auto& styles = document->styles;
    EXPECT_EQ(styles.size(), 6u) << "plain, dup, map, nonormal, inline and the empty id";
    ASSERT_TRUE(styles.contains("dup"));
    EXPECT_EQ(styles.at("dup")->lineStyle->width, 2.0) << "the later style of an id wins";
    const auto* map = dynamic_cast<KMLStyleMap*>(styles.at("map").get());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->pairsRef.size(), 2u) << "a pair naming no style of the document is left out";
    EXPECT_EQ(map->pairsRef.at("highlight"), styles.at("dup").get());

    const auto& p = document->placemarks;
    EXPECT_EQ(p[0]->style, styles.at("plain").get()) << "a map's normal style";
    EXPECT_EQ(p[1]->style, styles.at("nonormal").get()) << "a map without normal is the style";
    EXPECT_EQ(p[2]->style, styles.at("dup").get());
    EXPECT_EQ(p[3]->style, styles.at("inline").get()) << "an unknown reference takes the inline style";
    EXPECT_FALSE(p[4]->style) << "a reference into another file matches nothing";
    ASSERT_TRUE(p[5]->style) << "no reference: its own inline style";
    EXPECT_EQ(p[5]->style->styleId, "");
    EXPECT_EQ(p[6]->style, styles.at("").get()) << "# alone looks up the last style without an id";
    EXPECT_EQ(p[6]->style, p[5]->style);
}

// Whatever a caller keeps of a document stays whole after the document has gone: the styles, placemarks,
// overlays and annotations share the memory their document was built in.
TEST(KMLDocumentTest, WhatIsKeptOutlivesTheDocument) {
    auto document = parse(kml(R"(
        <Style id="red"><PolyStyle><color>ff0000ff</color></PolyStyle><LineStyle><color>ff00ff00</color>
          <width>6</width></LineStyle><IconStyle><heading>90</heading><Icon><href>http://x/red.png</href></Icon>
          </IconStyle></Style>
        <StyleMap id="map"><Pair><key>normal</key><styleUrl>#red</styleUrl></Pair></StyleMap>
        <Folder><Placemark><name>Place with a long enough name</name><description>A description longer than a few
          characters</description><styleUrl>#map</styleUrl><MultiGeometry><Point><coordinates>10.5,59.5,0
          </coordinates></Point><Polygon><outerBoundaryIs><LinearRing><coordinates>10,59,0 11,59,0 11,60,0
          </coordinates></LinearRing></outerBoundaryIs></Polygon></MultiGeometry></Placemark></Folder>)"));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->overlays.size(), 1u);
    ASSERT_EQ(document->annotations.size(), 1u);
    const auto style = document->styles.at("map");
    const auto placemark = document->placemarks.at(0);
    const auto overlay = document->overlays.at(0);
    const auto annotation = document->annotations.at(0);
    const std::weak_ptr<KMLDocument> gone = document;
    document.reset();
    ASSERT_TRUE(gone.expired());

    ASSERT_TRUE(placemark->style && placemark->style->iconStyle && placemark->style->iconStyle->icon);
    EXPECT_EQ(placemark->style->iconStyle->heading, 90.0);
    EXPECT_EQ(placemark->style->iconStyle->icon->href, "http://x/red.png");
    EXPECT_EQ(placemark->name, "Place with a long enough name");
    ASSERT_TRUE(placemark->point);
    EXPECT_EQ(placemark->point->coordinates.latitude, 59.5);
    ASSERT_EQ(placemark->children.size(), 1u);
    EXPECT_EQ(placemark->children[0]->children.size(), 2u) << "the point and the polygon";
    ASSERT_TRUE(annotation->title());
    EXPECT_EQ(*annotation->title(), "Place with a long enough name");
    EXPECT_EQ(annotation->style, placemark->style);

    const auto renderer = overlay->renderer();
    EXPECT_EQ(renderer->fillColor, (platform::Color{1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(renderer->strokeColor, (platform::Color{0.0, 1.0, 0.0, 1.0}));
    EXPECT_EQ(renderer->lineWidth, 3.0);
    platform::PolygonRenderer throughTheMap(nullptr);
    style->applyStyle(throughTheMap);
    EXPECT_EQ(throughTheMap.lineWidth, 3.0) << "the map still reaches the style it names";
}

// A placemark inside a placemark comes after it, as it is written, and the styles keep the written order too.
TEST(KMLDocumentTest, NestedPlacemarksAndStylesInTheOrderWritten) {
    const auto document = parse(kml(R"(
        <Placemark><name>H</name><Style id="s"><LineStyle><width>1</width></LineStyle></Style>
          <Placemark><name>I</name><Style id="s"><LineStyle><width>2</width></LineStyle></Style>
            <Placemark><name>J</name></Placemark></Placemark></Placemark>
        <Placemark><name>K</name><styleUrl>#s</styleUrl><Point><coordinates>10,59</coordinates></Point></Placemark>)"));
    ASSERT_TRUE(document);
    EXPECT_EQ(namesOf(document->placemarks), (std::vector<std::string>{"H", "I", "J", "K"}));
    ASSERT_TRUE(document->styles.contains("s"));
    EXPECT_EQ(document->styles.at("s")->lineStyle->width, 2.0) << "the later style of an id wins";
    EXPECT_EQ(document->placemarks[3]->style, document->styles.at("s").get());
    EXPECT_TRUE(document->overlays.empty()) << "no polygon or line string, no overlay";
    EXPECT_EQ(document->annotations.size(), 1u);
}

TEST(KMLDocumentTest, EmptyDocumentsAndTheFlag) {
    for (const std::string& text :
         {std::string("<kml><Placemark/><Folder><Placemark/></Folder></kml>"), std::string("<Document><Placemark/></Document>")}) {
        SCOPED_TRACE(text);
        const auto document = parse(text);
        ASSERT_TRUE(document) << "an empty document is still a document";
        EXPECT_TRUE(document->isEmpty());
        EXPECT_TRUE(document->placemarks.empty());
        EXPECT_TRUE(document->styles.empty());
    }
    const std::string geometry =
        kml("<Placemark><Point><coordinates>1,2</coordinates></Point><LineString/></Placemark>");
    const auto without = parse(geometry, false);
    EXPECT_TRUE(without->overlays.empty());
    EXPECT_TRUE(without->annotations.empty());
    const auto with = parse(geometry, true);
    EXPECT_EQ(with->overlays.size(), 1u);
    EXPECT_EQ(with->annotations.size(), 1u);
}

TEST(KMLDocumentTest, ItKeepsTheFirstPlacemarksAndStylesAndSaysSo) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += "<Style id='s" + std::to_string(i) + "'/>";
    for (std::size_t i = 0; i < kKmlMaxPlacemarks + 5; ++i) body += "<Placemark><styleUrl>#s299</styleUrl></Placemark>";
    testing_support::LogCapture capture;
    const auto document = parse(kml(body));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->styles.size(), kKmlMaxStyles);
    EXPECT_TRUE(document->styles.contains("s255"));
    EXPECT_FALSE(document->styles.contains("s256"));
    EXPECT_EQ(document->placemarks.size(), kKmlMaxPlacemarks);
    EXPECT_FALSE(document->placemarks.front()->style);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{
        "KML document: left out 44 styles past the first 256, 5 placemarks past the first 10000"});
}

TEST_F(KMLLoadTest, FilesLoadOnTheMainQueueAndUnreadableAddressesGiveAnEmptyDocument) {
    bool completed = false;
    const std::string fixture = std::string("file://") + VEMORA_FIXTURES + "/kml/markers.kml";
    const auto document = load(fixture, &completed);
    ASSERT_TRUE(completed);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->placemarks.empty());

    testing_support::TempFolder folder;
    for (const std::string& address : {std::string("file://") + folder.path().string() + "/missing.kml",
                                       std::string("file://") + folder.path().string(),
                                       std::string("ftp://127.0.0.1/markers.kml"),
                                       std::string("relative/markers.kml"),
                                       testing_support::LoopbackServer::refusedUrl("/markers.kml")}) {
        SCOPED_TRACE(address);
        testing_support::LogCapture capture;
        const auto empty = load(address, &completed);
        ASSERT_TRUE(completed);
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->isEmpty());
        EXPECT_EQ(capture.writes(), std::vector<std::string>{"Doesn't exist file at path - " + address + "\n"});
    }

    // A file past the cap is not read.
    const auto big = folder.path() / "big.kml";
    {
        std::ofstream out(big);
        out << kml("<name>big</name>") << std::string(platform::maximumBodyBytes(platform::URLRequestKind::data), ' ');
    }
    testing_support::LogCapture capture;
    const auto refused = load("file://" + big.string(), &completed);
    ASSERT_TRUE(completed);
    EXPECT_TRUE(refused->isEmpty());
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(KMLLoadTest, NetworkAddressesAreReadWholeThroughTheSession) {
    testing_support::LoopbackServer server;
    server.serveFixture("/services/AppMetaContent.ashx", "kml/markers.kml", 200, "application/vnd.google-earth.kml+xml");
    bool completed = false;
    const auto document = load(server.url("/services/AppMetaContent.ashx?m=mapmarkers"), &completed);
    ASSERT_TRUE(completed);
    ASSERT_TRUE(document);
    EXPECT_EQ(namesOf(document->placemarks),
              (std::vector<std::string>{"Studio Vemora", "Kaffebaren", "Ring 3", "Sentrum", "Bergen"}));
    EXPECT_EQ(document->placemarks[1]->description, "Kaffe <i>til</i> veien");
    ASSERT_TRUE(document->placemarks[1]->style);
    ASSERT_TRUE(document->placemarks[1]->style->iconStyle);
    EXPECT_EQ(document->placemarks[1]->style->iconStyle->heading, 90.0);
    EXPECT_EQ(document->placemarks[2]->style, document->styles.at("route-normal").get());
    EXPECT_EQ(document->overlays.size(), 2u);
    EXPECT_EQ(document->annotations.size(), 3u);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].query, "m=mapmarkers");
}

TEST_F(KMLLoadTest, MalformedBytesNeverComplete) {
    testing_support::LoopbackServer server;
    server.serve("/markers.kml", 200, "<kml><Document><Placemark></Document></kml>", "application/vnd.google-earth.kml+xml");
    testing_support::LogCapture capture;
    bool completed = false;
    load(server.url("/markers.kml"), &completed, platform::URLSession::shared(),
         [&] { return !capture.writes().empty(); });
    EXPECT_FALSE(completed);
    EXPECT_EQ(capture.writes(), std::vector<std::string>{"Could not parse XML.\n"});
    EXPECT_EQ(server.requestCount(), 1u);
}
