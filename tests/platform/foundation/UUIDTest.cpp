#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/UUID.h"

using namespace platform;

namespace {

// Whether `text` is a version 4 UUID of the RFC 4122 variant, 8-4-4-4-12, with the hex digits of `letters` only.
::testing::AssertionResult isVersion4(const std::string& text, HexCase letters) {
    if (text.size() != 36) return ::testing::AssertionFailure() << text << " is not 36 characters";
    const std::string digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : digits.find(text[i]) == std::string::npos) {
            return ::testing::AssertionFailure() << text << " has '" << text[i] << "' at " << i;
        }
    }
    if (text[14] != '4') return ::testing::AssertionFailure() << text << " is not of version 4";
    if (std::string(letters == HexCase::upper ? "89AB" : "89ab").find(text[19]) == std::string::npos) {
        return ::testing::AssertionFailure() << text << " is not of the RFC 4122 variant";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(UUID, MakesRandomVersion4IdsInTheCaseAskedFor) {
    const struct {
        const char* name;
        std::string (*make)();
        HexCase letters;
    } cases[] = {
        {"by default", [] { return makeUUID(); }, HexCase::upper},
        {"upper case", [] { return makeUUID(HexCase::upper); }, HexCase::upper},
        {"lower case", [] { return makeUUID(HexCase::lower); }, HexCase::lower},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> made;
        for (int i = 0; i < 64; ++i) {
            const std::string id = c.make();
            EXPECT_TRUE(isVersion4(id, c.letters));
            made.insert(id);
        }
        EXPECT_EQ(made.size(), 64u) << "every id is a new one";
    }
}
