/*
 * Converts a size-limited UTF-8 HTML string into AttributedText: the visible text, with link
 * attributes on the text of web links. A single forward scan leaves text between tags as pending
 * runs, which decodeReferences turns into characters. It skips comments, declarations and the
 * elements dropped together with their content. Each tag that is read becomes a TextBuilder call:
 * line breaks, links, list markers, or a requested break for block elements. TextBuilder holds
 * breaks and spaces back until the next visible character arrives, so the text never begins or
 * ends with white space. It records links as byte ranges and applies them in finish.
 */
#include "platform/ui/HTML.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace platform {

namespace {

// The Latin-1 names, U+00A0 to U+00FF in order.
constexpr std::array<std::string_view, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Names outside the Latin-1 range; these are searched after kLatin1Names, one by one.
constexpr std::pair<std::string_view, char32_t> kOtherNames[] = {
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
    {"OElig", 0x152},    {"oelig", 0x153},    {"Scaron", 0x160},   {"scaron", 0x161},   {"Yuml", 0x178},
    {"fnof", 0x192},     {"circ", 0x2C6},     {"tilde", 0x2DC},    {"ensp", 0x2002},    {"emsp", 0x2003},
    {"thinsp", 0x2009},  {"zwnj", 0x200C},    {"zwj", 0x200D},     {"lrm", 0x200E},     {"rlm", 0x200F},
    {"ndash", 0x2013},   {"mdash", 0x2014},   {"lsquo", 0x2018},   {"rsquo", 0x2019},   {"sbquo", 0x201A},
    {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},   {"dagger", 0x2020},  {"Dagger", 0x2021},
    {"bull", 0x2022},    {"hellip", 0x2026},  {"permil", 0x2030},  {"prime", 0x2032},   {"Prime", 0x2033},
    {"lsaquo", 0x2039},  {"rsaquo", 0x203A},  {"euro", 0x20AC},    {"trade", 0x2122},   {"larr", 0x2190},
    {"rarr", 0x2192},    {"minus", 0x2212},
};

// What the numbers 0x80 to 0x9F mean in a numeric reference: the Windows-1252 characters (0: none).
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

// Encodes by code point range. Example: U+00E9 becomes 0xC3 0xA9. Callers pass only values already
// limited to Unicode.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Lowercases only the text, so the prefix must already be lowercase. The min keeps the unsigned
// subtraction from wrapping when `at` is past the end.
bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
    if (s.size() - std::min(at, s.size()) < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (asciiLowercased(s[at + k]) != prefix[k]) return false;
    }
    return true;
}

// Scans one position at a time; gives npos when the needle does not occur.
std::size_t findNoCase(std::string_view s, std::size_t from, std::string_view needle) {
    for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
        if (startsWithNoCase(s, i, needle)) return i;
    }
    return std::string_view::npos;
}

// Table index k stands for U+00A0 + k; for example, index 9 ("copy") gives U+00A9. The match is
// case-sensitive.
std::optional<char32_t> namedCharacter(std::string_view name) {
    for (std::size_t k = 0; k < kLatin1Names.size(); ++k) {
        if (kLatin1Names[k] == name) return static_cast<char32_t>(0xA0 + k);
    }
    for (const auto& [n, c] : kOtherNames) {
        if (n == name) return c;
    }
    return std::nullopt;
}

// Reads the character reference at s[i] == '&' into `out` and moves i past it; an '&' that starts none is
// kept as it is.
void decodeReference(std::string_view s, std::size_t& i, std::string& out) {
    // This branch handles numeric references, in decimal or, after x or X, in hex.
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
        ++j;
        const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        if (hex) ++j;
        const std::size_t digitsStart = j;
        std::uint32_t value = 0;
        // The value is clamped at 0x110000, so a long run of digits cannot overflow; it ends up
        // out of range and is replaced. Example: "&#x41;" gives 65, 'A'.
        while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : isAsciiDigit(s[j]))) {
            const char c = asciiLowercased(s[j]);
            const std::uint32_t digit = isAsciiDigit(c) ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>(c - 'a' + 10);
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            ++j;
        }
        // "&#;" or "&#x" has no digits: only the '&' is written, and the rest is read again as
        // text.
        if (j == digitsStart) {
            out += '&';
            ++i;
            return;
        }
        // The semicolon is optional for numeric references.
        if (j < s.size() && s[j] == ';') ++j;
        char32_t c = value;
        // A value from 0x80 to 0x9F is remapped through the table; a zero entry leaves the value
        // unchanged, and the next line replaces it.
        if (c >= 0x80 && c <= 0x9F && kWindows1252[c - 0x80] != 0) c = kWindows1252[c - 0x80];
        // NUL, values beyond Unicode, surrogates and any unmapped 0x80–0x9F value all become
        // U+FFFD.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0x9F)) c = kReplacement;
        appendUTF8(out, c);
        i = j;
        return;
    }
    while (j < s.size() && j - i <= 32 && isAsciiAlnum(s[j])) ++j;
    if (j < s.size() && s[j] == ';') {
        if (auto c = namedCharacter(s.substr(i + 1, j - i - 1))) {
            appendUTF8(out, *c);
            i = j + 1;
            return;
        }
    }
    out += '&';
    ++i;
}

// An '&' goes to decodeReference, which moves i itself; every other byte is copied as it is.
std::string decodeReferences(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '&') {
            decodeReference(s, i, out);
        } else {
            out += s[i++];
        }
    }
    return out;
}

// A link's address when it is http or https with a host; nothing otherwise.
std::optional<std::string> webAddress(std::string_view href) {
    while (!href.empty() && isHTMLSpace(href.front())) href.remove_prefix(1);
    while (!href.empty() && isHTMLSpace(href.back())) href.remove_suffix(1);
    // Surrounding HTML white space is trimmed first. Relative links, other schemes and an empty
    // host all give nothing. The scheme is compared without case, and the URL's absolute string is
    // returned.
    auto url = URL::make(href);
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) return std::nullopt;
    const std::string scheme = asciiLowercased(*url->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url->absoluteString();
}

enum class Block { None, Line, Paragraph };

// Paragraph tags ask for a blank line and line tags for a single newline; any other tag, such as
// span or b, asks for no break. Opening and closing tags ask alike.
Block blockOf(const std::string& tag) {
    static const std::vector<std::string> paragraphs = {"p",  "h1", "h2", "h3",  "h4",        "h5",
                                                        "h6", "ul", "ol", "pre", "blockquote", "figure"};
    static const std::vector<std::string> lines = {"div",    "li",     "tr",      "table",  "section", "article",
                                                   "header", "footer", "dl",      "dt",     "dd",      "address",
                                                   "nav",    "aside",  "main",    "center", "hr",      "figcaption"};
    if (std::find(paragraphs.begin(), paragraphs.end(), tag) != paragraphs.end()) return Block::Paragraph;
    if (std::find(lines.begin(), lines.end(), tag) != lines.end()) return Block::Line;
    return Block::None;
}

// Elements dropped with everything inside them, up to their end tag.
bool isDroppedWithContent(const std::string& tag) {
    return tag == "script" || tag == "style" || tag == "title" || tag == "template" || tag == "noscript";
}

struct Tag {
    std::string name;
    bool closing = false;
    std::optional<std::string> href;
};

// Reads the tag at s[i] == '<' (a letter or '/' and a letter follows) and moves i past it; nothing when the
// text ends inside it.
std::optional<Tag> readTag(std::string_view s, std::size_t& i) {
    // The caller has checked that s[i + 1] exists.
    Tag tag;
    std::size_t j = i + 1;
    if (s[j] == '/') {
        tag.closing = true;
        ++j;
    }
    const std::size_t nameStart = j;
    while (j < s.size() && (isAsciiAlnum(s[j]) || s[j] == '-' || s[j] == ':')) ++j;
    tag.name = asciiLowercased(s.substr(nameStart, j - nameStart));
    // Attributes, up to the '>' outside quotes.
    while (j < s.size() && s[j] != '>') {
        // White space and '/', as in a self-closing tag, are skipped between attributes.
        if (isHTMLSpace(s[j]) || s[j] == '/') {
            ++j;
            continue;
        }
        const std::size_t attrStart = j;
        while (j < s.size() && !isHTMLSpace(s[j]) && s[j] != '>' && s[j] != '=' && s[j] != '/') ++j;
        const std::string attrName = asciiLowercased(s.substr(attrStart, j - attrStart));
        // A stray character that starts no name, such as '=' or a quote, is skipped one at a time.
        if (attrName.empty()) {
            ++j;
            continue;
        }
        while (j < s.size() && isHTMLSpace(s[j])) ++j;
        // An attribute without a value, such as "download", is left, and the loop goes on.
        if (j >= s.size() || s[j] != '=') continue;
        ++j;
        while (j < s.size() && isHTMLSpace(s[j])) ++j;
        std::string_view value;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
            const char quote = s[j++];
            const std::size_t end = s.find(quote, j);
            // An unclosed quote means the tag runs to the end of the text.
            if (end == std::string_view::npos) return std::nullopt;
            value = s.substr(j, end - j);
            j = end + 1;
        } else {
            const std::size_t valueStart = j;
            while (j < s.size() && !isHTMLSpace(s[j]) && s[j] != '>') ++j;
            value = s.substr(valueStart, j - valueStart);
        }
        // Only the first href of an opening tag is kept, with its references decoded:
        // "?x=1&amp;y=2" becomes "?x=1&y=2".
        if (attrName == "href" && !tag.closing && !tag.href) tag.href = decodeReferences(value);
    }
    // With no '>' the result is nothing, and i is left where it was.
    if (j >= s.size()) return std::nullopt;
    i = j + 1;
    return tag;
}

// Gathers the shown text: white space folded, breaks put in only between pieces of text, links noted.
class TextBuilder {
public:
    // White space only sets a flag. A visible byte first writes the pending breaks or space, so a
    // run such as " \n\t " collapses to one space between words. UTF-8 continuation bytes count as
    // visible.
    void addText(std::string_view decoded) {
        for (char c : decoded) {
            if (isHTMLSpace(c)) {
                space_ = true;
            } else {
                flush();
                text_ += c;
            }
        }
    }
    // Text that starts with what comes before it already settled (a list item's bullet).
    void addMarker(std::string_view marker) {
        // Pending breaks go in before the marker. Clearing the space stops white space in the
        // source after the item tag from doubling the marker's own space.
        flush();
        text_ += marker;
        space_ = false;
    }
    void requestBlock(Block block) {
        // Requests take the maximum, so "</p><p>" gives two newlines, not four.
        if (block == Block::Paragraph) newlines_ = std::max(newlines_, 2);
        if (block == Block::Line) newlines_ = std::max(newlines_, 1);
    }
    // Each br adds one newline, up to two; three br tags in a row give one blank line.
    void lineBreak() { newlines_ = std::min(newlines_ + 1, 2); }

    void openLink(std::string address) {
        closeLink();
        // The link starts at the current end of the text, before any pending break is written,
        // which is why closeLink trims. Opening a link closes the one before it.
        link_ = {text_.size(), std::move(address)};
    }
    void closeLink() {
        if (!link_) return;
        std::size_t start = link_->first;
        // The break or space put in before the link's first letter is not part of it.
        while (start < text_.size() && (text_[start] == '\n' || text_[start] == ' ')) ++start;
        // A link with no text is dropped. Location and length are byte offsets into the built
        // string.
        if (text_.size() > start) links_.push_back({start, text_.size() - start, std::move(link_->second)});
        link_.reset();
    }

    AttributedText finish() {
        closeLink();
        AttributedText result(std::move(text_));
        for (auto& [location, length, address] : links_) {
            TextAttributes attributes;
            attributes.link = std::move(address);
            result.addAttributes(attributes, location, length);
        }
        return result;
    }

private:
    void flush() {
        // Breaks and spaces requested before any text are thrown away. Pending ones after the last
        // text are never written, because flush runs only before new text.
        if (text_.empty()) {
            newlines_ = 0;
            space_ = false;
            return;
        }
        if (newlines_ > 0) {
            text_.append(static_cast<std::size_t>(newlines_), '\n');
        } else if (space_ && text_.back() != '\n') {
            text_ += ' ';
        }
        newlines_ = 0;
        space_ = false;
    }

    std::string text_;
    int newlines_ = 0;
    bool space_ = false;
    // The open link: its start offset in text_ and its address.
    std::optional<std::pair<std::size_t, std::string>> link_;
    struct Link {
        std::size_t location;
        std::size_t length;
        std::string address;
    };
    std::vector<Link> links_;
};

// How deep lists may nest before further ones count as the deepest.
constexpr std::size_t kMaximumListDepth = 32;

}  // namespace

std::variant<AttributedText, Error> attributedTextFromHTML(std::string_view s) {
    // Error code 1 is for input that is too large and code 2 for input that is not UTF-8.
    if (s.size() > kMaximumHTMLBytes) {
        return Error{kHTMLErrorDomain, 1, "The HTML text is larger than " + std::to_string(kMaximumHTMLBytes) + " bytes."};
    }
    if (!isValidUTF8(s)) return Error{kHTMLErrorDomain, 2, "The HTML text is not UTF-8."};

    TextBuilder builder;
    // Open lists: ordered or not, and the last number given.
    std::vector<std::pair<bool, int>> lists;
    std::size_t i = 0;
    std::size_t textStart = 0;
    // Text is gathered lazily: i moves over the bytes, and textStart marks where the pending run
    // begins.
    auto flushText = [&](std::size_t end) {
        if (end > textStart) builder.addText(decodeReferences(s.substr(textStart, end - textStart)));
    };
    while (i < s.size()) {
        // A plain byte, or a '<' that is the last byte, stays in the pending run.
        if (s[i] != '<' || i + 1 >= s.size()) {
            ++i;
            continue;
        }
        const char next = s[i + 1];
        // An unterminated comment swallows the rest of the input.
        if (startsWithNoCase(s, i, "<!--")) {
            flushText(i);
            const std::size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
            textStart = i;
            continue;
        }
        // Declarations and processing instructions, such as <!DOCTYPE> or <?xml?>, are skipped up
        // to the next '>'.
        if (next == '!' || next == '?') {
            flushText(i);
            const std::size_t end = s.find('>', i + 2);
            i = end == std::string_view::npos ? s.size() : end + 1;
            textStart = i;
            continue;
        }
        // Text such as "< b" or "<3" opens no tag.
        const bool startsTag = isAsciiAlpha(next) || (next == '/' && i + 2 < s.size() && isAsciiAlpha(s[i + 2]));
        if (!startsTag) {
            ++i;  // A '<' that opens no tag is text.
            continue;
        }
        flushText(i);
        auto tag = readTag(s, i);
        if (!tag) {
            // The text ends inside a tag: the tag is dropped.
            i = s.size();
            textStart = i;
            break;
        }
        textStart = i;
        const std::string& name = tag->name;
        // The end tag is searched without case from just after the opening tag, so
        // "<script>x</SCRIPT >" is skipped through its '>'. When no end tag follows, the rest of
        // the input is dropped.
        if (!tag->closing && isDroppedWithContent(name)) {
            const std::size_t end = findNoCase(s, i, "</" + name);
            if (end == std::string_view::npos) {
                i = s.size();
            } else {
                const std::size_t close = s.find('>', end);
                i = close == std::string_view::npos ? s.size() : close + 1;
            }
            textStart = i;
            continue;
        }
        if (name == "br") {
            builder.lineBreak();
        } else if (name == "a") {
            if (tag->closing) {
                builder.closeLink();
            } else if (auto address = tag->href ? webAddress(*tag->href) : std::nullopt) {
                builder.openLink(std::move(*address));
            } else {
                builder.closeLink();
            }
        } else if (name == "ul" || name == "ol") {
            // A list stands apart from the text around it; a list inside a list item does not.
            if (!tag->closing) {
                // The request comes before the push, so an outermost list gets a blank line and a
                // nested one gets a single line break.
                builder.requestBlock(lists.empty() ? Block::Paragraph : Block::Line);
                if (lists.size() < kMaximumListDepth) lists.push_back({name == "ol", 0});
            } else {
                if (!lists.empty()) lists.pop_back();
                // The request comes after the pop, so closing the outermost list asks for a blank
                // line.
                builder.requestBlock(lists.empty() ? Block::Paragraph : Block::Line);
            }
        } else if (name == "li") {
            // Both the opening and the closing tag ask for a line. Only the opening tag writes a
            // marker: the counter starts at 0, so the first item reads "1. ". An item outside any
            // list gets a bullet.
            builder.requestBlock(Block::Line);
            if (!tag->closing) {
                if (!lists.empty() && lists.back().first) {
                    builder.addMarker(std::to_string(++lists.back().second) + ". ");
                } else {
                    builder.addMarker("\u2022 ");
                }
            }
        } else {
            // Every other tag, closing ones included, asks for whatever break blockOf gives it.
            builder.requestBlock(blockOf(name));
        }
    }
    // Text after the last tag is still pending and is added here.
    flushText(s.size());
    return builder.finish();
}

}  // namespace platform
