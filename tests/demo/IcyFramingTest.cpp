/*
 * Checks the ICY side of the demo's audio stream: how a text value is escaped, how a text becomes
 * a metadata block whose first byte gives its length in 16-byte units, and that the app's own
 * parser reads those blocks back. A local reader, unframe, splits a framed stream back into audio
 * and metadata texts. This lets the last test check IcyFramer as audio reaches it in pieces of
 * different sizes: one block after every fixed number of audio bytes, with a text only when the
 * text has changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IcyFraming.h"
#include "platform/foundation/JSON.h"
#include "platform/media/StreamPlayer.h"

using namespace std::string_literals;

namespace {

TEST(IcyFraming, ValuesAreEscapedWhereAListenerWouldMisreadThem) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Quotes, braces and colons pass unchanged, so compact JSON stays readable. Apostrophes,
    // percent signs, newlines and each byte of a non-ASCII UTF-8 character are percent-encoded,
    // and an empty text stays empty.
    const std::vector<Case> cases = {
        {R"({"title":"Nordavind","type":"music"})", R"({"title":"Nordavind","type":"music"})"},
        // Listeners cut the text at every ";" after decoding, so no escape would carry one.
        {"a;b", "a,b"},
        {"it's", "it%27s"},
        {"100%", "100%25"},
        {"Øvrebø", "%C3%98vreb%C3%B8"},
        {"line\nbreak", "line%0Abreak"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::icyEscape(c.text), c.escaped) << c.text;
}

TEST(IcyFraming, BlocksCarryTheirLengthInSixteenByteUnitsPaddedWithNul) {
    struct Case {
        std::size_t textLength;
        std::size_t blockLength;
    };
    // The length byte is the text length divided by 16, rounded up; 17 bytes need 2 units, so the
    // block is 1 + 32 = 33 bytes. 4080 is 255 units, the most one byte holds. 4081 would need 256,
    // so the block is only the zero length byte, as for an empty text.
    const std::vector<Case> cases = {{0, 1}, {1, 17}, {16, 17}, {17, 33}, {4080, 4081}, {4081, 1}};
    for (const auto& c : cases) {
        const std::string text(c.textLength, 'x');
        const std::string block = demo::icyMetadataBlock(text);
        ASSERT_EQ(block.size(), c.blockLength) << c.textLength;
        // The first byte, read as unsigned and times 16, is exactly the payload size after it.
        EXPECT_EQ(static_cast<unsigned char>(block[0]) * 16u, block.size() - 1) << c.textLength;
        if (block.size() > 1) {
            EXPECT_EQ(block.substr(1, text.size()), text);
            // Everything after the text up to the end of the block must be NUL padding.
            EXPECT_EQ(block.find_first_not_of('\0', 1 + text.size()), std::string::npos);
        }
    }
}

// The app's own reading of a metadata block gives back the title and the JSON as they were, but for ";".
TEST(IcyFraming, TheAppReadsBackTitleAndJson) {
    struct Case {
        std::string title;
        platform::Json json;
        std::string titleRead;
        platform::Json jsonRead;
    };
    const platform::Json plain = {{"title", "Nordavind"}, {"artist", "Hagen & Lie"}, {"type", "music"}};
    const platform::Json accented = {{"title", "Lyset i fjellet"}, {"subTitle", "Marte Øvrebø"}};
    const platform::Json marks = {{"title", "'n' 100%"}, {"url", "http://127.0.0.1:8080/a?b=1&c=%20"}};
    // Ampersands, apostrophes, percent signs, accented letters and a URL with its own escapes all
    // come back unchanged in both fields. Only ";" comes back as "," in the title and in the JSON
    // alike.
    const std::vector<Case> cases = {
        {"Hagen & Lie - Nordavind", plain, "Hagen & Lie - Nordavind", plain},
        {"Marte Øvrebø - Lyset i fjellet", accented, "Marte Øvrebø - Lyset i fjellet", accented},
        {"Ting 'n' 100%", marks, "Ting 'n' 100%", marks},
        {"Ting; tang", {{"title", "Ting; tang"}}, "Ting, tang", {{"title", "Ting, tang"}}},
    };
    for (const auto& c : cases) {
        const std::string text = demo::icyMetadataText(c.title, platform::compactJson(c.json));
        const std::string block = demo::icyMetadataBlock(text);
        // substr(1) drops the length byte, so the parser sees only the padded text.
        const auto metadata = platform::icyMetadataDictionary(block.substr(1));
        ASSERT_TRUE(metadata.count("StreamTitle") && metadata.count("StreamUrl")) << c.title;
        EXPECT_EQ(metadata.at("StreamTitle"), c.titleRead);
        EXPECT_EQ(platform::parseJson(metadata.at("StreamUrl")), c.jsonRead) << metadata.at("StreamUrl");
    }
}

// Reads a framed stream with the given interval: the audio, and the metadata texts of the non-empty blocks.
struct Unframed {
    std::string audio;
    std::vector<std::string> metadata;
    // Set to false when a length byte promises more bytes than the stream still holds.
    bool wellFormed = true;
};

// The stream alternates `interval` audio bytes with one length byte and 16 times that many
// metadata bytes. Reading stops after a short audio run, or when the stream ends right after a
// full run with no block following.
Unframed unframe(const std::string& stream, std::size_t interval) {
    Unframed out;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t take = std::min(interval, stream.size() - at);
        out.audio += stream.substr(at, take);
        at += take;
        if (take < interval || at == stream.size()) break;
        const std::size_t length = static_cast<unsigned char>(stream[at]) * 16u;
        if (at + 1 + length > stream.size()) {
            out.wellFormed = false;
            break;
        }
        if (length) {
            std::string text = stream.substr(at + 1, length);
            // Strips the NUL padding. A block of only NULs gives npos + 1 == 0 and so an empty
            // text.
            text.erase(text.find_last_not_of('\0') + 1);
            out.metadata.push_back(text);
        }
        at += 1 + length;
    }
    return out;
}

// Five texts differ from the one sent before them, "" included, and each gets a block with a text.
// The repeats get empty blocks. The expected list holds only non-empty texts, so it shows "one"
// sent again after the empty text.
TEST(IcyFraming, MetadataFollowsEveryIntervalHoweverTheAudioArrivesAndOnlyWhenItChanged) {
    std::string audio;
    for (int i = 0; i < 100; ++i) audio += static_cast<char>('a' + i % 26);
    // The text the listener's framer sees at each block, in order.
    const std::vector<std::string> texts = {"one", "one", "two", "two", "", "one", "one", "one", "one", "one"};

    // Piece sizes smaller than, equal to, not dividing, and larger than the 10-byte interval, plus
    // the whole audio at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{10}, std::size_t{33},
                                    std::size_t{100}}) {
        demo::IcyFramer framer(10);
        std::size_t asked = 0;
        // Called once for each block the framer writes. texts.at throws if the framer asks more
        // than ten times.
        const auto now = [&] { return texts.at(asked++); };
        std::string stream;
        for (std::size_t at = 0; at < audio.size(); at += piece) stream += framer.frame(audio.substr(at, piece), now);

        SCOPED_TRACE(piece);
        // 100 bytes at an interval of 10 make ten blocks, whatever the piece size.
        EXPECT_EQ(asked, 10u);
        const Unframed read = unframe(stream, 10);
        EXPECT_TRUE(read.wellFormed);
        EXPECT_EQ(read.audio, audio);
        // An empty text sends an empty block; the same text again does too.
        EXPECT_EQ(read.metadata, (std::vector<std::string>{"one", "two", "one"}));
    }
}

}  // namespace
