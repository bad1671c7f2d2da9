// Car mode's destination history: adding a destination (order, one entry per address, stored at once), reading
// the stored history back (what calls the completion, what is printed, what leaves the list as it was, a place
// that does not read left out), and stored values that are not a history at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "location/Place.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

namespace {

using platform::Data;
using platform::KeyedRecord;
using platform::UserDefaults;
using platform::Value;
using vemora::Place;
using vemora::PlaceHistory;

struct Entry {
    std::string address;
    double lat;
    double long_;

    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{\"" << entry.address << "\", " << entry.lat << ", " << entry.long_ << "}";
}

std::vector<Entry> entries(const std::vector<std::shared_ptr<Place>>& places) {
    std::vector<Entry> out;
    for (const auto& place : places) out.push_back({place->address, place->lat, place->long_});
    return out;
}

std::vector<std::shared_ptr<Place>> placesOf(const std::vector<Entry>& list) {
    std::vector<std::shared_ptr<Place>> out;
    for (const auto& entry : list) out.push_back(std::make_shared<Place>(entry.address, entry.lat, entry.long_));
    return out;
}

KeyedRecord placeRecord(const std::string& address, double lat, double long_) {
    KeyedRecord record(Place::kArchiveClassName);
    record.encodeString("address", address);
    record.encodeDouble("lat", lat);
    record.encodeDouble("long", long_);
    return record;
}

class PlaceTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    // A first start of the app: defaults of their own, an empty history.
    void fresh() {
        file_ = folder_ / ("defaults-" + std::to_string(++stores_) + ".json");
        UserDefaults::setStandardFileForTesting(file_);
        history = PlaceHistory();
    }

    // The app started again: the defaults read anew from their file, the history empty until loaded.
    void restart() {
        UserDefaults::setStandardFileForTesting(file_);
        history = PlaceHistory();
    }

    // Loads the history and returns the completion's answers (none when it was not called).
    std::vector<bool> load() {
        std::vector<bool> answers;
        history.loadPlaces([&](bool loaded) { answers.push_back(loaded); });
        return answers;
    }

    testing_support::Simulation sim_;
    testing_support::TempFolder folder_;
    PlaceHistory history;
    std::filesystem::path file_;
    int stores_ = 0;
};

TEST_F(PlaceTest, AddingPutsThePlaceFirstWithOneEntryPerAddressAndStoresTheList) {
    struct Case {
        const char* name;
        std::vector<Entry> before;
        Entry added;
        std::vector<Entry> after;
    };
    const std::vector<Case> cases{
        {"the first entry into an empty history", {}, {"Storgata 1, 0155 Oslo", 59.91, 10.75},
         {{"Storgata 1, 0155 Oslo", 59.91, 10.75}}},
        {"a new address goes first",
         {{"Storgata 1, 0155 Oslo", 59.91, 10.75}, {"Bryggen 5, 5003 Bergen", 60.39, 5.32}},
         {"Torget 2, 7011 Trondheim", 63.43, 10.39},
         {{"Torget 2, 7011 Trondheim", 63.43, 10.39},
          {"Storgata 1, 0155 Oslo", 59.91, 10.75},
          {"Bryggen 5, 5003 Bergen", 60.39, 5.32}}},
        {"an address used again moves first with its new coordinates",
         {{"Storgata 1, 0155 Oslo", 59.91, 10.75},
          {"Bryggen 5, 5003 Bergen", 60.39, 5.32},
          {"Torget 2, 7011 Trondheim", 63.43, 10.39}},
         {"Bryggen 5, 5003 Bergen", 60.40, 5.33},
         {{"Bryggen 5, 5003 Bergen", 60.40, 5.33},
          {"Storgata 1, 0155 Oslo", 59.91, 10.75},
          {"Torget 2, 7011 Trondheim", 63.43, 10.39}}},
        {"the address already first stays the only entry for it",
         {{"Storgata 1, 0155 Oslo", 59.91, 10.75}},
         {"Storgata 1, 0155 Oslo", 1, 2},
         {{"Storgata 1, 0155 Oslo", 1, 2}}},
        {"letter case makes another address",
         {{"Storgata 1, 0155 Oslo", 59.91, 10.75}},
         {"storgata 1, 0155 oslo", 59.91, 10.75},
         {{"storgata 1, 0155 oslo", 59.91, 10.75}, {"Storgata 1, 0155 Oslo", 59.91, 10.75}}},
        {"a trailing blank makes another address",
         {{"Storgata 1, 0155 Oslo", 59.91, 10.75}},
         {"Storgata 1, 0155 Oslo ", 59.91, 10.75},
         {{"Storgata 1, 0155 Oslo ", 59.91, 10.75}, {"Storgata 1, 0155 Oslo", 59.91, 10.75}}},
        {"a letter written as a base and a combining ring is the same address as the one letter",
         {{"\xC3\x85sgata 3, 1440 Dr\xC3\xB8" "bak", 59.66, 10.63}, {"Storgata 1, 0155 Oslo", 59.91, 10.75}},
         {"A\xCC\x8Asgata 3, 1440 Dr\xC3\xB8" "bak", 59.67, 10.64},
         {{"A\xCC\x8Asgata 3, 1440 Dr\xC3\xB8" "bak", 59.67, 10.64}, {"Storgata 1, 0155 Oslo", 59.91, 10.75}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        history = PlaceHistory(placesOf(c.before));
        const auto added = std::make_shared<Place>(c.added.address, c.added.lat, c.added.long_);
        history.addPlace(added);
        EXPECT_EQ(entries(history.places()), c.after);
        EXPECT_EQ(history.places().front(), added) << "the very record added heads the list";

        // The next start of the app reads the same list, in the same order.
        restart();
        EXPECT_EQ(load(), std::vector<bool>{true});
        EXPECT_EQ(entries(history.places()), c.after);
    }
}

TEST_F(PlaceTest, TheStoreHoldsOneRecordPerPlaceUnderTheAppsClassName) {
    history.addPlace(std::make_shared<Place>("Storgata 1, 0155 Oslo", 59.91, 10.75));
    const auto stored = UserDefaults::standard().dataForKey("places");
    ASSERT_TRUE(stored) << "the history is stored as data";
    auto read = platform::unarchiveRecords(*stored);
    auto* root = std::get_if<std::optional<std::vector<KeyedRecord>>>(&read);
    ASSERT_TRUE(root && *root);
    ASSERT_EQ((*root)->size(), 1u);
    const KeyedRecord& record = (**root)[0];
    EXPECT_EQ(record.className(), "_TtC7Soleria5Place");
    EXPECT_EQ(record.fields().size(), 3u);
    EXPECT_EQ(record.decodeString("address"), "Storgata 1, 0155 Oslo");
    EXPECT_TRUE(record.fields().at("lat").isDouble());
    EXPECT_EQ(record.decodeDouble("lat"), 59.91);
    EXPECT_TRUE(record.fields().at("long").isDouble());
    EXPECT_EQ(record.decodeDouble("long"), 10.75);
}

TEST_F(PlaceTest, LoadingTellsAHistoryFromNothingFromAnotherListAndFromDamage) {
    const std::vector<Entry> inMemory{{"Forrige 1, 0150 Oslo", 1, 2}};
    auto archive = [](std::vector<KeyedRecord> records) { return Value(platform::archiveRecords(records)); };
    KeyedRecord withoutLong(Place::kArchiveClassName);
    withoutLong.encodeString("address", "Storgata 1, 0155 Oslo");
    withoutLong.encodeDouble("lat", 59.91);
    KeyedRecord latAsText = placeRecord("Storgata 1, 0155 Oslo", 0, 10.75);
    latAsText.encodeString("lat", "59.91");
    KeyedRecord latAsBool = placeRecord("Storgata 1, 0155 Oslo", 0, 10.75);
    latAsBool.encodeBool("lat", true);
    KeyedRecord latWhole = placeRecord("Storgata 1, 0155 Oslo", 0, 10.75);
    latWhole.encodeInteger("lat", 60);
    KeyedRecord addressAsNumber = placeRecord("", 59.91, 10.75);
    addressAsNumber.encodeDouble("address", 12);
    KeyedRecord otherClass("_TtC7Soleria7Channel");
    otherClass.encodeString("address", "Storgata 1, 0155 Oslo");
    const std::string nothingRoot = std::string(platform::KeyedArchive::kMagic) + R"({"version":1,"root":null})";

    enum class Printed { Nothing, ErrorBlock };
    struct Case {
        const char* name;
        std::optional<Value> stored;
        std::vector<bool> answers;
        std::vector<Entry> after;
        Printed printed;
    };
    const std::vector<Case> cases{
        {"no stored value", std::nullopt, {}, inMemory, Printed::Nothing},
        {"a text where the data belongs", Value("Storgata 1"), {}, inMemory, Printed::Nothing},
        {"an array where the data belongs", Value(platform::Array{Value("Storgata 1")}), {}, inMemory,
         Printed::Nothing},
        {"bytes that are no archive", Value(Data{0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0x30, 0x30, 0xFF, 0x00}),
         {false}, inMemory, Printed::ErrorBlock},
        {"empty data", Value(Data{}), {false}, inMemory, Printed::ErrorBlock},
        {"a list of records of another class", archive({otherClass}), {false}, inMemory, Printed::Nothing},
        {"a list mixing places and another class",
         archive({placeRecord("Storgata 1, 0155 Oslo", 59.91, 10.75), otherClass}), {false}, inMemory,
         Printed::Nothing},
        {"an archive of nothing", Value(Data(nothingRoot.begin(), nothingRoot.end())), {false}, inMemory,
         Printed::Nothing},
        // A place that does not read is left out, the others kept.
        {"a record without \"long\"", archive({placeRecord("Bryggen 5, 5003 Bergen", 60.39, 5.32), withoutLong}),
         {true}, {{"Bryggen 5, 5003 Bergen", 60.39, 5.32}}, Printed::ErrorBlock},
        {"\"lat\" as a text between two places",
         archive({placeRecord("Bryggen 5, 5003 Bergen", 60.39, 5.32), latAsText,
                  placeRecord("Torget 2, 7011 Trondheim", 63.43, 10.39)}),
         {true}, {{"Bryggen 5, 5003 Bergen", 60.39, 5.32}, {"Torget 2, 7011 Trondheim", 63.43, 10.39}},
         Printed::ErrorBlock},
        {"\"lat\" as a text", archive({latAsText}), {true}, {}, Printed::ErrorBlock},
        {"\"lat\" as a Bool", archive({latAsBool}), {true}, {}, Printed::ErrorBlock},
        {"\"address\" as a number", archive({addressAsNumber}), {true}, {}, Printed::ErrorBlock},
        {"\"lat\" 60 as a whole number reads 60.0", archive({latWhole}), {true},
         {{"Storgata 1, 0155 Oslo", 60.0, 10.75}}, Printed::Nothing},
        {"an empty history", archive({}), {true}, {}, Printed::Nothing},
        {"two places in stored order",
         archive({placeRecord("Bryggen 5, 5003 Bergen", 60.39, 5.32),
                  placeRecord("Storgata 1, 0155 Oslo", 59.91, 10.75)}),
         {true}, {{"Bryggen 5, 5003 Bergen", 60.39, 5.32}, {"Storgata 1, 0155 Oslo", 59.91, 10.75}}, Printed::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.stored) UserDefaults::standard().set("places", *c.stored);
        history = PlaceHistory(placesOf(inMemory));

        testing_support::LogCapture log;
        std::vector<bool> answers;
        std::optional<std::size_t> linesAtCompletion;
        history.loadPlaces([&](bool loaded) {
            answers.push_back(loaded);
            linesAtCompletion = log.lines().size();
        });
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(entries(history.places()), c.after);
        const auto lines = log.lines();
        if (c.printed == Printed::Nothing) {
            EXPECT_TRUE(lines.empty()) << log.text();
            continue;
        }
        EXPECT_EQ(linesAtCompletion, 0u) << "the completion comes before the error is printed";
        // The error's description is never empty here, so it stands in the block in place of the message.
        ASSERT_EQ(lines.size(), 4u) << log.text();
        EXPECT_EQ(lines[0], "--- ERROR ---");
        ASSERT_TRUE(lines[1].starts_with("Error:  ")) << lines[1];
        const std::string description = lines[1].substr(8);
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(lines[2], description);
        EXPECT_EQ(lines[3], "---");
        EXPECT_EQ(log.text().find("Could not load places"), std::string::npos);
        EXPECT_EQ(log.text().find("Storgata"), std::string::npos) << "no address is printed";
    }
}

TEST_F(PlaceTest, AnUnreadableHistoryIsReplacedAtTheNextAdd) {
    UserDefaults::standard().set("places", Value(Data{1, 2, 3}));
    testing_support::LogCapture log;
    EXPECT_EQ(load(), std::vector<bool>{false});
    history.addPlace(std::make_shared<Place>("Storgata 1, 0155 Oslo", 59.91, 10.75));
    restart();
    EXPECT_EQ(load(), std::vector<bool>{true});
    EXPECT_EQ(entries(history.places()), (std::vector<Entry>{{"Storgata 1, 0155 Oslo", 59.91, 10.75}}));
}

TEST_F(PlaceTest, RandomAndMutatedStoredBytesNeverCrashTheLoad) {
    const Data valid = platform::archiveRecords(
        {placeRecord("Bryggen 5, 5003 Bergen", 60.39, 5.32), placeRecord("Storgata 1, 0155 Oslo", 59.91, 10.75)});
    std::mt19937 random(46);
    testing_support::LogCapture log;
    for (int round = 0; round < 400; ++round) {
        Data bytes;
        if (round % 2 == 0) {
            bytes.resize(random() % 64);
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        } else {
            bytes = valid;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                const std::size_t at = random() % bytes.size();
                switch (random() % 3) {
                    case 0: bytes[at] = static_cast<std::uint8_t>(random()); break;
                    case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                    default: bytes.resize(at); break;
                }
                if (bytes.empty()) break;
            }
        }
        fresh();
        UserDefaults::standard().set("places", Value(bytes));
        const auto answers = load();
        ASSERT_EQ(answers.size(), 1u) << "round " << round;
        if (!answers[0]) {
            EXPECT_TRUE(history.places().empty()) << "round " << round;
        }
        for (const auto& place : history.places()) ASSERT_TRUE(place);
    }
}

}  // namespace
