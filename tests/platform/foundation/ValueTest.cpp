#include <gtest/gtest.h>

#include "platform/foundation/Format.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Value.h"

using namespace platform;

TEST(Value, KindsNeverConvertIntoEachOther) {
    const Dictionary d{{"flag", true}, {"count", 12}, {"text", "12"}, {"ratio", 1.5}};
    EXPECT_EQ(boolValue(d, "flag"), true);
    EXPECT_FALSE(intValue(d, "flag")) << "a Bool is not an Int";
    EXPECT_FALSE(boolValue(d, "count")) << "an Int is not a Bool";
    EXPECT_FALSE(intValue(d, "text")) << "\"12\" is not 12";
    EXPECT_FALSE(stringValue(d, "count"));
    EXPECT_FALSE(intValue(d, "ratio"));
    EXPECT_EQ(numberValue(d, "count"), 12.0);
    EXPECT_EQ(numberValue(d, "ratio"), 1.5);
    EXPECT_FALSE(numberValue(d, "flag"));
    EXPECT_FALSE(intValue(d, "missing"));
}

TEST(Value, ANestedDictionaryIsReadInPlaceAndOnlyAsADictionary) {
    const Dictionary d{{"aps", Dictionary{{"alert", "Hei"}}}, {"text", "{}"}, {"list", Array{Dictionary{}}}};
    const Dictionary* aps = dictionaryValue(d, "aps");
    ASSERT_TRUE(aps);
    EXPECT_EQ(aps, d.at("aps").dictionary()) << "the dictionary inside, not a copy";
    EXPECT_EQ(stringValue(*aps, "alert"), "Hei");
    EXPECT_FALSE(dictionaryValue(d, "text"));
    EXPECT_FALSE(dictionaryValue(d, "list"));
    EXPECT_FALSE(dictionaryValue(d, "missing"));
}

TEST(Value, WholeDictionaryReadsFailOnOneOddValue) {
    EXPECT_TRUE(asBoolDictionary({{"autostart", true}, {"enabled", false}}));
    EXPECT_FALSE(asBoolDictionary({{"autostart", true}, {"channelId", 1}}));
    EXPECT_FALSE(asIntDictionary({{"page", 1}, {"podcastId", "12"}}));
    EXPECT_FALSE(asIntDictionary({{"page", true}}));
    EXPECT_FALSE(asStringDictionary({{"url", "x"}, {"n", nullptr}}));
    auto ints = asIntDictionary({{"page", 2}});
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->at("page"), 2);
    EXPECT_TRUE(asBoolDictionary({})) << "an empty dictionary is a dictionary of any kind";
}

TEST(Value, ObjectReferencesReadBackOnlyAsTheirOwnType) {
    struct Item {};
    struct Other {};
    auto item = std::make_shared<Item>();
    Value v = Value::object(item);
    EXPECT_EQ(v.asObject<Item>(), item);
    EXPECT_EQ(v.asObject<Other>(), nullptr);
    EXPECT_FALSE(v.asBool());
}

TEST(Json, ParsingKeepsEveryKindApart) {
    auto json = parseJson(R"({"b":true,"i":3,"f":3.0,"s":"3","n":null,"a":[1]})");
    ASSERT_TRUE(json);
    const Value v = jsonToValue(*json);
    EXPECT_TRUE(v["b"].isBool());
    EXPECT_TRUE(v["i"].isInt());
    EXPECT_TRUE(v["f"].isDouble());
    EXPECT_TRUE(v["s"].isString());
    EXPECT_TRUE(v["n"].isNull());
    EXPECT_TRUE(v["a"].isArray());
}

TEST(Json, TopLevelMustBeObjectOrArrayUnlessFragmentsAreAllowed) {
    struct Case {
        const char* text;
        bool byDefault;
        bool asFragment;
    };
    const Case cases[] = {
        {"{}", true, true},       {"[1,2]", true, true},     {"12", false, true},  {"\"text\"", false, true},
        {"true", false, true},    {"null", false, true},     {"", false, false},   {"{", false, false},
        {"<html>", false, false}, {"[1] trailing", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseJson(c.text).has_value(), c.byDefault) << c.text;
        EXPECT_EQ(parseJson(c.text, JsonReading::FragmentsAllowed).has_value(), c.asFragment) << c.text;
    }
}

TEST(Json, DocumentsNestedBeyondTheLimitAreRefused) {
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parseJson(nested(kMaxJsonNesting)));
    EXPECT_FALSE(parseJson(nested(kMaxJsonNesting + 1)));
    EXPECT_FALSE(parseJson(nested(200000))) << "must not exhaust the stack";
    EXPECT_TRUE(parseJson("[\"" + std::string(1000, '[') + "\"]")) << "brackets inside text do not nest";
    EXPECT_TRUE(parseJson(R"(["\\", [1]])")) << "an escaped backslash ends before the quote";
}

TEST(Json, CompactWriterEscapesAndKeepsUnicode) {
    Json j = {{"name", "Vemora \"P1\"\n"}, {"city", "Tromsø"}, {"n", 3}, {"x", 0.5}, {"ok", true}};
    const std::string text = compactJson(j);
    EXPECT_EQ(text.find(' ', text.find("\"ok\"")), std::string::npos);
    auto back = parseJson(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, j);
    EXPECT_NE(text.find("Tromsø"), std::string::npos);
}

TEST(Format, DoublesPrintAsTheAppShowsThem) {
    const std::pair<double, const char*> cases[] = {
        {10.0, "10.0"}, {30000.0 / 1000.0, "30.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {0.0, "0.0"},
        {100000.0, "100000.0"}, {1e16, "1e+16"}, {0.00001, "1e-05"}, {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text) << value;
}
