#pragma once
// Reading a piece of HTML (a podcast episode's description) into attributed text, inertly: only the text and
// a little of its structure are kept, and nothing is ever fetched or run.
//
// - Text, with runs of white space shown as one space, as a browser shows them.
// - Paragraphs, headings, block quotes and lists start on a line of their own with an empty line before
//   them; other blocks (div, table rows...) and <br> start a new line. List items start with "• " (or their
//   number in an ordered list).
// - Character references: named ones (&amp; &oslash; &aring; &aelig; &nbsp; ... the Latin-1 set and the common
//   punctuation) and numeric ones (&#248; &#xF8;). An unknown name stays as written; a number that is no
//   character becomes U+FFFD.
// - <b>, <strong> and headings are bold; <u> underlined.
// - <a href> becomes a link (TextAttributes::link) only when the address is http or https; other anchors
//   (javascript:, mailto:, relative) are plain text.
// - Script, style, title and comments are dropped with their content; images, style sheets, frames and
//   every other element are dropped, and what they point at is never loaded. Unknown or stray tags are
//   dropped and their text kept; a tag left open at the end is dropped.
//
// Text that is not UTF-8 or is larger than kMaximumHTMLBytes cannot be read and is reported as an error.

#include <cstddef>
#include <string_view>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/ui/Font.h"

namespace platform {

inline constexpr std::size_t kMaximumHTMLBytes = 1 << 20;
inline constexpr const char* kHTMLErrorDomain = "HTMLReader";

std::variant<AttributedText, Error> attributedTextFromHTML(std::string_view html);

}  // namespace platform
