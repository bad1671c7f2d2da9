// The XML reader: what an element gives of its document, the readings of a text, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/foundation/XML.h"

using platform::XMLDocument;
using platform::XMLElement;

TEST(XMLTest, AnElementGivesItsNameAttributesChildrenAndText) {
    const auto document = XMLDocument::parse(
        R"(<?xml version="1.0"?><root a="1" b="two"> lead <!-- note --><x>1</x>mid<![CDATA[<raw>]]><y/><x>2</x> </root>)");
    ASSERT_TRUE(document);
    const XMLElement root = document->root();
    EXPECT_EQ(root.name(), "root");
    EXPECT_EQ(root.attributes(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));
    EXPECT_EQ(root.attribute("b"), "two");
    EXPECT_EQ(root.attribute("c"), std::nullopt);
    // Direct text and CDATA, joined and untrimmed; the children's texts are theirs. Blanks alone between child
    // elements are layout, not text; as an element's only content they are its text.
    EXPECT_EQ(root.text(), " lead mid<raw>");
    EXPECT_EQ(XMLDocument::parse("<t> \n </t>")->root().text(), " \n ");
    std::vector<std::string> names;
    for (const auto& child : root.children()) names.push_back(child.name());
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "x"}));
    EXPECT_EQ(root.firstChild("x").text(), "1");
    // A missing child is the empty element, and everything asked of it is empty.
    const XMLElement missing = root.firstChild("z");
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(missing.name(), "");
    EXPECT_EQ(missing.text(), "");
    EXPECT_TRUE(missing.children().empty());
    EXPECT_TRUE(missing.attributes().empty());
    EXPECT_TRUE(missing.firstChild("x").isEmpty());
    EXPECT_EQ(root.firstChild("y").text(), "");
}

TEST(XMLTest, TextsAreJoinedInOrderWhereverTheyStandAmongChildren) {
    // Where the text opens the element, follows a child, comes as CDATA or around a comment: the pieces in the
    // order written, and nothing of the children's own texts.
    const struct {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<a>x</a>", "x"},
        {"<a></a>", ""},
        {"<a/>", ""},
        {"<a><b>in</b></a>", ""},
        {"<a>x<b>in</b></a>", "x"},
        {"<a><b>in</b>y</a>", "y"},
        {"<a>x<b>in</b>y<c/>z</a>", "xyz"},
        {"<a><![CDATA[c]]>x</a>", "cx"},
        {"<a>x<![CDATA[c]]></a>", "xc"},
        {"<a><![CDATA[only]]></a>", "only"},
        {"<a>x<!--note-->y</a>", "xy"},
        {"<a><!--note--></a>", ""},
        {"<a>x&amp;<b/>&#65;</a>", "x&A"},
        {"<a> <b/> </a>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto document = XMLDocument::parse(c.xml);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->root().text(), c.text);
        // The readings take the same text.
        EXPECT_EQ(document->root().readText([](std::string_view text) { return std::string(text); }), c.text);
    }
    EXPECT_EQ(XMLDocument::parse("<n>4<b>9</b>2</n>")->root().intValue(), 42);
}

TEST(XMLTest, TheChildrenOfAnElementAreFoundPastTheirOwnSubtrees) {
    // Children with deep subtrees, empty ones and texts between them: each level lists exactly its own children.
    const auto document = XMLDocument::parse(
        "<r><a><a1><deep><deeper>t</deeper></deep></a1><a2/></a>text<b/><c><c1>u</c1></c><d>v<d1/></d></r>");
    ASSERT_TRUE(document);
    const auto namesOf = [](const XMLElement& element) {
        std::vector<std::string> names;
        element.forEachChild([&](const XMLElement& child) { names.push_back(child.name()); });
        return names;
    };
    const XMLElement root = document->root();
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(namesOf(root.firstChild("a")), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(namesOf(root.firstChild("a").firstChild("a1")), (std::vector<std::string>{"deep"}));
    EXPECT_TRUE(namesOf(root.firstChild("b")).empty());
    EXPECT_EQ(namesOf(root.firstChild("d")), (std::vector<std::string>{"d1"}));
    // A name that is only deeper down is no child.
    EXPECT_TRUE(root.firstChild("deeper").isEmpty());
    EXPECT_TRUE(root.firstChild("c1").isEmpty());
    EXPECT_EQ(root.firstChild("a").firstChild("a1").firstChild("deep").firstChild("deeper").text(), "t");
    EXPECT_EQ(root.firstChild("c").firstChild("c1").text(), "u");
    EXPECT_EQ(root.firstChild("d").text(), "v");
    EXPECT_EQ(root.text(), "text");
}

TEST(XMLTest, TextsReadAsBooleansWholeNumbersAndFloats) {
    struct Case {
        const char* text;
        bool boolean;
        std::int64_t whole;
        double number;
    };
    const Case cases[] = {
        {"1", true, 1, 1.0},
        {"0", false, 0, 0.0},
        {"true", true, 0, 0.0},
        {"false", false, 0, 0.0},
        {"", false, 0, 0.0},
        {"2.5", false, 2, 2.5},
        {"  -12.25e1x", false, -12, -122.5},
        {"+4", false, 4, 4.0},
        {"abc", false, 0, 0.0},
        {"99999999999999999999", false, INT64_MAX, 1e20},
        {"1e999", false, 1, INFINITY},
        {"59.9139", false, 59, 59.9139},
        {"-10.750000,", false, -10, -10.75},
        {"0.1", false, 0, 0.1},
        {"-0", false, 0, -0.0},
        {".5", false, 0, 0.5},
        {".", false, 0, 0.0},
        {"-", false, 0, 0.0},
        {"1.2.3", false, 1, 1.2},
        {"007.25", false, 7, 7.25},
        {"0x10", false, 0, 0.0},
        {"123456789012345678", false, 123456789012345678, 123456789012345678.0},
        {"0.30000000000000004", false, 0, 0.30000000000000004},
        {"1.5e2", false, 1, 150.0},
        {"nan", false, 0, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = XMLDocument::parse(std::string("<v>") + c.text + "</v>");
        ASSERT_TRUE(document);
        const XMLElement value = document->root();
        EXPECT_EQ(value.boolValue(), c.boolean);
        EXPECT_EQ(value.intValue(), c.whole);
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(value.doubleValue()));
        } else {
            EXPECT_EQ(value.doubleValue(), c.number);
            EXPECT_EQ(std::signbit(value.doubleValue()), std::signbit(c.number));
        }
    }
}

// A reader of several numbers in one text reads on from where a number ended.
TEST(XMLTest, ANumberSaysHowMuchOfTheTextItTook) {
    struct Case {
        const char* text;
        double number;
        std::size_t used;
    };
    const Case cases[] = {
        {"12.5,3", 12.5, 4},  {"  -7x", -7.0, 4},  {"abc", 0.0, 0}, {"1e5 2", 1e5, 3},     {"+-1", 0.0, 0},
        {"1e999,", INFINITY, 5}, {"0x10", 0.0, 1}, {"", 0.0, 0},   {"10.123456789012345678,", 10.123456789012345678, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t used = 99;
        EXPECT_EQ(platform::leadingDouble(c.text, &used), c.number);
        EXPECT_EQ(used, c.used);
    }
}

TEST(XMLTest, MalformedInputIsAnErrorAndNothingIsExpandedOrFetched) {
    for (const char* bad : {"", "<a>", "<a></b>", "text only", "<a><b></a>", "<a/><b/>"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(XMLDocument::parse(bad, &error));
        EXPECT_FALSE(error.empty());
    }
    // Entity definitions and external references in a DOCTYPE are skipped, never expanded nor fetched.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><lolz>x&amp;y</lolz>";
    const auto document = XMLDocument::parse(laughs);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->root().text(), "x&y");
    // A reference to a defined entity stays the text it is.
    const auto referring = XMLDocument::parse(laughs.substr(0, laughs.find("<lolz>")) + "<lolz>&lol9;&ext;</lolz>");
    ASSERT_TRUE(referring);
    EXPECT_EQ(referring->root().text(), "&lol9;&ext;");
}
