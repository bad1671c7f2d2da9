// The KML element tree: which elements are built, the fields each class reads, and the searches by class.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "location/KMLElement.h"
#include "platform/foundation/XML.h"

using namespace vemora;
using platform::Coordinate;

namespace {

// Builds an element of class T from the root of `xml`.
template <typename T>
std::shared_ptr<T> build(const std::string& xml) {
    const auto document = platform::XMLDocument::parse(xml);
    EXPECT_TRUE(document) << xml;
    if (!document) return nullptr;
    KMLBuild context;
    return makeKmlElement<T>(document->root(), context);
}

template <typename T>
bool isA(const KMLElement* element) {
    return dynamic_cast<const T*>(element) != nullptr;
}

}  // namespace

TEST(KMLElementTest, TheTableNamesThirteenClassesAndTagsReadExactly) {
    const auto& classes = KMLConfig::elementClasses();
    EXPECT_EQ(classes.size(), 13u);
    EXPECT_EQ(&classes, &KMLConfig::elementClasses()) << "made once";
    EXPECT_FALSE(classes.contains("Document"));
    EXPECT_FALSE(classes.contains("Pair"));
    EXPECT_EQ(kmlTag("Placemark"), KMLTag::Placemark);
    EXPECT_EQ(kmlTag("placemark"), std::nullopt);
    EXPECT_STREQ(rawValue(KMLTag::Icon), "Icon");
    // Every name reads back as its own tag, and names that share a length and a first letter stay apart.
    for (const auto& [name, factory] : classes) {
        const auto tag = kmlTag(name);
        ASSERT_TRUE(tag) << name;
        EXPECT_EQ(rawValue(*tag), name);
    }
    for (const char* near : {"PolyStylf", "Placemarx", "Styl", "Styles", "Iconstyle", ""}) EXPECT_EQ(kmlTag(near), std::nullopt) << near;
    // Each entry builds its own class.
    const auto folder = build<KMLElement>(
        "<Folder><Style/><StyleMap/><PolyStyle/><LineStyle/><IconStyle/><BalloonStyle/><MultiGeometry/><Polygon/>"
        "<LineString/><Point/><Folder/><Placemark/><Icon/><Document/><Pair/><ExtendedData/></Folder>");
    ASSERT_EQ(folder->children.size(), 13u);
    EXPECT_TRUE(isA<KMLStyle>(folder->children[0]) && !isA<KMLStyleMap>(folder->children[0]));
    EXPECT_TRUE(isA<KMLStyleMap>(folder->children[1]));
    EXPECT_TRUE(isA<KMLPolyStyle>(folder->children[2]));
    EXPECT_TRUE(isA<KMLLineStyle>(folder->children[3]));
    EXPECT_TRUE(isA<KMLIconStyle>(folder->children[4]));
    EXPECT_TRUE(isA<KMLBalloonStyle>(folder->children[5]));
    EXPECT_TRUE(isA<KMLMultiGeometry>(folder->children[6]));
    EXPECT_TRUE(isA<KMLPolygon>(folder->children[7]));
    EXPECT_TRUE(isA<KMLLineString>(folder->children[8]));
    EXPECT_TRUE(isA<KMLPoint>(folder->children[9]));
    const KMLElement& plain = *folder->children[10];
    EXPECT_EQ(typeid(plain), typeid(KMLElement));
    EXPECT_TRUE(isA<KMLPlacemark>(folder->children[11]));
    EXPECT_TRUE(isA<KMLIcon>(folder->children[12]));
}

TEST(KMLElementTest, TreesNamesAndSearches) {
    // Nested folders, each named by its own (last) "name"; a search on the outer one finds the inner placemark.
    const auto outer = build<KMLElement>(
        "<Folder><name>first</name><name>Outer</name><Folder><name>Inner</name>"
        "<Placemark><name>P</name></Placemark></Folder>"
        "<Folder><Document><Placemark/></Document><ExtendedData><Placemark/></ExtendedData></Folder></Folder>");
    EXPECT_EQ(outer->name, "Outer");
    ASSERT_EQ(outer->children.size(), 2u);
    EXPECT_EQ(outer->children[0]->name, "Inner");
    const auto placemarks = outer->findElements<KMLPlacemark>();
    ASSERT_EQ(placemarks.size(), 1u) << "a Document inside a Folder and what is under unknown elements are left out";
    EXPECT_EQ(placemarks[0]->name, "P");
    EXPECT_TRUE(outer->children[1]->children.empty());
    EXPECT_TRUE(outer->hasElement<KMLPlacemark>());
    EXPECT_FALSE(outer->hasElement<KMLStyle>());

    // A search for a class finds the classes derived from it, in pre-order; the element itself is not tested.
    const auto folder = build<KMLElement>(
        "<Folder><Style id='s'><LineStyle/><IconStyle/></Style><StyleMap id='m'/><PolyStyle/></Folder>");
    const auto styles = folder->findElements<KMLStyle>();
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0]->styleId, "s");
    EXPECT_EQ(styles[1]->styleId, "m");
    const auto groups = folder->findElements<KMLColorStyleGroup>();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_TRUE(dynamic_cast<KMLLineStyle*>(groups[0]));
    EXPECT_TRUE(dynamic_cast<KMLIconStyle*>(groups[1]));
    EXPECT_TRUE(dynamic_cast<KMLPolyStyle*>(groups[2]));
    EXPECT_FALSE(styles[1]->findElement<KMLElement>()) << "no children, nothing found";
    EXPECT_TRUE(styles[1]->findElements<KMLElement>().empty());
}

TEST(KMLElementTest, StylesAndStyleMaps) {
    const auto withId = build<KMLStyle>(
        "<Style id='s1'><PolyStyle><color>ff0000ff</color><colorMode>random</colorMode></PolyStyle>"
        "<LineStyle><width>4</width><colorMode>normal</colorMode></LineStyle></Style>");
    EXPECT_EQ(withId->styleId, "s1");
    ASSERT_TRUE(withId->polyStyle);
    ASSERT_TRUE(withId->lineStyle);
    EXPECT_FALSE(withId->iconStyle);
    EXPECT_FALSE(withId->balloonStyle);
    EXPECT_EQ(withId->polyStyle->color, (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(withId->polyStyle->colorMode, 1);
    EXPECT_TRUE(withId->polyStyle->fill);
    EXPECT_TRUE(withId->polyStyle->outline);
    EXPECT_EQ(withId->lineStyle->width, 4.0);
    EXPECT_EQ(withId->lineStyle->colorMode, 0);
    EXPECT_EQ(withId->polyStyle, withId->children[0]) << "the field is the child, not a copy";

    const auto withoutId = build<KMLStyle>("<Style><PolyStyle><fill>0</fill></PolyStyle></Style>");
    EXPECT_EQ(withoutId->styleId, "");
    EXPECT_FALSE(withoutId->polyStyle);
    ASSERT_EQ(withoutId->children.size(), 1u);
    EXPECT_FALSE(dynamic_cast<KMLPolyStyle*>(withoutId->children[0])->fill);

    const auto map = build<KMLStyleMap>(
        "<StyleMap id='m'><Pair><key>normal</key><styleUrl>#a</styleUrl></Pair>"
        "<Pair><key>highlight</key><styleUrl>#b</styleUrl></Pair>"
        "<Pair><key>other</key><styleUrl>other.kml#a</styleUrl></Pair>"
        "<Pair><key>empty</key><styleUrl></styleUrl></Pair><Pair><key>none</key></Pair>"
        "<Pair><key>inline</key><Style><IconStyle/></Style></Pair>"
        "<Pair><key>highlight</key><styleUrl>#c</styleUrl></Pair></StyleMap>");
    EXPECT_EQ(map->styleId, "m");
    EXPECT_EQ(map->pairs, (std::map<std::string, std::string>{{"normal", "a"}, {"highlight", "c"}, {"other", "ther.kml#a"}}));
    EXPECT_TRUE(map->pairsRef.empty());
    EXPECT_FALSE(map->normalStyle());
    EXPECT_TRUE(map->children.empty()) << "Pair is not in the table";

    const auto icon = build<KMLIconStyle>("<IconStyle><Icon><href>http://x/i.png</href></Icon></IconStyle>");
    EXPECT_EQ(icon->scale, 1.0);
    EXPECT_EQ(icon->heading, 0.0);
    ASSERT_TRUE(icon->icon);
    EXPECT_EQ(icon->icon->href, "http://x/i.png");
    const auto sponsor = build<KMLIconStyle>("<IconStyle><scale>1.5</scale><heading>90</heading><Icon/></IconStyle>");
    EXPECT_EQ(sponsor->scale, 1.5);
    EXPECT_EQ(sponsor->heading, 90.0);
    ASSERT_TRUE(sponsor->icon);
    EXPECT_EQ(sponsor->icon->href, std::nullopt) << "absent, not empty";
    EXPECT_EQ(build<KMLIcon>("<Icon><href></href></Icon>")->href, "");

    const auto line = build<KMLLineStyle>("<LineStyle/>");
    EXPECT_EQ(line->width, 1.0);
    EXPECT_EQ(line->color, platform::Color::black());
    EXPECT_EQ(line->colorMode, 0);

    const auto balloon = build<KMLBalloonStyle>(
        "<BalloonStyle><bgColor>ff00ff00</bgColor><text>a</text><text> $[name] </text></BalloonStyle>");
    EXPECT_EQ(balloon->bgColor, (platform::Color{0, 1, 0, 1}));
    EXPECT_EQ(balloon->textColor, platform::Color::black());
    EXPECT_EQ(balloon->text, " $[name] ");
}

TEST(KMLElementTest, GeometryAndPlacemarks) {
    const auto polygon = build<KMLPolygon>(
        "<Polygon><tessellate>1</tessellate>"
        "<outerBoundaryIs><LinearRing><coordinates>1,2 3,4</coordinates></LinearRing></outerBoundaryIs>"
        "<outerBoundaryIs><LinearRing><coordinates>5,6 7,8 9,10</coordinates></LinearRing></outerBoundaryIs>"
        "<innerBoundaryIs><LinearRing><coordinates>1,1</coordinates></LinearRing></innerBoundaryIs>"
        "<innerBoundaryIs><LinearRing><coordinates>2,2 3,3</coordinates></LinearRing></innerBoundaryIs></Polygon>");
    EXPECT_TRUE(polygon->tessellate);
    const std::vector<Coordinate> outer = {{6, 5}, {8, 7}, {10, 9}};
    EXPECT_EQ(polygon->outerBoundaryCoordinates, outer);
    EXPECT_EQ(polygon->coordinates, outer);
    EXPECT_EQ(polygon->innerBoundariesCoordinates,
              (std::vector<std::vector<Coordinate>>{{{1, 1}}, {{2, 2}, {3, 3}}}));
    EXPECT_TRUE(build<KMLPolygon>("<Polygon><outerBoundaryIs/></Polygon>")->coordinates.empty());
    EXPECT_FALSE(build<KMLPolygon>("<Polygon><tessellate>0</tessellate></Polygon>")->tessellate);

    const auto line = build<KMLLineString>(
        "<LineString><tessellate>true</tessellate><coordinates>9,9</coordinates><coordinates>10.7,59.9 10.8,59.8"
        "</coordinates></LineString>");
    EXPECT_FALSE(line->tessellate) << "true is not the whole number 1";
    EXPECT_EQ(line->coordinates, (std::vector<Coordinate>{{59.9, 10.7}, {59.8, 10.8}}));
    EXPECT_EQ(build<KMLPoint>("<Point/>")->coordinates, (Coordinate{0, 0}));
    EXPECT_EQ(build<KMLPoint>("<Point><coordinates> 10.75,59.91,0 </coordinates></Point>")->coordinates,
              (Coordinate{59.91, 10.75}));

    // Geometry priority: a point anywhere below wins, else the first line string, else the first polygon.
    const auto multi = build<KMLPlacemark>(
        "<Placemark><styleUrl>#s1</styleUrl><styleUrl>#s2</styleUrl><description>first</description>"
        "<MultiGeometry><Polygon/><Point><coordinates>1,2</coordinates></Point></MultiGeometry></Placemark>");
    EXPECT_EQ(multi->styleUrl, "s1");
    EXPECT_TRUE(multi->hasStyleReference);
    EXPECT_EQ(multi->description, "first");
    ASSERT_TRUE(multi->point);
    EXPECT_EQ(multi->point->coordinates, (Coordinate{2, 1}));
    EXPECT_FALSE(multi->polygon);
    EXPECT_FALSE(multi->lineString);
    EXPECT_FALSE(multi->style);
    const auto lineFirst = build<KMLPlacemark>("<Placemark><Polygon/><LineString/></Placemark>");
    EXPECT_TRUE(lineFirst->lineString);
    EXPECT_FALSE(lineFirst->polygon);
    EXPECT_FALSE(lineFirst->point);

    // The defaults, and the references without a first character.
    const auto bare = build<KMLPlacemark>("<Placemark/>");
    EXPECT_EQ(bare->name, "");
    EXPECT_EQ(bare->description, "");
    EXPECT_EQ(bare->styleUrl, "");
    EXPECT_FALSE(bare->hasStyleReference);
    EXPECT_FALSE(bare->point || bare->lineString || bare->polygon);
    const auto empty = build<KMLPlacemark>("<Placemark><styleUrl></styleUrl></Placemark>");
    EXPECT_FALSE(empty->hasStyleReference);
    const auto hash = build<KMLPlacemark>("<Placemark><styleUrl>#</styleUrl></Placemark>");
    EXPECT_EQ(hash->styleUrl, "");
    EXPECT_TRUE(hash->hasStyleReference);
    EXPECT_EQ(build<KMLPlacemark>("<Placemark><styleUrl>\xc3\xa6s</styleUrl></Placemark>")->styleUrl, "s")
        << "the first character, not the first byte";
}

TEST(KMLElementTest, NestingPastTheBoundIsLeftOut) {
    // Folders 70 deep: levels 1 to 64 below the root are built, the rest is left out as unknown elements are.
    std::string xml = "<Document>";
    for (int i = 0; i < 70; ++i) xml += "<Folder><name>" + std::to_string(i + 1) + "</name>";
    for (int i = 0; i < 70; ++i) xml += "</Folder>";
    xml += "</Document>";
    const auto root = build<KMLElement>(xml);
    int depth = 0;
    const KMLElement* at = root.get();
    while (!at->children.empty()) {
        at = at->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, kKmlMaxDepth);
    EXPECT_EQ(at->name, std::to_string(kKmlMaxDepth));
    EXPECT_EQ(root->findElements<KMLElement>().size(), static_cast<std::size_t>(kKmlMaxDepth));
}

// The arena hands out aligned places that never overlap, whether they fit the current block, start a new one, or
// are larger than a block.
TEST(KMLElementTest, TheArenaHandsOutAlignedSeparatePlaces) {
    struct Ask {
        std::size_t bytes;
        std::size_t alignment;
    };
    const std::vector<Ask> asks = {
        {1, 1},   {24, 8},    {3, 1},     {16, 16}, {KMLArena::kBlockBytes - 100, 8}, {64, 64},
        {8, 8},   {KMLArena::kBlockBytes * 3, 16},   {40, 8},  {KMLArena::kBlockBytes, 8}, {1, 1},
    };
    KMLArena arena;
    std::vector<std::pair<std::byte*, std::size_t>> given;
    for (std::size_t i = 0; i < asks.size(); ++i) {
        auto* place = static_cast<std::byte*>(arena.allocate(asks[i].bytes, asks[i].alignment));
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(place) % asks[i].alignment, 0u) << "ask " << i;
        std::memset(place, static_cast<int>(i), asks[i].bytes);
        given.emplace_back(place, asks[i].bytes);
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        const auto [place, bytes] = given[i];
        EXPECT_EQ(place[0], static_cast<std::byte>(i)) << "ask " << i << " was written over";
        EXPECT_EQ(place[bytes - 1], static_cast<std::byte>(i)) << "ask " << i << " was written over";
    }
}
