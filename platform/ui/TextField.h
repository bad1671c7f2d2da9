#pragma once
// A text field: one line of plain text the user types, with a placeholder shown in grey while it is empty and
// a caret at the end of the text while it has the keyboard focus.
//
// Focus: a tap on the field makes it its window's focused field (Window::focusedTextField); a window has at
// most one, and a field that leaves its window loses the focus. Keys reach the focused field through the
// window (Window::sendKeyPress): typed and pasted text is inserted at the end, the last character goes with
// BackSpace, and Return is told as EditingDidEndOnExit.
//
// Events, as the controls report them (Control::addAction): EditingDidBegin when it takes the focus,
// EditingChanged after every change the user makes (not after setText), EditingDidEnd when it loses the focus,
// EditingDidEndOnExit for Return. Lengths are counted in Unicode code points; what is inserted is cut at the
// maximum length, and line breaks in it become blanks.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace platform {

class Label;
class Window;

class TextField : public Control {
public:
    // No maximum length.
    static constexpr std::size_t kNoLimit = 0;
    // Points between the field's edges and its text.
    static constexpr double kTextInset = 8;
    static constexpr double kCaretWidth = 2;
    static Color placeholderColor() { return Color::fromRGBA(0.70, 0.70, 0.73, 1); }

    TextField();
    explicit TextField(Rect frame);
    ~TextField() override;

    const std::string& text() const { return text_; }
    // Sets the text as it stands (cut at the maximum length, line breaks as blanks); tells no event.
    void setText(std::string_view text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    // In code points; kNoLimit for none. A shorter maximum cuts the present text.
    std::size_t maximumLength() const { return maximumLength_; }
    void setMaximumLength(std::size_t length);

    // ----- Focus

    // Takes the window's focus from the field that has it; false outside a window or while disabled.
    bool becomeFirstResponder();
    // Gives the focus up; false when it had none.
    bool resignFirstResponder();
    bool isFirstResponder() const { return focusWindow_ != nullptr; }

    // ----- Editing, as the keyboard edits

    // Inserts at the end what fits of `text` (invalid UTF-8 dropped, line breaks as blanks); EditingChanged when
    // anything was inserted.
    void insertText(std::string_view text);
    // Removes the last code point; EditingChanged when there was one.
    void deleteBackward();
    // Return: EditingDidEndOnExit.
    void returnPressed();

    // The subviews that draw it: the text (or the placeholder) and the caret.
    const std::shared_ptr<Label>& displayLabel() const { return label_; }
    const std::shared_ptr<View>& caretView() const { return caret_; }

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    void touchesEnded(const Touch& touch) override;
    void didMoveToWindow() override;
    void tintColorDidChange() override;

private:
    void updateDisplay();
    // `text` made fit for the field: valid UTF-8, one line, at most `room` code points.
    static std::string fitted(std::string_view text, std::size_t room);

    std::string text_;
    std::string placeholder_;
    std::size_t maximumLength_ = kNoLimit;
    std::shared_ptr<Label> label_;
    std::shared_ptr<View> caret_;
    // The window whose focused field this is; nullptr without the focus.
    Window* focusWindow_ = nullptr;
};

}  // namespace platform
