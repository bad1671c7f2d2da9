// Standard base64 with padding: what the defaults file, keyed archives and the delivery stream's records hold.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Base64.h"

using platform::Data;

namespace {

// Copies the text's bytes unchanged into a Data, so the embedded zero byte of the last case
// survives.
Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string plain, encoded;
    };
    const std::vector<Case> cases = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
        {std::string("\0\n", 2), "AAo="},
    };
    // Each case is checked in both directions, so encoding and decoding must be exact inverses on
    // these inputs.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::encodeBase64(bytes(c.plain)), c.encoded);
        EXPECT_EQ(platform::decodeBase64(c.encoded), bytes(c.plain)) << c.encoded;
    }
    // Rejected inputs cover short or excess padding, a missing pad, a trailing newline, a
    // character outside the alphabet, padding before the end, and data after padding.
    for (const char* broken : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm-v", "Zg==Zg==", "=Zm9", "Zm=9"}) {
        EXPECT_FALSE(platform::decodeBase64(broken)) << broken;
    }
}

}  // namespace
