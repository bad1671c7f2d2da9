#pragma once
// The test data in tests/fixtures, read whole.

#include <fstream>
#include <iterator>
#include <string>

#include "SourcePaths.h"

namespace testing_support {

// The bytes of the fixture at `path` below tests/fixtures ("images/halves.png"); empty when it cannot be read.
inline std::string fixtureBytes(const std::string& path) {
    std::ifstream in(std::string(VEMORA_FIXTURES) + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
