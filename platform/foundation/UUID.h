#pragma once
// Random identifiers.

#include <string>

namespace platform {

// A random (version 4) UUID in upper-case hexadecimal, 8-4-4-4-12 ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), from
// the system's source of randomness.
std::string makeUUID();

}  // namespace platform
