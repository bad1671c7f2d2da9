/*
 * Keeps attributed text as a list of additions over byte ranges and resolves them on demand.
 * runs() cuts the text at every addition boundary and joins neighbouring stretches with equal
 * attributes. A process-wide measurer is swapped under a mutex, with an estimating measurer as the
 * default. Both the estimate and the grid-based characterIndex size characters at half the point
 * size and lines at ceil(1.2 × point size).
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <mutex>

#include "platform/foundation/Text.h"

namespace platform {

void TextAttributes::merge(const TextAttributes& other) {
    // Only fields set in `other` replace ours; unset ones leave the current value.
    if (other.font) font = other.font;
    if (other.foregroundColor) foregroundColor = other.foregroundColor;
    if (other.underlineStyle) underlineStyle = other.underlineStyle;
    if (other.underlineColor) underlineColor = other.underlineColor;
    if (other.link) link = other.link;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

AttributedText::AttributedText(std::string text, TextAttributes attributes) : text_(std::move(text)) {
    // Default attributes add nothing, so plain text carries no additions.
    if (attributes != TextAttributes{}) addAttributes(attributes, 0, text_.size());
}

void AttributedText::addAttributes(const TextAttributes& attributes, std::size_t location, std::size_t length) {
    std::size_t begin = std::min(location, text_.size());
    // Compares length with the remaining bytes, so a huge length such as SIZE_MAX cannot overflow
    // begin + length.
    std::size_t end = length > text_.size() - begin ? text_.size() : begin + length;
    while (begin > 0 && begin < text_.size() && isContinuationByte(text_[begin])) --begin;
    while (end < text_.size() && isContinuationByte(text_[end])) ++end;
    // The loops above move begin back and end forward past continuation bytes, so a range never
    // splits a code point; an empty range (length 0, or a location at the end) is dropped.
    if (end <= begin) return;
    additions_.push_back({begin, end - begin, attributes});
}

TextAttributes AttributedText::attributes(std::size_t at) const {
    TextAttributes result;
    for (auto& a : additions_) {
        // Additions merge in the order they were added, so a later one overrides an earlier one on
        // overlapping bytes.
        if (at >= a.location && at < a.location + a.length) result.merge(a.attributes);
    }
    return result;
}

std::vector<TextRun> AttributedText::runs() const {
    // Seeding with 0 and the size makes the runs cover bytes that no addition touches.
    std::vector<std::size_t> cuts{0, text_.size()};
    for (auto& a : additions_) {
        cuts.push_back(a.location);
        cuts.push_back(a.location + a.length);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<TextRun> result;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::size_t begin = cuts[i];
        const std::size_t end = cuts[i + 1];
        if (end <= begin) continue;
        TextAttributes attrs = attributes(begin);
        // Adjacent pieces with equal attributes join; for example, bold on 0–3 and bold on 3–6 of
        // "abcdef" give one run of length 6.
        if (!result.empty() && result.back().attributes == attrs) {
            result.back().length += end - begin;
        } else {
            result.push_back({begin, end - begin, attrs});
        }
    }
    return result;
}

namespace {

std::mutex measurerMutex;
std::shared_ptr<const TextMeasurer>& installedMeasurer() {
    // Built on first use, so an estimate exists before anything is installed.
    static std::shared_ptr<const TextMeasurer> measurer = std::make_shared<EstimatingTextMeasurer>();
    return measurer;
}

}  // namespace

const TextMeasurer& TextMeasurer::current() { return *currentShared(); }

// Returns a shared owner, so a caller holding it keeps this measurer alive even after a later
// install.
std::shared_ptr<const TextMeasurer> TextMeasurer::currentShared() {
    std::lock_guard lock(measurerMutex);
    return installedMeasurer();
}

void TextMeasurer::install(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard lock(measurerMutex);
    // A null pointer installs a fresh estimate.
    installedMeasurer() = measurer ? std::move(measurer) : std::make_shared<EstimatingTextMeasurer>();
}

// For 17 points: ceil(20.4) = 21.
double EstimatingTextMeasurer::lineHeight(const Font& font) const { return std::ceil(font.pointSize * 1.2); }

Size EstimatingTextMeasurer::measure(const AttributedText& text, const Font& font, Size maxSize, int numberOfLines,
                                     LineBreakMode lineBreak) const {
    if (text.string().empty()) return {0, 0};
    // The largest font in the text sets the character size.
    double pointSize = font.pointSize;
    for (auto& run : text.runs()) {
        if (run.attributes.font) pointSize = std::max(pointSize, run.attributes.font->pointSize);
    }
    const double charWidth = pointSize * 0.5;
    const double lineH = lineHeight(font.withSize(pointSize));
    // A non-positive width means no limit.
    const double maxWidth = maxSize.width > 0 ? maxSize.width : kUnlimitedTextExtent;
    const bool wraps = numberOfLines != 1 && (lineBreak == LineBreakMode::WordWrapping ||
                                              lineBreak == LineBreakMode::CharWrapping || numberOfLines == 0 ||
                                              numberOfLines > 1);
    // At least one character per line; with 17 points, charWidth is 8.5, and a width of 100 gives
    // floor(11.76) = 11.
    const auto perLine = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(maxWidth / charWidth)));

    std::size_t lines = 0;
    double width = 0;
    const std::string& s = text.string();
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = s.find('\n', start);
        // Each '\n' starts a new paragraph; a trailing newline yields an empty paragraph, which
        // still adds one line.
        const std::string_view paragraph(s.data() + start, (nl == std::string::npos ? s.size() : nl) - start);
        const std::size_t chars = characterCount(paragraph);
        if (wraps) {
            // Rounds up: 25 characters at 11 per line take 3 lines, and the width is min(25, 11) ×
            // 8.5 = 93.5.
            lines += std::max<std::size_t>(1, (chars + perLine - 1) / perLine);
            width = std::max(width, static_cast<double>(std::min(chars, perLine)) * charWidth);
        } else {
            lines += 1;
            // Without wrapping, each paragraph is one line whose width is capped at maxWidth.
            width = std::max(width, std::min(static_cast<double>(chars) * charWidth, maxWidth));
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // 0 or a negative value places no cap on the line count.
    if (numberOfLines > 0) lines = std::min(lines, static_cast<std::size_t>(numberOfLines));
    double height = static_cast<double>(lines) * lineH;
    if (maxSize.height > 0) height = std::min(height, maxSize.height);
    // The width is rounded up (93.5 becomes 94); the height stays lines × line height, for example
    // 3 × 21 = 63.
    return {std::ceil(width), height};
}

std::optional<std::size_t> TextMeasurer::characterIndex(const AttributedText& text, const Font& font, double width,
                                                       int numberOfLines, LineBreakMode lineBreak,
                                                       TextAlignment alignment, Point point) const {
    // The grid of the plain estimate: characters half the font size wide, lines 1.2 times its size high,
    // paragraphs wrapped by character count.
    const std::string& s = text.string();
    // Points above or left of the first line miss.
    if (s.empty() || point.x < 0 || point.y < 0) return std::nullopt;
    const double charWidth = font.pointSize * 0.5;
    const double lineH = std::ceil(font.pointSize * 1.2);
    // A zero or negative point size has no grid.
    if (charWidth <= 0 || lineH <= 0) return std::nullopt;
    const bool wraps = numberOfLines != 1 && width > 0 && width < kUnlimitedTextExtent &&
                       (lineBreak == LineBreakMode::WordWrapping || lineBreak == LineBreakMode::CharWrapping ||
                        numberOfLines != 1);
    const auto perLine =
        wraps ? std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(width / charWidth))) : SIZE_MAX;
    const auto wantedLine = static_cast<std::size_t>(std::floor(point.y / lineH));
    if (numberOfLines > 0 && wantedLine >= static_cast<std::size_t>(numberOfLines)) return std::nullopt;

    // The byte offsets of the characters (code points) of each line, line by line.
    std::size_t line = 0;
    std::vector<std::size_t> offsets;
    std::size_t i = 0;
    while (i <= s.size()) {
        const bool atEnd = i == s.size();
        // A line closes at the end, at a newline, or once perLine characters are collected; in
        // that last case i is not advanced, so the current character starts the next line.
        if (atEnd || s[i] == '\n' || offsets.size() == perLine) {
            if (line == wantedLine) {
                double x = point.x;
                const double lineWidth = static_cast<double>(offsets.size()) * charWidth;
                // Centring shifts the point by half the free width; with width 100 and 4
                // characters (34), x drops by 33.
                if (alignment == TextAlignment::Center) x -= (width - lineWidth) / 2;
                if (alignment == TextAlignment::Right) x -= width - lineWidth;
                if (x < 0) return std::nullopt;
                const auto column = static_cast<std::size_t>(std::floor(x / charWidth));
                if (column >= offsets.size()) return std::nullopt;
                // The offset of the first byte of that character.
                return offsets[column];
            }
            ++line;
            offsets.clear();
            if (atEnd) break;
            // A newline is consumed here; a wrap is not, so its character begins the next line.
            if (s[i] == '\n') ++i;
            continue;
        }
        offsets.push_back(i);
        ++i;
        while (i < s.size() && isContinuationByte(s[i])) ++i;
    }
    // Reached when the wanted line lies below the last line.
    return std::nullopt;
}

Size measureText(std::string_view text, const Font& font, Size box) {
    // No line limit, wrapping at words, no attributes.
    return TextMeasurer::current().measure(AttributedText(std::string(text)), font, box, 0,
                                           LineBreakMode::WordWrapping);
}

}  // namespace platform
