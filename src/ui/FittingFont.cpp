/*
 * Shrinks a font in half-point steps until every word fits a line and the wrapped text fits the
 * given number of lines.
 */
#include "ui/FittingFont.h"

#include <sstream>

namespace vemora {

using namespace platform;

bool showsWhole(const std::string& text, const Font& font, double width, int lines) {
    const auto& measurer = TextMeasurer::current();
    const Size unlimited{kUnlimitedTextExtent, kUnlimitedTextExtent};
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // Measured on one unwrapped line, because a word wider than the line would be broken
        // mid-word.
        if (measurer.measure(AttributedText(word), font, unlimited, 1, LineBreakMode::Clipping).width > width) return false;
    }
    const Size all = measurer.measure(AttributedText(text), font, {width, kUnlimitedTextExtent}, 0,
                                      LineBreakMode::WordWrapping);
    // Half a point of slack for the rounding of line heights.
    return all.height <= lines * measurer.lineHeight(font) + 0.5;
}

Font fittingFont(const std::string& text, const Font& font, double minimumSize, double width, int lines) {
    Font fitted = font;
    while (fitted.pointSize - 0.5 >= minimumSize && !showsWhole(text, fitted, width, lines)) fitted.pointSize -= 0.5;
    return fitted;
}

}  // namespace vemora
