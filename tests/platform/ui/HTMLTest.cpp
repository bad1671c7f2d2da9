/*
 * Tests the HTML reader, which returns either attributed text or an Error. The read helper unwraps
 * the result and records a failure rather than throwing, and linksOf lists the linked runs. Three
 * tables check the plain text produced from markup, which anchors become links, and which inputs
 * are rejected with an error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui/HTML.h"

using namespace platform;

namespace {

// The links of a text as (linked text, address), in order.
std::vector<std::pair<std::string, std::string>> linksOf(const AttributedText& text) {
    std::vector<std::pair<std::string, std::string>> links;
    // Runs carry byte offsets into the string, so substr cuts out exactly the linked bytes.
    for (const auto& run : text.runs()) {
        if (run.attributes.link) links.push_back({text.string().substr(run.location, run.length), *run.attributes.link});
    }
    return links;
}

AttributedText read(const std::string& html) {
    auto result = attributedTextFromHTML(html);
    if (auto* error = std::get_if<Error>(&result)) {
        // A non-fatal failure: the empty text returned still lets the caller's comparisons run and
        // show what was expected.
        ADD_FAILURE() << "unreadable: " << error->description;
        return {};
    }
    return std::get<AttributedText>(result);
}

}  // namespace

TEST(HTMLReader, TextStructureAndCharacterReferences) {
    struct Case {
        const char* name;
        std::string html;
        std::string text;
    };
    // Rows worth tracing: leading and trailing white space is dropped and inner runs fold to one
    // space; any number of <br> in a row leaves at most one empty line; a list stands apart with
    // an empty line on each side; &#150; and &#133; become an en dash and an ellipsis; code points
    // 0, D800 and 110000 each become U+FFFD.
    const std::vector<Case> cases = {
        {"plain text stays", "Nyheter fra Vemora", "Nyheter fra Vemora"},
        {"white space folds to one space", "  Hei\n\t  og   hallo  ", "Hei og hallo"},
        {"paragraphs stand apart", "<p>Første</p>\n<p>Andre</p>", "Første\n\nAndre"},
        {"a line break", "En<br>To<br/>Tre", "En\nTo\nTre"},
        {"two line breaks leave one empty line", "En<br><br><br><br>To", "En\n\nTo"},
        {"divs start new lines", "<div>En</div><div>To</div>", "En\nTo"},
        {"list items", "Liste:<ul><li>en</li><li>to</li></ul>Slutt", "Liste:\n\n\u2022 en\n\u2022 to\n\nSlutt"},
        {"numbered list items", "<ol><li>en<li>to</ol>", "1. en\n2. to"},
        {"named Norwegian letters", "bl&aring;b&aelig;r og &oslash;l, &Aring;&AElig;&Oslash;", "blåbær og øl, ÅÆØ"},
        {"a non-breaking space stays", "10&nbsp;min", "10\u00a0min"},
        {"numeric references", "&#248;&#xE5;&#XC6;&#8211;", "øåÆ–"},
        {"Windows numbers are their characters", "&#150;&#133;", "–…"},
        {"numbers that are no character", "a&#0;b&#xD800;c&#1114112;d", "a\ufffdb\ufffdc\ufffdd"},
        {"markup written as text shows as typed", "&lt;b&gt;fet&lt;/b&gt; &amp; mer", "<b>fet</b> & mer"},
        {"an unknown name or a bare ampersand stays", "R&B &nosuch; & co", "R&B &nosuch; & co"},
        {"script and style are dropped", "<script>alert('x')</script>Tekst<style>p{color:red}</style>", "Tekst"},
        {"an unclosed script hides the rest", "Før<script>evil()", "Før"},
        {"comments are dropped", "En<!-- skjult <b>tekst</b> -->To", "EnTo"},
        {"an unclosed comment hides the rest", "En<!-- aldri lukket", "En"},
        {"doctype and processing instructions", "<!DOCTYPE html><?xml version='1.0'?>Hei", "Hei"},
        {"unknown and stray tags keep their text", "<span>en</span> <foo bar='1'>to</foo></b></p>", "en to"},
        {"a tag left open at the end is dropped", "Hei <b class='x", "Hei"},
        {"a less-than sign that opens no tag is text", "1 < 2 og 3 <= 4", "1 < 2 og 3 <= 4"},
        {"images and style sheets are dropped", "<link rel=stylesheet href='http://x/s.css'><img src='http://x/i.png' alt='bilde'>Tekst",
         "Tekst"},
        {"a title in a head is dropped", "<html><head><title>Tittel</title></head><body>Innhold</body></html>", "Innhold"},
        {"upper-case tags", "<P>En</P>To<BR>Tre", "En\n\nTo\nTre"},
        {"empty input", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.html).string(), c.text);
    }
}

TEST(HTMLReader, OnlyWebAnchorsBecomeLinks) {
    struct Case {
        const char* name;
        std::string html;
        std::string text;
        std::vector<std::pair<std::string, std::string>> links;
    };
    // Only absolute http and https addresses become links. An &amp; inside an attribute is
    // decoded, unquoted values are read, an anchor that is never closed runs to the end of the
    // text, and the paragraph break before a linked <p> stays outside the link.
    const std::vector<Case> cases = {
        {"an https anchor", "Hør: <a href=\"https://x.no\">lytt</a> nå", "Hør: lytt nå", {{"lytt", "https://x.no"}}},
        {"an http anchor, single quotes and an escaped address", "<a href='http://x.no/a?b=1&amp;c=2'>her</a>",
         "her", {{"her", "http://x.no/a?b=1&c=2"}}},
        {"the scheme in capitals", "<A HREF=HTTPS://x.no>lenke</A>", "lenke", {{"lenke", "HTTPS://x.no"}}},
        {"javascript", "<a href=\"javascript:alert(1)\">klikk</a>", "klikk", {}},
        {"mail", "<a href=\"mailto:a@x.no\">skriv</a>", "skriv", {}},
        {"a relative address", "<a href=\"/side\">side</a>", "side", {}},
        {"no address", "<a name=\"topp\">topp</a>", "topp", {}},
        {"an anchor never closed runs to the end", "<a href=https://x.no>til slutt", "til slutt",
         {{"til slutt", "https://x.no"}}},
        {"the break before an anchor is not linked", "<p>Tekst</p><a href=https://x.no><p>lenke</p></a>",
         "Tekst\n\nlenke", {{"lenke", "https://x.no"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedText text = read(c.html);
        EXPECT_EQ(text.string(), c.text);
        EXPECT_EQ(linksOf(text), c.links);
    }
}

TEST(HTMLReader, InputItCannotReadIsAnError) {
    struct Case {
        const char* name;
        std::string html;
    };
    // One input has bytes that do not form UTF-8; the other is one byte over kMaximumHTMLBytes.
    const std::vector<Case> cases = {
        {"bytes that are not UTF-8", std::string("bl\xe5") + "b\xe6r"},
        {"a text beyond the size it reads", std::string(kMaximumHTMLBytes + 1, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = attributedTextFromHTML(c.html);
        // ASSERT stops this test at the first case that does not yield an Error, because std::get
        // would throw on it.
        ASSERT_TRUE(std::holds_alternative<Error>(result));
        EXPECT_EQ(std::get<Error>(result).domain, kHTMLErrorDomain);
        EXPECT_FALSE(std::get<Error>(result).description.empty());
    }
}
