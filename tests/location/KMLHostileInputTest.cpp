// Documents from a hostile or broken feed: absurd nesting, entity tricks, servers that stall, and a bounded run of
// random mutations of the fixtures. The reader must never crash, hang or grow without bound; what it cannot read
// ends as an unreadable or malformed feed ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "location/KMLDocument.h"
#include "location/KMLOverlays.h"
#include "SourcePaths.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/Fixtures.h"

using namespace vemora;

namespace {

std::shared_ptr<KMLDocument> fromText(const std::string& text) {
    return KMLDocument::make(*platform::URL::make("file:///hostile.kml"), std::string_view(text), true);
}

// How deep the built tree goes below `element`.
int depthOf(const KMLElement& element) {
    int deepest = 0;
    for (const auto& child : element.children) deepest = std::max(deepest, 1 + depthOf(*child));
    return deepest;
}

}  // namespace

TEST(KMLHostileInputTest, DeepNestingAndEntityTricksAreReadWithinTheBounds) {
    testing_support::LogCapture capture;
    struct Case {
        const char* name;
        std::string open;
        std::string close;
    };
    const Case nests[] = {
        {"folders", "<Folder>", "</Folder>"},
        {"multi-geometries in a placemark", "<MultiGeometry>", "</MultiGeometry>"},
        {"unknown elements", "<ExtendedData>", "</ExtendedData>"},
        {"style maps", "<StyleMap id='m'><Pair><key>normal</key><styleUrl>#m</styleUrl></Pair>", "</StyleMap>"},
    };
    for (const auto& nest : nests) {
        SCOPED_TRACE(nest.name);
        constexpr int kLevels = 100'000;
        std::string text = "<kml><Document><Placemark><name>top</name>";
        text.reserve(text.size() + kLevels * (nest.open.size() + nest.close.size()) + 200);
        for (int i = 0; i < kLevels; ++i) text += nest.open;
        text += "<Point><coordinates>1,2</coordinates></Point>";
        for (int i = 0; i < kLevels; ++i) text += nest.close;
        text += "</Placemark></Document></kml>";
        const auto document = fromText(text);
        ASSERT_TRUE(document);
        EXPECT_LE(depthOf(*document), kKmlMaxDepth);
        ASSERT_EQ(document->placemarks.size(), 1u);
        EXPECT_EQ(document->placemarks[0]->name, "top");
        EXPECT_FALSE(document->placemarks[0]->point) << "the point lies past the bound";
    }

    // A "billion laughs" document: the entities are never expanded, so a reference stays a few bytes of text.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "<!ENTITY file SYSTEM \"file:///etc/hostname\">]>"
              "<kml><Document><Placemark><name>&lol9;</name><description>&file;</description>"
              "<Point><coordinates>1,2</coordinates></Point></Placemark></Document></kml>";
    const auto document = fromText(laughs);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->placemarks.size(), 1u);
    EXPECT_EQ(document->placemarks[0]->name, "&lol9;");
    EXPECT_EQ(document->placemarks[0]->description, "&file;");

    // Many elements: the tree stops growing at its bound and says so.
    std::string wide = "<kml><Document>";
    for (std::size_t i = 0; i < kKmlMaxElements + 10; ++i) wide += "<Folder/>";
    wide += "</Document></kml>";
    capture.clear();
    const auto broad = fromText(wide);
    ASSERT_TRUE(broad);
    EXPECT_EQ(broad->children.size(), kKmlMaxElements);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"KML document: left out the elements past the first " +
                                       std::to_string(kKmlMaxElements)});
}

TEST(KMLHostileInputTest, AStalledServerEndsTheReadAsFailed) {
    testing_support::Simulation sim;
    testing_support::LoopbackServer server;
    server.stall("/stalled.kml", "<kml><Document>", 100000);
    server.delayHeaders("/silent.kml", 30.0, 200, "<kml/>");
    // The test's session waits a second for more data instead of the usual 30.
    auto session = platform::URLSession::make({1.0, 3.0});
    for (const char* path : {"/stalled.kml", "/silent.kml"}) {
        SCOPED_TRACE(path);
        testing_support::LogCapture capture;
        std::shared_ptr<KMLDocument> delivered;
        KMLDocument::load(*platform::URL::make(server.url(path)), true,
                          [&](std::shared_ptr<KMLDocument> document) { delivered = std::move(document); }, *session);
        ASSERT_TRUE(sim.waitUntil([&] { return delivered != nullptr; }, 20.0));
        EXPECT_TRUE(delivered->isEmpty());
        EXPECT_EQ(capture.writes(), std::vector<std::string>{"Doesn't exist file at path - " + server.url(path) + "\n"});
    }
    server.release();
}

TEST(KMLHostileInputTest, RandomMutationsOfTheFixturesNeverCrash) {
    testing_support::LogCapture capture;  // the colour messages of broken colours
    const std::string fixtures[] = {testing_support::fixtureBytes("kml/markers.kml"), testing_support::fixtureBytes("kml/shapes.kml")};
    const std::string pieces[] = {"<", ">", "</", "/>", "<Placemark>", "<Folder>", "</Folder>", "<Point>",
                                  "<coordinates>", ",", " ", "\n", "#", "&amp;", "&#0;", "&#x10FFFF;", "\xff\xfe",
                                  "<![CDATA[", "]]>", "<styleUrl>#", "<StyleMap id='x'>", "<color>", "0x", "e999",
                                  "-", "nan", "inf"};
    std::mt19937 random(20261214);
    std::size_t parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = fixtures[round % 2];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
                case 0: text.erase(at, 1 + random() % 16); break;
                case 1: text.insert(at, pieces[random() % std::size(pieces)]); break;
                case 2: text[at] = static_cast<char>(random() % 256); break;
                case 3: {
                    // A slice of the text copied elsewhere.
                    const std::size_t from = random() % text.size();
                    const std::string slice = text.substr(from, 1 + random() % 200);
                    text.insert(at, slice);
                    break;
                }
            }
        }
        const auto document = fromText(text);
        if (!document) continue;
        ++parsed;
        EXPECT_LE(document->placemarks.size(), kKmlMaxPlacemarks);
        EXPECT_LE(document->styles.size(), kKmlMaxStyles);
        for (const auto& overlay : document->overlays) overlay->renderer();
    }
    EXPECT_GT(parsed, 100u) << "some mutations stay well-formed and are read";
}
