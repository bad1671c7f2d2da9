#pragma once
// The app's one XML reader. A document is parsed whole from bytes with the default rules: no DOCTYPE is
// processed, no entity definition is expanded (only the five predefined entities and character references are
// read; a reference to any other entity stays as it is written), nothing is fetched; input that is not one
// well-formed element is an error. Text made only of white space is kept when it is an element's only content
// ("<text> </text>"), not between child elements.
//
// Elements are light views into their document: they stay valid as long as the XMLDocument they came from
// lives. A missing element (the first child of a name that is not there) is an empty element: no name, no
// attributes, no children, the empty text.
//
// The parse lays the document's elements out once, in document order, in one array of plain entries (each with
// its name, its single text and how far its subtree reaches), so the walks and the names and texts they ask for
// are read from that array in line, without a question to the library per step; attributes and texts joined
// from several pieces are read from the library's tree when asked.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One element as the document lays it out (see above); read through XMLElement.
struct XMLEntry {
    // The library's node, for the attributes and for a text joined from pieces.
    const void* node;
    const char* name;
    // The element's text when it holds at most one piece ("" when it holds nothing): that piece when it is text
    // (the text that opens the element, or its only child), else ""; nothing when the text has to be joined.
    const char* text;
    std::uint32_t nameLength;
    // The entries of the element and its descendants: the next entry past them is this one plus `extent`.
    std::uint32_t extent;
};

class XMLElement {
public:
    // The empty element.
    XMLElement() = default;

    bool isEmpty() const { return entry_ == nullptr; }
    // The element's name ("" for the empty element).
    std::string name() const { return std::string(nameView()); }
    // The name without copying it, valid as long as the document lives.
    std::string_view nameView() const { return entry_ ? std::string_view(entry_->name, entry_->nameLength) : ""; }
    // Compares the name without copying it.
    bool hasName(std::string_view name) const { return nameView() == name; }
    // The child elements in document order (text, comments and the like are left out).
    std::vector<XMLElement> children() const;
    // Calls `visit` with each child element in document order, without building a list.
    template <typename Visit>
    void forEachChild(Visit&& visit) const {
        if (!entry_) return;
        const XMLEntry* const end = entry_ + entry_->extent;
        for (const XMLEntry* child = entry_ + 1; child < end; child += child->extent) visit(XMLElement(child));
    }
    std::map<std::string, std::string> attributes() const;
    std::optional<std::string> attribute(std::string_view name) const;
    // The element's direct text and CDATA children joined, untrimmed (white space between child elements aside);
    // "" when there are none.
    std::string text() const;
    // Calls `read` with the text as text() gives it, without copying it when the element holds one piece of text.
    template <typename Read>
    decltype(auto) readText(Read&& read) const {
        const std::string_view single = singleText();
        if (single.data() != nullptr) return read(single);
        const std::string joined = text();
        return read(std::string_view(joined));
    }
    // The first child element named `name`, or the empty element.
    XMLElement firstChild(std::string_view name) const;

    // The text read as a boolean: true for "1" and "true", false for anything else ("0", "false", "").
    bool boolValue() const;
    // The text read as a whole number: leading blanks skipped, an optional sign, the longest run of decimal
    // digits; 0 when there is none. Numbers past the 64-bit range saturate.
    std::int64_t intValue() const;
    // The text read as a 64-bit float in the C locale: leading blanks skipped, the longest prefix that forms a
    // number; 0.0 when there is none.
    double doubleValue() const;

private:
    friend class XMLDocument;
    explicit XMLElement(const XMLEntry* entry) : entry_(entry) {}
    // The text when it is all the element holds, "" when it holds nothing; no data when the text has to be joined
    // from pieces.
    std::string_view singleText() const {
        if (!entry_) return "";
        return entry_->text ? std::string_view(entry_->text) : std::string_view();
    }

    const XMLEntry* entry_ = nullptr;
};

class XMLDocument {
public:
    // Parses `bytes`; nothing when they are not a well-formed document (`error` then says why).
    static std::optional<XMLDocument> parse(std::string_view bytes, std::string* error = nullptr);

    // The document's root element.
    XMLElement root() const;

private:
    XMLDocument() = default;
    std::shared_ptr<void> document_;
};

// Reads a number from the start of `text` as the C library's atof does in the C locale: leading white space
// skipped, the longest prefix that forms a decimal number taken, 0.0 when the text starts with none. `used`, when
// given, is set to the length of what was read (0 when there is no number), so a caller can read on from there.
double leadingDouble(std::string_view text, std::size_t* used = nullptr);

}  // namespace platform
