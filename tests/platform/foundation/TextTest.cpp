#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Text.h"

using namespace platform;

TEST(Text, CaseMappingFollowsUnicodeInEveryLocale) {
    EXPECT_EQ(lowercased("Av"), "av");
    EXPECT_EQ(lowercased("MUSIC"), "music");
    EXPECT_EQ(lowercased("ÆØÅ Ödla"), "æøå ödla");
    EXPECT_EQ(uppercased("Generelt"), "GENERELT");
    EXPECT_EQ(uppercased("blåbær"), "BLÅBÆR");
    EXPECT_EQ(lowercased("I"), "i") << "no Turkish dotless i, whatever the locale";
    const std::string broken = "A\xC3";
    EXPECT_EQ(lowercased(broken), broken) << "text that is not UTF-8 is left alone";
}

TEST(Text, AsciiLowerCaseChangesOnlyTheLettersAToZ) {
    struct Case {
        std::string text, lowered;
    };
    const Case cases[] = {
        {"Content-Type", "content-type"},
        {"HTTP://Example.COM/A", "http://example.com/a"},
        {"@[`{", "@[`{"},                                  // the neighbours of A-Z and a-z stay
        {"\xC3\x85SGATA", "\xC3\x85sgata"},                // UTF-8 stays whole: "Å" is no ASCII letter
        {"I", "i"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asciiLowercased(c.text), c.lowered) << c.text;
        for (std::size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(asciiLowercased(c.text[i]), c.lowered[i]) << c.text;
    }
}

TEST(Text, HexDigitValues) {
    const std::pair<char, int> cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xB0', -1},
    };
    for (const auto& [digit, value] : cases) EXPECT_EQ(hexDigitValue(digit), value) << digit;
}

TEST(Text, HexTextWritesTwoDigitsAByteInTheCaseAskedFor) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string lower, upper;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{0x00}, "00", "00"},
        {{0x0A, 0xFF}, "0aff", "0AFF"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef", "0123456789ABCDEF"},
        {{0xF0, 0x0F, 0x9A}, "f00f9a", "F00F9A"},  // the high digit first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        EXPECT_EQ(hexText(c.bytes, HexCase::lower), c.lower);
        EXPECT_EQ(hexText(c.bytes, HexCase::upper), c.upper);
        std::string appended = "%";
        for (const auto byte : c.bytes) appendHexByte(appended, byte, HexCase::upper);
        EXPECT_EQ(appended, "%" + c.upper) << "appending adds to what is there";
        // What is written reads back.
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(hexDigitValue(c.lower[2 * i]) * 16 + hexDigitValue(c.lower[2 * i + 1]), c.bytes[i]);
        }
    }
}

TEST(Text, CanonicallyEqualTextsReadTheSame) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Storgata 1", "Storgata 1", true},
        {"\xC3\x85sgata", "A\xCC\x8Asgata", true},                       // one letter, or base and combining ring
        {"Tr\xC3\xB8nder", "Tr\x6F\xCC\xB8nder", false},                 // a stroke is no combining mark of "o"
        {"\xE1\xBB\x87", "e\xCC\xA3\xCC\x82", true},                   // two marks in canonical order
        {"\xE1\xBB\x87", "e\xCC\x82\xCC\xA3", true},                   // ... and the other order
        {"Storgata", "storgata", false},
        {"Storgata", "Storgata ", false},
        {"", "", true},
        {"\xFF", "\xFF", true},                                              // not UTF-8: byte for byte
        {"\xFF", "\xFE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(platform::canonicallyEqual(c.a, c.b), c.equal);
        EXPECT_EQ(platform::canonicallyEqual(c.b, c.a), c.equal);
    }
}

TEST(Text, TrimmingKeepsLettersAndDigitsOfEveryScript) {
    const std::pair<const char*, const char*> cases[] = {
        {" #ABC", "ABC"},   {"#FF-000#", "FF-000"}, {"  ", ""},     {"", ""},
        {"(ø1)", "ø1"},     {"#٣#", "٣"},           {"a b", "a b"}, {"\t0x12 ", "0x12"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimmingNonAlphanumerics(in), out) << in;
}

TEST(Text, CharacterCountCountsWhatAPersonSees) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("ABC"), 3u);
    EXPECT_EQ(characterCount("æøå"), 3u);
    EXPECT_EQ(characterCount("e\xCC\x81"), 1u) << "e with a combining accent is one character";
    EXPECT_EQ(characterCount("\xF0\x9F\x87\xB3\xF0\x9F\x87\xB4"), 1u) << "a flag is one character";
    EXPECT_EQ(characterCount("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"), 1u) << "joined emoji are one";
    EXPECT_EQ(characterCount("\r\n"), 1u);
}

TEST(Text, TheFirstAndLastCharacterAreWholeCharacters) {
    struct Case {
        const char* text;
        std::size_t firstLength;
        std::size_t lastStart;
    };
    const std::string flag = "\xF0\x9F\x87\xB3\xF0\x9F\x87\xB4";
    const std::string flags = flag + "x" + flag;
    const Case cases[] = {
        {"", 0, 0},
        {"a", 1, 0},
        {"abc", 1, 2},
        {"e\xCC\x81tt\xC3\xA9", 3, 5},
        {flags.c_str(), 8, 9},
        {"\r\nx\r\n", 2, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstCharacterLength(c.text), c.firstLength) << c.text;
        EXPECT_EQ(lastCharacterStart(c.text), c.lastStart) << c.text;
    }
}

TEST(Text, ValidUTF8) {
    EXPECT_TRUE(isValidUTF8("Tromsø"));
    EXPECT_TRUE(isValidUTF8(""));
    EXPECT_FALSE(isValidUTF8("\xC3"));
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate

    // One sequence at a time: its length and code point, 0 where none starts.
    const std::string text = "a\xC3\xB8\xE2\x82\xAC\xF0\x9F\x8E\xB5\xC3";
    const std::vector<std::pair<std::size_t, char32_t>> sequences = {{1, U'a'}, {2, 0xF8}, {3, 0x20AC}, {4, 0x1F3B5}};
    std::size_t at = 0;
    for (const auto& [length, codePoint] : sequences) {
        char32_t c = 0;
        EXPECT_EQ(decodeUTF8(text, at, c), length) << at;
        EXPECT_EQ(c, codePoint) << at;
        at += length;
    }
    char32_t c = 0;
    EXPECT_EQ(decodeUTF8(text, at, c), 0u) << "a sequence cut short";
    EXPECT_EQ(decodeUTF8(text, text.size(), c), 0u) << "past the end";
    EXPECT_EQ(decodeUTF8("\xC0\xAF", 0, c), 0u) << "an overlong sequence";
}

TEST(Text, ADecimalIntegerIsAnOptionalSignThenDigitsWithin64Bits) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"12", 12}, {"+5", 5}, {"-3", -3}, {"007", 7}, {"", std::nullopt}, {"+", std::nullopt},
        {"1a", std::nullopt}, {" 1", std::nullopt}, {"1.0", std::nullopt}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"--1", std::nullopt}, {"١٢", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(platform::decimalInteger(text), value) << text;
}
