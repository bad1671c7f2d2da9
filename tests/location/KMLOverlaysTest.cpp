// The overlays and annotations a document makes of its placemarks, and the renderers their styles give.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "location/KMLDocument.h"
#include "location/KMLOverlays.h"

using namespace vemora;
using platform::Color;
using platform::Coordinate;

namespace {

std::shared_ptr<KMLDocument> parse(const std::string& body) {
    const std::string text = "<kml><Document>" + body + "</Document></kml>";
    return KMLDocument::make(*platform::URL::make("file:///t.kml"), std::string_view(text), true);
}

const char* kSquare = "<outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing></outerBoundaryIs>";

}  // namespace

TEST(KMLOverlaysTest, OnePlacemarkGivesItsPolygonsThenLinesAndOneAnnotation) {
    const auto document = parse(std::string(R"(<Style id="s"><LineStyle><width>3</width></LineStyle></Style>
        <Placemark><name>Many</name><description>text</description><styleUrl>#s</styleUrl><MultiGeometry>
          <LineString><coordinates>5,5 6,6</coordinates></LineString>
          <Point><coordinates>10.7,59.9</coordinates></Point>
          <Polygon>)") + kSquare + R"(<innerBoundaryIs><LinearRing><coordinates>0.1,0.1 0.2,0.2 0.1,0.2</coordinates>
            </LinearRing></innerBoundaryIs></Polygon>
          <Point><coordinates>1,1</coordinates></Point>
          <Polygon><outerBoundaryIs><LinearRing><coordinates>2,2 3,3 2,3</coordinates></LinearRing></outerBoundaryIs></Polygon>
        </MultiGeometry></Placemark>
        <Placemark><LineString><coordinates></coordinates></LineString></Placemark>)");
    ASSERT_TRUE(document);
    const auto style = document->styles.at("s");
    ASSERT_EQ(document->overlays.size(), 4u);
    const auto* first = dynamic_cast<KMLOverlayPolygon*>(document->overlays[0].get());
    const auto* second = dynamic_cast<KMLOverlayPolygon*>(document->overlays[1].get());
    const auto* line = dynamic_cast<KMLOverlayPolyline*>(document->overlays[2].get());
    const auto* empty = dynamic_cast<KMLOverlayPolyline*>(document->overlays[3].get());
    ASSERT_TRUE(first && second && line && empty);
    EXPECT_EQ(first->coordinates(), (std::vector<Coordinate>{{0, 0}, {0, 1}, {1, 1}, {0, 0}})) << "outer boundary only";
    EXPECT_EQ(second->coordinates().size(), 3u);
    EXPECT_EQ(line->coordinates(), (std::vector<Coordinate>{{5, 5}, {6, 6}}));
    EXPECT_EQ(empty->pointCount(), 0u) << "an empty line still makes an overlay";
    EXPECT_EQ(first->style(), style);
    EXPECT_EQ(line->style(), style);
    EXPECT_FALSE(empty->style());

    ASSERT_EQ(document->annotations.size(), 1u);
    const auto& annotation = *document->annotations[0];
    EXPECT_EQ(annotation.coordinate(), (Coordinate{59.9, 10.7})) << "the first point";
    EXPECT_EQ(annotation.title(), "Many");
    EXPECT_EQ(annotation.subtitle(), "text");
    EXPECT_EQ(annotation.style, style.get());

    // A style with a line width of 3 gives 1.5 and leaves the fill unset.
    const auto renderer = line->renderer();
    EXPECT_EQ(renderer->lineWidth, 1.5);
    EXPECT_EQ(renderer->strokeColor, Color::black());
    EXPECT_EQ(renderer->fillColor, std::nullopt);
    EXPECT_NE(line->renderer(), renderer) << "a new renderer on each call";
    EXPECT_EQ(renderer->overlay().get(), static_cast<const platform::Overlay*>(line));
}

TEST(KMLOverlaysTest, RenderersWithoutAStyleAndWithEachKindOfStyle) {
    const auto document = parse(std::string(R"(
        <Style id="icon"><IconStyle><Icon><href>http://x/i.png</href></Icon></IconStyle></Style>
        <Style id="both"><PolyStyle><color>7f00ff00</color><fill>0</fill></PolyStyle>
                         <LineStyle><color>ff0000ff</color><width>4</width></LineStyle></Style>
        <StyleMap id="nonormal"><Pair><key>highlight</key><styleUrl>#both</styleUrl></Pair></StyleMap>
        <StyleMap id="chain"><Pair><key>normal</key><styleUrl>#tomap</styleUrl></Pair></StyleMap>
        <StyleMap id="tomap"><Pair><key>normal</key><styleUrl>#both</styleUrl></Pair></StyleMap>
        <StyleMap id="loopA"><Pair><key>normal</key><styleUrl>#loopB</styleUrl></Pair></StyleMap>
        <StyleMap id="loopB"><Pair><key>normal</key><styleUrl>#loopA</styleUrl></Pair></StyleMap>
        <StyleMap id="self"><Pair><key>normal</key><styleUrl>#self</styleUrl></Pair></StyleMap>
        <Placemark><Polygon>)") + kSquare + "</Polygon><LineString/></Placemark>");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->overlays.size(), 2u);
    auto& polygon = *document->overlays[0];
    auto& polyline = *document->overlays[1];

    // Without a style: the fixed colours.
    const auto polygonDefault = polygon.renderer();
    EXPECT_TRUE(dynamic_cast<platform::PolygonRenderer*>(polygonDefault.get()));
    EXPECT_EQ(polygonDefault->fillColor, (Color{0.6, 1.0, 0.5, 0.2}));
    EXPECT_EQ(polygonDefault->strokeColor, (Color{1.0, 0.6, 0.5, 0.8}));
    EXPECT_EQ(polygonDefault->lineWidth, 2.0);
    const auto lineDefault = polyline.renderer();
    EXPECT_TRUE(dynamic_cast<platform::PolylineRenderer*>(lineDefault.get()));
    EXPECT_EQ(lineDefault->fillColor, std::nullopt);
    EXPECT_EQ(lineDefault->strokeColor, (Color{0.6, 0.6, 1.0, 0.8}));
    EXPECT_EQ(lineDefault->lineWidth, 2.0);

    struct Case {
        const char* style;
        std::optional<Color> fill;
        std::optional<Color> stroke;
        std::optional<double> width;
    };
    const Color green{0, 1, 0, 127 / 255.0};
    const Color red{1, 0, 0, 1};
    const Case cases[] = {
        {"icon", std::nullopt, std::nullopt, std::nullopt},      // an icon-only style sets nothing
        {"both", green, red, 2.0},                               // "fill" 0 is not consulted
        {"nonormal", std::nullopt, std::nullopt, std::nullopt},  // a map without "normal" sets nothing
        {"chain", green, red, 2.0},                              // a normal map is followed
        {"loopA", std::nullopt, std::nullopt, std::nullopt},     // a loop of normal maps sets nothing
        {"self", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        polygon.setStyle(document->styles.at(c.style));
        const auto renderer = polygon.renderer();
        EXPECT_EQ(renderer->fillColor, c.fill);
        EXPECT_EQ(renderer->strokeColor, c.stroke);
        EXPECT_EQ(renderer->lineWidth, c.width);
    }
}
