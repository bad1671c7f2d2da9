/*
 * Builds a version 4 UUID from 16 bytes drawn from std::random_device, forcing the version and
 * variant bits and writing the bytes as hex in 8-4-4-4-12 groups.
 */
#include "platform/foundation/UUID.h"

#include <array>
#include <cstdint>
#include <random>

namespace platform {

std::string makeUUID(HexCase letters) {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device() & 0xFF);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give 32 hex digits plus 4 dashes, the 36 characters
        // reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        appendHexByte(text, bytes[i], letters);
    }
    return text;
}

}  // namespace platform
