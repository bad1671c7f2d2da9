#pragma once
// Random identifiers.

#include <string>

#include "platform/foundation/Text.h"

namespace platform {

// A random (version 4) UUID in hexadecimal, 8-4-4-4-12, from the system's source of randomness: upper case by
// default ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), or lower case ("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").
std::string makeUUID(HexCase letters = HexCase::upper);

}  // namespace platform
