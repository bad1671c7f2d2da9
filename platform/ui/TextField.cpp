/*
 * Keeps one line of UTF-8 text and shows it through a label that takes no touches, with a caret
 * view placed after it while the field holds its window's focus. setText, insertText and a shorter
 * setMaximumLength all pass new text through fitted, so text_ stays valid UTF-8, free of line
 * breaks and within the maximum length; deleteBackward relies on that to step back over whole code
 * points. Each change ends in updateDisplay, which picks text or placeholder, shows or hides the
 * caret and asks for layout; layoutSubviews then places label and caret. Focus is held as
 * focusWindow_ together with the window's weak focused-field slot, and becomeFirstResponder and
 * resignFirstResponder set and clear the two together.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Points between the field's top and bottom edges and the caret; the same inset pads the intrinsic
// height on both sides.
constexpr double kCaretInsetY = 6;
// Points between the caret and the placeholder after it.
constexpr double kCaretInsetX = 2;

}  // namespace

TextField::TextField() : TextField(Rect{}) {}

TextField::TextField(Rect frame) : Control(frame) {
    // The label takes no touches, so hit testing falls through to the field and its touchesEnded
    // can take the focus.
    label_ = std::make_shared<Label>();
    label_->setUserInteractionEnabled(false);
    // The end of a long text stays in sight, where typing goes.
    label_->setLineBreakMode(LineBreakMode::TruncatingHead);
    caret_ = std::make_shared<View>();
    caret_->setUserInteractionEnabled(false);
    // The caret stays hidden until the field has the focus; updateDisplay keeps this in step with
    // isFirstResponder.
    caret_->setHidden(true);
    caret_->setBackgroundColor(tintColor());
    addSubview(label_);
    addSubview(caret_);
    updateDisplay();
}

TextField::~TextField() = default;

// Since kNoLimit is 0, a room of 0 means unlimited, never "nothing"; insertText returns before
// calling with no room left. Example: "a\r\nb" with room 2 gives "a " ("a", then "\r\n" as one
// blank, and the count reaches 2).
std::string TextField::fitted(std::string_view text, std::size_t room) {
    std::string out;
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size() && (room == kNoLimit || count < room)) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUTF8(text, at, codePoint);
        // A zero length marks a byte that does not start valid UTF-8; it is skipped alone and does
        // not count toward room.
        if (length == 0) {
            ++at;  // not UTF-8: left out
            continue;
        }
        if (codePoint == U'\r' || codePoint == U'\n') {
            // A line break ("\r\n" is one) becomes a blank.
            out.push_back(' ');
            at += (codePoint == U'\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
        ++count;
    }
    return out;
}

namespace {

// Counts each undecodable byte as one; for text_, which fitted keeps valid, this is the code point
// count.
std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    char32_t codePoint = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const std::size_t length = decodeUTF8(text, at, codePoint);
        at += length == 0 ? 1 : length;
    }
    return count;
}

}  // namespace

void TextField::setText(std::string_view text) {
    text_ = fitted(text, maximumLength_);
    updateDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    updateDisplay();
}

void TextField::setMaximumLength(std::size_t length) {
    maximumLength_ = length;
    // Only a limit below the present count cuts the text; raising the limit or setting kNoLimit
    // leaves it as it is.
    if (length != kNoLimit && codePoints(text_) > length) text_ = fitted(text_, length);
    updateDisplay();
}

void TextField::updateDisplay() {
    const bool empty = text_.empty();
    label_->setText(empty ? placeholder_ : text_);
    label_->setTextColor(empty ? placeholderColor() : Color::black());
    caret_->setHidden(!isFirstResponder());
    setNeedsLayout();
}

// ----- Focus

bool TextField::becomeFirstResponder() {
    // Fails without a window or while disabled; a field already focused in this window returns
    // true again without sending EditingDidBegin a second time.
    Window* in = window();
    if (!in || !isEnabled()) return false;
    if (focusWindow_ == in) return true;
    // Keeps at most one focused field per window by making the previous one resign first, which
    // sends its EditingDidEnd before this field's EditingDidBegin.
    if (auto other = in->focusedTextField(); other && other.get() != this) other->resignFirstResponder();
    // shared_from_this requires the field to be owned by a std::shared_ptr.
    in->focusedTextField_ = std::static_pointer_cast<TextField>(shared_from_this());
    focusWindow_ = in;
    updateDisplay();
    sendActions(ControlEvent::EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!focusWindow_) return false;
    // The window's slot is cleared only while it still names this field, so another field that has
    // taken it over keeps it.
    if (focusWindow_->focusedTextField_.lock().get() == this) focusWindow_->focusedTextField_.reset();
    focusWindow_ = nullptr;
    updateDisplay();
    sendActions(ControlEvent::EditingDidEnd);
    return true;
}

void TextField::touchesEnded(const Touch& touch) {
    // Read before the base handler runs, so the focus is taken only for a touch that was being
    // tracked and ends inside the field.
    const bool tracked = isTracking();
    Control::touchesEnded(touch);
    if (tracked && isEnabled() && pointInside(touch.location(this))) becomeFirstResponder();
}

void TextField::didMoveToWindow() {
    // The focus stays with the window it was taken in.
    if (focusWindow_ && window() != focusWindow_) resignFirstResponder();
}

void TextField::tintColorDidChange() { caret_->setBackgroundColor(tintColor()); }

// ----- Editing

void TextField::insertText(std::string_view text) {
    std::size_t room = kNoLimit;
    if (maximumLength_ != kNoLimit) {
        const std::size_t used = codePoints(text_);
        // A full field drops the whole insertion silently and sends no EditingChanged. Example:
        // limit 5, text "abc": room is 2, and inserting "de\nf" adds "de".
        if (used >= maximumLength_) return;
        room = maximumLength_ - used;
    }
    const std::string added = fitted(text, room);
    if (added.empty()) return;
    text_ += added;
    updateDisplay();
    sendActions(ControlEvent::EditingChanged);
}

void TextField::deleteBackward() {
    if (text_.empty()) return;
    // Back over one whole code point: its continuation bytes and the byte that leads them.
    std::size_t at = text_.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    // Example: for "é" (two bytes) the scan stops at the lead byte and both bytes go; text_ being
    // valid UTF-8 means the scan never passes a code point's start.
    text_.erase(at);
    updateDisplay();
    sendActions(ControlEvent::EditingChanged);
}

void TextField::returnPressed() { sendActions(ControlEvent::EditingDidEndOnExit); }

// ----- Layout

Size TextField::intrinsicContentSize() const {
    // No intrinsic width; the height is one label line plus the caret inset above and below.
    const Size line = label_->intrinsicContentSize();
    return {kNoIntrinsicMetric, line.height + 2 * kCaretInsetY};
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    const Rect b = bounds();
    // While the field is empty the caret stands at the start and the placeholder right of it, clear of its
    // first letter.
    const double placeholderShift = text_.empty() ? kCaretWidth + kCaretInsetX : 0;
    // Example: a 200-point-wide empty field has a shift of 4, a label width of 200 - 16 - 2 - 4 =
    // 178, and the label starts at x 12 while the caret stands at x 8.
    const double width = std::max(0.0, b.width() - 2 * kTextInset - kCaretWidth - placeholderShift);
    label_->setFrame({b.x() + kTextInset + placeholderShift, b.y(), width, b.height()});
    // The caret stands right after the text (at the start while it is empty), within the field.
    const double textWidth = text_.empty() ? 0 : std::min(width, label_->intrinsicContentSize().width);
    // With text the caret goes at kTextInset plus the text width, capped at the label width; a
    // 50-point text gives x 58. A 40-point-high field gives a caret 28 points high at y 6.
    caret_->setFrame({b.x() + kTextInset + textWidth, b.y() + kCaretInsetY, kCaretWidth,
                      std::max(0.0, b.height() - 2 * kCaretInsetY)});
}

}  // namespace platform
