#include "location/KMLTexts.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/foundation/Logger.h"
#include "platform/foundation/Text.h"

namespace vemora {

namespace {

bool isWhiteSpaceOrNewline(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One unsigned hexadecimal number from the start of `text` (white space skipped, optional 0x or 0X); nothing when
// no digit follows. A number past 64 bits saturates.
std::optional<std::uint64_t> scanHex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpaceOrNewline(text[i])) ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        platform::hexDigitValue(text[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= text.size() || platform::hexDigitValue(text[i]) < 0) return std::nullopt;
    std::uint64_t number = 0;
    bool saturated = false;
    for (; i < text.size() && platform::hexDigitValue(text[i]) >= 0; ++i) {
        if (number > (std::numeric_limits<std::uint64_t>::max() >> 4)) saturated = true;
        number = (number << 4) | static_cast<std::uint64_t>(platform::hexDigitValue(text[i]));
    }
    return saturated ? std::numeric_limits<std::uint64_t>::max() : number;
}

// Characters of a UTF-8 text: every byte that does not continue a character.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// (Objects rather than functions, so each scan tests its characters in line.)
constexpr auto isComma = [](char c) { return c == ','; };
// The end of a piece of a tuple: a comma, or the blank or line feed that ends the tuple.
constexpr auto endsTuplePiece = [](char c) { return c == ',' || c == ' ' || c == '\n'; };

// Reads the pieces of a text split at `isEnd` characters (which include the commas) one after the other, each
// as leadingDouble reads a piece cut out of the text, in one pass: a number never runs into a comma or a
// separator, so it is read where it starts and only the rest of its piece is stepped over.
template <typename IsEnd>
class PieceReader {
public:
    PieceReader(const char* at, const char* end, IsEnd isEnd) : at_(at), end_(end), isEnd_(isEnd) {}

    // Steps over the commas before the next piece; false when the text or the part of it being read (the
    // characters `isEnd` takes that are not commas end it) has no more pieces.
    bool nextPiece() {
        while (at_ < end_ && *at_ == ',') ++at_;
        return at_ < end_ && !isEnd_(*at_);
    }
    // The number of the piece at hand, leaving the reader after the piece.
    double read() {
        const char* start = at_;
        // A piece that starts with white space is read within its bounds, as the white space leadingDouble
        // skips may run on past them.
        const bool blank = *start == '\t' || *start == '\r' || *start == '\v' || *start == '\f' || *start == ' ' ||
                           *start == '\n';
        if (blank) {
            while (at_ < end_ && !isEnd_(*at_)) ++at_;
            return platform::leadingDouble(std::string_view(start, static_cast<std::size_t>(at_ - start)));
        }
        std::size_t used = 0;
        const double number = platform::leadingDouble(std::string_view(start, static_cast<std::size_t>(end_ - start)), &used);
        at_ = start + used;
        while (at_ < end_ && !isEnd_(*at_)) ++at_;
        return number;
    }
    // Steps over what is left of the part being read, to the next separator.
    void skipPart() {
        while (at_ < end_ && (*at_ == ',' || !isEnd_(*at_))) ++at_;
    }
    bool atEnd() const { return at_ >= end_; }
    void skipSeparator() { ++at_; }

private:
    const char* at_;
    const char* end_;
    IsEnd isEnd_;
};

}  // namespace

platform::Color parseKmlColor(std::string_view text) {
    const auto scanned = scanHex(text);
    if (!scanned) {
        platform::writeLine(kKmlScanHexError);
        return platform::Color::black();
    }
    const std::uint64_t n = *scanned;
    const auto digit = [&](int position) { return static_cast<double>((n >> (4 * (position - 1))) & 0xF); };
    const auto pair = [&](int low) { return static_cast<double>((n >> (4 * (low - 1))) & 0xFF); };
    switch (characterCount(text)) {
        case 3: return {digit(3) / 15.0, digit(2) / 15.0, digit(1) / 15.0, 1.0};
        case 4: return {digit(4) / 15.0, digit(3) / 15.0, digit(2) / 15.0, digit(1) / 15.0};
        case 6: return {pair(5) / 255.0, pair(3) / 255.0, pair(1) / 255.0, 1.0};
        case 8: return {pair(1) / 255.0, pair(3) / 255.0, pair(5) / 255.0, pair(7) / 255.0};
        default: break;
    }
    platform::writeLine(kKmlColorLengthError);
    return platform::Color::black();
}

std::vector<platform::Coordinate> parseKmlCoordinatesText(std::string_view text) {
    std::vector<platform::Coordinate> list;
    // Room for tuples of the usual length ("10.751234,59.912345,0 ").
    list.reserve(text.size() / 20 + 1);
    PieceReader reader(text.data(), text.data() + text.size(), endsTuplePiece);
    while (!reader.atEnd()) {
        // A tuple: its first two pieces are the longitude and the latitude, the rest is left alone.
        if (reader.nextPiece()) {
            const double longitude = reader.read();
            if (reader.nextPiece()) {
                const double latitude = reader.read();
                list.push_back(platform::Coordinate{latitude, longitude});
            }
            reader.skipPart();
        }
        if (!reader.atEnd()) reader.skipSeparator();
    }
    return list;
}

std::vector<platform::Coordinate> parseKmlCoordinates(const platform::XMLElement& coordinates) {
    return coordinates.readText(parseKmlCoordinatesText);
}

platform::Coordinate parseKmlCoordinate(std::string_view text) {
    double numbers[2] = {0.0, 0.0};
    PieceReader reader(text.data(), text.data() + text.size(), isComma);
    for (int read = 0; read < 2 && reader.nextPiece(); ++read) numbers[read] = reader.read();
    return platform::Coordinate{numbers[1], numbers[0]};
}

}  // namespace vemora
