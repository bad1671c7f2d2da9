/*
 * Tests FeedObject's typed lookups on a JSON value and the checks for arrays of objects. Text
 * reads only from strings; integer, real and flag read from numbers and booleans alike, integer
 * cutting fractions toward zero and failing outside the 64-bit range; null, arrays and objects
 * read as missing. readList maps each item with a reader and keeps the accepted results in order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedJson.h"
#include "platform/foundation/JSON.h"

using platform::Json;
using vemora::FeedObject;
using vemora::isArrayOfObjects;
using vemora::readList;

namespace {

Json parse(const std::string& text) { return Json::parse(text); }

}  // namespace

TEST(FeedObject, ReadsEachValueByTheReadingRule) {
    // The int64 limits are where integer still reads; the cases just past them fail integer but
    // still read as real.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* value;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
        std::optional<bool> flag;
    };
    const Case cases[] = {
        {R"("abc")", "abc", {}, {}, {}},
        {R"("")", "", {}, {}, {}},
        // Text never becomes a number or a flag, not even digits or "true".
        {R"("12")", "12", {}, {}, {}},
        {R"("true")", "true", {}, {}, {}},
        {"12", {}, 12, 12.0, true},
        {"0", {}, 0, 0.0, false},
        {"-3", {}, -3, -3.0, true},
        // A fraction read as a whole number is cut toward zero; as a flag it is true unless 0.
        {"2.7", {}, 2, 2.7, true},
        {"-2.7", {}, -2, -2.7, true},
        {"0.4", {}, 0, 0.4, true},
        {"0.0", {}, 0, 0.0, false},
        {"-0.0", {}, 0, -0.0, false},
        {"true", {}, 1, 1.0, true},
        {"false", {}, 0, 0.0, false},
        {"9223372036854775807", {}, kMax, 9223372036854775807.0, true},
        {"-9223372036854775808", {}, kMin, -9223372036854775808.0, true},
        // Beyond the 64-bit range a number still reads as a real and a flag, not as a whole number.
        {"18446744073709551615", {}, {}, 18446744073709551615.0, true},
        {"9223372036854775808.0", {}, {}, 9223372036854775808.0, true},
        {"1e300", {}, {}, 1e300, true},
        {"null", {}, {}, {}, {}},
        {"[1]", {}, {}, {}, {}},
        {R"({"a":1})", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each value is wrapped under "key" so all four readers look at the same value.
        const Json json = parse(std::string(R"({"key":)") + c.value + "}");
        const FeedObject object(json);
        EXPECT_EQ(object.text("key"), c.text);
        EXPECT_EQ(object.integer("key"), c.integer);
        EXPECT_EQ(object.real("key"), c.real);
        EXPECT_EQ(object.flag("key"), c.flag);
    }
}

// Lookups match the key exactly: no case folding and no trimming of "name ".
TEST(FeedObject, MatchesKeysExactly) {
    const Json json = parse(R"({"Name":"upper","name ":"blank","miniplayer":true})");
    const FeedObject object(json);
    EXPECT_FALSE(object.text("name"));
    EXPECT_EQ(object.text("Name"), "upper");
    EXPECT_FALSE(object.flag("miniPlayer"));
    EXPECT_EQ(object.flag("miniplayer"), true);
    EXPECT_FALSE(object.text("missing"));
}

// A FeedObject over an array, string, number or null answers every key with nothing.
TEST(FeedObject, AValueThatIsNoObjectHasNoKeys) {
    for (const char* text : {R"([{"id":1}])", R"("id")", "1", "null"}) {
        SCOPED_TRACE(text);
        const Json json = parse(text);
        const FeedObject object(json);
        EXPECT_FALSE(object.integer("id"));
        EXPECT_FALSE(object.objectList("id"));
    }
}

TEST(FeedObject, AListCountsOnlyWhenEveryElementIsAnObject) {
    struct Case {
        const char* value;
        bool counts;
    };
    const Case cases[] = {
        {"[]", true},
        {R"([{}, {"a":1}])", true},
        {R"([{}, "x"])", false},
        {R"([{}, 1])", false},
        {R"([{}, null])", false},
        {R"([[{}]])", false},
        {R"({"a":{}})", false},
        {R"("[]")", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Json json = parse(std::string(R"({"list":)") + c.value + "}");
        const FeedObject object(json);
        // objectList and isArrayOfObjects must agree on every case; an empty array counts as a
        // list of objects.
        EXPECT_EQ(object.objectList("list") != nullptr, c.counts);
        EXPECT_EQ(isArrayOfObjects(json["list"]), c.counts);
        if (c.counts) {
            // objectList points into the parsed document rather than copying the array.
            EXPECT_EQ(object.objectList("list"), &json["list"]);
        }
    }
}

// object() gives only objects: an array of objects or null under the key gives nothing.
TEST(FeedObject, ReadsNestedObjects) {
    const Json json = parse(R"({"feedUrls":{"radioChannels":"https://a/c"},"ads":[{}],"empty":null})");
    const FeedObject object(json);
    const Json* feedUrls = object.object("feedUrls");
    ASSERT_TRUE(feedUrls);
    EXPECT_EQ(FeedObject(*feedUrls).text("radioChannels"), "https://a/c");
    EXPECT_FALSE(object.object("ads"));
    EXPECT_FALSE(object.object("empty"));
}

// Trace: 3 is kept, "4" is text and dropped, the object without an id is dropped, 1.9 cuts to 1
// and true reads as 1, giving {3, 1, 1}.
TEST(ReadList, KeepsTheAcceptedRecordsInOrder) {
    const Json list = parse(R"([{"id":3},{"id":"4"},{"name":"x"},{"id":1.9},{"id":true}])");
    const auto ids = readList<std::int64_t>(list, [](const Json& item) { return FeedObject(item).integer("id"); });
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 1, 1}));
    // An empty array gives an empty result, even with a reader that accepts anything.
    EXPECT_TRUE(readList<std::int64_t>(parse("[]"), [](const Json&) { return std::optional<std::int64_t>(1); }).empty());
}
