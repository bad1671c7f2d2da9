#pragma once
// Fonts, styled text and text measuring.
//
// Measuring text needs a text engine. The view model does not draw, so it asks the installed TextMeasurer;
// the drawing layer installs one built on its text engine at start. Without one, a plain estimate is used:
// every character is half the font size wide, every line 1.2 times the font size high, lines wrap at the
// width by character count. That keeps layout working in tests and headless runs; it is not meant to match
// drawn text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform {

enum class FontWeight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

struct Font {
    double pointSize = 17;
    FontWeight weight = FontWeight::Regular;
    // Digits all take the same width, so changing numbers do not shift.
    bool monospacedDigits = false;
    // Empty: the system font.
    std::string family;

    static Font system(double pointSize, FontWeight weight = FontWeight::Regular) { return {pointSize, weight, false, {}}; }
    static Font boldSystem(double pointSize) { return system(pointSize, FontWeight::Bold); }
    static Font monospacedDigitSystem(double pointSize, FontWeight weight = FontWeight::Regular) {
        return {pointSize, weight, true, {}};
    }
    Font withSize(double size) const {
        Font f = *this;
        f.pointSize = size;
        return f;
    }

    bool operator==(const Font&) const = default;
};

enum class TextAlignment { Natural, Left, Center, Right, Justified };

enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

enum class UnderlineStyle { None, Single, Double, Thick };

// Attributes of a stretch of text; what is not set comes from the label.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<UnderlineStyle> underlineStyle;
    std::optional<Color> underlineColor;
    // The web address a stretch of text links to; drawn as the label showing it draws links.
    std::optional<std::string> link;

    // Values set in `other` replace these.
    void merge(const TextAttributes& other);
    bool operator==(const TextAttributes&) const = default;
};

// A stretch of text with one set of attributes. Location and length count bytes of the UTF-8 text.
struct TextRun {
    std::size_t location = 0;
    std::size_t length = 0;
    TextAttributes attributes;
    bool operator==(const TextRun&) const = default;
};

// Text with attributes on ranges (byte offsets into the UTF-8 text). Later additions win where ranges overlap.
// The text is plain text; nothing in it is read as markup.
class AttributedText {
public:
    AttributedText() = default;
    explicit AttributedText(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }

    // Adds attributes to the range; a range reaching past the end is cut at the end, and its ends move out
    // to whole characters.
    void addAttributes(const TextAttributes& attributes, std::size_t location, std::size_t length);
    // The attributes that apply at a byte offset.
    TextAttributes attributes(std::size_t at) const;
    // The whole text split into runs of equal attributes, in order, covering every byte once.
    std::vector<TextRun> runs() const;

    bool operator==(const AttributedText&) const = default;

private:
    std::string text_;
    std::vector<TextRun> additions_;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;

    // The size the text takes, set in lines no wider than maxSize.width (break by `lineBreak`, at most
    // `numberOfLines` lines, 0 for any number), its height cut at maxSize.height. Runs without a font
    // use `font`. Empty text takes no room.
    virtual Size measure(const AttributedText& text, const Font& font, Size maxSize, int numberOfLines,
                         LineBreakMode lineBreak) const = 0;
    // The height of one line of the font.
    virtual double lineHeight(const Font& font) const = 0;
    // The byte offset of the character under `point` in the text set as measure() sets it in lines no wider
    // than `width`, each placed by `alignment`; `point` is relative to the top left of the first line.
    // Nothing when no character is under the point (beside, above or below the lines shown). The base
    // uses the plain estimate.
    virtual std::optional<std::size_t> characterIndex(const AttributedText& text, const Font& font, double width,
                                                      int numberOfLines, LineBreakMode lineBreak,
                                                      TextAlignment alignment, Point point) const;

    // The installed measurer, or the plain estimate when none is installed.
    static const TextMeasurer& current();
    static std::shared_ptr<const TextMeasurer> currentShared();
    // Installs a measurer (nullptr returns to the plain estimate).
    static void install(std::shared_ptr<const TextMeasurer> measurer);
};

// The plain estimate described at the top of this file.
class EstimatingTextMeasurer final : public TextMeasurer {
public:
    Size measure(const AttributedText& text, const Font& font, Size maxSize, int numberOfLines,
                 LineBreakMode lineBreak) const override;
    double lineHeight(const Font& font) const override;
};

// A size no text reaches, for "no limit".
inline constexpr double kUnlimitedTextExtent = 1.0e7;

// The bounding size of plain text in a box (several lines, wrapped at words), as the current measurer gives it.
Size measureText(std::string_view text, const Font& font, Size box);

}  // namespace platform
