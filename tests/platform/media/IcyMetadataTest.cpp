/*
 * Checks ICY stream metadata. `icyMetadataDictionary` turns a block into key/value pairs: it
 * splits at every ";", splits key from value at the first "=", drops each value's first and last
 * character, percent-decodes, and reads bytes as UTF-8 where they form it and as Latin-1
 * elsewhere. `parseIcyMetaInterval` accepts or refuses the interval header text. `IcyDemuxer`
 * separates a byte stream into audio and length-prefixed metadata blocks; the tests feed it with
 * arbitrary read boundaries and expect the same result every time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/IcyDemuxer.h"
#include "platform/media/StreamPlayer.h"

using namespace platform;

namespace {

// One table row: a label, the raw block bytes and the dictionary expected from them.
struct MetadataCase {
    const char* name;
    std::string block;
    StreamMetadata expected;
};

// Pads with NUL bytes up to the next multiple of 16, matching the 16-byte units of a block: 19
// bytes gives (19+15)/16*16 = 32, and an empty string stays empty.
std::string withPadding(std::string text) {
    text.resize((text.size() + 15) / 16 * 16, '\0');
    return text;
}

}  // namespace

TEST(IcyMetadata, BlocksBecomeDictionariesByTheMetadataRule) {
    // Decoding happens before splitting, since a decoded ";" cuts and a decoded "=" splits. If any
    // escape in a block is invalid, every value in that block keeps its raw text. Dropping first
    // and last works on characters, not bytes: a Latin-1 quote byte is one character, and an
    // accent joined to the last character goes with it.
    const std::vector<MetadataCase> cases = {
        {"title and url", "StreamTitle='Morning show';StreamUrl='https://radio.example/now';",
         {{"StreamTitle", "Morning show"}, {"StreamUrl", "https://radio.example/now"}}},
        {"NUL padding after the last piece is skipped", withPadding("StreamTitle='Jazz';"),
         {{"StreamTitle", "Jazz"}}},
        {"a later key replaces the earlier one", "StreamTitle='first';StreamTitle='second';",
         {{"StreamTitle", "second"}}},
        {"key and value split at the first \"=\"", "StreamUrl='a=b=c';", {{"StreamUrl", "a=b=c"}}},
        {"the first and last characters go, whatever they are", "StreamTitle=xHellox;",
         {{"StreamTitle", "Hello"}}},
        {"an unclosed quote loses the last letter", "StreamTitle='Hello", {{"StreamTitle", "Hell"}}},
        {"a value of two characters becomes empty", "StreamTitle='';", {{"StreamTitle", ""}}},
        {"a value of one character becomes empty", "StreamTitle=';", {{"StreamTitle", ""}}},
        {"an empty value stays empty", "StreamTitle=;", {{"StreamTitle", ""}}},
        {"an empty key is a key", "='x';", {{"", "x"}}},
        {"pieces without \"=\" are skipped", "garbage;StreamTitle='T';;more", {{"StreamTitle", "T"}}},
        {"every \";\" cuts, also inside quotes", "StreamTitle='Rock; Roll';", {{"StreamTitle", "Roc"}}},
        {"an empty block", "", {}},
        {"only padding", std::string(32, '\0'), {}},
        // A server that passes on a source's block without the last ";" pads it all the same.
        {"the padding after a last value without \";\" is no part of it",
         withPadding(R"(StreamTitle='Nyheter';StreamUrl='{"title":"Blåbær"}')"),
         {{"StreamTitle", "Nyheter"}, {"StreamUrl", R"({"title":"Blåbær"})"}}},
        {"a NUL inside a value stays", std::string("StreamTitle='a\0b';", 18), {{"StreamTitle", std::string("a\0b", 3)}}},
        {"percent escapes decode as UTF-8", "StreamTitle='Bl%C3%A5b%C3%A6r%20i%20%C3%B8st';",
         {{"StreamTitle", "Blåbær i øst"}}},
        {"a decoded \";\" cuts as well", "StreamTitle='ab%3Bc';", {{"StreamTitle", "a"}}},
        {"a decoded \"=\" splits as well", "StreamTitle%3D'x';", {{"StreamTitle", "x"}}},
        {"an escape that is no UTF-8 keeps the raw text", "StreamTitle='Caf%E9';StreamUrl='%C3%A5';",
         {{"StreamTitle", "Caf%E9"}, {"StreamUrl", "%C3%A5"}}},
        {"a bare \"%\" keeps the raw text", "StreamTitle='100%';StreamUrl='%C3%A5';",
         {{"StreamTitle", "100%"}, {"StreamUrl", "%C3%A5"}}},
        {"a half escape at the end keeps the raw text", "StreamTitle='x%4';", {{"StreamTitle", "x%4"}}},
        {"\"+\" is no space", "StreamTitle='a+b';", {{"StreamTitle", "a+b"}}},
        {"bytes are Latin-1 characters", "StreamTitle='Caf\xE9 \xC6\xD8\xC5';",
         {{"StreamTitle", "Café ÆØÅ"}}},
        {"Latin-1 bytes next to escapes", "StreamTitle='\xE9%20%C3%A5';", {{"StreamTitle", "é å"}}},
        {"a Latin-1 quote mark is one character", "StreamTitle=\xABx\xBB;", {{"StreamTitle", "x"}}},
        {"an accent joined to the closing quote goes with it", "StreamTitle='ab'%CC%81;",
         {{"StreamTitle", "ab"}}},
        {"a value of one accented character is empty", "StreamTitle=e%CC%81;", {{"StreamTitle", ""}}},
        {"JSON in the address", R"(StreamTitle='';StreamUrl='{"title":"Song","artist":"Band"}';)",
         {{"StreamTitle", ""}, {"StreamUrl", R"({"title":"Song","artist":"Band"})"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(icyMetadataDictionary(c.block), c.expected) << c.name;
}

// The choice is made per byte sequence, not per value: a valid UTF-8 sequence is read as UTF-8,
// and any other byte, including cut, overlong and surrogate sequences, is read as one Latin-1
// character.
TEST(IcyMetadata, TitlesAreUTF8WhereTheBytesFormUTF8AndLatin1Elsewhere) {
    const std::vector<MetadataCase> cases = {
        {"UTF-8 letters", "StreamTitle='Bl\xC3\xA5" "b\xC3\xA6r \xC3\x98st';", {{"StreamTitle", "Blåbær Øst"}}},
        {"Latin-1 letters", "StreamTitle='Bl\xE5" "b\xE6r \xD8st';", {{"StreamTitle", "Blåbær Øst"}}},
        {"both in one block", "StreamTitle='\xE6 \xC3\xA6';StreamUrl='\xF8';",
         {{"StreamTitle", "æ æ"}, {"StreamUrl", "ø"}}},
        {"four-byte UTF-8", "StreamTitle='\xF0\x9F\x8E\xB5 on';", {{"StreamTitle", "\U0001F3B5 on"}}},
        {"a cut UTF-8 character is Latin-1", "StreamTitle='\xE2\x82';", {{"StreamTitle", "â\u0082"}}},
        {"an overlong form is Latin-1", "StreamTitle='\xC0\xAF';", {{"StreamTitle", "À¯"}}},
        {"an encoded surrogate is Latin-1", "StreamTitle='\xED\xA0\x80';", {{"StreamTitle", "í\u00A0\u0080"}}},
        {"a lone continuation byte is Latin-1", "StreamTitle='\xA9 2024';", {{"StreamTitle", "© 2024"}}},
        {"UTF-8 next to escapes", "StreamTitle='\xC3\xA6%20%C3%A5';", {{"StreamTitle", "æ å"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(icyMetadataDictionary(c.block), c.expected) << c.name;
}

// Accepted texts are digits with optional surrounding spaces whose value is 0 or lies from 256 to
// 1048576; signs, decimals, letters, empty text and values outside that range are refused.
TEST(IcyMetadata, MetaIntervalHeader) {
    const struct {
        const char* text;
        bool ok;
        std::size_t interval;
    } cases[] = {
        {"16000", true, 16000},   {" 8192 ", true, 8192},   {"256", true, 256}, {"1048576", true, 1048576},
        {"0", true, 0},           {" 00 ", true, 0},        {"1", false, 0},    {"16", false, 0},
        {"255", false, 0},        {"1048577", false, 0},    {"2147483648", false, 0}, {"", false, 0},
        {"-1", false, 0},         {"12a", false, 0},        {"1.5", false, 0},  {"999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // Starting at 12345 means a success that never wrote the interval would fail the
        // comparison.
        std::size_t interval = 12345;
        EXPECT_EQ(parseIcyMetaInterval(c.text, interval), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(interval, c.interval) << c.text;
        }
    }
}

namespace {

// A small stream: audio runs of `interval` bytes (counting letters) with the given blocks after each run.
struct Stream {
    // `bytes` is the wire stream, `audio` is what the demuxer must pass on, and `blocks` are the
    // padded non-empty blocks it must report.
    std::string bytes;
    std::string audio;
    std::vector<std::string> blocks;
};

// For each block it writes `interval` letters cycling a to z, then a length byte, then the padded
// block. An empty block gets length byte 0 and is not added to the expected blocks.
Stream makeStream(std::size_t interval, const std::vector<std::string>& blocksAfterRuns) {
    Stream stream;
    char letter = 'a';
    for (const auto& block : blocksAfterRuns) {
        for (std::size_t i = 0; i < interval; ++i) {
            stream.audio.push_back(letter);
            stream.bytes.push_back(letter);
            letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
        }
        const std::string padded = withPadding(block);
        // The length byte counts 16-byte units: "StreamTitle='One';" is 18 bytes, pads to 32 and
        // writes 2.
        stream.bytes.push_back(static_cast<char>(padded.size() / 16));
        stream.bytes += padded;
        if (!padded.empty()) stream.blocks.push_back(padded);
    }
    // A last, unfinished audio run.
    const std::string tail = std::string("tail").substr(0, interval - 1);
    stream.audio += tail;
    stream.bytes += tail;
    return stream;
}

struct Collected {
    std::string audio;
    std::vector<std::string> blocks;
};

// Feeds `bytes` in pieces split at the given offsets, which must not decrease, then feeds the
// rest. Repeated offsets produce empty pieces. Audio is concatenated, and each block callback
// becomes one entry.
Collected demux(IcyDemuxer& demuxer, std::string_view bytes, const std::vector<std::size_t>& cuts) {
    Collected out;
    std::size_t start = 0;
    auto feed = [&](std::size_t end) {
        demuxer.feed(
            bytes.substr(start, end - start), [&](std::string_view audio) { out.audio += audio; },
            [&](std::string_view block) { out.blocks.emplace_back(block); });
        start = end;
    };
    for (const auto cut : cuts) feed(cut);
    feed(bytes.size());
    return out;
}

}  // namespace

// Any single cut, any pair of cuts, and reads of one byte each must give identical audio and
// blocks, so the demuxer has to carry its position across reads inside runs, at length bytes and
// inside blocks.
TEST(IcyDemuxer, SplitsAudioAndBlocksAtEveryReadBoundary) {
    // Blocks of one and two lengths, an empty block (length byte 0) and a block holding a 0x00 length-like byte.
    const Stream stream = makeStream(
        7, {"StreamTitle='One';", "", std::string("StreamTitle='\x01\x02';", 16), "StreamTitle='A longer title';"});
    // Three blocks, not four, because the empty block's length byte 0 produces no block callback.
    ASSERT_EQ(stream.blocks.size(), 3u);
    for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
        IcyDemuxer demuxer(7);
        const auto out = demux(demuxer, stream.bytes, {cut});
        EXPECT_EQ(out.audio, stream.audio) << "cut at " << cut;
        EXPECT_EQ(out.blocks, stream.blocks) << "cut at " << cut;
    }
    // Two cuts anywhere, and one byte per read.
    for (std::size_t first = 0; first <= stream.bytes.size(); ++first) {
        for (std::size_t second = first; second <= stream.bytes.size(); ++second) {
            IcyDemuxer demuxer(7);
            const auto out = demux(demuxer, stream.bytes, {first, second});
            ASSERT_EQ(out.audio, stream.audio) << "cuts at " << first << ", " << second;
            ASSERT_EQ(out.blocks, stream.blocks) << "cuts at " << first << ", " << second;
        }
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < stream.bytes.size(); ++i) everyByte.push_back(i);
    IcyDemuxer demuxer(7);
    const auto out = demux(demuxer, stream.bytes, everyByte);
    EXPECT_EQ(out.audio, stream.audio);
    EXPECT_EQ(out.blocks, stream.blocks);
}

// Interval 1 puts a length byte after every audio byte. Byte 0 is audio, byte 1 is length 255, and
// bytes 2 to 4081 are the first block, so cuts at 255*16+2 and +3 fall just after that block and
// after the next audio byte.
TEST(IcyDemuxer, LargestBlockAndIntervalOfOne) {
    const std::string largest(255 * 16, 'x');
    const Stream stream = makeStream(1, {largest, "StreamTitle='a';", largest});
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100},
                                  std::size_t{255 * 16 + 2}, std::size_t{255 * 16 + 3}, stream.bytes.size()}) {
        IcyDemuxer demuxer(1);
        const auto out = demux(demuxer, stream.bytes, {cut});
        EXPECT_EQ(out.audio, stream.audio) << "cut at " << cut;
        // The block count is asserted first so indexing `blocks[2]` is safe.
        ASSERT_EQ(out.blocks.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(out.blocks[0].size(), 255u * 16) << "cut at " << cut;
        EXPECT_EQ(out.blocks[2], largest) << "cut at " << cut;
    }
}

// A default-constructed demuxer has no interval: length bytes and blocks pass through as audio,
// which is why the output is compared with `bytes` and not with `audio`.
TEST(IcyDemuxer, WithoutAnIntervalEverythingIsAudio) {
    const Stream stream = makeStream(5, {"StreamTitle='x';"});
    IcyDemuxer demuxer;
    const auto out = demux(demuxer, stream.bytes, {3, 9});
    EXPECT_EQ(out.audio, stream.bytes);
    EXPECT_TRUE(out.blocks.empty());
}
