/*
 * Decodes and encodes the compact polyline text. readNumber and writeNumber turn one signed number
 * into five-bit chunks and back. decodePolyline reads the numbers in latitude and longitude pairs
 * and adds them to running totals. encodePolyline writes the difference of each rounded coordinate
 * from the one before. Both totals start at zero, so the first pair is absolute.
 */
#include "platform/maps/PolylineCodec.h"

#include <cmath>
#include <cstdint>

namespace platform {

namespace {

constexpr int kFirstCharacter = 63;
constexpr int kLastCharacter = 126;
// Seven chunks carry 35 bits, and a number that needs more is refused.
constexpr int kMaxChunks = 7;
constexpr double kUnitsPerDegree = 1e5;

// Reads one number at `position`, moving past it; none when the text is malformed there.
std::optional<std::int64_t> readNumber(std::string_view text, std::size_t& position) {
    std::uint64_t bits = 0;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        if (position >= text.size()) return std::nullopt;  // cut off
        const int c = static_cast<unsigned char>(text[position++]);
        if (c < kFirstCharacter || c > kLastCharacter) return std::nullopt;
        const std::uint64_t value = static_cast<std::uint64_t>(c - kFirstCharacter);
        // Chunks come lowest first, so the second chunk lands in bits 5 to 9.
        bits |= (value & 0x1f) << (5 * chunk);
        if ((value & 0x20) == 0) {
            // The lowest bit carries the sign: set for the complement of the rest.
            const auto half = static_cast<std::int64_t>(bits >> 1);
            // Worked example: bits 3 gives half 1, and the set low bit makes it ~1 = -2. Bits 2
            // gives 1.
            return (bits & 1) != 0 ? ~half : half;
        }
    }
    return std::nullopt;  // more chunks than any coordinate needs
}

void writeNumber(std::int64_t number, std::string& out) {
    // Doubling frees the low bit for the sign, and negatives are complemented, so -2 is written as
    // 3 and 1 as 2, which is what readNumber undoes.
    auto bits = static_cast<std::uint64_t>(number < 0 ? ~(number * 2) : number * 2);
    // Example: 40 is written as the chunk 8 with 0x20 set and then the final chunk 1.
    while (bits >= 0x20) {
        out.push_back(static_cast<char>((0x20 | (bits & 0x1f)) + kFirstCharacter));
        bits >>= 5;
    }
    out.push_back(static_cast<char>(bits + kFirstCharacter));
}

}  // namespace

std::optional<std::vector<Coordinate>> decodePolyline(std::string_view text) {
    std::vector<Coordinate> coordinates;
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto dLatitude = readNumber(text, position);
        if (!dLatitude) return std::nullopt;
        // An odd count of numbers ends here with no result.
        if (position >= text.size()) return std::nullopt;  // a latitude without its longitude
        const auto dLongitude = readNumber(text, position);
        if (!dLongitude) return std::nullopt;
        // At most one number per character, each under 2^34: the sums stay far inside 64 bits.
        latitude += *dLatitude;
        longitude += *dLongitude;
        // The totals are in 1e-5 degrees, so a total of 3850000 gives 38.5.
        coordinates.push_back({static_cast<double>(latitude) / kUnitsPerDegree,
                               static_cast<double>(longitude) / kUnitsPerDegree});
    }
    return coordinates;
}

std::optional<std::string> encodePolyline(const std::vector<Coordinate>& coordinates) {
    std::string out;
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    for (const Coordinate& coordinate : coordinates) {
        if (!isValidCoordinate(coordinate)) return std::nullopt;
        // Rounding each absolute value rather than each difference means the decoded totals land
        // exactly on the rounded coordinates, and rounding errors do not pile up along the line.
        const std::int64_t nextLatitude = std::llround(coordinate.latitude * kUnitsPerDegree);
        const std::int64_t nextLongitude = std::llround(coordinate.longitude * kUnitsPerDegree);
        writeNumber(nextLatitude - latitude, out);
        writeNumber(nextLongitude - longitude, out);
        latitude = nextLatitude;
        longitude = nextLongitude;
    }
    return out;
}

std::shared_ptr<Path> pathFromEncodedPolyline(std::string_view text) {
    auto coordinates = decodePolyline(text);
    if (!coordinates) return nullptr;
    return std::make_shared<Path>(std::move(*coordinates));
}

}  // namespace platform
