#pragma once
// Text measuring with the text engine the drawing layer draws with, so layout and drawn text agree.
// The program installs it at start (TextMeasurer::install); tests that check drawn text do the same.

#include "platform/ui/Font.h"

namespace platform {

class PangoTextMeasurer final : public TextMeasurer {
public:
    Size measure(const AttributedText& text, const Font& font, Size maxSize, int numberOfLines,
                 LineBreakMode lineBreak) const override;
    double lineHeight(const Font& font) const override;
    std::optional<std::size_t> characterIndex(const AttributedText& text, const Font& font, double width,
                                              int numberOfLines, LineBreakMode lineBreak, TextAlignment alignment,
                                              Point point) const override;

    // Installs a PangoTextMeasurer as the current measurer.
    static void installAsCurrent();
};

}  // namespace platform
