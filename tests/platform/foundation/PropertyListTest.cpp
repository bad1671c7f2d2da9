#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/PropertyList.h"

using namespace platform;

namespace {

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

}  // namespace

TEST(PropertyList, ReadsDictionariesArraysAndScalars) {
    const auto value = parsePropertyList(plist(R"(
        <dict>
            <key>Title</key><string>Bl&#229; &amp; gr&#248;nn</string>
            <key>Count</key><integer>-42</integer>
            <key>Ratio</key><real>2.5</real>
            <key>On</key><true/>
            <key>Off</key><false/>
            <key>Empty</key><string></string>
            <key>Items</key><array><string>a</string><dict/><array/></array>
        </dict>)"));
    ASSERT_TRUE(value);
    const Dictionary expected{{"Title", "Blå & grønn"}, {"Count", -42}, {"Ratio", 2.5}, {"On", true}, {"Off", false},
                              {"Empty", ""}, {"Items", Array{"a", Dictionary{}, Array{}}}};
    EXPECT_EQ(*value, Value(expected));
}

TEST(PropertyList, RefusesWhatIsNotAPropertyList) {
    const std::string cases[] = {
        "",
        "not xml",
        "<dict><key>a</key><string>b</string></dict>",                         // no <plist>
        plist("<dict><key>a</key></dict>"),                                     // a key without a value
        plist("<dict><string>b</string></dict>"),                               // a value without a key
        plist("<dict><key>a</key><date>2020-01-01T00:00:00Z</date></dict>"),    // an element it does not read
        plist("<integer>12x</integer>"),
        plist("<real>abc</real>"),
        plist(""),
    };
    for (const auto& text : cases) EXPECT_FALSE(parsePropertyList(text)) << text;

    // Nesting beyond a sane depth is refused rather than followed.
    std::string deep;
    for (int i = 0; i < 500; ++i) deep += "<array>";
    for (int i = 0; i < 500; ++i) deep += "</array>";
    EXPECT_FALSE(parsePropertyList(plist(deep)));
    EXPECT_FALSE(readPropertyList("/nonexistent/file.plist"));
}
