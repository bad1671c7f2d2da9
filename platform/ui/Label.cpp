/*
 * Keeps plain and attributed text in step: text_ mirrors the attributed string whenever one is
 * set, so text() can hand out a reference either way. Changes that can alter the text's size go
 * through contentChanged, which redraws and invalidates the intrinsic size; colour and alignment
 * only redraw. Measuring uses displayedText, so plain text is measured as drawn, with the label's
 * font and colour.
 */
#include "platform/ui/Label.h"

namespace platform {

Label::Label() : Label(Rect{}) {}

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

const std::string& Label::text() const { return attributedText_ ? attributedText_->string() : text_; }

void Label::setText(std::string text) {
    // The same string still goes through while attributed text is set, because setting plain text
    // must drop the attributes.
    if (!attributedText_ && text == text_) return;
    attributedText_.reset();
    text_ = std::move(text);
    contentChanged();
}

void Label::setAttributedText(std::optional<AttributedText> text) {
    if (text == attributedText_) return;
    attributedText_ = std::move(text);
    text_ = attributedText_ ? attributedText_->string() : std::string();
    contentChanged();
}

void Label::setFont(Font font) {
    if (font == font_) return;
    font_ = std::move(font);
    contentChanged();
}

void Label::setTextColor(Color color) {
    if (color == textColor_) return;
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // A negative count is taken as 0, which means as many lines as the text needs.
    lines = lines < 0 ? 0 : lines;
    if (lines == numberOfLines_) return;
    numberOfLines_ = lines;
    contentChanged();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    if (mode == lineBreak_) return;
    lineBreak_ = mode;
    contentChanged();
}

void Label::contentChanged() {
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

AttributedText Label::displayedText() const {
    if (attributedText_) return *attributedText_;
    TextAttributes whole;
    whole.font = font_;
    whole.foregroundColor = textColor_;
    return AttributedText(text_, whole);
}

Size Label::intrinsicContentSize() const {
    // The preferred width counts only for multi-line labels; a width of 0 is then measured as
    // unlimited by sizeThatFits.
    const double width = numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : 0;
    return sizeThatFits({width, 0});
}

Size Label::sizeThatFits(Size size) const {
    // One line takes the text's whole width, whatever width is offered, and the text its whole height
    // (sizeToFit shows it all).
    const double width = numberOfLines_ == 1 || size.width <= 0 ? kUnlimitedTextExtent : size.width;
    // The height is unlimited, so with 0 lines and a width of 300 the result is the full height of
    // the text wrapped at 300.
    const Size box{width, kUnlimitedTextExtent};
    return TextMeasurer::current().measure(displayedText(), font_, box, numberOfLines_, lineBreak_);
}

}  // namespace platform
