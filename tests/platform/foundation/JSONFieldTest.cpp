/*
 * Checks that jsonString and jsonInteger give a value only when the JSON value is an object and
 * the key holds exactly their own kind. Any other kind, a missing key or a document that is no
 * object gives nothing.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSON.h"

using namespace platform;

TEST(JsonField, ReadsOnlyItsOwnKindAtTheKey) {
    const Json object = parseJson(R"({"s":"12","i":12,"f":12.0,"b":true,"n":null})").value();
    EXPECT_EQ(jsonString(object, "s"), "12");
    EXPECT_EQ(jsonInteger(object, "i"), 12);
    struct Case {
        const char* key;
        bool isString;
        bool isInteger;
    };
    // "s" holds the text "12" and "f" holds 12.0. So the test expects neither a number-like text
    // to read as an integer nor a whole float to read as an integer.
    for (const auto& c : {Case{"s", true, false}, Case{"i", false, true}, Case{"f", false, false},
                          Case{"b", false, false}, Case{"n", false, false}, Case{"missing", false, false}}) {
        EXPECT_EQ(jsonString(object, c.key).has_value(), c.isString) << c.key;
        EXPECT_EQ(jsonInteger(object, c.key).has_value(), c.isInteger) << c.key;
    }
    for (const auto& other : {Json::array({"s"}), Json("s"), Json(12), Json()}) {
        EXPECT_FALSE(jsonString(other, "s")) << "not an object: " << other.dump();
        EXPECT_FALSE(jsonInteger(other, "s")) << "not an object: " << other.dump();
    }
}
