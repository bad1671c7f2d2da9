// What the demo broadcaster reads from its feeds for its images: each artwork shows its own item's title and each
// sponsor logo a mark small enough to read at the size the sponsor strip gives it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "SourcePaths.h"

namespace {

TEST(Catalogue, EachImageIsLabelledWithTheTitleOfItsOwnItemOrTheSponsorsMark) {
    const demo::Catalogue catalogue(VEMORA_DEMO_FEEDS);
    struct Case {
        std::string path;
        std::optional<std::string> label;
    };
    const std::vector<Case> cases = {
        {"/images/history/sondag-igjen.jpg", "Søndag igjen"},
        {"/images/history/et-sted.jpg", "Et sted å høre hjemme"},
        // The on-air items the channels play.
        {"/images/onair/sondag-igjen.jpg", "Søndag igjen"},
        {"/images/onair/lyset-i-fjellet.jpg", "Lyset i fjellet"},
        {"/images/podcasts/100.jpg", "Dokumentar"},
        {"/images/sponsors/fjordkraft-energi.png", "FE"},
        {"/images/sponsors/bakeriet.png", "B"},
        {"/images/sponsors/nordlys-reiser.png", "NR"},
        // Default images carry no words; an image no feed names has no label.
        {"/images/default-wide.png", std::nullopt},
        {"/images/history/unknown.jpg", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue.imageLabel(c.path), c.label) << c.path;
}

TEST(Catalogue, ASponsorsMarkIsTheInitialsOfItsCapitalisedWords) {
    struct Case {
        std::string name;
        std::string mark;
    };
    const std::vector<Case> cases = {
        {"Fjordkraft Energi", "FE"},
        {"Bakeriet på hjørnet", "B"},
        {"Ørsta Sparebank", "ØS"},
        {"Nordlys Reiser Og Mer", "NRO"},
        {"bakeri og kafé", "B"},
        {"7-Eleven", "7E"},
        {"", ""},
        {"\xff\xfe", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::initials(c.name), c.mark) << c.name;
}

}  // namespace
