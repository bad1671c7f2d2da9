#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/URL.h"

using platform::URL;

TEST(URL, TextThatCannotBeAUrlMakesNone) {
    const std::string refused[] = {
        "",
        " http://host/",
        "http://host/ ",
        "http://host/a b",
        "http://host/\t",
        std::string("http://host/\0", 13),
        "http://host/\x7f",
        "http://host/caf\xc3\xa9",
        "http://host/\"q\"",
        "http://host/<a>",
        "http://host/a\\b",
        "http://host/a^b",
        "http://host/a`b",
        "http://host/{a}",
        "http://host/a|b",
        "http://host/%",
        "http://host/%4",
        "http://host/%zz",
        "http://host/a%2",
        "http://host/#a#b",
    };
    for (const auto& text : refused) EXPECT_FALSE(URL::make(text)) << "\"" << text << "\"";
}

TEST(URL, TextIsKeptUnchanged) {
    for (const std::string text : {"http://host/a%20b?x=%2F#top", "HTTP://Host:80/Path/", "logo.png", "?w=100",
                                   "http://host/[x]", "mailto:news@vemora.no", "http://host/a~b!$&'()*+,;=:@"}) {
        auto url = URL::make(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->absoluteString(), text);
    }
}

TEST(URL, Components) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    using std::nullopt;
    const Case cases[] = {
        {"https://feeds.vemora.no/channels.json?v=2#top", "https", "feeds.vemora.no", nullopt, "/channels.json", "v=2",
         "top"},
        {"http://127.0.0.1:8080/settings.json", "http", "127.0.0.1", 8080, "/settings.json", nullopt, nullopt},
        {"http://user:secret@host:81", "http", "host", 81, "", nullopt, nullopt},
        {"http://[::1]:9000/a", "http", "::1", 9000, "/a", nullopt, nullopt},
        {"http://host:99999/", "http", "host", nullopt, "/", nullopt, nullopt},
        {"http://host:x/", "http", "host", nullopt, "/", nullopt, nullopt},
        {"file:///tmp/a.mp3", "file", nullopt, nullopt, "/tmp/a.mp3", nullopt, nullopt},
        {"mailto:news@vemora.no", "mailto", nullopt, nullopt, "news@vemora.no", nullopt, nullopt},
        {"/feeds/podcasts.json?page=2", nullopt, nullopt, nullopt, "/feeds/podcasts.json", "page=2", nullopt},
        {"//cdn.vemora.no/logo.png", nullopt, "cdn.vemora.no", nullopt, "/logo.png", nullopt, nullopt},
        {"logo.png", nullopt, nullopt, nullopt, "logo.png", nullopt, nullopt},
        {"1http://host/", nullopt, nullopt, nullopt, "1http://host/", nullopt, nullopt},
        {"http://host/?", "http", "host", nullopt, "/", "", nullopt},
        {"http://host/#", "http", "host", nullopt, "/", nullopt, ""},
        {"http://host/p#frag?not-query", "http", "host", nullopt, "/p", nullopt, "frag?not-query"},
        {"http://host/p?a=1?b=2", "http", "host", nullopt, "/p", "a=1?b=2", nullopt},
    };
    for (const auto& c : cases) {
        auto url = URL::make(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
}

TEST(URL, RenderingWithoutQueryDropsKeysAndCredentials) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"https://maps.example/geocode?key=SECRET&q=x", "https://maps.example/geocode"},
        {"https://user:pass@host:8443/a/b?token=1#frag", "https://host:8443/a/b"},
        {"http://host#key=SECRET", "http://host"},
        {"http://host/path", "http://host/path"},
        {"/relative/path?key=SECRET", "/relative/path"},
        {"mailto:a@b?subject=x", "mailto:a@b"},
    };
    for (const auto& c : cases) {
        auto url = URL::make(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->stringWithoutQuery(), c.expected) << c.text;
    }
}

TEST(URL, PercentEncodingKeepsOnlyTheUnreservedCharacters) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b+c&d=e/f?g#h%", "a%20b%2Bc%26d%3De%2Ff%3Fg%23h%25"},
        {"æø", "%C3%A6%C3%B8"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
        {"1234,5678", "1234%2C5678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::percentEncoded(c.text), c.expected) << c.text;
        // What it makes is always an address's text, and decodes back to the text.
        EXPECT_TRUE(URL::make("http://host/?q=" + platform::percentEncoded(c.text))) << c.text;
        EXPECT_EQ(platform::percentDecoded(platform::percentEncoded(c.text)), c.text);
    }
}

TEST(URL, PercentDecodingLeavesWhatIsNoEscapeAsItIs) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"%41%2c%2C", "A,,"},
        {"a+b", "a+b"},
        {"50%", "50%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%%41", "%A"},
        {"%00", std::string(1, '\0')},
        {"%252C", "%2C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::percentDecoded(c.text), c.expected) << c.text;
    }
}
