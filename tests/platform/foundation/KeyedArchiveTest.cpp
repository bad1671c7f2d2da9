/*
 * Tests the keyed archive, which writes KeyedRecords as the magic line followed by JSON holding a
 * version and a "root" list. Each record in the list has a "class" and a "fields" object, and each
 * field is tagged by its kind, with data stored as base64. unarchiveRecords gives either an
 * optional list of records or an Error. The Error's code comes from KeyedArchiveErrorCode and its
 * domain is kKeyedArchiveErrorDomain. A KeyedRecord reads each field only as its own kind and
 * keeps the first failed read as decodeError. unarchiveList builds on these to turn a list of one
 * class into values, and reports another class or a failed record. The last test feeds random and
 * mutated bytes to the reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/KeyedArchive.h"

using namespace platform;

namespace {

using Records = std::optional<std::vector<KeyedRecord>>;

// Copies the characters byte for byte, with no terminating zero.
Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// The magic line followed by `json`.
Data archiveText(std::string_view json) {
    // archiveText("") therefore gives the magic line alone.
    std::string text(KeyedArchive::kMagic);
    text += json;
    return bytesOf(text);
}

// Gives nullopt when the read succeeded. A comparison with code(expected) therefore also fails
// when bytes that should be refused were accepted.
std::optional<int> errorCode(const std::variant<Records, Error>& read) {
    if (const auto* error = std::get_if<Error>(&read)) return error->code;
    return std::nullopt;
}

// Error::code holds an int, so the enum is converted before comparing.
int code(KeyedArchiveErrorCode code) { return static_cast<int>(code); }

// Writes the same three keys that decodePoint reads, so a record from point always decodes.
KeyedRecord point(const std::string& name, double lat, double lng) {
    KeyedRecord record("Point");
    record.encodeString("name", name);
    record.encodeDouble("lat", lat);
    record.encodeDouble("long", lng);
    return record;
}

struct Point {
    std::string name;
    double lat;
    double lng;
};

// All three fields are read before any check. If several are missing, the record keeps only the
// first failure as its decodeError.
std::optional<Point> decodePoint(const KeyedRecord& record) {
    auto name = record.decodeString("name");
    const auto lat = record.decodeDouble("lat");
    const auto lng = record.decodeDouble("long");
    if (!name || !lat || !lng) return std::nullopt;
    return Point{std::move(*name), *lat, *lng};
}

}  // namespace

TEST(KeyedArchive, EveryFieldKindAndTheRecordsOrderSurviveTheRoundTrip) {
    KeyedRecord first("First");
    // Non-ASCII UTF-8 bytes, quotes and a newline all have to be escaped in the JSON and restored
    // exactly.
    first.encodeString("text",
                       "Dr\xC3\xB8"
                       "bak \"sentrum\"\n");
    first.encodeString("empty", "");
    first.encodeDouble("whole double", 60.0);
    first.encodeDouble("fraction", -0.1);
    // Plain JSON numbers cannot express infinity, so the archive has to carry it in its own way
    // and give it back.
    first.encodeDouble("infinite", -std::numeric_limits<double>::infinity());
    first.encodeInteger("int", std::numeric_limits<std::int64_t>::min());
    first.encodeBool("flag", false);
    first.encodeData("data", Data{0x00, 0xFF, 0x80});
    // Encoding a key a second time replaces its value. The comparison of all fields below shows
    // that only one "text" remains.
    first.encodeString("text", "replaced");
    const KeyedRecord second("Second");

    const Data bytes = archiveRecords({first, second});
    ASSERT_TRUE(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(KeyedArchive::kMagic));
    auto read = unarchiveRecords(bytes);
    auto* root = std::get_if<Records>(&read);
    ASSERT_TRUE(root && *root);
    ASSERT_EQ((*root)->size(), 2u);
    const KeyedRecord& back = (**root)[0];
    EXPECT_EQ(back.className(), "First");
    // Comparing the whole field map checks every kind at once, including the replaced key.
    EXPECT_EQ(back.fields(), first.fields());
    // 60.0 has no fraction but was encoded as a double, so it must not come back as an integer.
    EXPECT_TRUE(back.fields().at("whole double").isDouble()) << "a double stays a double though it is whole";
    EXPECT_EQ(back.decodeString("text"), "replaced");
    EXPECT_EQ(back.decodeInteger("int"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(back.decodeBool("flag"), false);
    EXPECT_EQ(back.decodeData("data"), (Data{0x00, 0xFF, 0x80}));
    EXPECT_EQ(back.decodeDouble("infinite"), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(back.decodeError());
    EXPECT_EQ((**root)[1].className(), "Second");
    EXPECT_TRUE((**root)[1].fields().empty());

    // An empty list must read back as an engaged optional holding no records, unlike a null root,
    // which reads as nullopt.
    auto empty = unarchiveRecords(archiveRecords({}));
    auto* emptyRoot = std::get_if<Records>(&empty);
    ASSERT_TRUE(emptyRoot && *emptyRoot) << "an empty list is a list, not nothing";
    EXPECT_TRUE((*emptyRoot)->empty());
}

TEST(KeyedArchive, BytesThatAreNoArchiveGiveAnErrorWithADescription) {
    // 200000 opening brackets must be refused as Unreadable, with an error, instead of being
    // followed to their full depth.
    const std::string deep(200000, '[');
    const std::string record = R"({"class":"Point","fields":)";
    struct Case {
        const char* name;
        Data bytes;
        KeyedArchiveErrorCode expected;
    };
    // The codes form layers. Bytes that are empty, too large or without the exact magic are
    // NotAnArchive. The magic followed by text that is no JSON object, or JSON nested too deep or
    // with invalid UTF-8, is Unreadable. A version other than 1 is OtherVersion. Well-formed JSON
    // of the wrong shape is DamagedArchive, down to each field's kind tag and base64.
    const std::vector<Case> cases{
        {"no bytes", {}, KeyedArchiveErrorCode::NotAnArchive},
        {"another magic", bytesOf("VemoraKeyedArchivX\n{\"version\":1,\"root\":[]}"),
         KeyedArchiveErrorCode::NotAnArchive},
        {"the magic cut short", bytesOf("VemoraKeyed"), KeyedArchiveErrorCode::NotAnArchive},
        {"JSON without the magic", bytesOf(R"({"version":1,"root":[]})"), KeyedArchiveErrorCode::NotAnArchive},
        {"beyond the largest archive", Data(KeyedArchive::kMaxBytes + 1, ' '), KeyedArchiveErrorCode::NotAnArchive},
        {"the magic alone", archiveText(""), KeyedArchiveErrorCode::Unreadable},
        {"no JSON after the magic", archiveText("places"), KeyedArchiveErrorCode::Unreadable},
        {"JSON cut short", archiveText(R"({"version":1,"root":[)"), KeyedArchiveErrorCode::Unreadable},
        {"a list at the top", archiveText("[]"), KeyedArchiveErrorCode::Unreadable},
        {"nesting without end", archiveText(deep), KeyedArchiveErrorCode::Unreadable},
        {"a text that is no UTF-8", archiveText("{\"version\":1,\"root\":[],\"x\":\"\xC3\x28\"}"),
         KeyedArchiveErrorCode::Unreadable},
        {"another version", archiveText(R"({"version":2,"root":[]})"), KeyedArchiveErrorCode::OtherVersion},
        {"the version as a text", archiveText(R"({"version":"1","root":[]})"), KeyedArchiveErrorCode::DamagedArchive},
        {"no version", archiveText(R"({"root":[]})"), KeyedArchiveErrorCode::DamagedArchive},
        {"no root", archiveText(R"({"version":1})"), KeyedArchiveErrorCode::DamagedArchive},
        {"a root that is no list", archiveText(R"({"version":1,"root":{}})"), KeyedArchiveErrorCode::DamagedArchive},
        {"a record that is no object", archiveText(R"({"version":1,"root":[1]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a record without class", archiveText(R"({"version":1,"root":[{"fields":{}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a class name that is no text", archiveText(R"({"version":1,"root":[{"class":7,"fields":{}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a record without fields", archiveText(R"({"version":1,"root":[{"class":"Point"}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"fields in a list", archiveText(R"({"version":1,"root":[)" + record + "[]}]}"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a field without its kind", archiveText(R"({"version":1,"root":[)" + record + R"({"lat":60}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a field of an unknown kind", archiveText(R"({"version":1,"root":[)" + record + R"({"lat":{"float":6}}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a field with a list", archiveText(R"({"version":1,"root":[)" + record + R"({"a":{"array":[]}}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"a field of null", archiveText(R"({"version":1,"root":[)" + record + R"({"a":{"null":null}}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
        {"data that is no base64", archiveText(R"({"version":1,"root":[)" + record + R"({"a":{"data":"%%%"}}}]})"),
         KeyedArchiveErrorCode::DamagedArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = unarchiveRecords(c.bytes);
        // ASSERT rather than EXPECT, because std::get<Error> below would throw if the read had
        // succeeded.
        ASSERT_EQ(errorCode(read), code(c.expected));
        const Error& error = std::get<Error>(read);
        EXPECT_EQ(error.domain, kKeyedArchiveErrorDomain);
        EXPECT_FALSE(error.description.empty());
    }
}

TEST(KeyedArchive, AFieldReadsOnlyAsItsKindAndTheFirstFailedReadIsKept) {
    KeyedRecord record("Point");
    record.encodeInteger("whole", 60);
    record.encodeDouble("fraction", 59.5);
    record.encodeString("text", "60");
    record.encodeBool("flag", true);
    record.encodeData("data", Data{1});
    auto read = unarchiveRecords(archiveRecords({record}));
    const KeyedRecord& back = (*std::get<Records>(read))[0];

    // An integer field read as a double is accepted, here giving 60.0, and leaves no decode error.
    // The reverse is refused below.
    EXPECT_EQ(back.decodeDouble("whole"), 60.0) << "a whole number reads as a double";
    EXPECT_EQ(back.decodeDouble("fraction"), 59.5);
    EXPECT_FALSE(back.decodeError());

    struct Case {
        const char* name;
        // Each reader reports only whether a value came back, so cases of different kinds fit one
        // list.
        std::function<bool(const KeyedRecord&)> read;  // true when the read gave a value
        KeyedArchiveErrorCode expected;
    };
    const std::vector<Case> cases{
        {"a missing field", [](const KeyedRecord& r) { return r.decodeDouble("long").has_value(); },
         KeyedArchiveErrorCode::MissingField},
        {"a Bool is no number", [](const KeyedRecord& r) { return r.decodeDouble("flag").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
        {"a text is no number", [](const KeyedRecord& r) { return r.decodeDouble("text").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
        {"data is no number", [](const KeyedRecord& r) { return r.decodeDouble("data").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
        {"a number is no text", [](const KeyedRecord& r) { return r.decodeString("whole").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
        {"a fraction is no whole number", [](const KeyedRecord& r) { return r.decodeInteger("fraction").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
        {"a whole number is no Bool", [](const KeyedRecord& r) { return r.decodeBool("whole").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
        {"a text is no data", [](const KeyedRecord& r) { return r.decodeData("text").has_value(); },
         KeyedArchiveErrorCode::MistypedField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads from a fresh copy of back, which has no decode error yet. So every case
        // starts clean and back itself is never marked.
        const KeyedRecord copy = back;
        EXPECT_FALSE(c.read(copy));
        ASSERT_TRUE(copy.decodeError());
        EXPECT_EQ(copy.decodeError()->code, code(c.expected));
        EXPECT_EQ(copy.decodeError()->domain, kKeyedArchiveErrorDomain);
        // Both "whole" and "text" hold 60. A description containing "60" would show that a stored
        // value leaked into the error.
        EXPECT_EQ(copy.decodeError()->description.find("60"), std::string::npos) << "no value is repeated";
        // A later failure leaves the first one in place; a later good read too.
        const Error first = *copy.decodeError();
        EXPECT_FALSE(copy.decodeString("absent"));
        EXPECT_TRUE(copy.decodeDouble("fraction"));
        EXPECT_EQ(copy.decodeError()->description, first.description);
    }
}

TEST(KeyedArchive, AListOfOneClassTellsAnotherClassAndNothingFromErrors) {
    // Without a callback for skipped records, any record that fails to decode fails the whole
    // list.
    const auto decode = [](const Data& bytes) { return unarchiveList<Point>(bytes, "Point", decodePoint); };

    auto list = decode(archiveRecords({point("a", 1, 2), point("b", 3, 4)}));
    auto* points = std::get_if<std::vector<Point>>(&list);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 2u);
    EXPECT_EQ((*points)[1].name, "b");
    EXPECT_EQ((*points)[1].lng, 4);

    // A record of another class anywhere in the root makes the result ArchiveRootOfAnotherClass
    // carrying that class name, even after good records.
    auto other = decode(archiveRecords({point("a", 1, 2), KeyedRecord("Channel")}));
    auto* otherRoot = std::get_if<ArchiveRootOfAnotherClass>(&other);
    ASSERT_TRUE(otherRoot) << "a record of another class is no error";
    EXPECT_EQ(otherRoot->className, "Channel");

    // A null root is no list and reads as another class with an empty name.
    auto nothing = decode(archiveText(R"({"version":1,"root":null})"));
    auto* nothingRoot = std::get_if<ArchiveRootOfAnotherClass>(&nothing);
    ASSERT_TRUE(nothingRoot);
    EXPECT_EQ(nothingRoot->className, "");

    KeyedRecord withoutLong("Point");
    withoutLong.encodeString("name", "c");
    withoutLong.encodeDouble("lat", 5);
    // The second record lacks "long". The list's error is that record's decodeError, MissingField.
    auto failed = decode(archiveRecords({point("a", 1, 2), withoutLong}));
    auto* error = std::get_if<Error>(&failed);
    ASSERT_TRUE(error) << "one record that does not decode fails the whole list";
    EXPECT_EQ(error->code, code(KeyedArchiveErrorCode::MissingField));

    // Asked to, the list leaves such a record out, tells which and why, and keeps the others.
    std::vector<std::pair<std::size_t, int>> leftOut;
    // With the callback, the failing record is left out and the callback gets its position in the
    // root (1) and its error. The kept points stay in order.
    auto kept = unarchiveList<Point>(archiveRecords({point("a", 1, 2), withoutLong, point("d", 7, 8)}), "Point",
                                     decodePoint, [&](std::size_t index, const Error& why) {
                                         leftOut.emplace_back(index, why.code);
                                     });
    auto* keptPoints = std::get_if<std::vector<Point>>(&kept);
    ASSERT_TRUE(keptPoints);
    ASSERT_EQ(keptPoints->size(), 2u);
    EXPECT_EQ((*keptPoints)[0].name, "a");
    EXPECT_EQ((*keptPoints)[1].name, "d");
    EXPECT_EQ(leftOut, (std::vector<std::pair<std::size_t, int>>{{1, code(KeyedArchiveErrorCode::MissingField)}}));
    // Even with a callback, a record of another class gives ArchiveRootOfAnotherClass rather than
    // being skipped.
    auto keptOther = unarchiveList<Point>(archiveRecords({withoutLong, KeyedRecord("Channel")}), "Point", decodePoint,
                                          [](std::size_t, const Error&) {});
    EXPECT_TRUE(std::holds_alternative<ArchiveRootOfAnotherClass>(keptOther)) << "another class still is its own result";

    auto damaged = decode(bytesOf("no archive"));
    ASSERT_TRUE(std::holds_alternative<Error>(damaged));

    // A reader that refuses a record without a failed read still fails the list with an error.
    auto refused = unarchiveList<Point>(archiveRecords({point("a", 1, 2)}), "Point",
                                        [](const KeyedRecord&) -> std::optional<Point> { return std::nullopt; });
    auto* refusedError = std::get_if<Error>(&refused);
    ASSERT_TRUE(refusedError);
    EXPECT_FALSE(refusedError->description.empty());
}

TEST(KeyedArchive, RandomAndMutatedBytesNeverCrashTheReader) {
    const Data valid = archiveRecords({point("Storgata 1, 0155 Oslo", 59.91, 10.75), point("b", 1, 2)});
    // A fixed seed makes every round, and any failure, repeat the same way.
    std::mt19937 random(20261214);
    std::size_t readAsArchive = 0;
    for (int round = 0; round < 3000; ++round) {
        Data bytes;
        // The rounds cycle through three generators. The first is up to 127 random bytes. The
        // second is the magic line plus up to 95 characters that JSON uses. The third is the valid
        // archive with 1 to 6 edits.
        switch (round % 3) {
            case 0:
                bytes.resize(random() % 128);
                for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
                break;
            case 1: {
                // The magic line and random bytes from JSON's own characters.
                static constexpr std::string_view alphabet =
                    "{}[]\":,0123456789.eE-+truefalsnul\\ version root class fields";
                bytes = archiveText("");
                const std::size_t length = random() % 96;
                for (std::size_t i = 0; i < length; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]));
                break;
            }
            default: {
                bytes = valid;
                const int changes = 1 + static_cast<int>(random() % 6);
                // The emptiness check keeps the modulo by bytes.size() off zero, since truncating
                // at position 0 empties the buffer.
                for (int i = 0; i < changes && !bytes.empty(); ++i) {
                    const std::size_t at = random() % bytes.size();
                    switch (random() % 4) {
                        case 0:
                            bytes[at] = static_cast<std::uint8_t>(random());
                            break;
                        case 1:
                            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                            break;
                        case 2: {
                            const std::uint8_t copied = bytes[random() % bytes.size()];
                            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), copied);
                            break;
                        }
                        default:
                            // at is always below the size, so this truncation always shortens the
                            // buffer.
                            bytes.resize(at);
                            break;
                    }
                }
            }
        }
        // Any refusal must carry a description. Any accepted archive may hold only the four field
        // kinds, and decodePoint must run on each record without crashing.
        const auto read = unarchiveRecords(bytes);
        if (const auto* error = std::get_if<Error>(&read)) {
            ASSERT_FALSE(error->description.empty()) << "round " << round;
            continue;
        }
        ++readAsArchive;
        const auto& root = std::get<Records>(read);
        if (!root) continue;
        for (const auto& record : *root) {
            for (const auto& [key, value] : record.fields()) {
                ASSERT_TRUE(value.isBool() || value.isNumber() || value.isString() || value.isData())
                    << "round " << round;
            }
            static_cast<void>(decodePoint(record));
        }
    }
    // Shows that some mutated inputs still parse, so the record checks above do not pass only
    // because nothing ever reached them.
    EXPECT_GT(readAsArchive, 0u) << "some mutations still read, so the loop reaches the records";
}
