#include "platform/foundation/XML.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <pugixml.hpp>

namespace platform {

namespace {

bool isText(pugi::xml_node_type type) { return type == pugi::node_pcdata || type == pugi::node_cdata; }

bool isCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A node is one pointer, kept as the entry's own pointer without calling into the library either way.
static_assert(sizeof(pugi::xml_node) == sizeof(const void*) && std::is_trivially_copyable_v<pugi::xml_node>);

pugi::xml_node nodeOf(const XMLEntry& entry) { return std::bit_cast<pugi::xml_node>(entry.node); }

// A parsed document: the library's tree and its elements laid out.
struct Tree {
    pugi::xml_document document;
    std::vector<XMLEntry> entries;
};

// Lays the elements out in one pass of the library's own walk, which visits every node in document order with
// its depth: each element is closed (its extent set) when a node at its depth or above it comes, or at the end.
class Layout : public pugi::xml_tree_walker {
public:
    explicit Layout(std::vector<XMLEntry>& entries) : entries_(entries) {}

    bool for_each(pugi::xml_node& node) override {
        const auto depth = static_cast<std::size_t>(this->depth());
        while (open_.size() > depth) close();
        // The parse keeps no comments, declarations or processing instructions, so a node is an element, which
        // has a name, or a text (plain or CDATA), which has none: the name tells them apart.
        const char* name = node.name();
        const bool element = *name != '\0';
        // A text's value, or the text that opens an element, kept in the element itself ("" when there is none) as
        // its first piece.
        const char* value = node.value();
        if (!open_.empty()) {
            Open& parent = open_.back();
            // The parent's text: its only piece when that is text, "" for any other only child, joined from the
            // pieces once there is a second.
            XMLEntry& entry = entries_[parent.index];
            if (++parent.childNodes == 1) {
                if (!element) entry.text = value;
            } else {
                entry.text = nullptr;
            }
        }
        if (element) {
            open_.push_back({static_cast<std::uint32_t>(entries_.size()), *value != '\0' ? 1u : 0u});
            entries_.push_back(
                XMLEntry{std::bit_cast<const void*>(node), name, value, static_cast<std::uint32_t>(std::strlen(name)), 1});
        }
        return true;
    }

    // Closes what is still open once the walk is over.
    void finish() {
        while (!open_.empty()) close();
    }

private:
    struct Open {
        std::uint32_t index;
        std::uint32_t childNodes;
    };
    void close() {
        const std::uint32_t index = open_.back().index;
        entries_[index].extent = static_cast<std::uint32_t>(entries_.size()) - index;
        open_.pop_back();
    }

    std::vector<XMLEntry>& entries_;
    std::vector<Open> open_;
};

}  // namespace

std::vector<XMLElement> XMLElement::children() const {
    std::vector<XMLElement> list;
    forEachChild([&](const XMLElement& child) { list.push_back(child); });
    return list;
}

std::map<std::string, std::string> XMLElement::attributes() const {
    std::map<std::string, std::string> table;
    if (!entry_) return table;
    for (const auto& attribute : nodeOf(*entry_).attributes()) table.emplace(attribute.name(), attribute.value());
    return table;
}

std::optional<std::string> XMLElement::attribute(std::string_view name) const {
    if (!entry_) return std::nullopt;
    for (const auto& attribute : nodeOf(*entry_).attributes()) {
        if (std::string_view(attribute.name()) == name) return std::string(attribute.value());
    }
    return std::nullopt;
}

std::string XMLElement::text() const {
    const std::string_view single = singleText();
    if (single.data() != nullptr) return std::string(single);
    const pugi::xml_node node = nodeOf(*entry_);
    std::string joined = node.value();
    for (const auto& child : node.children()) {
        if (isText(child.type())) joined += child.value();
    }
    return joined;
}

XMLElement XMLElement::firstChild(std::string_view name) const {
    XMLElement found;
    if (!entry_) return found;
    const XMLEntry* const end = entry_ + entry_->extent;
    for (const XMLEntry* child = entry_ + 1; child < end; child += child->extent) {
        if (std::string_view(child->name, child->nameLength) == name) return XMLElement(child);
    }
    return found;
}

bool XMLElement::boolValue() const {
    return readText([](std::string_view value) { return value == "1" || value == "true"; });
}

namespace {

std::int64_t leadingWholeNumber(std::string_view value) {
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end && isCBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::int64_t number = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        number = number * 10 + digit;
    }
    return negative ? -number : number;
}

}  // namespace

std::int64_t XMLElement::intValue() const { return readText(leadingWholeNumber); }

double XMLElement::doubleValue() const {
    return readText([](std::string_view text) { return leadingDouble(text); });
}

double leadingDouble(std::string_view text, std::size_t* used) {
    const char* const begin = text.data();
    const char* p = begin;
    const char* end = p + text.size();
    const auto finish = [&](const char* at, double value) {
        if (used) *used = static_cast<std::size_t>(at - begin);
        return value;
    };
    while (p < end && isCBlank(*p)) ++p;
    // from_chars takes no plus sign.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return finish(begin, 0.0);
    }
    // The usual short decimal ("59.9139", "-10.75") read directly: up to 15 digits and no exponent make an
    // integer and a power of ten that a double holds exactly, so one division rounds as the library does.
    {
        const char* q = p;
        const bool negative = q < end && *q == '-';
        if (negative) ++q;
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        const char* const digitsStart = q;
        // Leading zeros of the whole part add nothing; those of the fraction count as its places.
        while (q < end && *q == '0') ++q;
        // The digits are gathered to the end of their run and counted after it (a wrapped sum of a long run is
        // never used: such a number is read the other way).
        std::uint64_t digits = 0;
        const char* const wholeStart = q;
        for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
        int count = static_cast<int>(q - wholeStart);
        int fraction = 0;
        bool sawDigit = q > digitsStart;
        if (q < end && *q == '.') {
            ++q;
            const char* const fractionStart = q;
            for (; q < end && isDigit(*q); ++q) digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
            fraction = static_cast<int>(q - fractionStart);
            count += fraction;
            sawDigit = sawDigit || fraction > 0;
        }
        const bool ended = q == end || !(*q == 'e' || *q == 'E');
        if (count <= 15 && ended && sawDigit) {
            static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double value = static_cast<double>(digits) / kPowers[fraction];
            return finish(q, negative ? -value : value);
        }
    }
    double number = 0.0;
    const auto result = std::from_chars(p, end, number, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Past the range of a double: the C library gives a huge value or 0 with the number's sign.
        const bool negative = p < end && *p == '-';
        const char* digits = negative ? p + 1 : p;
        bool tiny = false;
        for (const char* q = digits; q < result.ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q + 1 < result.ptr && q[1] == '-';
                break;
            }
        }
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return finish(result.ptr, negative ? -magnitude : magnitude);
    }
    if (result.ec != std::errc()) return finish(begin, 0.0);
    return finish(result.ptr, number);
}

std::optional<XMLDocument> XMLDocument::parse(std::string_view bytes, std::string* error) {
    auto tree = std::make_shared<Tree>();
    // A text that opens an element is kept in the element rather than in a node of its own: most elements hold
    // one text, and so the tree has half the nodes to make and to lay out.
    const auto parsed = tree->document.load_buffer(bytes.data(), bytes.size(),
                                                   pugi::parse_default | pugi::parse_ws_pcdata_single |
                                                       pugi::parse_embed_pcdata);
    if (!parsed) {
        if (error) *error = parsed.description();
        return std::nullopt;
    }
    // The parser takes a fragment of several elements; a document has one.
    int elements = 0;
    for (const auto& node : tree->document.children()) elements += node.type() == pugi::node_element ? 1 : 0;
    if (elements != 1) {
        if (error) *error = elements == 0 ? "No document element found" : "More than one document element";
        return std::nullopt;
    }
    // The root is the first element laid out.
    // Room for an element every 32 bytes, about what a feed of short elements holds.
    tree->entries.reserve(bytes.size() / 32 + 1);
    Layout layout(tree->entries);
    tree->document.traverse(layout);
    layout.finish();
    XMLDocument result;
    result.document_ = std::move(tree);
    return result;
}

XMLElement XMLDocument::root() const {
    const auto* tree = static_cast<const Tree*>(document_.get());
    return tree->entries.empty() ? XMLElement() : XMLElement(tree->entries.data());
}

}  // namespace platform
