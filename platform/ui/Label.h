#pragma once
// A label: one or more lines of plain text, or of attributed text (ranges with their own colour, underline or
// font). Text is never read as markup.

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform {

class Label : public View {
public:
    Label();
    explicit Label(Rect frame);

    // Setting the text drops attributed text; reading it while attributed text is set gives that text's string.
    const std::string& text() const;
    void setText(std::string text);
    const std::optional<AttributedText>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedText> text);

    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 0: as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode mode);
    // The width at which wrapping text is measured for its natural size (0: unlimited).

    // What to draw: the attributed text, or the plain text with the label's font and colour as attributes of
    // the whole.
    virtual AttributedText displayedText() const;

    Size intrinsicContentSize() const override;
    // The text's whole size: one line at its full width; several lines wrapped at the width offered. The
    // height offered is no limit.
    Size sizeThatFits(Size size) const override;

protected:
    void contentChanged();

private:

    std::string text_;
    std::optional<AttributedText> attributedText_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
    double preferredMaxLayoutWidth_ = 0;
};

}  // namespace platform
